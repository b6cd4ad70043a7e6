// The analyzer family over a scripted model: real speech cut into utterances by voice
// activity, each decoded with the text before it, provisional results while live input
// grows, and the results' end, errors and cancellation.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../completion.h"
#include "../scripted_decoder.h"
#include "../speech_test_support.h"
#include "platform/analyzer_input.h"
#include "platform/linux/speech/analyzer/analyzer_service.h"

namespace {

using namespace std::chrono_literals;
using namespace platform;
using linux_backend::DecodePass;
using linux_backend::LinuxSpeechAnalyzerService;
using linux_backend::UtteranceDecoder;
using linux_backend::WhisperModelSpec;

struct Decode {
  std::size_t samples;
  DecodePass pass;
  bool gaveWay = false;
};

// Writes "final N." for the N-th final decode and "partial N" for provisional ones, and
// records every call. Shared with the worker, which may outlive the test's scope.
struct Script {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Decode> decodes;
  bool failDecoding = false;
  bool finalsEmpty = false;
  // While set, the first final decode waits in the model until it is cleared.
  bool holdFirstFinal = false;
  // Provisional decodes go on until they are told to give way, as a slow model's would.
  bool provisionalsRunOn = false;
  bool holding = false;

  void release() {
    {
      std::lock_guard lock(mutex);
      holdFirstFinal = false;
    }
    changed.notify_all();
  }
  void awaitHeld() {
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, 60s, [this] { return holding; }));
  }
};

class ScriptedModel : public UtteranceDecoder {
 public:
  explicit ScriptedModel(std::shared_ptr<Script> script) : script_(std::move(script)) {}
  std::optional<std::string> decode(std::span<const float> samples, DecodePass pass,
                                    const std::function<bool()>& giveUp) override {
    std::unique_lock lock(script_->mutex);
    if (pass == DecodePass::provisional && script_->provisionalsRunOn && giveUp) {
      script_->holding = true;
      script_->changed.notify_all();
      lock.unlock();
      const auto deadline = std::chrono::steady_clock::now() + 60s;
      while (!giveUp()) {
        if (std::chrono::steady_clock::now() > deadline) {
          ADD_FAILURE() << "the provisional decode was never told to give way";
          return std::string();
        }
        std::this_thread::sleep_for(1ms);
      }
      lock.lock();
      script_->decodes.push_back({samples.size(), pass, true});
      return std::nullopt;
    }
    if (pass != DecodePass::provisional && script_->holdFirstFinal) {
      script_->holding = true;
      script_->changed.notify_all();
      script_->changed.wait(lock, [this] { return !script_->holdFirstFinal; });
    }
    if (script_->failDecoding) throw PlatformError("The model broke.");
    script_->decodes.push_back({samples.size(), pass});
    if (pass == DecodePass::provisional)
      return "partial " + std::to_string(script_->decodes.size());
    if (script_->finalsEmpty) return std::string();
    return "final " + std::to_string(++finals_) + ".";
  }

 private:
  std::shared_ptr<Script> script_;
  int finals_ = 0;
};

class WhisperAnalyzerFamily : public ::testing::Test {
 protected:
  std::shared_ptr<Script> script = std::make_shared<Script>();
  bool modelInstalled = true;
  bool modelLoads = true;

  LinuxSpeechAnalyzerService service() {
    return LinuxSpeechAnalyzerService(
        {[installed = modelInstalled](const WhisperModelSpec&) {
           return installed ? std::optional<std::filesystem::path>("ggml-tiny.en.bin")
                            : std::nullopt;
         },
         [](const WhisperModelSpec&) -> std::filesystem::path {
           throw PlatformError("No network.");
         }},
        [script = script, loads = modelLoads](
            const std::filesystem::path&,
            const std::string& language) -> std::unique_ptr<UtteranceDecoder> {
          if (!loads) throw PlatformError("The speech model can't be loaded.");
          EXPECT_EQ(language, "en");
          return std::make_unique<ScriptedModel>(script);
        },
        "tiny");
  }

  std::shared_ptr<SpeechTranscriber> transcriber(LinuxSpeechAnalyzerService& analyzers) {
    return analyzers.makeTranscriber(Locale{"en-US"}, TranscriberPreset::progressiveTranscription);
  }

  // The next step of the results, waited for.
  static TranscriberEvent next(SpeechTranscriber& module) {
    auto promise = std::make_shared<std::promise<TranscriberEvent>>();
    auto future = promise->get_future();
    module.nextResult([promise](TranscriberEvent event) { promise->set_value(std::move(event)); });
    EXPECT_EQ(future.wait_for(60s), std::future_status::ready) << "no result came";
    return future.get();
  }

