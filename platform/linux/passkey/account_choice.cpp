#include "platform/linux/passkey/account_choice.h"

#include "platform/linux/passkey/fido_outcome.h"

namespace platform::linux_passkey {

namespace {

std::string textOf(const char* text) {
  return text == nullptr ? std::string() : std::string(text);
}

// How the question names one account: its display name and user name as the key keeps
// them, and its place among the others.
std::string question(const fido_assert_t* assertion, std::size_t index, std::size_t count,
                     const std::string& relyingParty) {
  const auto userName = textOf(fido_assert_user_name(assertion, index));
  const auto displayName = textOf(fido_assert_user_display_name(assertion, index));
  std::string account;
  if (!displayName.empty() && !userName.empty() && displayName != userName) {
    account = displayName + " (" + userName + ")";
  } else if (!displayName.empty()) {
    account = displayName;
  } else if (!userName.empty()) {
    account = userName;
  } else {
    account = "an account without a name";
  }
  return "Sign in to " + relyingParty + " as " + account + "? Account " +
         std::to_string(index + 1) + " of " + std::to_string(count) + " on this security key.";
}

}  // namespace

std::variant<std::size_t, passkey::AuthorizationError> chooseAccount(
    const fido_assert_t* assertion, Prompts& prompts, const RequestState& state,
    const std::string& relyingParty) {
  const std::size_t count = fido_assert_count(assertion);
  if (count <= 1) return std::size_t{0};
  bool asked = false;
  for (std::size_t index = 0;; index = (index + 1) % count) {
    if (state.cancelled()) return cancelledError();
    const auto answer = prompts.confirm(question(assertion, index, count, relyingParty), "Sign in",
                                        "Another account");
    switch (answer) {
      case ConfirmAnswer::confirmed:
        return index;
      case ConfirmAnswer::declined:
        asked = true;
        break;
      case ConfirmAnswer::unavailable:
        // Nobody can be asked: the key's first account, as without a chooser. Once the
        // person has been asked, a prompt that fails chooses nothing for them.
        if (!asked) return std::size_t{0};
        return cancelledError();
      case ConfirmAnswer::dismissed:
        return cancelledError();
    }
  }
}

}  // namespace platform::linux_passkey
