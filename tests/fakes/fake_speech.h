/*
 * Declares recording substitutes for the speech recognizer and the speech analyzer. The logic
 * enters through the two services and gets requests, tasks, transcribers and an analyzer from
 * them; a test presets answers in public fields and later reads counters and recorded objects from
 * the same places. Atomic counters and mutex-guarded queues may be used while another thread works
 * on the object. The plain fields have no such guard, so a test must not change them while another
 * thread may be reading them.
 */
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/speech_analyzer.h"
#include "platform/speech_recognizer.h"

namespace fakes {

// The options the logic set on a request. An empty value means the setter was not called, which a
// test can tell apart from an explicit false.
struct RequestOptions {
  std::optional<bool> shouldReportPartialResults;
  std::optional<bool> requiresOnDeviceRecognition;
  std::optional<bool> addsPunctuation;
};

// Adds the option setters to either kind of request, so that both record them alike. When a setter
// is called twice, the last value stays.
template <typename Base>
class OptionsRecorder : public Base {
 public:
  RequestOptions options;
  void setShouldReportPartialResults(bool value) override {
    options.shouldReportPartialResults = value;
  }
  void setRequiresOnDeviceRecognition(bool value) override {
    options.requiresOnDeviceRecognition = value;
  }
  void setAddsPunctuation(bool value) override { options.addsPunctuation = value; }
};

// Keeps the appended buffers in order as shared pointers, not copies, so a buffer that is changed
// after the append shows the change here too.
class FakeAudioBufferRequest : public OptionsRecorder<platform::AudioBufferRecognitionRequest> {
 public:
  void appendAudioPcmBuffer(const std::shared_ptr<platform::PcmBuffer>& buffer) override;
  void endAudio() override;

  std::vector<std::shared_ptr<platform::PcmBuffer>> appended() const;
  std::atomic<int> endAudioCalls{0};
  // Runs inside endAudio, e.g. to schedule the recognizer's final result.
  std::function<void()> onEndAudio;

 private:
  // Mutable so that the const appended() can lock it.
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<platform::PcmBuffer>> appended_;
};

// Remembers the path it was made for and the file handed to it; it reads neither.
class FakeUrlRequest : public OptionsRecorder<platform::UrlRecognitionRequest> {
 public:
  explicit FakeUrlRequest(std::string filePath) : path(std::move(filePath)) {}
  void readOpenedFile(std::shared_ptr<platform::AudioFile> file) override {
    openedFile = std::move(file);
  }
  const std::string path;
  std::shared_ptr<platform::AudioFile> openedFile;
};

// A recognition task whose results the test delivers, from any thread it likes.
class FakeRecognitionTask : public platform::RecognitionTask {
 public:
  FakeRecognitionTask(std::shared_ptr<platform::RecognitionRequest> taskRequest,
                      platform::RecognitionResultHandler handler)
      : request(std::move(taskRequest)), handler_(std::move(handler)) {}

  // Only counts. The result handler is not told of the cancellation, but deliver checks this count
  // and stays silent from then on.
  void cancel() override { ++cancelCalls; }
  // Calls the result handler as the recognizer would; nothing once cancelled.
  void deliver(std::optional<platform::RecognitionResult> result,
               std::optional<platform::PlatformError> error);
  // This, final and error are shorthands for deliver and so also do nothing after a cancel.
  void partial(const std::string& text) {
    deliver(platform::RecognitionResult{text, false}, std::nullopt);
  }
  void final(const std::string& text) {
    deliver(platform::RecognitionResult{text, true}, std::nullopt);
  }
  void error(const std::string& description) {
    deliver(std::nullopt, platform::PlatformError(description));
  }

  // Lets a test check which request, with which recorded options, the logic started the task for.
  const std::shared_ptr<platform::RecognitionRequest> request;
  std::atomic<int> cancelCalls{0};

 private:
  platform::RecognitionResultHandler handler_;
};

// Makes one task for each recognition call and lists them in that order, so tasks.back() is the
// latest. The two flags are read at each query, so a change takes effect at the next one.
class FakeRecognizer : public platform::SpeechRecognizer {
 public:
  bool available = true;
  bool onDevice = false;
  std::vector<std::shared_ptr<FakeRecognitionTask>> tasks;

  bool isAvailable() override { return available; }
  bool supportsOnDeviceRecognition() override { return onDevice; }
  std::shared_ptr<platform::RecognitionTask> recognitionTask(
      std::shared_ptr<platform::RecognitionRequest> request,
      platform::RecognitionResultHandler handler) override;
};

// Unscripted: speech recognition denied (also on request) and no recognizer for any locale.
class FakeSpeechRecognizerService : public platform::SpeechRecognizerService {
 public:
  platform::SpeechRecognizerAuthorizationStatus status =
      platform::SpeechRecognizerAuthorizationStatus::denied;
  // What requestAuthorization passes to its handler. It does not alter `status`, so a test in
  // which a grant should also show in later status queries must set both.
  platform::SpeechRecognizerAuthorizationStatus requestAnswer =
      platform::SpeechRecognizerAuthorizationStatus::denied;
  int authorizationRequests = 0;
  std::map<std::string, std::shared_ptr<FakeRecognizer>> recognizers;  // by locale identifier
  int recognizersMade = 0;
  // The latest request of each kind, null until the logic has made one.
  std::shared_ptr<FakeAudioBufferRequest> audioRequest;
  std::shared_ptr<FakeUrlRequest> urlRequest;

