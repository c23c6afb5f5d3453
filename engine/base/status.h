// The result of an engine call that can fail: success, or an error with a message that
// names what was wrong (file, object path, field). Never ignored. A leaf of the engine layer:
// the services below the core use it too.
#pragma once

#include <string>
#include <utility>

namespace eng {

class [[nodiscard]] Status {
 public:
  Status() = default;  ///< Success.
  static Status error(std::string message) {
    Status s;
    s.message_ = message.empty() ? std::string("failed") : std::move(message);
    return s;
  }
  bool ok() const { return message_.empty(); }
  /// The error's message; empty on success.
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

}  // namespace eng
