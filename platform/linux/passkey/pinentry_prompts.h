#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/linux/passkey/prompts.h"

namespace platform::linux_passkey {

class AssuanClient;

// Prompts shown by pinentry, the program desktop software uses to ask for PINs: the one in
// LARKSPIRE_PINENTRY, else `pinentry` on the PATH. A program that cannot be started, fails
// or dies means no prompt could be shown. No prompt outlives the request: each is told the
// time left (SETTIMEOUT) and is ended at the deadline or on cancel(), whatever it does.
class PinentryPrompts final : public Prompts {
 public:
  // `parentWindow` is the host's X11 window the prompts belong to; 0 for none. `deadline`
  // is when the request ends.
  PinentryPrompts(std::uint64_t parentWindow, std::chrono::steady_clock::time_point deadline);

  PinAnswer askPin(const std::string& description, const std::string& error) override;
  ConfirmAnswer confirm(const std::string& description, const std::string& yes,
                        const std::string& no) override;
  std::unique_ptr<OpenPrompt> show(const std::string& description,
                                   std::function<void()> onDismissed) override;
  void cancel() override;

 private:
  // A started and set-up program showing `description`, known to cancel(); nullptr when
  // none could be started, or the prompts are cancelled.
  std::shared_ptr<AssuanClient> started(const std::string& description);
  bool isCancelled();
  // Whether a prompt that could not be shown is because the request is over.
  bool requestOver();

  const std::uint64_t parentWindow_;
  const std::chrono::steady_clock::time_point deadline_;
  std::mutex mutex_;
  bool cancelled_ = false;
  std::vector<std::weak_ptr<AssuanClient>> running_;
};

}  // namespace platform::linux_passkey
