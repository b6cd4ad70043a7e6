/*
 * Checks that a request waiting for a touch can be cancelled, and that libfido2's touch polling
 * tells apart keys that answer, refuse or keep waiting. Keys differ in their touch setting and
 * PIN; the tests wait on the key object itself to know when a request is really pending, then act
 * through the libfido2 device.
 */
#include <thread>

#include "tests/passkey/soft_key/soft_key_fixture.h"

namespace soft_key::testing {
namespace {

// A null pin, the default, is read by parseOptions as a key without a PIN.
nlohmann::json keyTouching(const char* touch, nlohmann::json pin = nullptr) {
  return {{"pin", std::move(pin)},
          {"uv", false},
          {"touch", touch},
          {"credentials",
           {{{"rpId", "larkspire.example"}, {"userHandle", "YWRh"}, {"discoverable", true}}}}};
}

using SoftKeyCancelTest = SoftKeyTest;

TEST_F(SoftKeyCancelTest, UntouchedRequestEndsWhenCancelledFromAnotherThread) {
  const auto key = add(keyTouching("never"));
  const auto device = open(key.number);
  int status = FIDO_OK;
  // getAssertion blocks until the key answers, so it runs on its own thread. The status it writes
  // is read after join, which keeps the two threads from racing on it.
  std::thread request(
      [&] { status = getAssertion(device.get(), {.allowed = key.credentialIds}).status; });
  // Cancel only once libfido2 has had to read past keepalives.
  keys_.key(key.number)->waitForKeepalives(2);
  EXPECT_EQ(fido_dev_cancel(device.get()), FIDO_OK);
  request.join();
  EXPECT_EQ(status, FIDO_ERR_KEEPALIVE_CANCEL);
  EXPECT_EQ(keys_.key(key.number)->cancellations(), 1);
}

TEST_F(SoftKeyCancelTest, TouchChoosesAmongKeys) {
  const auto waiting = add(keyTouching("never"));
  const auto plain = add(keyTouching("auto"));
  const auto guarded = add(keyTouching("auto", "1234"));
  const auto denying = add(keyTouching("deny"));
  const auto waitingDevice = open(waiting.number);
  const auto plainDevice = open(plain.number);
  const auto guardedDevice = open(guarded.number);
  const auto denyingDevice = open(denying.number);
  // Touch requests are started on all four keys before the first poll, so they are pending side by
  // side, as when a user picks one of several keys.
  for (fido_dev_t* device :
       {waitingDevice.get(), plainDevice.get(), guardedDevice.get(), denyingDevice.get()}) {
    ASSERT_EQ(fido_dev_get_touch_begin(device), FIDO_OK);
  }

  // The guarded key is polled like the plain one: its touch is reported although no PIN was given.
  for (fido_dev_t* device : {plainDevice.get(), guardedDevice.get()}) {
    int touched = 0;
    // A key that answers at once may still send its answer in a later report.
    while (touched == 0) ASSERT_EQ(fido_dev_get_touch_status(device, &touched, 1000), FIDO_OK);
  }
  int touched = 0;
  EXPECT_EQ(fido_dev_get_touch_status(denyingDevice.get(), &touched, 1000),
            FIDO_ERR_OPERATION_DENIED);
  EXPECT_EQ(touched, 0);

  // The untouched key keeps waiting: a short look finds nothing, and cancelling ends it.
  keys_.key(waiting.number)->waitUntilAwaitingTouch();
  // Running out of time is not an error: the call returns FIDO_OK and leaves touched at 0.
  EXPECT_EQ(fido_dev_get_touch_status(waitingDevice.get(), &touched, 50), FIDO_OK);
  EXPECT_EQ(touched, 0);
  EXPECT_EQ(fido_dev_cancel(waitingDevice.get()), FIDO_OK);
  // A timeout of -1 waits without limit, which works here because the cancel just sent makes the
  // key answer.
  EXPECT_EQ(fido_dev_get_touch_status(waitingDevice.get(), &touched, -1),
            FIDO_ERR_KEEPALIVE_CANCEL);
  EXPECT_EQ(touched, 0);
}

}  // namespace
}  // namespace soft_key::testing
