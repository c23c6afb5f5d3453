"""A local HTTPS server for the city lookup tests: answers every GET as the reply file says
({"status": 200, "body": "...", "delay": 0}) and counts the requests it served."""
import http.server
import json
import os
import ssl
import sys
import threading
import time

port_file, cert, key, reply_file, count_file = sys.argv[1:6]
lock = threading.Lock()
served = 0


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        global served
        with lock:
            served += 1
            with open(count_file + ".tmp", "w") as f:
                f.write("%d %s" % (served, self.path))
            os.replace(count_file + ".tmp", count_file)
        with open(reply_file) as f:
            reply = json.load(f)
        time.sleep(reply.get("delay", 0))
        body = reply.get("body", "").encode("utf-8")
        self.send_response(reply.get("status", 200))
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.replace(port_file + ".tmp", port_file)
# Stop by itself after a while, so that a test run that dies leaves nothing behind.
threading.Timer(300, server.shutdown).start()
server.serve_forever()
