/*
 * Builds software security keys from JSON options and lets libfido2 talk to them as if they were
 * devices. add parses the options, creates the key and records it twice: in the instance's own
 * map, which owns it, and in a process-wide registry under a name such as "soft-key:3". open
 * installs the I/O hooks on a new libfido2 device, and ioOpen then finds the key by that name and
 * wraps it in a HidConnection for reads and writes. Code that holds both locks takes the
 * instance's mutex before the registry's.
 */
#include "tests/passkey/soft_key/soft_keys.h"

#include <atomic>
#include <stdexcept>

#include "platform/base64url.h"
#include "tests/passkey/soft_key/hid_connection.h"

namespace soft_key {
namespace {

// libfido2's I/O hooks get only the path given to fido_dev_open, so the keys that can be
// opened are looked up by name here, across every SoftKeys.
std::mutex registryMutex;
// Weak references, so the registry does not keep a key alive; a lookup has to lock one and cope
// with null.
std::map<std::string, std::weak_ptr<SoftKey>> registry;
// Shared by all instances and never reset, so a number, and the name made from it, is not given
// out again after removeAll. The first key is 1.
std::atomic<int> lastKeyNumber{0};

std::string nameOf(int number) {
  return "soft-key:" + std::to_string(number);
}

// A null handle makes fido_dev_open fail. That is the result for an unknown name, a key that is
// gone or detached, and a key marked unopenable. A non-null handle is owned by libfido2 until it
// calls ioClose.
void* ioOpen(const char* path) {
  std::lock_guard lock(registryMutex);
  const auto found = registry.find(path);
  if (found == registry.end()) return nullptr;
  auto key = found->second.lock();
  if (!key || !key->attached() || key->authenticator().options().unopenable) return nullptr;
  return new HidConnection(std::move(key));
}

void ioClose(void* handle) {
  delete static_cast<HidConnection*>(handle);
}

int ioRead(void* handle, unsigned char* buffer, size_t length, int ms) {
  return static_cast<HidConnection*>(handle)->read(std::span(buffer, length), ms);
}

int ioWrite(void* handle, const unsigned char* buffer, size_t length) {
  return static_cast<HidConnection*>(handle)->write(std::span(buffer, length));
}

Touch parseTouch(const std::string& text) {
  if (text == "auto") return Touch::automatic;
  if (text == "deny") return Touch::deny;
  if (text == "never") return Touch::never;
  throw std::invalid_argument("touch must be \"auto\", \"deny\" or \"never\"");
}

}  // namespace

// Callers have one exception type to handle: JSON type errors and missing fields are rethrown as
// std::invalid_argument, while those thrown directly inside the try block pass through its handler
// unchanged.
KeyOptions SoftKeys::parseOptions(const nlohmann::json& options) {
  if (!options.is_object()) throw std::invalid_argument("key options must be an object");
  KeyOptions parsed;
  try {
    // A missing pin and a null one both mean no PIN. The contains check has to come first, because
    // operator[] on a const object requires the member to exist.
    if (options.contains("pin") && !options["pin"].is_null()) {
      parsed.pin = options["pin"].get<std::string>();
    }
    parsed.builtInVerification = options.value("uv", false);
    parsed.touch = parseTouch(options.value("touch", std::string("auto")));
    parsed.unopenable = options.value("unopenable", false);
    parsed.omitsSoleAllowedId = options.value("omitsSoleAllowedId", false);
    // The fallback is the value already in parsed, so the defaults stay defined in KeyOptions
    // alone.
    parsed.pinProtocols = options.value("pinProtocols", parsed.pinProtocols);
    parsed.pinRetries = options.value("pinRetries", parsed.pinRetries);
    // Pairs an option name with the field it fills; a name that is absent leaves its field as it
    // was.
    for (auto [name, limit] :
         {std::pair{"maxCredentialCountInList", &parsed.maxCredentialCountInList},
          std::pair{"maxCredentialIdLength", &parsed.maxCredentialIdLength}}) {
      if (options.contains(name)) *limit = options[name].get<std::int64_t>();
    }
    for (const auto& credential : options.value("credentials", nlohmann::json::array())) {
      auto userHandle = platform::base64urlDecode(credential.at("userHandle").get<std::string>());
      if (!userHandle) throw std::invalid_argument("userHandle is not base64url");
      parsed.credentials.push_back({credential.at("rpId").get<std::string>(), *userHandle,
                                    credential.value("discoverable", false),
                                    credential.value("userName", std::string()),
                                    credential.value("displayName", std::string())});
    }
  } catch (const nlohmann::json::exception& e) {
    throw std::invalid_argument(std::string("malformed key options: ") + e.what());
  }
  // A key without a PIN passes, but an empty string counts as a PIN and is refused.
  if (parsed.pin && parsed.pin->size() < 4)
    throw std::invalid_argument("a PIN has 4 or more characters");
  if (parsed.pinRetries < 1) throw std::invalid_argument("pinRetries must be positive");
  if (parsed.pinProtocols.empty()) throw std::invalid_argument("pinProtocols must not be empty");
  for (auto protocol : parsed.pinProtocols) {
    if (protocol != 1 && protocol != 2) throw std::invalid_argument("pinProtocols holds 1 and 2");
  }
  return parsed;
}

// Detaches the remaining keys and takes their names out of the registry, which outlives this
// object.
SoftKeys::~SoftKeys() {
  removeAll();
}

nlohmann::json SoftKeys::add(const nlohmann::json& options) {
  // Parsing comes before a number is taken, so malformed options throw without leaving a key
  // behind.
  const KeyOptions parsed = parseOptions(options);
  const int number = ++lastKeyNumber;
  auto key = std::make_shared<SoftKey>(number, parsed);

  nlohmann::json credentials = nlohmann::json::array();
  for (const auto& issued : key->authenticator().credentials()) {
    credentials.push_back({{"credentialId", platform::base64urlEncode(issued.id)},
                           {"publicKey", platform::base64urlEncode(issued.subjectPublicKeyInfo)}});
  }
  {
    // This lock is released before mutex_ is taken. removeAll takes mutex_ first and then
    // registryMutex, so holding both here in the opposite order could deadlock.
    std::lock_guard lock(registryMutex);
    registry[nameOf(number)] = key;
  }
  std::lock_guard lock(mutex_);
  keys_[number] = std::move(key);
  nlohmann::json answer = {{"key", number}, {"credentials", std::move(credentials)}};
  if (parsed.omitsSoleAllowedId) answer["omitsSoleAllowedId"] = true;
  return answer;
}

std::optional<int> SoftKeys::touches(int number) const {
  // key() returns a shared reference, so the key stays valid here even if removeAll runs
  // meanwhile.
  const auto found = key(number);
  if (!found) return std::nullopt;
  return found->authenticator().touches();
}

bool SoftKeys::removeAll() {
  std::lock_guard lock(mutex_);
  std::lock_guard registryLock(registryMutex);
  for (const auto& [number, key] : keys_) {
    // Clearing the map drops one reference, and others may keep the key alive, so it is detached
    // explicitly. Holding registryMutex throughout keeps ioOpen from looking up a key midway.
    key->detach();
    registry.erase(nameOf(number));
  }
  keys_.clear();
  return true;
}

std::shared_ptr<SoftKey> SoftKeys::key(int number) const {
  std::lock_guard lock(mutex_);
  const auto found = keys_.find(number);
  return found == keys_.end() ? nullptr : found->second;
}

std::vector<std::string> SoftKeys::connected() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const auto& [number, key] : keys_) {
    // The same flag decides both listings, so an attached key appears either here or in
    // unopenableKeys, never in both.
    if (!key->authenticator().options().unopenable) names.push_back(nameOf(number));
  }
  return names;
}

std::vector<platform::linux_passkey::UnopenableKey> SoftKeys::unopenableKeys() {
  std::lock_guard lock(mutex_);
  std::vector<platform::linux_passkey::UnopenableKey> unopenable;
  for (const auto& [number, key] : keys_) {
    if (key->authenticator().options().unopenable) {
      unopenable.push_back({nameOf(number), "Permission denied", "plugdev"});
    }
  }
  return unopenable;
}

fido_dev_t* SoftKeys::open(const std::string& name) {
  static const fido_dev_io_t io{ioOpen, ioClose, ioRead, ioWrite};
  fido_dev_t* device = fido_dev_new();
  if (device == nullptr) return nullptr;
  // The hooks have to be in place before fido_dev_open, or libfido2 would take the name for the
  // path of a real device. On success the caller owns the open device and must close and free it.
  if (fido_dev_set_io_functions(device, &io) != FIDO_OK ||
      fido_dev_open(device, name.c_str()) != FIDO_OK) {
    // The device never opened, so it is freed without a close.
    fido_dev_free(&device);
    return nullptr;
  }
  return device;
}

}  // namespace soft_key
