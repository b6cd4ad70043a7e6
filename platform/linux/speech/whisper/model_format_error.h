#pragma once

#include <exception>
#include <string>
#include <utility>

namespace platform::linux_backend {

// A model file, or a file of a checkpoint, that cannot be what it claims to be. The message is
// a sentence for the user: it names the file and what is wrong with it.
class ModelFormatError : public std::exception {
 public:
  explicit ModelFormatError(std::string message) : message_(std::move(message)) {}

  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

}  // namespace platform::linux_backend
