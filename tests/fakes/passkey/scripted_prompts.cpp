/*
 * Answers PIN, confirmation and message prompts from a test's script and records what each one
 * said. PINs and confirmations come from separate queues, and an empty queue or an earlier cancel
 * gives a dismissal. When the script says prompts cannot be shown, the answer is unavailable or
 * null and nothing is recorded. One lock guards both script and record.
 */
#include "tests/fakes/passkey/scripted_prompts.h"

#include <thread>

namespace fakes::passkey {

namespace {

// A message that is dismissed on a thread of its own, as a person would do it.
class ScriptedMessage final : public platform::linux_passkey::OpenPrompt {
 public:
  // Without a callback no thread is started, and close has nothing to wait for.
  explicit ScriptedMessage(std::function<void()> dismiss)
      : dismissal(dismiss ? std::thread(std::move(dismiss)) : std::thread()) {}
  // Joins first, since destroying a joinable std::thread ends the program.
  ~ScriptedMessage() override { close(); }
  void close() override {
    // Waits for the callback to finish; a second close does nothing. The callback must not close
    // or destroy its own message, as the thread would then join itself.
    if (dismissal.joinable()) dismissal.join();
  }

 private:
  std::thread dismissal;
};

}  // namespace

platform::linux_passkey::PinAnswer ScriptedPrompts::askPin(const std::string& description,
                                                           const std::string& error) {
  using Status = platform::linux_passkey::PinAnswer::Status;
  std::lock_guard guard(lock);
  if (!script.canShow) return {.status = Status::unavailable, .pin = {}};
  recorded.pinDescriptions.push_back(description);
  recorded.pinErrors.push_back(error);
  // A prompt after cancel is still recorded, but it takes no PIN from the queue.
  if (script.pins.empty() || recorded.cancelled) return {.status = Status::dismissed, .pin = {}};
  auto pin = std::move(script.pins.front());
  script.pins.pop_front();
  return {.status = Status::entered, .pin = std::move(pin)};
}

platform::linux_passkey::ConfirmAnswer ScriptedPrompts::confirm(const std::string& description,
                                                                const std::string& /*yes*/,
                                                                const std::string& /*no*/) {
  using Answer = platform::linux_passkey::ConfirmAnswer;
  std::lock_guard guard(lock);
  if (!script.canShow) return Answer::unavailable;
  recorded.questions.push_back(description);
  if (script.confirmations.empty() || recorded.cancelled) return Answer::dismissed;
  const auto answer = script.confirmations.front();
  script.confirmations.pop_front();
  return answer;
}

void ScriptedPrompts::cancel() {
  std::lock_guard guard(lock);
  // Not reset here, so later PIN and confirmation prompts are dismissed as well. Messages are
  // still shown.
  recorded.cancelled = true;
}

std::unique_ptr<platform::linux_passkey::OpenPrompt> ScriptedPrompts::show(
    const std::string& description, std::function<void()> onDismissed) {
  std::lock_guard guard(lock);
  if (!script.canShow) return nullptr;
  recorded.messages.push_back(description);
  // The dismissal starts at once on the message's thread, possibly before the caller has the
  // returned pointer.
  return std::make_unique<ScriptedMessage>(script.dismissMessages ? std::move(onDismissed)
                                                                  : std::function<void()>());
}

// Returns a copy, so a test can examine it while prompts go on.
ScriptedPrompts::Record ScriptedPrompts::record() const {
  std::lock_guard guard(lock);
  return recorded;
}

}  // namespace fakes::passkey