  // Every result until the end; the end's error, if any, as well.
  static std::vector<TranscriberResult> allResults(SpeechTranscriber& module,
                                                   std::optional<PlatformError>* error = nullptr) {
    std::vector<TranscriberResult> results;
    for (;;) {
      auto event = next(module);
      if (!event.result) {
        if (error) *error = event.error;
        return results;
      }
      results.push_back(*event.result);
    }
  }

  static std::vector<std::string> finals(const std::vector<TranscriberResult>& results) {
    std::vector<std::string> texts;
    for (const auto& result : results) {
      if (result.isFinal) texts.push_back(result.text);
    }
    return texts;
  }

  std::vector<Decode> decodes() {
    std::lock_guard lock(script->mutex);
    return script->decodes;
  }

  // The samples of a test file, as 16 kHz mono buffers of 100 ms.
  static std::vector<std::shared_ptr<PcmBuffer>> liveBuffers(const std::string& name) {
    auto file =
        speech_test::realAudio().openAudioFileForReading(speech_test::audioPath(name + ".wav"));
    const AudioFormat format = file->processingFormat();
    EXPECT_EQ(format.sampleRate, 16000);
    EXPECT_EQ(format.channelCount, 1u);
    std::vector<std::shared_ptr<PcmBuffer>> buffers;
    for (;;) {
      auto buffer = PcmBuffer::make(format, 1600);
      file->read(*buffer);
      if (buffer->frameLength() == 0) return buffers;
      buffers.push_back(std::move(buffer));
    }
  }

  // A live analysis of the three sentences, started on an input sequence that is given their
  // 100 ms buffers as a test says.
  struct LiveAnalysis {
    explicit LiveAnalysis(LinuxSpeechAnalyzerService service) : analyzers(std::move(service)) {}

    LinuxSpeechAnalyzerService analyzers;
    std::shared_ptr<SpeechTranscriber> module;
    std::shared_ptr<SpeechAnalyzer> analyzer;
    std::shared_ptr<AnalyzerInputSequence> sequence = std::make_shared<AnalyzerInputSequence>();
    std::vector<std::shared_ptr<PcmBuffer>> buffers = liveBuffers("three-sentences-16k");
    std::size_t given = 0;
    std::optional<PlatformError> startFailure;

    // Gives the buffers up to `end` (all when none is said).
    void giveUpTo(std::optional<std::size_t> end = std::nullopt) {
      for (const std::size_t last = end.value_or(buffers.size()); given < last; ++given) {
        sequence->yield({buffers[given]});
      }
    }

    // The rest of the buffers, the end of the input, the finalize, and every result up to
    // the end.
    std::vector<TranscriberResult> finishAndFinalize() {
      giveUpTo();
      sequence->finish();
      speech_test::Completion finalized;
      analyzer->finalizeAndFinishThroughEndOfInput(finalized.handler());
      auto results = allResults(*module);
      EXPECT_FALSE(finalized.wait());
      return results;
    }
  };

  LiveAnalysis startLive() {
    LiveAnalysis live(service());
    live.module = transcriber(live.analyzers);
    live.analyzer = live.analyzers.makeAnalyzer({live.module});
    speech_test::Completion started;
    live.analyzer->startSequence(live.sequence, started.handler());
    live.startFailure = started.wait();
    return live;
  }

  struct LiveDictation {
    TranscriberEvent firstShown;
    std::vector<TranscriberResult> rest;
  };

  // Dictates the three sentences live: the first result, which comes 1.2 s in while the
  // first sentence (0.2 s to 1.55 s) is still spoken, then every result after the rest of
  // the audio and the finalize.
  LiveDictation dictateLive() {
    auto live = startLive();
    EXPECT_FALSE(live.startFailure);
    live.giveUpTo(12);
    LiveDictation dictation{next(*live.module), {}};
    dictation.rest = live.finishAndFinalize();
    return dictation;
  }
};

