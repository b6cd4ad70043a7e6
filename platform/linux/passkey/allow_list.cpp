/*
 * Finds out which allowed credential a security key holds. The limits read from the key decide how
 * the ids are split into lists, and the lists are then tried in order with silent assertions until
 * one matches, an error ends the search or the request's time runs out.
 */
#include "platform/linux/passkey/allow_list.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "platform/linux/passkey/fido_assertion.h"

namespace platform::linux_passkey {

namespace pp = platform::passkey;

namespace {

struct InfoDeleter {
  // libfido2 frees through the pointer's address and nulls it; here that is only the local copy.
  void operator()(fido_cbor_info_t* info) const { fido_cbor_info_free(&info); }
};

}  // namespace

AllowListLimits allowListLimits(fido_dev_t* device) {
  const std::unique_ptr<fido_cbor_info_t, InfoDeleter> info(fido_cbor_info_new());
  if (!info || fido_dev_get_cbor_info(device, info.get()) != FIDO_OK) return {};
  return {
      .maxCredentialCount = static_cast<std::size_t>(fido_cbor_info_maxcredcntlst(info.get())),
      .maxCredentialIdLength = static_cast<std::size_t>(fido_cbor_info_maxcredidlen(info.get()))};
}

std::vector<std::vector<pp::Bytes>> allowListBatches(const std::vector<pp::Bytes>& ids,
                                                     AllowListLimits limits) {
  // A count of 0 means the key named no limit, and becomes lists of one id.
  const std::size_t perList = std::max<std::size_t>(limits.maxCredentialCount, 1);
  std::vector<std::vector<pp::Bytes>> batches;
  for (const auto& id : ids) {
    if (limits.maxCredentialIdLength != 0 && id.size() > limits.maxCredentialIdLength) continue;
    // Opens a list only when an id is ready to go in, so none is empty: five fitting ids with a
    // count of 2 give lists of 2, 2 and 1.
    if (batches.empty() || batches.back().size() == perList) batches.emplace_back();
    batches.back().push_back(id);
  }
  return batches;
}

std::variant<pp::Bytes, int> findListedCredential(
    fido_dev_t* device, const std::string& relyingParty, const pp::Bytes& clientData,
    const std::vector<std::vector<pp::Bytes>>& batches, const RequestState& state) {
  for (const auto& batch : batches) {
    if (state.cancelled()) return FIDO_ERR_KEEPALIVE_CANCEL;
    // All lists share one deadline, so each gets only the time left. Rounding up keeps 0.4 ms as 1
    // ms instead of 0, which would end the search early.
    const auto remaining =
        std::chrono::ceil<std::chrono::milliseconds>(state.deadline - Clock::now());
    if (remaining.count() <= 0) return FIDO_ERR_RX;
    fido_dev_set_timeout(device, static_cast<int>(remaining.count()));

    const Assertion probe(fido_assert_new());
    if (!probe) return FIDO_ERR_INTERNAL;
    int result =
        setUpAssertion(probe.get(), relyingParty, clientData, batch, FIDO_OPT_FALSE, FIDO_OPT_OMIT);
    if (result == FIDO_OK) result = fido_dev_get_assert(device, probe.get(), nullptr);
    // A list without a match is no failure, so the next one is tried; other errors end the search.
    if (result == FIDO_ERR_NO_CREDENTIALS) continue;
    if (result != FIDO_OK) return result;
    if (fido_assert_count(probe.get()) == 0) continue;
    const unsigned char* id = fido_assert_id_ptr(probe.get(), 0);
    // A key may leave out the id when the list held only that one.
    if (id == nullptr && batch.size() == 1) return batch.front();
    if (id == nullptr) return FIDO_ERR_INVALID_CBOR;
    return pp::Bytes(id, id + fido_assert_id_len(probe.get(), 0));
  }
  return FIDO_ERR_NO_CREDENTIALS;
}

}  // namespace platform::linux_passkey
