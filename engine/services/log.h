// The log: information, warning and error lines, to the console, to an optional log file
// and to a capture sink. The console can be limited to lines of a least level.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/status.h"

namespace eng {

/// Levels in rising order of weight.
enum class LogLevel { Info, Warning, Error };

/// "I", "W" or "E": the letter a printed line is marked with.
char levelLetter(LogLevel level);

struct LogLine {
  LogLevel level;
  std::string text;
  uint64_t frame;  ///< The engine frame during which the line was written.
};

/// Outside text (host values, addresses, scene texts) made safe for one line: control
/// characters (C0, DEL and C1) become escapes such as \n, \0 or \x1b; the rest is unchanged.
std::string escapeLogText(std::string_view text);
/// A value quoted in an error line: escaped, in double quotes, and cut to about `maxBytes` bytes
/// (at a UTF-8 character boundary, marked by "...") so that a huge value cannot flood the log.
std::string quoted(std::string_view value, size_t maxBytes = 80);
/// The same without the quotes: escaped, and cut to about `maxBytes` bytes with "..." marking
/// the cut; for a value that makes up a whole line, or follows a label.
std::string cutText(std::string_view value, size_t maxBytes = 80);

class Log {
 public:
  Log() = default;
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;
  ~Log();

  void info(std::string_view text) { write(LogLevel::Info, text); }
  void warning(std::string_view text) { write(LogLevel::Warning, text); }
  void error(std::string_view text) { write(LogLevel::Error, text); }
  /// Writes one line; control characters in `text` are escaped (escapeLogText).
  void write(LogLevel level, std::string_view text);

  /// Console output: information to stdout, warnings and errors to stderr. On by default.
  void setConsole(bool on) { console_ = on; }
  /// The console prints only lines of this level or above (Info by default: every line).
  void setConsoleLevel(LogLevel least) { consoleLevel_ = least; }
  /// Writes every line, of any level, to this file as well: "I text", "W text" or "E text",
  /// one per line, flushed at once so that nothing is lost if the process dies. The file is
  /// started afresh; its folder is made when missing. On an error the file in use stays.
  Status openFile(const std::string& path);
  /// The file that openFile opened; empty when there is none.
  const std::string& filePath() const { return filePath_; }
  /// Keeps every line in lines(). On by default.
  void setCapture(bool on) { capture_ = on; }
  const std::vector<LogLine>& lines() const { return lines_; }
  void clear() { lines_.clear(); }
  /// Whether any captured line equals `text` exactly.
  bool contains(std::string_view text) const;
  /// Called for every line, after capture; one sink at a time.
  void setSink(std::function<void(const LogLine&)> sink) { sink_ = std::move(sink); }
  void setFrame(uint64_t frame) { frame_ = frame; }

 private:
  bool console_ = true;
  bool capture_ = true;
  LogLevel consoleLevel_ = LogLevel::Info;
  uint64_t frame_ = 0;
  std::FILE* file_ = nullptr;
  std::string filePath_;
  std::vector<LogLine> lines_;
  std::function<void(const LogLine&)> sink_;
  LogLine line_{LogLevel::Info, {}, 0};  // the line being written, kept for its room
  bool writing_ = false;
};

}  // namespace eng
