/*
 * Plays a security key in software: handle() parses a request, takes the mutex and passes the
 * parameters to one private handler, which answers with a Reply. The handlers run under that lock,
 * so they must not call the public getters that lock it again. State links the commands: clientPin
 * gives out the key agreement key and then the PIN token, getAssertion checks requests against
 * that token, and the matches it doesn't answer with wait in pending_ for getNextAssertion.
 * Credentials are fixed at construction, which keeps the pointers in pending_ valid.
 */
#include "tests/passkey/soft_key/authenticator.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <stdexcept>

#include "tests/passkey/soft_key/cbor_item.h"
#include "tests/passkey/soft_key/ctap_status.h"
#include "tests/passkey/soft_key/pin_protocol.h"

namespace soft_key {
namespace {

enum Command : std::uint8_t {
  kMakeCredential = 0x01,
  kGetAssertion = 0x02,
  kGetInfo = 0x04,
  kClientPin = 0x06,
  kGetNextAssertion = 0x08,
};

enum PinSubcommand : std::int64_t {
  kGetRetries = 0x01,
  kGetKeyAgreement = 0x02,
  kGetPinToken = 0x05,
  kGetPinUvAuthTokenUsingPinWithPermissions = 0x09,
};

constexpr std::uint8_t kFlagUserPresent = 0x01;
constexpr std::uint8_t kFlagUserVerified = 0x04;
// Counts wrong PINs in a row, apart from the total number of tries left in pinRetries_.
constexpr int kMismatchesUntilAuthBlocked = 3;

std::vector<std::uint8_t> randomBytes(size_t count) {
  std::vector<std::uint8_t> bytes(count);
  // RAND_bytes returns 1 only on success; going on after a failure would hand out keys and tokens
  // of zeros.
  if (RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) {
    throw std::runtime_error("no random bytes");
  }
  return bytes;
}

std::vector<std::uint8_t> sha256(std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> digest(SHA256_DIGEST_LENGTH);
  SHA256(data.data(), data.size(), digest.data());
  return digest;
}

Reply ok(const CborItem& body) {
  return Reply{kOk, cborSerialize(body.get()), false};
}
Reply status(std::uint8_t code) {
  return Reply{code, {}, false};
}

// The members are added in the canonical order of their encoded labels: 0x01 and 0x03, then the
// negative ones as 0x20, 0x21 and 0x22.
CborItem coseKeyAgreementKey(const EcKey& key) {
  const auto [x, y] = key.coordinates();
  constexpr std::int64_t kKtyEc2 = 2, kAlgEcdhEsHkdf256 = -25, kCrvP256 = 1;
  return CborMapBuilder()
      .add(1, cborInteger(kKtyEc2))
      .add(3, cborInteger(kAlgEcdhEsHkdf256))
      .add(-1, cborInteger(kCrvP256))
      .add(-2, cborByteString(x))
      .add(-3, cborByteString(y))
      .build();
}

std::optional<EcKey> platformKey(const cbor_item_t* cose) {
  const auto x = cborBytes(cborMapFind(cose, -2));
  const auto y = cborBytes(cborMapFind(cose, -3));
  // std::copy checks no bounds, so the lengths must be checked first. A coordinate sent without
  // its leading zero byte, 31 bytes long, is refused too.
  if (!x || !y || x->size() != 32 || y->size() != 32) return std::nullopt;
  EcKey::Coordinate cx{}, cy{};
  std::copy(x->begin(), x->end(), cx.begin());
  std::copy(y->begin(), y->end(), cy.begin());
  return EcKey::fromCoordinates(cx, cy);
}

}  // namespace

// The token is filled with random bytes from the start, but pinTokenIssued_ stays false until a
// right PIN has been given, so it can't verify anything before then.
Authenticator::Authenticator(const KeyOptions& options)
    : options_(options),
      aaguid_(randomBytes(16)),
      keyAgreement_(EcKey::generate()),
      pinToken_(randomBytes(32)),
      pinRetries_(options.pinRetries) {
  for (const auto& c : options.credentials) {
    // Ids and key pairs are new for each object, so two keys made from the same options share no
    // credentials.
    credentials_.push_back(Credential{randomBytes(32), c.rpId, c.userHandle, c.discoverable,
                                      c.userName, c.displayName, EcKey::generate()});
  }
}

// Takes no lock, which holds only as long as credentials_ isn't changed after the constructor.
std::vector<IssuedCredential> Authenticator::credentials() const {
  std::vector<IssuedCredential> issued;
  for (const auto& c : credentials_) issued.push_back({c.id, c.key.subjectPublicKeyInfo()});
  return issued;
}

int Authenticator::pinRetries() const {
  std::lock_guard lock(mutex_);
  return pinRetries_;
}

int Authenticator::touches() const {
  std::lock_guard lock(mutex_);
  return touches_;
}

bool Authenticator::offersProtocol(std::int64_t protocol) const {
  return std::find(options_.pinProtocols.begin(), options_.pinProtocols.end(), protocol) !=
         options_.pinProtocols.end();
}

Reply Authenticator::handle(std::span<const std::uint8_t> request) {
  if (request.empty()) return status(kInvalidCommand);
  CborItem params;
  // A lone command byte leaves params null; commands that need parameters then answer
  // kMissingParameter. Malformed CBOR is reported before the command byte is looked at, so an
  // unknown command with bad parameters gets kInvalidCbor.
  if (request.size() > 1) {
    params = cborParse(request.subspan(1));
    if (!params || !cbor_isa_map(params.get())) return status(kInvalidCbor);
  }
  // Parsing touches only local data, so the lock starts here and covers the whole handler.
  std::lock_guard lock(mutex_);
  switch (request[0]) {
    case kGetInfo:
      return getInfo();
    case kGetAssertion:
      return params ? getAssertion(params.get()) : status(kMissingParameter);
    case kGetNextAssertion:
      return getNextAssertion();
    case kClientPin:
      return params ? clientPin(params.get()) : status(kMissingParameter);
    case kMakeCredential:
      return params ? touchSelection(params.get()) : status(kMissingParameter);
    default:
      return status(kInvalidCommand);
  }
}

Reply Authenticator::getInfo() const {
  CborItem versions(cbor_new_definite_array(2));
  cbor_array_push(versions.get(), CborItem(cbor_build_string("FIDO_2_0")).get());
  cbor_array_push(versions.get(), CborItem(cbor_build_string("FIDO_2_1")).get());
  // Option names in canonical order: shorter first, then bytewise.
  CborMapBuilder optionMap;
  optionMap.add("rk", CborItem(cbor_build_bool(true))).add("up", CborItem(cbor_build_bool(true)));
  // Left out, not sent as false, when the key has no verification of its own. clientPin below is
  // always sent, and false there means that no PIN is set yet.
  if (options_.builtInVerification) optionMap.add("uv", CborItem(cbor_build_bool(true)));
  optionMap.add("clientPin", CborItem(cbor_build_bool(options_.pin.has_value())));
  CborItem protocols(cbor_new_definite_array(options_.pinProtocols.size()));
  for (auto p : options_.pinProtocols) cbor_array_push(protocols.get(), cborInteger(p).get());
  CborMapBuilder info;
  info.add(1, std::move(versions))
      .add(3, cborByteString(aaguid_))
      .add(4, optionMap.build())
      .add(5, cborInteger(1200))
      .add(6, std::move(protocols));
  // The limits are announced only when configured, and getAssertion enforces them under the same
  // condition.
  if (options_.maxCredentialCountInList)
    info.add(7, cborInteger(*options_.maxCredentialCountInList));
  if (options_.maxCredentialIdLength) info.add(8, cborInteger(*options_.maxCredentialIdLength));
  return ok(info.build());
}

std::optional<Reply> Authenticator::userPresence() {
  switch (options_.touch) {
    case Touch::automatic:
      ++touches_;
      return std::nullopt;
    case Touch::deny:
      return status(kOperationDenied);
    case Touch::never:
      // The status carries no meaning here; awaitingTouch tells the caller that no answer is
      // coming.
      return Reply{kOk, {}, true};
  }
  return status(kOperationDenied);
}

Reply Authenticator::getAssertion(const cbor_item_t* params) {
  // Done before any check, so that a request which then fails still ends the earlier series of
  // assertions.
  pending_.reset();
  const auto rpId = cborText(cborMapFind(params, 1));
  const auto clientDataHash = cborBytes(cborMapFind(params, 2));
  if (!rpId || !clientDataHash) return status(kMissingParameter);
  const cbor_item_t* allowList = cborMapFind(params, 3);
  const cbor_item_t* options = cborMapFind(params, 5);
  const cbor_item_t* pinAuthItem = cborMapFind(params, 6);

  std::uint8_t flags = 0;
  if (pinAuthItem != nullptr) {
    const auto pinAuth = cborBytes(pinAuthItem);
    if (!pinAuth) return status(kInvalidCbor);
    if (pinAuth->empty()) {
      // A probe for whether a PIN is set, answered after a touch.
      if (auto refused = userPresence()) return *refused;
      return status(options_.pin ? kPinInvalid : kPinNotSet);
    }
    const auto protocol = cborInt(cborMapFind(params, 7));
    if (!protocol) return status(kMissingParameter);
    if (!offersProtocol(*protocol)) return status(kInvalidParameter);
    if (!options_.pin) return status(kPinNotSet);
    // The platform proves that it holds the token by authenticating this request's clientDataHash
    // with it. Only then is the user-verified flag set.
    if (!pinTokenIssued_ || !PinProtocol::verify(*protocol, pinToken_, *clientDataHash, *pinAuth)) {
      return status(kPinAuthInvalid);
    }
    flags |= kFlagUserVerified;
  }

  const bool wantsPresence = cborBool(cborMapFind(options, "up")).value_or(true);
  // Without a valid PIN token, built-in verification counts as done at once. Otherwise
  // kPinRequired tells the platform to come back with a token, and kUnsupportedOption that there
  // is no PIN to ask for.
  if (cborBool(cborMapFind(options, "uv")).value_or(false) && !(flags & kFlagUserVerified)) {
    if (options_.builtInVerification) {
      flags |= kFlagUserVerified;
    } else {
      return status(options_.pin ? kPinRequired : kUnsupportedOption);
    }
  }

  std::vector<const Credential*> matches;
  // An empty list counts as no list, so the search falls back to discoverable credentials. The
  // size is read last, after the null and type checks.
  const bool listed =
      allowList != nullptr && cbor_isa_array(allowList) && cbor_array_size(allowList) > 0;
  if (listed && options_.maxCredentialCountInList &&
      cbor_array_size(allowList) > static_cast<size_t>(*options_.maxCredentialCountInList)) {
    return status(kLimitExceeded);
  }
  // Testing listed in the condition keeps cbor_array_size away from a null list. Entries without a
  // readable id are passed over.
  for (size_t i = 0; listed && options_.maxCredentialIdLength && i < cbor_array_size(allowList);
       ++i) {
    // cbor_array_get adds a reference, so the result goes into a CborItem and not a raw pointer.
    CborItem descriptor(cbor_array_get(allowList, i));
    const auto id = cborBytes(cborMapFind(descriptor.get(), "id"));
    if (id && id->size() > static_cast<size_t>(*options_.maxCredentialIdLength)) {
      return status(kLimitExceeded);
    }
  }
  // Matches come in the order of credentials_, not of the allow list: if A is stored before B, a
  // list of B, A is answered with A. A listed id counts only if its relying party matches as well.
  for (const auto& credential : credentials_) {
    if (credential.rpId != *rpId) continue;
    if (!listed) {
      if (credential.discoverable) matches.push_back(&credential);
      continue;
    }
    for (size_t i = 0; i < cbor_array_size(allowList); ++i) {
      CborItem descriptor(cbor_array_get(allowList, i));
      if (cborBytes(cborMapFind(descriptor.get(), "id")) == credential.id) {
        matches.push_back(&credential);
        // Stops at the first hit, so an id listed twice doesn't add its credential twice.
        break;
      }
    }
  }
  // Comes before the touch, so a request without a match leaves touches_ as it was.
  if (matches.empty()) return status(kNoCredentials);

  if (wantsPresence) {
    if (auto refused = userPresence()) return *refused;
    flags |= kFlagUserPresent;
  }
  // With an allow list the key answers with one credential; without, with all it holds.
  const size_t answered = listed ? 1 : matches.size();
  std::optional<size_t> count;
  if (answered > 1) {
    count = answered;
    // The hash and flags are kept because the later assertions sign the same request under the
    // same touch. With three matches, count is 3 and rest holds two. A refused touch has returned
    // by now and leaves nothing pending.
    pending_ = PendingAssertions{{}, *clientDataHash, flags};
    for (size_t i = 1; i < answered; ++i) pending_->rest.push_back(matches[i]);
  }
  // Only a list of one entry lets the platform know which credential answered without being told.
  const bool omitsId = listed && options_.omitsSoleAllowedId && cbor_array_size(allowList) == 1;
  return assertionFor(*matches.front(), *clientDataHash, flags, count, !omitsId);
}

Reply Authenticator::getNextAssertion() {
  if (!pending_ || pending_->rest.empty()) {
    pending_.reset();
    return status(kNotAllowed);
  }
  const Credential* next = pending_->rest.front();
  // next stays valid after the erase, as it points into credentials_ and not into rest.
  pending_->rest.erase(pending_->rest.begin());
  // No count is passed, so only the first reply of a series carries it.
  return assertionFor(*next, pending_->clientDataHash, pending_->flags, std::nullopt);
}

Reply Authenticator::assertionFor(const Credential& credential,
                                  std::span<const std::uint8_t> clientDataHash, std::uint8_t flags,
                                  std::optional<size_t> numberOfCredentials, bool withId) {
  // One counter serves all credentials and goes up before use, so the first assertion carries 1.
  ++signCount_;
  const auto rpIdHash = sha256(std::span(
      reinterpret_cast<const std::uint8_t*>(credential.rpId.data()), credential.rpId.size()));
  std::vector<std::uint8_t> authData(rpIdHash);
  authData.push_back(flags);
  // Big-endian, as the cast keeps the low byte of each shift: 258 is written as 00 00 01 02. With
  // the 32-byte hash and the flags this makes 37 bytes.
  for (int shift = 24; shift >= 0; shift -= 8) {
    authData.push_back(static_cast<std::uint8_t>(signCount_ >> shift));
  }
  std::vector<std::uint8_t> signedData(authData);
  // The signature covers authData followed by the hash, but the reply carries only authData, since
  // the platform already has the hash.
  signedData.insert(signedData.end(), clientDataHash.begin(), clientDataHash.end());

  CborMapBuilder reply;
  if (withId) {
    reply.add(1, CborMapBuilder()
                     .add("id", cborByteString(credential.id))
                     .add("type", cborTextString("public-key"))
                     .build());
  }
  reply.add(2, cborByteString(authData)).add(3, cborByteString(credential.key.sign(signedData)));
  if (credential.discoverable) {
    // Names in canonical order: shorter keys first.
    CborMapBuilder user;
    user.add("id", cborByteString(credential.userHandle));
    if (!credential.userName.empty()) user.add("name", cborTextString(credential.userName));
    if (!credential.displayName.empty()) {
      user.add("displayName", cborTextString(credential.displayName));
    }
    reply.add(4, user.build());
  }
  if (numberOfCredentials)
    reply.add(5, cborInteger(static_cast<std::int64_t>(*numberOfCredentials)));
  return ok(reply.build());
}

Reply Authenticator::clientPin(const cbor_item_t* params) {
  const auto subcommand = cborInt(cborMapFind(params, 2));
  if (!subcommand) return status(kMissingParameter);
  // Answered before the protocol is read, because this request need not name one.
  if (*subcommand == kGetRetries) {
    return ok(CborMapBuilder().add(3, cborInteger(pinRetries_)).build());
  }
  const auto protocol = cborInt(cborMapFind(params, 1));
  if (!protocol) return status(kMissingParameter);
  if (!offersProtocol(*protocol)) return status(kInvalidParameter);
  switch (*subcommand) {
    case kGetKeyAgreement:
      return ok(CborMapBuilder().add(1, coseKeyAgreementKey(keyAgreement_)).build());
    case kGetPinToken:
    case kGetPinUvAuthTokenUsingPinWithPermissions:
      return getPinToken(*protocol, params);
    default:
      return status(kInvalidSubcommand);
  }
}

Reply Authenticator::getPinToken(std::int64_t protocol, const cbor_item_t* params) {
  const auto pinHashEnc = cborBytes(cborMapFind(params, 6));
  const cbor_item_t* platformCose = cborMapFind(params, 3);
  if (!pinHashEnc || platformCose == nullptr) return status(kMissingParameter);
  if (!options_.pin) return status(kPinNotSet);
  if (pinRetries_ == 0) return status(kPinBlocked);
  // Checked before the PIN is, so after three mismatches in a row even the right PIN is refused
  // for the life of this object: the count is cleared only by a success below.
  if (consecutivePinMismatches_ >= kMismatchesUntilAuthBlocked) return status(kPinAuthBlocked);

  const auto peer = platformKey(platformCose);
  if (!peer) return status(kInvalidParameter);
  const auto shared = keyAgreement_.agree(*peer);
  if (!shared) return status(kInvalidParameter);
  const PinProtocol pinProtocol(protocol, *shared);
  const auto pinHash = pinProtocol.decrypt(*pinHashEnc);

  const auto expected = sha256(
      std::span(reinterpret_cast<const std::uint8_t*>(options_.pin->data()), options_.pin->size()));
  // The platform sends the first 16 of the 32 bytes of the PIN's SHA-256. The size must be checked
  // before the comparison, which reads 16 bytes from both sides. A hash that can't be decrypted
  // counts as a wrong PIN.
  if (!pinHash || pinHash->size() != 16 ||
      CRYPTO_memcmp(pinHash->data(), expected.data(), 16) != 0) {
    // A wrong PIN costs a try and a fresh key agreement, as on a real key.
    --pinRetries_;
    ++consecutivePinMismatches_;
    keyAgreement_ = EcKey::generate();
    // Running out of tries takes precedence over the block. Starting from 8 tries, two mismatches
    // give kPinInvalid and the third kPinAuthBlocked with 5 left; starting from 2, the second
    // gives kPinBlocked.
    if (pinRetries_ == 0) return status(kPinBlocked);
    if (consecutivePinMismatches_ >= kMismatchesUntilAuthBlocked) return status(kPinAuthBlocked);
    return status(kPinInvalid);
  }
  pinRetries_ = options_.pinRetries;
  consecutivePinMismatches_ = 0;
  // A new token each time, so authentication made with an earlier one no longer verifies.
  pinToken_ = randomBytes(32);
  pinTokenIssued_ = true;
  return ok(CborMapBuilder().add(2, cborByteString(pinProtocol.encrypt(pinToken_))).build());
}

Reply Authenticator::touchSelection(const cbor_item_t* params) {
  // Only the selection probe is answered: an empty pinUvAuthParam asks for a touch and
  // then whether a PIN is set. Credentials are made by addKey, never over the wire.
  const auto pinAuth = cborBytes(cborMapFind(params, 8));
  // A missing parameter and a non-empty one are both refused before a touch is asked for.
  if (!pinAuth || !pinAuth->empty()) return status(kInvalidCommand);
  if (auto refused = userPresence()) return *refused;
  return status(options_.pin ? kPinInvalid : kPinNotSet);
}

}  // namespace soft_key