TEST_F(WhisperAnalyzerFamily, AFileGivesAFinalPerUtteranceInOrder) {
  auto analyzers = service();
  auto module = transcriber(analyzers);
  auto analyzer = analyzers.makeAnalyzer({module});
  speech_test::Completion started;
  analyzer->startFile(speech_test::realAudio().openAudioFileForReading(
                          speech_test::audioPath("three-sentences-22k.wav")),
                      true, started.handler());
  ASSERT_FALSE(started.wait());
  const auto results = allResults(*module);
  // Files get final results only: nobody watches them grow.
  // Each begins a sentence: the one before it ended with a mark.
  EXPECT_EQ(finals(results), (std::vector<std::string>{"Final 1.", "Final 2.", "Final 3."}));
  EXPECT_EQ(finals(results).size(), results.size());
  const auto calls = decodes();
  ASSERT_EQ(calls.size(), 3u);
  for (const auto& call : calls) {
    EXPECT_EQ(call.pass, DecodePass::fileFinal);
    // Each sentence is one to three seconds long; the pauses between them are not decoded.
    EXPECT_GT(call.samples, 16000u);
    EXPECT_LT(call.samples, 4 * 16000u);
  }
}

TEST_F(WhisperAnalyzerFamily, AFileWithoutSpeechIsNeverDecoded) {
  auto analyzers = service();
  auto module = transcriber(analyzers);
  auto analyzer = analyzers.makeAnalyzer({module});
  speech_test::Completion started;
  analyzer->startFile(std::make_shared<speech_test::ScriptedAudioFile>("/ / / / / /"), true,
                      started.handler());
  ASSERT_FALSE(started.wait());
  EXPECT_TRUE(allResults(*module).empty());
  EXPECT_TRUE(decodes().empty());
}

TEST_F(WhisperAnalyzerFamily, LiveInputShowsProvisionalTextThenEveryUtterancesFinalAtFinalize) {
  const auto [shown, results] = dictateLive();
  ASSERT_TRUE(shown.result);
  EXPECT_FALSE(shown.result->isFinal);
  EXPECT_EQ(shown.result->text.rfind("Partial ", 0), 0u) << shown.result->text;
  ASSERT_FALSE(results.empty());
  EXPECT_TRUE(results.back().isFinal);
  EXPECT_FALSE(finals(results).empty());
  // The last decode is the last utterance's final; none is provisional after finalizing.
  EXPECT_EQ(decodes().back().pass, DecodePass::liveFinal);
}

TEST_F(WhisperAnalyzerFamily, AnUtteranceThatHoldsNoWordsTakesItsProvisionalTextBack) {
  script->finalsEmpty = true;
  const auto [shown, results] = dictateLive();
  ASSERT_TRUE(shown.result);
  EXPECT_NE(shown.result->text, "");
  EXPECT_TRUE(finals(results).empty());
  // What was shown provisionally is cleared in the end.
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results.back().text, "");
}

TEST_F(WhisperAnalyzerFamily, AnUtterancesFinalIsDecodedInItsPauseAndNotAgainWhenItEnds) {
  auto live = startLive();
  ASSERT_FALSE(live.startFailure);
  // The first sentence and 0.45 s of the pause after it: past the trail, short of the end.
  live.giveUpTo(20);
  for (;;) {
    const auto shown = next(*live.module);
    ASSERT_TRUE(shown.result);
    ASSERT_FALSE(shown.result->isFinal);
    if (shown.result->text == "Final 1.") break;
  }
  const auto results = live.finishAndFinalize();
  // The first sentence's final is the one decoded in its pause; the other two, given at
  // once with "stop", are decoded together.
  EXPECT_EQ(finals(results), (std::vector<std::string>{"Final 1.", "Final 2."}));
  std::size_t finalDecodes = 0;
  for (const auto& call : decodes()) finalDecodes += call.pass == DecodePass::liveFinal;
  EXPECT_EQ(finalDecodes, 2u);
}

TEST_F(WhisperAnalyzerFamily, AProvisionalDecodeGivesWayWhenItsUtteranceReachesItsPause) {
  script->provisionalsRunOn = true;
  auto live = startLive();
  ASSERT_FALSE(live.startFailure);
  // A provisional decode of the first sentence runs while the sentence and 0.45 s of the
  // pause after it come.
  live.giveUpTo(12);
  script->awaitHeld();
  live.giveUpTo(20);
  const auto shown = next(*live.module);
  ASSERT_TRUE(shown.result);
  EXPECT_FALSE(shown.result->isFinal);
  EXPECT_EQ(shown.result->text, "Final 1.");
  const auto calls = decodes();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0].pass, DecodePass::provisional);
  EXPECT_TRUE(calls[0].gaveWay);
  EXPECT_EQ(calls[1].pass, DecodePass::liveFinal);

  // "Stop" makes a provisional decode under way give way as well.
  live.giveUpTo(30);
  speech_test::Completion finalized;
  live.analyzer->finalizeAndFinishThroughEndOfInput(finalized.handler());
  live.giveUpTo();
  live.sequence->finish();
  const auto results = allResults(*live.module);
  EXPECT_FALSE(finalized.wait());
  EXPECT_EQ(finals(results), (std::vector<std::string>{"Final 1.", "Final 2."}));
}

