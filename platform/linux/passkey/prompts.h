#pragma once

#include <functional>
#include <memory>
#include <optional>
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

// What is shown to the person during an assertion. Calls block only the calling thread.
class Prompts {
 public:
  virtual ~Prompts() = default;

  // Asks for the security key's PIN. `error`, when not empty, is shown above the field
  // (a wrong PIN and the tries left). Nothing when the person dismisses the prompt or no
  // prompt can be shown. The caller wipes the PIN once it has used it.
  virtual std::optional<std::string> askPin(const std::string& description,
                                            const std::string& error) = 0;

  // Shows a message with a way to dismiss it and returns at once. `onDismissed` runs, on a
  // thread of the prompt's own, when the person dismisses it before close(); never after
  // close() has returned. nullptr when no prompt can be shown at all.
  virtual std::unique_ptr<OpenPrompt> show(const std::string& description,
                                           std::function<void()> onDismissed) = 0;
};

}  // namespace platform::linux_passkey
