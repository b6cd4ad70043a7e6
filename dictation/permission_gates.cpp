/*
 * Turns the platform's callback-style permission requests into awaitable yes or no answers, with
 * `awaitOnce` bringing the caller back on its own executor.
 */
#include "dictation/permission_gates.h"

#include "dictation/one_shot.h"
#include "platform/audio.h"
#include "platform/services.h"
#include "platform/speech_recognizer.h"

namespace dictation {

asio::awaitable<bool> microphoneGranted() {
  auto& audio = *platform::services().audio;
  using Status = platform::MicrophoneAuthorizationStatus;
  const Status status = audio.microphoneAuthorizationStatus();
  if (status == Status::authorized) co_return true;
  // A decision other than authorized is final here: no request is made, so a refusal does not
  // prompt again.
  if (status != Status::notDetermined) co_return false;
  co_return co_await awaitOnce<bool>(
      [&audio](std::function<void(bool)> done) { audio.requestMicrophoneAccess(std::move(done)); });
}

asio::awaitable<bool> speechRecognitionGranted() {
  auto& recognizers = *platform::services().recognizers;
  using Status = platform::SpeechRecognizerAuthorizationStatus;
  // Unlike the microphone gate, a refused status still goes on to a request, and the status that
  // request delivers decides.
  if (recognizers.authorizationStatus() == Status::authorized) co_return true;
  const Status status =
      co_await awaitOnce<Status>([&recognizers](std::function<void(Status)> done) {
        recognizers.requestAuthorization(std::move(done));
      });
  co_return status == Status::authorized;
}

}  // namespace dictation
