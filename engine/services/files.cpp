// Bounded reads of regular files.
#include "engine/services/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace eng {

namespace {

const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a fifo";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a plain file";
}

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::string readRegularFile(const std::string& path, size_t maxBytes, std::string& out) {
  // O_NONBLOCK: opening a fifo for reading would otherwise wait for a writer.
  Fd f{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  if (f.fd < 0) {
    const int err = errno;
    // A socket cannot be opened at all: say what is there rather than the system's ENXIO.
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      return std::string("is ") + kindOf(st.st_mode) + ", not a regular file";
    return std::string("cannot be read (") + std::strerror(err) + ")";
  }
  struct stat st{};
  if (::fstat(f.fd, &st) != 0) return std::string("cannot be read (") + std::strerror(errno) + ")";
  if (!S_ISREG(st.st_mode)) return std::string("is ") + kindOf(st.st_mode) + ", not a regular file";
  const auto tooLarge = [&](unsigned long long n) {
    return "is " + std::to_string(n) + " bytes, more than the " + std::to_string(maxBytes) + " that are read";
  };
  if (static_cast<unsigned long long>(st.st_size) > maxBytes) return tooLarge(static_cast<unsigned long long>(st.st_size));
  std::string text;
  text.resize(static_cast<size_t>(st.st_size));
  size_t have = 0;
  // The file may grow while it is read: read until its end, but never past the limit.
  for (;;) {
    if (have == text.size()) {
      if (text.size() > maxBytes) return tooLarge(text.size());
      text.resize(text.size() + 4096);
    }
    const ssize_t n = ::read(f.fd, text.data() + have, text.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::string("cannot be read (") + std::strerror(errno) + ")";
    }
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  if (have > maxBytes) return tooLarge(have);
  text.resize(have);
  out = std::move(text);
  return {};
}

}  // namespace eng
