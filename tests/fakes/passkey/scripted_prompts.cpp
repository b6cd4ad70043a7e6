#include "tests/fakes/passkey/scripted_prompts.h"

#include <thread>

namespace fakes::passkey {

namespace {

// A message that is dismissed on a thread of its own, as a person would do it.
class ScriptedMessage final : public platform::linux_passkey::OpenPrompt {
 public:
  explicit ScriptedMessage(std::function<void()> dismiss)
      : dismissal(dismiss ? std::thread(std::move(dismiss)) : std::thread()) {}
  ~ScriptedMessage() override { close(); }
  void close() override {
    if (dismissal.joinable()) dismissal.join();
  }

 private:
  std::thread dismissal;
};

}  // namespace

std::optional<std::string> ScriptedPrompts::askPin(const std::string& description,
                                                   const std::string& error) {
  std::lock_guard guard(lock);
  recorded.pinDescriptions.push_back(description);
  recorded.pinErrors.push_back(error);
  if (script.pins.empty()) return std::nullopt;
  auto pin = std::move(script.pins.front());
  script.pins.pop_front();
  return pin;
}

std::unique_ptr<platform::linux_passkey::OpenPrompt> ScriptedPrompts::show(
    const std::string& description, std::function<void()> onDismissed) {
  std::lock_guard guard(lock);
  if (!script.canShow) return nullptr;
  recorded.messages.push_back(description);
  return std::make_unique<ScriptedMessage>(script.dismissMessages ? std::move(onDismissed)
                                                                  : std::function<void()>());
}

ScriptedPrompts::Record ScriptedPrompts::record() const {
  std::lock_guard guard(lock);
  return recorded;
}

}  // namespace fakes::passkey
