#pragma once

#include <fido.h>

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

#include "platform/linux/passkey/request_state.h"
#include "platform/passkey_authenticator.h"

namespace platform::linux_passkey {

// What a key says it takes in one request's allow list; 0 where it says nothing.
struct AllowListLimits {
  std::size_t maxCredentialCount = 0;
  std::size_t maxCredentialIdLength = 0;
};

// The limits from the key's own description of itself; zeros when it cannot be read.
AllowListLimits allowListLimits(fido_dev_t* device);

// The allowed credential ids in the lists a key with `limits` takes, as browsers send them:
// ids longer than it takes are left out, and the rest go in lists of at most its count, or
// one by one when it names none. No list at all when no id is left.
std::vector<std::vector<passkey::Bytes>> allowListBatches(const std::vector<passkey::Bytes>& ids,
                                                          AllowListLimits limits);

// The first credential of `batches` that the key holds for the relying party, found list by
// list without asking the person for anything (user presence off, no PIN). Otherwise the
// libfido2 result that ended the search: FIDO_ERR_NO_CREDENTIALS when no list had one.
std::variant<passkey::Bytes, int> findListedCredential(
    fido_dev_t* device, const std::string& relyingParty, const passkey::Bytes& clientData,
    const std::vector<std::vector<passkey::Bytes>>& batches, const RequestState& state);

}  // namespace platform::linux_passkey
