// The link opener: a double fork, with a close-on-exec pipe that reports a failed exec.
#include "app/open_link.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace app {

bool LinkOpener::open(const std::string& url, eng::Log& log) const {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    log.error("open link: cannot start " + command + " for " + url + ": " + std::strerror(errno));
    return false;
  }
  const pid_t child = forkProcess();
  if (child < 0) {
    const int err = errno;
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    log.error("open link: cannot start " + command + " for " + url + ": " + std::strerror(err));
    return false;
  }
  if (child == 0) {
    // The child forks the opener and leaves at once; only async-signal-safe calls here.
    ::close(pipeFds[0]);
    const pid_t grandchild = ::fork();
    if (grandchild < 0) {
      const int err = errno;
      (void)!::write(pipeFds[1], &err, sizeof err);
      ::_exit(1);
    }
    if (grandchild == 0) {
      ::setsid();
      ::execlp(command.c_str(), command.c_str(), url.c_str(), static_cast<char*>(nullptr));
      const int err = errno;
      (void)!::write(pipeFds[1], &err, sizeof err);
      ::_exit(127);
    }
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // The pipe closes without data once the opener has exec'd (close-on-exec), or carries errno.
  int err = 0;
  ssize_t n;
  while ((n = ::read(pipeFds[0], &err, sizeof err)) < 0 && errno == EINTR) {
  }
  ::close(pipeFds[0]);
  if (n == static_cast<ssize_t>(sizeof err)) {
    log.error("open link: cannot start " + command + " for " + url + ": " + std::strerror(err));
    return false;
  }
  log.info("open link: " + url);
  return true;
}

}  // namespace app
