// Asks for a PIN through the configured pinentry and prints what came back: the PIN on a
// line of its own, or "no PIN". For driving a real pinentry from a terminal in tests.
#include <chrono>
#include <iostream>

#include "platform/linux/passkey/pinentry_prompts.h"

int main() {
  using platform::linux_passkey::PinAnswer;
  platform::linux_passkey::PinentryPrompts prompts(
      0, std::chrono::steady_clock::now() + std::chrono::minutes(2));
  const auto answer = prompts.askPin("Enter the PIN of your security key", "");
  const bool entered = answer.status == PinAnswer::Status::entered;
  std::cout << (entered ? answer.pin : "no PIN") << std::endl;
  return entered ? 0 : 1;
}
