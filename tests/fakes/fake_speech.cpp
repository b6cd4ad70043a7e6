/*
 * Plays speech recognition and speech analysis from values and events a test supplies, with no
 * audio processed. The services keep shared pointers to the fakes they hand out, so the test can
 * drive the very object the logic holds. Many answers reach the handler before the method returns,
 * while transcriber results and held downloads can park the handler until the test acts. Where a
 * mutex is used, it is released before a handler runs, since the handler may call back into the
 * same object.
 */
#include "tests/fakes/fake_speech.h"

namespace fakes {

void FakeAudioBufferRequest::appendAudioPcmBuffer(
    const std::shared_ptr<platform::PcmBuffer>& buffer) {
  std::lock_guard lock(mutex_);
  appended_.push_back(buffer);
}

void FakeAudioBufferRequest::endAudio() {
  // Counted before the callback, so code run by onEndAudio already sees this call.
  ++endAudioCalls;
  if (onEndAudio) onEndAudio();
}

std::vector<std::shared_ptr<platform::PcmBuffer>> FakeAudioBufferRequest::appended() const {
  std::lock_guard lock(mutex_);
  return appended_;
}

void FakeRecognitionTask::deliver(std::optional<platform::RecognitionResult> result,
                                  std::optional<platform::PlatformError> error) {
  // The handler stays in place after a call, so several partial results and then a final one can
  // pass through it.
  if (cancelCalls == 0) handler_(std::move(result), std::move(error));
}

std::shared_ptr<platform::RecognitionTask> FakeRecognizer::recognitionTask(
    std::shared_ptr<platform::RecognitionRequest> request,
    platform::RecognitionResultHandler handler) {
  // The task is kept here as well as returned, so it outlives the logic's own pointer and the test
  // can still deliver to it.
  tasks.push_back(std::make_shared<FakeRecognitionTask>(std::move(request), std::move(handler)));
  return tasks.back();
}

void FakeSpeechRecognizerService::requestAuthorization(
    std::function<void(platform::SpeechRecognizerAuthorizationStatus)> handler) {
  ++authorizationRequests;
  handler(requestAnswer);
}

std::shared_ptr<platform::SpeechRecognizer> FakeSpeechRecognizerService::makeRecognizer(
    const platform::Locale& locale) {
  auto recognizer = recognizers.find(locale.identifier);
  // An unknown locale is not counted. Repeated calls for a known one return the same recognizer
  // and count each time.
  if (recognizer == recognizers.end()) return nullptr;
  ++recognizersMade;
  return recognizer->second;
}

std::shared_ptr<platform::AudioBufferRecognitionRequest>
FakeSpeechRecognizerService::makeAudioBufferRequest() {
  // Each call replaces the recorded request, so a test that needs an earlier one must keep its own
  // pointer.
  audioRequest = std::make_shared<FakeAudioBufferRequest>();
  return audioRequest;
}

std::shared_ptr<platform::UrlRecognitionRequest> FakeSpeechRecognizerService::makeUrlRequest(
    const std::string& path) {
  urlRequest = std::make_shared<FakeUrlRequest>(path);
  return urlRequest;
}

// Queued events go out first, even once the sequence has ended. After result "a" and then fail,
// the first call gets "a", the second the error, and any later one an empty event.
void FakeTranscriber::nextResult(std::function<void(platform::TranscriberEvent)> handler) {
  ++requests;
  std::unique_lock lock(mutex_);
  if (pending_.empty()) {
    if (ended_) {
      lock.unlock();
      handler({});
      return;
    }
    waiting_ = std::move(handler);
    return;
  }
  auto event = std::move(pending_.front());
  pending_.pop_front();
  lock.unlock();
  handler(std::move(event));
}

// An event without a result, be it an end or a failure, closes the sequence. The flag is set even
// when a waiting handler takes the event directly, so that later requests are answered instead of
// parked.
void FakeTranscriber::push(platform::TranscriberEvent event) {
  std::unique_lock lock(mutex_);
  if (!event.result) ended_ = true;
  if (!waiting_) {
    pending_.push_back(std::move(event));
    return;
  }
  // The slot is emptied and the lock released before the call, so that a handler asking for the
  // next result can park itself again without deadlock.
  auto handler = std::move(waiting_);
  waiting_ = nullptr;
  lock.unlock();
  handler(std::move(event));
}

void FakeTranscriber::result(const std::string& text, bool isFinal) {
  push({platform::TranscriberResult{text, isFinal}, std::nullopt});
}

void FakeTranscriber::end() {
  push({});
}

void FakeTranscriber::fail(const std::string& description) {
  push({std::nullopt, platform::PlatformError(description)});
}

void FakeInstallationRequest::downloadAndInstall(platform::CompletionHandler handler) {
  ++downloads;
  if (waitForTest) {
    std::lock_guard lock(mutex_);
    waiting_ = std::move(handler);
    return;
  }
  handler(outcome);
}

bool FakeInstallationRequest::downloadWaiting() const {
  std::lock_guard lock(mutex_);
  return static_cast<bool>(waiting_);
}

// Does nothing when no download waits. The outcome is read here and not when the download began,
// so a test may set it in between.
void FakeInstallationRequest::finishDownload() {
  platform::CompletionHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = std::move(waiting_);
    waiting_ = nullptr;
  }
  if (handler) handler(outcome);
}

