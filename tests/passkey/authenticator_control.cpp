/*
 * Answers named test commands with JSON text by driving a scripted authenticator and a set of
 * software keys, both passed in by reference; no state is kept here. The entry point parses the
 * argument, hands it to a dispatcher that compares the command name, and writes out the result.
 * Inside, JSON null means failure and is turned into the "invalid" answer, except for the one
 * command where null is a real answer.
 */
#include "tests/passkey/authenticator_control.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/base64url.h"

namespace passkey_testing {

namespace pp = platform::passkey;
using nlohmann::json;

namespace {

// Leaving the switch and returning after it gives every path a name, even for a value outside the
// enumerators.
const char* preferenceName(pp::UserVerificationPreference preference) {
  switch (preference) {
    case pp::UserVerificationPreference::required:
      return "required";
    case pp::UserVerificationPreference::discouraged:
      return "discouraged";
    case pp::UserVerificationPreference::preferred:
      break;
  }
  return "preferred";
}

json lastRequest(const fakes::passkey::ScriptedAuthenticator& scripted) {
  const auto recorded = scripted.lastRequest();
  if (!recorded) return nullptr;
  const auto& request = recorded->request;
  // Null stays when the request had no allow list, while a list without ids is written as [], so a
  // test can tell the two apart.
  json allowed = nullptr;
  if (request.allowedCredentials) {
    allowed = json::array();
    for (const auto& id : *request.allowedCredentials) {
      allowed.push_back(platform::base64urlEncode(id));
    }
  }
  return {{"challenge", platform::base64urlEncode(request.challenge)},
          {"rpId", request.relyingPartyIdentifier},
          {"allowCredentials", allowed},
          {"userVerification", preferenceName(request.userVerificationPreference)},
          {"anchor", recorded->anchor ? json(recorded->anchor->window) : json(nullptr)}};
}

// The first match wins, in the order error, otherCredential, neverComplete. A flag set to false
// counts as missing, and with nothing chosen the caller reports the command as invalid.
std::optional<fakes::passkey::ScriptedOutcome> outcome(const json& argument) {
  if (argument.contains("error")) {
    const auto& error = argument["error"];
    return pp::AuthorizationError{.domain = error.value("domain", ""),
                                  .code = error.value("code", 0L),
                                  .localizedDescription = error.value("description", "")};
  }
  if (argument.value("otherCredential", false)) return pp::OtherCredential{};
  if (argument.value("neverComplete", false)) return fakes::passkey::NeverCompletes{};
  return std::nullopt;
}

json run(fakes::passkey::ScriptedAuthenticator& scripted, soft_key::SoftKeys& keys,
         std::string_view command, const json& argument) {
  if (command == "addKey") {
    try {
      // A description the keys refuse arrives as std::invalid_argument and becomes null; other
      // exceptions pass through.
      return keys.add(argument);
    } catch (const std::invalid_argument&) {
      return nullptr;
    }
  }
  if (command == "removeKeys") return keys.removeAll();
  if (command == "touches") {
    const auto count = keys.touches(argument.value("key", 0));
    // This tests whether there is a count, not its value, so a key with zero touches answers 0 and
    // only a missing count becomes invalid.
    return count ? json(*count) : json(nullptr);
  }
  if (command == "script") {
    auto scriptedOutcome = outcome(argument);
    if (!scriptedOutcome) return nullptr;
    scripted.script(std::move(*scriptedOutcome));
    return true;
  }
  if (command == "pause") {
    scripted.pause();
    return true;
  }
  if (command == "resume") {
    scripted.resume();
    return true;
  }
  if (command == "lastRequest") return lastRequest(scripted);
  if (command == "liveCeremonies") return scripted.liveDelegates();
  return nullptr;
}

}  // namespace

std::string control(fakes::passkey::ScriptedAuthenticator& scripted, soft_key::SoftKeys& keys,
                    std::string_view command, std::string_view argumentText) {
  // With exceptions turned off, malformed text parses to a discarded value, which isn't an object
  // and so fails the check below. Empty text stands for {}.
  auto argument = argumentText.empty() ? json::object() : json::parse(argumentText, nullptr, false);
  const json invalid = {{"invalid", command}};
  if (!argument.is_object()) return invalid.dump();
  const auto answer = run(scripted, keys, command, argument);
  // For lastRequest, null says that no request has been recorded yet, so it must go out as it is.
  if (answer.is_null() && command != "lastRequest") return invalid.dump();
  return answer.dump();
}

}  // namespace passkey_testing