TEST_F(WhisperAnalyzerFamily, AtFinalizeWhatTheModelHasNotReachedIsDecodedInOneWindow) {
  script->holdFirstFinal = true;
  auto live = startLive();
  ASSERT_FALSE(live.startFailure);
  // The model is busy with the first sentence while the other two are spoken and "stop" comes.
  live.giveUpTo();
  script->awaitHeld();
  live.sequence->finish();
  speech_test::Completion finalized;
  live.analyzer->finalizeAndFinishThroughEndOfInput(finalized.handler());
  script->release();
  const auto results = allResults(*live.module);
  EXPECT_FALSE(finalized.wait());
  EXPECT_EQ(finals(results), (std::vector<std::string>{"Final 1.", "Final 2."}));
  std::vector<std::size_t> finalLengths;
  for (const auto& call : decodes()) {
    if (call.pass == DecodePass::liveFinal) finalLengths.push_back(call.samples);
  }
  ASSERT_EQ(finalLengths.size(), 2u);
  // The second and third sentences, about two seconds each, in one decode.
  EXPECT_GT(finalLengths[1], 3 * 16000u);
}

TEST_F(WhisperAnalyzerFamily, AModelThatIsMissingOrFailsToLoadFailsTheStart) {
  for (const bool installed : {false, true}) {
    modelInstalled = installed;
    modelLoads = !installed;
    auto analyzers = service();
    auto module = transcriber(analyzers);
    auto analyzer = analyzers.makeAnalyzer({module});
    speech_test::Completion started;
    analyzer->startFile(std::make_shared<speech_test::ScriptedAudioFile>("/ /"), true,
                        started.handler());
    auto failure = started.wait();
    ASSERT_TRUE(failure) << installed;
    std::optional<PlatformError> error;
    EXPECT_TRUE(allResults(*module, &error).empty());
    EXPECT_FALSE(error) << "the start failed; the results end without an error of their own";
  }
}

TEST_F(WhisperAnalyzerFamily, AMissingModelComesWithAnInstallationRequestThatReportsItsFailure) {
  modelInstalled = false;
  auto analyzers = service();
  auto module = transcriber(analyzers);
  std::promise<std::shared_ptr<AssetInstallationRequest>> requested;
  analyzers.assetInstallationRequest(
      {module},
      [&](std::shared_ptr<AssetInstallationRequest> request, std::optional<PlatformError> error) {
        EXPECT_FALSE(error);
        requested.set_value(std::move(request));
      });
  auto request = requested.get_future().get();
  ASSERT_TRUE(request);
  speech_test::Completion installed;
  request->downloadAndInstall(installed.handler());
  auto failure = installed.wait();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->localizedDescription(), "No network.");

  modelInstalled = true;
  auto ready = service();
  ready.assetInstallationRequest({module}, [](std::shared_ptr<AssetInstallationRequest> none,
                                              std::optional<PlatformError> error) {
    EXPECT_FALSE(none) << "an installed model needs no installation";
    EXPECT_FALSE(error);
  });
}

TEST_F(WhisperAnalyzerFamily, ADecodingFailureEndsTheResultsWithItsError) {
  script->failDecoding = true;
  auto analyzers = service();
  auto module = transcriber(analyzers);
  auto analyzer = analyzers.makeAnalyzer({module});
  speech_test::Completion started;
  analyzer->startFile(speech_test::realAudio().openAudioFileForReading(
                          speech_test::audioPath("weather-16k-mono.wav")),
                      true, started.handler());
  ASSERT_FALSE(started.wait());
  std::optional<PlatformError> error;
  EXPECT_TRUE(allResults(*module, &error).empty());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->localizedDescription(), "The model broke.");
}

TEST_F(WhisperAnalyzerFamily, CancelEndsTheResultsOfLiveInputAtOnce) {
  auto live = startLive();
  ASSERT_FALSE(live.startFailure);
  bool cancelled = false;
  live.analyzer->cancelAndFinishNow([&] { cancelled = true; });
  EXPECT_TRUE(cancelled);
  EXPECT_TRUE(allResults(*live.module).empty());
  speech_test::Completion finalized;
  live.analyzer->finalizeAndFinishThroughEndOfInput(finalized.handler());
  EXPECT_FALSE(finalized.wait());
}

}  // namespace