void FakeAnalyzer::startFile(std::shared_ptr<platform::AudioFile> file, bool,
                             platform::CompletionHandler handler) {
  // Recorded even when the start is scripted to fail. The flag for finishing after the file is
  // ignored.
  startedFile = std::move(file);
  handler(startError);
}

void FakeAnalyzer::startSequence(std::shared_ptr<platform::AnalyzerInputSequence> sequence,
                                 platform::CompletionHandler handler) {
  startedSequence = std::move(sequence);
  handler(startError);
}

void FakeAnalyzer::finalizeAndFinishThroughEndOfInput(platform::CompletionHandler handler) {
  ++finalizeCalls;
  if (onFinalize) {
    // The script takes over the handler and decides when, and with what, finalization completes.
    onFinalize(std::move(handler));
  } else {
    handler(platform::PlatformError("No finalization scripted."));
  }
}

void FakeAnalyzer::cancelAndFinishNow(std::function<void()> handler) {
  ++cancelCalls;
  if (onCancel) {
    onCancel(std::move(handler));
  } else {
    handler();
  }
}

void FakeSpeechAnalyzerService::supportedLocale(
    const platform::Locale& locale, std::function<void(std::optional<platform::Locale>)> handler) {
  ++supportedLocaleQueries;
  auto found = supported.find(locale.identifier);
  handler(found == supported.end() ? std::nullopt : std::optional<platform::Locale>(found->second));
}

std::shared_ptr<platform::SpeechTranscriber> FakeSpeechAnalyzerService::makeTranscriber(
    const platform::Locale& locale, platform::TranscriberPreset) {
  transcribers.push_back(std::make_shared<FakeTranscriber>(locale));
  return transcribers.back();
}

void FakeSpeechAnalyzerService::assetInstallationRequest(
    const std::vector<std::shared_ptr<platform::SpeechTranscriber>>&,
    std::function<void(std::shared_ptr<platform::AssetInstallationRequest>,
                       std::optional<platform::PlatformError>)>
        handler) {
  // An error wins over a scripted installation. With neither set, the handler gets a null request
  // and no error.
  if (installationRequestError) {
    handler(nullptr, installationRequestError);
  } else {
    handler(installation, std::nullopt);
  }
}

std::shared_ptr<platform::SpeechAnalyzer> FakeSpeechAnalyzerService::makeAnalyzer(
    const std::vector<std::shared_ptr<platform::SpeechTranscriber>>&) {
  ++analyzersMade;
  // Each call returns the same analyzer, so its counters and recorded input add up over all of
  // them.
  return analyzer;
}

}  // namespace fakes