  platform::SpeechRecognizerAuthorizationStatus authorizationStatus() override { return status; }
  void requestAuthorization(
      std::function<void(platform::SpeechRecognizerAuthorizationStatus)> handler) override;
  std::shared_ptr<platform::SpeechRecognizer> makeRecognizer(
      const platform::Locale& locale) override;
  std::shared_ptr<platform::AudioBufferRecognitionRequest> makeAudioBufferRequest() override;
  std::shared_ptr<platform::UrlRecognitionRequest> makeUrlRequest(const std::string& path) override;
};

// A transcriber whose results sequence the test writes.
class FakeTranscriber : public platform::SpeechTranscriber {
 public:
  explicit FakeTranscriber(platform::Locale madeFor) : locale(std::move(madeFor)) {}

  void nextResult(std::function<void(platform::TranscriberEvent)> handler) override;
  // May be called before or after the logic asks: the result goes to a waiting handler if there is
  // one and is queued otherwise.
  void result(const std::string& text, bool isFinal);
  void end();
  void fail(const std::string& description);

  const platform::Locale locale;
  std::atomic<int> requests{0};  // nextResult calls so far

 private:
  // The one way in for results, ends and failures, so that the order of the test's calls is the
  // order the logic sees.
  void push(platform::TranscriberEvent event);

  std::mutex mutex_;
  // Events not yet asked for. At most one of this and `waiting_` is filled: a handler waits only
  // when the queue is empty, and an event is queued only when no handler waits.
  std::deque<platform::TranscriberEvent> pending_;
  std::function<void(platform::TranscriberEvent)> waiting_;
  // Set by the first event without a result and never cleared, so the sequence cannot be reopened.
  bool ended_ = false;
};

// Reports `outcome` as the result of a download, either at once or when the test releases it. An
// empty outcome reports no error.
class FakeInstallationRequest : public platform::AssetInstallationRequest {
 public:
  std::optional<platform::PlatformError> outcome;
  std::atomic<int> downloads{0};
  // When set, a download waits until the test calls finishDownload.
  bool waitForTest = false;
  void downloadAndInstall(platform::CompletionHandler handler) override;
  bool downloadWaiting() const;
  // Completes the waiting download with `outcome`.
  void finishDownload();

 private:
  mutable std::mutex mutex_;
  // The handler of a held download; empty when none waits, which is what downloadWaiting reports.
  platform::CompletionHandler waiting_;
};

// Unscripted: no audio format, every start and finalization fails.
class FakeAnalyzer : public platform::SpeechAnalyzer {
 public:
  std::optional<platform::AudioFormat> bestFormat;
  // Passed to the handler of both kinds of start. A test must reset it for a start to succeed.
  std::optional<platform::PlatformError> startError =
      platform::PlatformError("No analysis scripted.");
  std::function<void(platform::CompletionHandler)> onFinalize;  // unset: fails at once
  std::function<void(std::function<void()>)> onCancel;          // unset: finishes at once
  // The last input given to each kind of start, kept alive here so that the test can inspect it or
  // read from it.
  std::shared_ptr<platform::AudioFile> startedFile;
  std::shared_ptr<platform::AnalyzerInputSequence> startedSequence;
  std::atomic<int> finalizeCalls{0};
  std::atomic<int> cancelCalls{0};

  std::optional<platform::AudioFormat> bestAvailableAudioFormat() override { return bestFormat; }
  void startFile(std::shared_ptr<platform::AudioFile> file, bool finishAfterFile,
                 platform::CompletionHandler handler) override;
  void startSequence(std::shared_ptr<platform::AnalyzerInputSequence> sequence,
                     platform::CompletionHandler handler) override;
  void finalizeAndFinishThroughEndOfInput(platform::CompletionHandler handler) override;
  void cancelAndFinishNow(std::function<void()> handler) override;
};

// Unscripted: the transcriber is unavailable and serves no locale.
class FakeSpeechAnalyzerService : public platform::SpeechAnalyzerService {
 public:
  bool transcriberAvailable = false;
  // The answer may differ from what was asked for: with "de" mapped to a locale "de-DE", a query
  // for "de" gets "de-DE". An identifier that is not a key gets no locale.
  std::map<std::string, platform::Locale> supported;  // requested identifier -> supported locale
  int supportedLocaleQueries = 0;
  std::optional<platform::PlatformError> installationRequestError;
  std::shared_ptr<FakeInstallationRequest> installation;  // none: the model is installed
  // Exists from the start, so a test can script it before the logic asks for an analyzer.
  std::shared_ptr<FakeAnalyzer> analyzer = std::make_shared<FakeAnalyzer>();
  // One for each makeTranscriber call, in order, each holding the locale it was made for.
  std::vector<std::shared_ptr<FakeTranscriber>> transcribers;
  int analyzersMade = 0;

  bool transcriberIsAvailable() override { return transcriberAvailable; }
  void supportedLocale(const platform::Locale& locale,
                       std::function<void(std::optional<platform::Locale>)> handler) override;
  std::shared_ptr<platform::SpeechTranscriber> makeTranscriber(
      const platform::Locale& locale, platform::TranscriberPreset preset) override;
  void assetInstallationRequest(
      const std::vector<std::shared_ptr<platform::SpeechTranscriber>>& modules,
      std::function<void(std::shared_ptr<platform::AssetInstallationRequest>,
                         std::optional<platform::PlatformError>)>
          handler) override;
  std::shared_ptr<platform::SpeechAnalyzer> makeAnalyzer(
      const std::vector<std::shared_ptr<platform::SpeechTranscriber>>& modules) override;
};

}  // namespace fakes
