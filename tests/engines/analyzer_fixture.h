#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "dictation/engines/analyzer_dictation.h"
#include "tests/engines/engine_test_support.h"
#include "tests/fakes/fake_platform.h"

namespace engine_tests {

inline const platform::AudioFormat kModelFormat{platform::CommonFormat::pcmFloat32, 16000, 1,
                                                false};
inline const std::string kSpeechFile = "/home/user/interview.wav";

// A machine whose transcriber serves en-US with its model installed, whose analyzer accepts
// 16 kHz mono float audio, with a capture device in that very format.
class AnalyzerDictationTest : public ::testing::Test {
 protected:
  AnalyzerDictationTest() {
    platform.system.version = {26, 0, 0};
    platform.analyzers.transcriberAvailable = true;
    platform.analyzers.supported = {{"en-US", {"en-US"}}};
    analyzer().startError.reset();
    analyzer().bestFormat = kModelFormat;
    platform.audio.engine = audio;
    platform.audio.convertersAvailable = true;
    platform.audio.files[kSpeechFile] = std::make_shared<fakes::FakeAudioFile>(kModelFormat, 48000);
    audio->deviceFormat = kModelFormat;
    audio->startError.reset();
    engine = makeEngine();
  }

  ~AnalyzerDictationTest() override {
    // A results task still waiting for results would keep its transcriber for ever; and work
    // the pool has not run when it stops is never freed.
    engine.reset();
    for (auto& transcriber : platform.analyzers.transcribers) transcriber->end();
    runtime.runUntil([this] { return backgroundWorkEnded(); }, std::chrono::milliseconds(3000));
  }

  // Only the substitutes themselves still hold the transcribers and the analyzer.
  bool backgroundWorkEnded() const {
    for (const auto& transcriber : platform.analyzers.transcribers) {
      if (transcriber.use_count() > 1) return false;
    }
    return platform.analyzers.analyzer.use_count() == 1;
  }

  std::shared_ptr<dictation::AnalyzerDictation> makeEngine(const std::string& locale = "en-US") {
    return std::make_shared<dictation::AnalyzerDictation>(platform::Locale{locale}, reports.text(),
                                                          reports.failure());
  }

  Spawned<bool> startWith(dictation::AudioSource source) {
    Spawned<bool> started(runtime, completes(engine->start(std::move(source))));
    started.finish();
    return started;
  }
  void start(dictation::AudioSource source) {
    auto started = startWith(std::move(source));
    ASSERT_TRUE(started.done());
    ASSERT_EQ(started.failure(), "");
  }

  fakes::FakeAnalyzer& analyzer() { return *platform.analyzers.analyzer; }
  fakes::FakeTranscriber& transcriber() { return *platform.analyzers.transcribers.back(); }
  // The results task has asked for this many results.
  bool waitForRequests(int count) {
    return runtime.runUntil([&] { return transcriber().requests >= count; });
  }

  fakes::TestRuntime runtime;
  fakes::FakePlatform platform;
  std::shared_ptr<fakes::FakeAudioEngine> audio = std::make_shared<fakes::FakeAudioEngine>();
  Reports reports;
  std::shared_ptr<dictation::AnalyzerDictation> engine;
};

}  // namespace engine_tests
