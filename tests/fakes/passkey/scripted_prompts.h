#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/passkey/prompts.h"

namespace fakes::passkey {

// Prompts that answer as a test scripts them and record what they were asked to show.
class ScriptedPrompts final : public platform::linux_passkey::Prompts {
 public:
  struct Script {
    // Answers to askPin, used up in order; none left is a dismissed prompt.
    std::deque<std::string> pins;
    // False: no prompt can be shown at all, neither a message nor a PIN prompt.
    bool canShow = true;
    // Messages are dismissed by the person as soon as they are shown.
    bool dismissMessages = false;
    // Answers to confirm, used up in order; none left is a dismissed prompt.
    std::deque<platform::linux_passkey::ConfirmAnswer> confirmations;
  };
  struct Record {
    std::vector<std::string> messages;
    std::vector<std::string> pinDescriptions;
    std::vector<std::string> pinErrors;
    std::vector<std::string> questions;
    bool cancelled = false;
  };

  explicit ScriptedPrompts(Script answers) : script(std::move(answers)) {}

  platform::linux_passkey::PinAnswer askPin(const std::string& description,
                                            const std::string& error) override;
  platform::linux_passkey::ConfirmAnswer confirm(const std::string& description,
                                                 const std::string& yes,
                                                 const std::string& no) override;
  std::unique_ptr<platform::linux_passkey::OpenPrompt> show(
      const std::string& description, std::function<void()> onDismissed) override;
  // Recorded; later prompts are dismissed.
  void cancel() override;

  Record record() const;

 private:
  mutable std::mutex lock;
  Script script;
  Record recorded;
};

}  // namespace fakes::passkey
