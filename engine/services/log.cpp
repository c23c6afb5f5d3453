// Log lines go out unchanged (UTF-8 throughout).
#include "engine/services/log.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace eng {

char levelLetter(LogLevel level) {
  switch (level) {
    case LogLevel::Info: return 'I';
    case LogLevel::Warning: return 'W';
    case LogLevel::Error: return 'E';
  }
  return '?';
}

Log::~Log() {
  if (file_) std::fclose(file_);
}

std::string Log::openFile(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path dir = fs::path(path).parent_path();
  if (!dir.empty()) fs::create_directories(dir, ec);
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return "cannot write the log file " + path + ": " + std::strerror(errno);
  if (file_) std::fclose(file_);
  file_ = f;
  filePath_ = path;
  return {};
}

void Log::write(LogLevel level, std::string_view text) {
  if (console_ && level >= consoleLevel_) {
    FILE* out = level == LogLevel::Info ? stdout : stderr;
    std::fwrite(text.data(), 1, text.size(), out);
    std::fputc('\n', out);
    if (level != LogLevel::Info) std::fflush(out);
  }
  if (file_) {
    std::fputc(levelLetter(level), file_);
    std::fputc(' ', file_);
    std::fwrite(text.data(), 1, text.size(), file_);
    std::fputc('\n', file_);
    std::fflush(file_);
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
