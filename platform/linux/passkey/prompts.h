#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace platform::linux_passkey {

// A prompt on screen that the module closes when it is no longer needed (the key was
// connected or touched). Destroying it closes it too.
class OpenPrompt {
 public:
  virtual ~OpenPrompt() = default;
  // Takes the prompt off the screen without waiting for the person. Safe to call twice.
  virtual void close() = 0;
};

// How a PIN prompt ended.
struct PinAnswer {
  enum class Status {
    entered,      // `pin` holds what the person typed; the caller wipes it once used
    dismissed,    // the person dismissed it, or it ran out of time or was cancelled
    unavailable,  // no prompt could be shown at all
  };
  Status status = Status::unavailable;
  std::string pin;
};

// How a question with two answers ended.
enum class ConfirmAnswer {
  confirmed,    // the OK button
  declined,     // the other button
  dismissed,    // dismissed, out of time or cancelled
  unavailable,  // no prompt could be shown at all
};

// What is shown to the person during one request. Calls block only the calling thread.
// Prompts last no longer than the request's deadline.
class Prompts {
 public:
  virtual ~Prompts() = default;

  // Asks for the security key's PIN. `error`, when not empty, is shown above the field
  // (a wrong PIN and the tries left).
  virtual PinAnswer askPin(const std::string& description, const std::string& error) = 0;

  // Asks a question with two answers, `yes` and `no`, and a way to dismiss it.
  virtual ConfirmAnswer confirm(const std::string& description, const std::string& yes,
                                const std::string& no) = 0;

  // Shows a message with a way to dismiss it and returns at once. `onDismissed` runs, on a
  // thread of the prompt's own, when the person dismisses it before close(); never after
  // close() has returned. nullptr when no prompt can be shown at all.
  virtual std::unique_ptr<OpenPrompt> show(const std::string& description,
                                           std::function<void()> onDismissed) = 0;

  // Ends every prompt on screen now and shows no more: the request is over. May be called
  // from any thread, any number of times.
  virtual void cancel() = 0;
};

}  // namespace platform::linux_passkey
