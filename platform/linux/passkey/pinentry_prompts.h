#pragma once

#include <cstdint>

#include "platform/linux/passkey/prompts.h"

namespace platform::linux_passkey {

// Prompts shown by pinentry, the program desktop software uses to ask for PINs: the one in
// LARKSPIRE_PINENTRY, else `pinentry` on the PATH. A program that cannot be started, fails
// or dies means no prompt could be shown.
class PinentryPrompts final : public Prompts {
 public:
  // `parentWindow` is the host's X11 window the prompts belong to; 0 for none.
  explicit PinentryPrompts(std::uint64_t parentWindow);

  std::optional<std::string> askPin(const std::string& description,
                                    const std::string& error) override;
  std::unique_ptr<OpenPrompt> show(const std::string& description,
                                   std::function<void()> onDismissed) override;

 private:
  std::uint64_t parentWindow_;
};

}  // namespace platform::linux_passkey
