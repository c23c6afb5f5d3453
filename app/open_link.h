// Opening a web address with the desktop's opener command: the address is one argument of a
// program started directly (never through a shell), detached so that no child is left to reap.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "engine/services/log.h"

namespace app {

struct LinkOpener {
  std::string command = "xdg-open";  ///< Looked up on PATH.
  /// How a process is forked; tests replace it to see a failed fork.
  std::function<pid_t()> forkProcess = [] { return ::fork(); };

  /// Starts `command url` and logs "open link: URL", or an error line when the command cannot
  /// be started (failed fork, or no such program). Returns whether it started. The opener runs
  /// as a grandchild that init adopts; the short-lived child between is reaped here.
  bool open(const std::string& url, eng::Log& log) const;
};

}  // namespace app
