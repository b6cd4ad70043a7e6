#pragma once

#include <asio/awaitable.hpp>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "dictation/engine.h"
#include "platform/locale.h"

namespace platform {
class AudioEngine;
class AnalyzerInputSequence;
class SpeechAnalyzer;
class SpeechTranscriber;
struct TranscriberResult;
}  // namespace platform

namespace dictation {

class ReportQueue;
class TaskHandle;

// The preferred engine: the speech analyzer with one transcriber module. Its results task
// reports the running transcript from the background pool.
class AnalyzerDictation : public DictationEngine,
                          public std::enable_shared_from_this<AnalyzerDictation> {
 public:
  // The locale the transcriber supports as equivalent to `locale`, or nothing.
  static asio::awaitable<std::optional<platform::Locale>> supports(platform::Locale locale);

  AnalyzerDictation(platform::Locale locale, TextCallback onText, TextCallback onFailure);

  asio::awaitable<void> start(AudioSource source) override;
  asio::awaitable<std::string> stop() override;
  asio::awaitable<std::string> finished() override;
  void cancel() override;

 private:
  asio::awaitable<void> startMicrophone();
  void removeTap();
  void installInterruptionHandler();
  // Finalizes the analysis and waits for the end of its results, at most `seconds`; false
  // when the time ran out first.
  asio::awaitable<bool> finishAnalysisWithin(double seconds);
  // Folds one result into the transcript and reports it, unless the transcript is closed;
  // runs on the results task only.
  void take(const platform::TranscriberResult& result);
  std::string transcript();
  // The transcript as it stands; no result is taken or reported after it.
  std::string closeTranscript();
  static asio::awaitable<void> deliverResults(
      std::shared_ptr<platform::SpeechTranscriber> transcriber,
      std::weak_ptr<AnalyzerDictation> engine, std::shared_ptr<TaskHandle> handle);

  const platform::Locale locale;
  const TextCallback onFailure;
  const std::shared_ptr<ReportQueue> reports;
  const std::shared_ptr<platform::AudioEngine> audio;
  std::shared_ptr<platform::SpeechAnalyzer> analyzer;
  std::shared_ptr<platform::AnalyzerInputSequence> input;
  std::shared_ptr<TaskHandle> results;
  bool tapInstalled = false;
  // Guards the transcript: the results task writes it while a stop past its deadline reads.
  // Never held while a text is written out, which waits for the host.
  std::mutex transcriptMutex;
  bool transcriptClosed = false;
  std::string finalized;
  std::string volatileText;  // the latest provisional result (`volatile` is a C++ keyword)
  // Set once stop or cancel begins: a capture breakdown after that is no failure.
  std::atomic<bool> ending{false};
};

}  // namespace dictation
