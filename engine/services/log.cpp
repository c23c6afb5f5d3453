// Log lines go out as one line each: UTF-8 text unchanged, control characters escaped.
#include "engine/services/log.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace eng {

namespace {
// Appends `text` to `out` with control characters escaped (escapeLogText's work, into a string
// the caller keeps).
void appendEscaped(std::string_view text, std::string& out) {
  auto isControl = [&](size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) return 1;
    // U+0080..U+009F, encoded as C2 80..C2 9F.
    if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9f &&
        static_cast<unsigned char>(text[i + 1]) >= 0x80)
      return 2;
    return 0;
  };
  size_t i = 0;
  while (i < text.size() && isControl(i) == 0) ++i;
  out.append(text.substr(0, i));
  if (i == text.size()) return;  // the usual case: nothing to escape
  static constexpr const char* kHex = "0123456789abcdef";
  for (; i < text.size(); ++i) {
    const int n = isControl(i);
    if (n == 0) {
      out += text[i];
      continue;
    }
    const auto c = static_cast<unsigned char>(text[i + static_cast<size_t>(n) - 1]);
    // The same escapes as the scene loader's error lines: \n, \r, \t, else \u00XX.
    if (n == 1 && c == '\n') out += "\\n";
    else if (n == 1 && c == '\r') out += "\\r";
    else if (n == 1 && c == '\t') out += "\\t";
    else out += "\\u00";
    if (n == 2 || (c != '\n' && c != '\r' && c != '\t')) {
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
    i += static_cast<size_t>(n) - 1;
  }
}
}  // namespace

std::string escapeLogText(std::string_view text) {
  std::string out;
  appendEscaped(text, out);
  return out;
}

std::string cutText(std::string_view value, size_t maxBytes) {
  bool cut = false;
  if (value.size() > maxBytes) {
    size_t end = maxBytes;
    // Back up to the first byte of a UTF-8 character.
    while (end > 0 && (static_cast<unsigned char>(value[end]) & 0xc0) == 0x80) --end;
    value = value.substr(0, end);
    cut = true;
  }
  return escapeLogText(value) + (cut ? "..." : "");
}

std::string quoted(std::string_view value, size_t maxBytes) { return "\"" + cutText(value, maxBytes) + "\""; }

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

Status Log::openFile(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path dir = fs::path(path).parent_path();
  if (!dir.empty()) fs::create_directories(dir, ec);
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return Status::error("cannot write the log file " + path + ": " + std::strerror(errno));
  if (file_) std::fclose(file_);
  file_ = f;
  filePath_ = path;
  return {};
}

void Log::write(LogLevel level, std::string_view raw) {
  // The line is built in the log's own, kept line (a line written by a sink while another is
  // out gets one of its own), so writing allocates only for a text longer than any before.
  LogLine nested;
  LogLine& line = writing_ ? nested : line_;
  const bool outer = !writing_;
  writing_ = true;
  struct Leave {
    bool& writing;
    bool outer;
    ~Leave() {
      if (outer) writing = false;
    }
  } leave{writing_, outer};
  line.level = level;
  line.frame = frame_;
  line.text.clear();
  appendEscaped(raw, line.text);
  const std::string& text = line.text;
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
  if (sink_) sink_(line);
  if (capture_) lines_.push_back(line);
}

bool Log::contains(std::string_view text) const {
  for (const auto& l : lines_)
    if (l.text == text) return true;
  return false;
}

}  // namespace eng
