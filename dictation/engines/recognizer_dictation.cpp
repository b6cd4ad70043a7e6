#include "dictation/engines/recognizer_dictation.h"

#include <asio/async_result.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <utility>
#include <variant>

#include "dictation/dictation_failure.h"
#include "dictation/engines/audio_format.h"
#include "dictation/runtime.h"
#include "platform/audio.h"
#include "platform/services.h"
#include "platform/speech_recognizer.h"
#include "platform/system.h"

namespace dictation {

namespace {

constexpr const char* kNotAvailable = "Speech recognition isn't available right now.";
constexpr const char* kNoMicrophone = "No microphone found.";
constexpr const char* kStoppedByRecognizer = "Dictation stopped.";
constexpr double kStopTimeoutSeconds = 2.0;
constexpr int kBus = 0;
constexpr std::uint32_t kTapFrames = 4096;
// Punctuation is an option of recognizers from this system on.
constexpr platform::OperatingSystemVersion kPunctuationSystem{13, 0, 0};

}  // namespace

RecognizerDictation::RecognizerDictation(platform::Locale locale_, TextCallback onText_,
                                         TextCallback onFailure_)
    : locale(std::move(locale_)),
      onText(std::move(onText_)),
      onFailure(std::move(onFailure_)),
      audio(platform::services().audio->makeAudioEngine()) {}

asio::awaitable<void> RecognizerDictation::start(AudioSource source) {
  auto& recognizers = *platform::services().recognizers;
  auto recognizer = recognizers.makeRecognizer(locale);
  if (!recognizer || !recognizer->isAvailable()) throw DictationFailure(kNotAvailable);

  const bool microphone = isMicrophone(source);
  std::shared_ptr<platform::AudioBufferRecognitionRequest> bufferRequest;
  std::shared_ptr<platform::RecognitionRequest> newRequest;
  if (microphone) {
    bufferRequest = recognizers.makeAudioBufferRequest();
    newRequest = bufferRequest;
  } else {
    const auto& url = std::get<FileSource>(source).url;
    // The recognizer reads the file only once its model is loaded, long after the start: a
    // file it can't read is the start's failure, as with the analyzer. It reads the very file
    // opened here.
    auto opened = platform::services().audio->openAudioFileForReading(url);
    auto urlRequest = recognizers.makeUrlRequest(url);
    urlRequest->readOpenedFile(std::move(opened));
    newRequest = urlRequest;
  }
  newRequest->setShouldReportPartialResults(true);
  if (recognizer->supportsOnDeviceRecognition()) newRequest->setRequiresOnDeviceRecognition(true);
  if (platform::services().system->isOperatingSystemAtLeast(kPunctuationSystem)) {
    newRequest->setAddsPunctuation(true);
  }
  request = newRequest;
  liveRequest = bufferRequest;

  // The recognizer calls back on any thread; all handling happens on the main thread.
  task = recognizer->recognitionTask(request, [engine = weak_from_this(), microphone](
                                                  std::optional<platform::RecognitionResult> result,
                                                  std::optional<platform::PlatformError> error) {
    asio::post(runtime().main,
               [engine, microphone, result = std::move(result), error = std::move(error)] {
                 if (auto self = engine.lock()) self->handleResult(microphone, result, error);
               });
  });
  if (!microphone) co_return;

  auto& node = audio->inputNode();
  const auto deviceFormat = node.outputFormatForBus(kBus);
  if (!(deviceFormat.sampleRate > 0)) throw DictationFailure(kNoMicrophone);
  const auto mono = monoFormat(deviceFormat);
  // Runs on the capture thread and touches nothing of the engine.
  node.installTapOnBus(kBus, kTapFrames, deviceFormat,
                       [mono, bufferRequest](const std::shared_ptr<platform::PcmBuffer>& buffer) {
                         if (!buffer) return;
                         if (auto samples = mixToMono(*buffer, mono)) {
                           bufferRequest->appendAudioPcmBuffer(samples);
                         }
                       });
  tapInstalled = true;

  installInterruptionHandler();
  audio->prepare();
  audio->start();
}

void RecognizerDictation::installInterruptionHandler() {
  // Capture that breaks down for good would leave the dictation listening to nothing: report
  // it like a recognizer error, unless the dictation is ending or has already ended.
  audio->setInterruptionHandler([engine = weak_from_this()](const platform::PlatformError& error) {
    asio::post(runtime().main, [engine, description = error.localizedDescription()] {
      auto self = engine.lock();
      if (self && !self->stopping && !self->done) self->onFailure(description);
    });
  });
}

void RecognizerDictation::handleResult(bool microphone,
                                       const std::optional<platform::RecognitionResult>& result,
                                       const std::optional<platform::PlatformError>& error) {
  if (result) {
    latest = result->formattedString;
    onText(latest);
    if (!error) {
      if (!result->isFinal) return;
      done = true;
      if (stopping || !microphone) {
        resumeFinalWaiter();
      } else {
        // The recognizer ended the dictation by itself while the user was still talking.
        onFailure(kStoppedByRecognizer);
      }
      return;
    }
  }
  if (!error) return;
  done = true;
  if (stopping) {
    // An error while stopping only ends the wait.
    resumeFinalWaiter();
  } else {
    onFailure(error->localizedDescription());
  }
}

void RecognizerDictation::resumeFinalWaiter() {
  auto waiter = std::exchange(finalWaiter, nullptr);
  if (waiter) waiter();
}

asio::awaitable<void> RecognizerDictation::waitForFinal(std::optional<double> timeout) {
  // The check and the storing of the waiter happen in one main-thread step, so a final
  // result is either handled before (no wait) or resumes the stored waiter.
  if (done) co_return;
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
      [this, timeout](auto handler) {
        auto stored = std::make_shared<decltype(handler)>(std::move(handler));
        finalWaiter = [stored] {
          auto executor = asio::get_associated_executor(*stored);
          asio::post(executor, [stored] { std::move (*stored)(); });
        };
        if (!timeout) return;
        // Never cancelled: firing after the wait has ended finds no waiter.
        auto timer = std::make_shared<asio::steady_timer>(
            runtime().main, std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<double>(*timeout)));
        timer->async_wait([timer, engine = weak_from_this()](const std::error_code& failure) {
          if (failure) return;
          if (auto self = engine.lock()) self->resumeFinalWaiter();
        });
      },
      asio::use_awaitable);
}

asio::awaitable<std::string> RecognizerDictation::finalText(std::optional<double> timeout) {
  co_await waitForFinal(timeout);
  co_return latest;
}

void RecognizerDictation::removeTap() {
  if (!tapInstalled) return;
  tapInstalled = false;
  audio->inputNode().removeTapOnBus(kBus);
  audio->stop();
}

asio::awaitable<std::string> RecognizerDictation::stop() {
  stopping = true;
  removeTap();
  if (liveRequest) liveRequest->endAudio();
  // `latest` is copied on the main thread, where late results may still write it.
  std::string text =
      co_await asio::co_spawn(runtime().main, finalText(kStopTimeoutSeconds), asio::use_awaitable);
  // Let go of the task without cancelling it.
  task.reset();
  co_return text;
}

asio::awaitable<std::string> RecognizerDictation::finished() {
  co_return co_await asio::co_spawn(runtime().main, finalText(std::nullopt), asio::use_awaitable);
}

void RecognizerDictation::cancel() {
  stopping = true;
  removeTap();
  if (task) {
    task->cancel();
    task.reset();
  }
  resumeFinalWaiter();
}

}  // namespace dictation
