#pragma once

#include <exception>
#include <string>

namespace dictation {

// A refusal an engine detects itself; its description is exactly its message.
class DictationFailure : public std::exception {
 public:
  explicit DictationFailure(std::string message) : message_(std::move(message)) {}
  const std::string& message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

}  // namespace dictation
