#include "dictation/permission_gates.h"

#include "dictation/one_shot.h"
#include "platform/audio.h"
#include "platform/services.h"
#include "platform/speech_recognizer.h"

namespace dictation {

namespace {
constexpr int kNotDetermined = 0;
constexpr int kAuthorized = 3;
}  // namespace

asio::awaitable<bool> microphoneGranted() {
  auto& audio = *platform::services().audio;
  const int status = audio.microphoneAuthorizationStatus();
  if (status == kAuthorized) co_return true;
  if (status != kNotDetermined) co_return false;
  co_return co_await awaitOnce<bool>(
      [&audio](std::function<void(bool)> done) { audio.requestMicrophoneAccess(std::move(done)); });
}

asio::awaitable<bool> speechRecognitionGranted() {
  auto& recognizers = *platform::services().recognizers;
  if (recognizers.authorizationStatus() == kAuthorized) co_return true;
  const int status = co_await awaitOnce<int>([&recognizers](std::function<void(int)> done) {
    recognizers.requestAuthorization(std::move(done));
  });
  co_return status == kAuthorized;
}

}  // namespace dictation
