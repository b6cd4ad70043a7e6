// Asks for a PIN through the configured pinentry and prints what came back: the PIN on a
// line of its own, or "no PIN". For driving a real pinentry from a terminal in tests.
#include <iostream>

#include "platform/linux/passkey/pinentry_prompts.h"

int main() {
  platform::linux_passkey::PinentryPrompts prompts(0);
  const auto pin = prompts.askPin("Enter the PIN of your security key", "");
  std::cout << (pin ? *pin : "no PIN") << std::endl;
  return pin ? 0 : 1;
}
