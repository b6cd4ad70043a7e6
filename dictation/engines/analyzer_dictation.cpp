#include "dictation/engines/analyzer_dictation.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>
#include <variant>
#include <vector>

#include "dictation/dictation_failure.h"
#include "dictation/engines/audio_format.h"
#include "dictation/engines/join_transcript.h"
#include "dictation/engines/report_queue.h"
#include "dictation/engines/task_handle.h"
#include "dictation/one_shot.h"
#include "dictation/runtime.h"
#include "platform/analyzer_input.h"
#include "platform/audio.h"
#include "platform/services.h"
#include "platform/speech_analyzer.h"

namespace dictation {

namespace {

constexpr const char* kUnsupportedLanguage = "This language isn't supported.";
constexpr const char* kNoAnalyzerFormat = "No audio format the speech model accepts.";
constexpr const char* kNoMicrophone = "No microphone found.";
constexpr int kBus = 0;
constexpr std::uint32_t kTapFrames = 4096;
// How long "stop" waits for the second pass over what is left. Past it, the first pass's
// words stand for the utterances the second pass has not finished: a busy machine can take
// seconds over a long last utterance, and the person waits for the words to appear.
constexpr double kFinalWordsDeadlineSeconds = 1.3;

using platform::CompletionHandler;
using platform::PlatformError;
using Modules = std::vector<std::shared_ptr<platform::SpeechTranscriber>>;
using Installation =
    std::pair<std::shared_ptr<platform::AssetInstallationRequest>, std::optional<PlatformError>>;

// Awaits a platform operation that completes with an optional error. Deliberately not a
// coroutine, and handed named lambdas only: g++ 12 destroys a temporary passed by value to a
// coroutine inside a co_await expression twice.
template <typename Start>
asio::awaitable<std::optional<PlatformError>> outcomeOf(Start start) {
  return awaitOnce<std::optional<PlatformError>>(std::move(start));
}

asio::awaitable<Installation> installationRequest(Modules modules) {
  return awaitOnce<Installation>([modules](std::function<void(Installation)> done) {
    platform::services().analyzers->assetInstallationRequest(
        modules, [done](std::shared_ptr<platform::AssetInstallationRequest> request,
                        std::optional<PlatformError> error) {
          done({std::move(request), std::move(error)});
        });
  });
}

asio::awaitable<void> finalizeAndAwaitResults(std::shared_ptr<platform::SpeechAnalyzer> analyzer,
                                              std::shared_ptr<TaskHandle> results) {
  if (analyzer) {
    // A failed finalization still leaves the text gathered so far.
    auto finalize = [analyzer](CompletionHandler done) {
      analyzer->finalizeAndFinishThroughEndOfInput(std::move(done));
    };
    co_await outcomeOf(std::move(finalize));
  }
  if (results) co_await results->completion();
}

asio::awaitable<void> cancelAnalysis(std::shared_ptr<platform::SpeechAnalyzer> analyzer) {
  auto cancelNow = [analyzer](std::function<void(bool)> done) {
    analyzer->cancelAndFinishNow([done] { done(true); });
  };
  co_await awaitOnce<bool>(std::move(cancelNow));
}

}  // namespace

asio::awaitable<std::optional<platform::Locale>> AnalyzerDictation::supports(
    platform::Locale locale) {
  auto& analyzers = *platform::services().analyzers;
  if (!analyzers.transcriberIsAvailable()) co_return std::nullopt;
  co_return co_await awaitOnce<std::optional<platform::Locale>>(
      [&analyzers, &locale](std::function<void(std::optional<platform::Locale>)> done) {
        analyzers.supportedLocale(locale, std::move(done));
      });
}

AnalyzerDictation::AnalyzerDictation(platform::Locale locale_, TextCallback onText_,
                                     TextCallback onFailure_)
    : locale(std::move(locale_)),
      onFailure(std::move(onFailure_)),
      reports(std::make_shared<ReportQueue>(std::move(onText_))),
      audio(platform::services().audio->makeAudioEngine()) {}

asio::awaitable<void> AnalyzerDictation::start(AudioSource source) {
  auto& analyzers = *platform::services().analyzers;
  const auto resolved = co_await supports(locale);
  if (!resolved) throw DictationFailure(kUnsupportedLanguage);

  const Modules modules{
      analyzers.makeTranscriber(*resolved, platform::TranscriberPreset::progressiveTranscription)};
  auto [installation, installationError] = co_await installationRequest(modules);
  if (installationError) throw *installationError;
  if (installation) {
    // A missing model is installed first, however long that takes.
    auto download = [installation = installation](CompletionHandler done) {
      installation->downloadAndInstall(std::move(done));
    };
    if (auto error = co_await outcomeOf(std::move(download))) throw *error;
  }

  analyzer = analyzers.makeAnalyzer(modules);
  auto handle = std::make_shared<TaskHandle>();
  results = handle;
  // Launched before any audio flows, so that no result can come ahead of the task.
  asio::co_spawn(runtime().pool, deliverResults(modules.front(), weak_from_this(), handle),
                 [handle](std::exception_ptr) { handle->complete(); });

  if (const auto* file = std::get_if<FileSource>(&source)) {
    auto opened = platform::services().audio->openAudioFileForReading(file->url);
    auto startFile = [current = analyzer, opened](CompletionHandler done) {
      current->startFile(opened, true, std::move(done));
    };
    if (auto error = co_await outcomeOf(std::move(startFile))) throw *error;
    co_return;
  }
  co_await startMicrophone();
}

asio::awaitable<void> AnalyzerDictation::startMicrophone() {
  const auto analyzerFormat = analyzer->bestAvailableAudioFormat();
  if (!analyzerFormat) throw DictationFailure(kNoAnalyzerFormat);

  auto sequence = std::make_shared<platform::AnalyzerInputSequence>();
  input = sequence;

  auto& node = audio->inputNode();
  const auto deviceFormat = node.outputFormatForBus(kBus);
  if (!(deviceFormat.sampleRate > 0)) throw DictationFailure(kNoMicrophone);
  const auto mono = monoFormat(deviceFormat);

  // One converter for the whole capture: it carries its state from one buffer to the next.
  std::shared_ptr<platform::AudioConverter> converter;
  if (!(mono == *analyzerFormat)) {
    converter = platform::services().audio->makeConverter(mono, *analyzerFormat);
    if (converter) converter->setPrimeMethod(platform::ConverterPrimeMethod::none);
  }

  // Runs on the capture thread and touches nothing of the engine.
  node.installTapOnBus(kBus, kTapFrames, deviceFormat,
                       [mono, converter, target = *analyzerFormat,
                        sequence](const std::shared_ptr<platform::PcmBuffer>& buffer) {
                         if (!buffer) return;
                         auto samples = mixToMono(*buffer, mono);
                         if (!samples) return;
                         if (converter) {
                           samples = convert(samples, *converter, target);
                           if (!samples) return;
                         }
                         sequence->yield({std::move(samples)});
                       });
  tapInstalled = true;

  installInterruptionHandler();
  audio->prepare();
  audio->start();
  auto startSequence = [current = analyzer, sequence](CompletionHandler done) {
    current->startSequence(sequence, std::move(done));
  };
  if (auto error = co_await outcomeOf(std::move(startSequence))) throw *error;
}

void AnalyzerDictation::installInterruptionHandler() {
  // Capture that breaks down for good would leave the dictation waiting for audio that never
  // comes: report it as the failure of the running dictation, unless it is ending anyway.
  audio->setInterruptionHandler([engine = weak_from_this()](const PlatformError& error) {
    auto self = engine.lock();
    if (self && !self->ending) self->onFailure(error.localizedDescription());
  });
}

asio::awaitable<void> AnalyzerDictation::deliverResults(
    std::shared_ptr<platform::SpeechTranscriber> transcriber,
    std::weak_ptr<AnalyzerDictation> engine, std::shared_ptr<TaskHandle> handle) {
  while (!handle->cancelRequested()) {
    // A cancellation request ends the wait for the next result at once.
    auto event = co_await awaitOnce<std::optional<platform::TranscriberEvent>>(
        [&transcriber,
         &handle](std::function<void(std::optional<platform::TranscriberEvent>)> done) {
          handle->setCancelHook([done] { done(std::nullopt); });
          transcriber->nextResult(
              [done](platform::TranscriberEvent next) { done(std::move(next)); });
        });
    handle->setCancelHook(nullptr);
    if (!event) co_return;

    if (!event->result) {
      if (event->error) {
        // The texts heard before the failure reach the host before it does.
        std::shared_ptr<ReportQueue> queued;
        if (auto self = engine.lock()) queued = self->reports;
        if (queued) co_await queued->delivered();
        if (auto self = engine.lock()) self->onFailure(event->error->localizedDescription());
      }
      co_return;
    }
    // Held only while this result is handled: the task never keeps the engine alive.
    auto self = engine.lock();
    if (!self) co_return;
    self->take(*event->result);
  }
}

void AnalyzerDictation::take(const platform::TranscriberResult& result) {
  // Held while queueing the report, so that none is queued after the transcript is closed.
  std::lock_guard lock(transcriptMutex);
  if (transcriptClosed) return;
  if (result.isFinal) {
    finalized = joinTranscript(finalized, result.text);
    volatileText.clear();
  } else {
    volatileText = result.text;
  }
  reports->add(joinTranscript(finalized, volatileText));
}

std::string AnalyzerDictation::transcript() {
  std::lock_guard lock(transcriptMutex);
  return joinTranscript(finalized, volatileText);
}

std::string AnalyzerDictation::closeTranscript() {
  std::lock_guard lock(transcriptMutex);
  transcriptClosed = true;
  reports->close();
  return joinTranscript(finalized, volatileText);
}

void AnalyzerDictation::removeTap() {
  if (!tapInstalled) return;
  tapInstalled = false;
  audio->inputNode().removeTapOnBus(kBus);
  audio->stop();
}

asio::awaitable<std::string> AnalyzerDictation::stop() {
  ending = true;
  // The tap goes before the input ends, so the capture thread stops handing buffers over first.
  removeTap();
  if (input) input->finish();
  const bool finishedInTime = co_await finishAnalysisWithin(kFinalWordsDeadlineSeconds);
  if (!finishedInTime) {
    // The provisional text holds the first pass's words of what the second pass still works
    // on; the rest of its work is not waited for.
    if (results) results->requestCancel();
    if (analyzer) asio::co_spawn(runtime().pool, cancelAnalysis(analyzer), asio::detached);
  }
  co_return closeTranscript();
}

asio::awaitable<bool> AnalyzerDictation::finishAnalysisWithin(double seconds) {
  if (!analyzer && !results) co_return true;
  auto finishOrTimeOut = [current = analyzer, task = results,
                          seconds](std::function<void(bool)> done) {
    // The timer lives on the main loop, where it is both started and cancelled.
    auto timer = std::make_shared<asio::steady_timer>(
        runtime().main, std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(seconds)));
    asio::post(runtime().main, [timer, done] {
      timer->async_wait([timer, done](const std::error_code& failure) {
        if (!failure) done(false);
      });
    });
    asio::co_spawn(runtime().pool, finalizeAndAwaitResults(current, task),
                   [timer, done](std::exception_ptr) {
                     done(true);
                     asio::post(runtime().main, [timer] { timer->cancel(); });
                   });
  };
  const bool finished = co_await awaitOnce<bool>(std::move(finishOrTimeOut));
  co_return finished;
}

asio::awaitable<std::string> AnalyzerDictation::finished() {
  if (auto task = results) co_await task->completion();
  // With no deadline, every text reported goes out ahead of the final one.
  co_await reports->delivered();
  co_return transcript();
}

void AnalyzerDictation::cancel() {
  ending = true;
  removeTap();
  if (input) input->finish();
  if (results) results->requestCancel();
  // Nobody waits for the analyzer to wind down.
  if (analyzer) asio::co_spawn(runtime().pool, cancelAnalysis(analyzer), asio::detached);
}

}  // namespace dictation
