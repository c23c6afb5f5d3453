// Test help: a small file system of its own for a child process, to make a disk full or
// read-only for real (folder permissions do not stop root), and the child's report back as text.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace testfs {

namespace fs = std::filesystem;

/// Runs `scenario` in a child process with its own mount namespace, where a tmpfs of `kib` KiB
/// is mounted at `at` (gone with the child). Returns the child's report, or nothing with
/// `why` set where this machine does not allow such a mount.
inline std::optional<std::string> inSmallFileSystem(const fs::path& at, int kib, const std::function<std::string()>& scenario,
                                             std::string& why) {
  int fds[2];
  if (pipe(fds) != 0) {
    why = "no pipe";
    return std::nullopt;
  }
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    std::string report;
    const std::string options = "size=" + std::to_string(kib) + "k";
    if (unshare(CLONE_NEWNS) != 0) report = std::string("SKIP unshare: ") + std::strerror(errno);
    else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      report = std::string("SKIP private mounts: ") + std::strerror(errno);
    else if (mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) != 0)
      report = std::string("SKIP tmpfs: ") + std::strerror(errno);
    else {
      try {
        report = scenario();
      } catch (const std::exception& e) {
        report = std::string("exception: ") + e.what();
      }
    }
    const char* p = report.data();
    for (size_t left = report.size(); left > 0;) {
      const ssize_t n = write(fds[1], p, left);
      if (n <= 0) _exit(2);
      p += n;
      left -= static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string report;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) report.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) report += "\nchild ended badly (status " + std::to_string(status) + ")";
  if (report.rfind("SKIP ", 0) == 0) {
    why = report.substr(5);
    return std::nullopt;
  }
  return report;
}

inline bool remount(const fs::path& at, bool readOnly) {
  return mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | (readOnly ? static_cast<unsigned long>(MS_RDONLY) : 0UL), nullptr) == 0;
}

/// Fills the file system holding `dir` until a write fails for want of space.
inline void fill(const fs::path& dir) {
  std::FILE* f = std::fopen((dir / "filler").c_str(), "wb");
  if (!f) return;
  std::setvbuf(f, nullptr, _IONBF, 0);
  const std::string block(1024, 'f');
  while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
  }
  std::fclose(f);
}

}  // namespace testfs
