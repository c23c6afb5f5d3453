// Log lines go out unchanged (UTF-8 throughout).
#include "engine/services/log.h"

#include <cstdio>

namespace eng {

void Log::write(LogLevel level, std::string_view text) {
  if (console_) {
    FILE* out = level == LogLevel::Error ? stderr : stdout;
    std::fwrite(text.data(), 1, text.size(), out);
    std::fputc('\n', out);
    if (level == LogLevel::Error) std::fflush(out);
  }
  LogLine line{level, std::string(text), frame_};
  if (sink_) sink_(line);
  if (capture_) lines_.push_back(std::move(line));
}

bool Log::contains(std::string_view text) const {
  for (const auto& l : lines_)
    if (l.text == text) return true;
  return false;
}

}  // namespace eng
