#include "platform/linux/speech/recognizer/recognition_task.h"

#include <pthread.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/speech/written/capitals.h"
#include "platform/linux/speech/engine/decoder.h"
#include "platform/linux/speech/engine/live_utterance_decoder.h"
#include "platform/linux/speech/recognizer/requests.h"
#include "platform/linux/speech/engine/speech_input.h"
#include "platform/linux/speech/written/words.h"
#include "platform/linux/speech/engine/worker_reaper.h"
#include "platform/linux/speech/written/written_transcript.h"

namespace platform::linux_backend {

namespace {

constexpr std::uint32_t kFileBlockFrames = 4096;

// The whole transcription: the finished utterances as written (with sentence marks only
// when asked for them), then the utterance in progress with its capitals. The finished part
// is written again only when it has changed, not at every new hypothesis.
class WrittenText {
 public:
  WrittenText(const WrittenTranscript& finished, bool marks) : finished_(finished), marks_(marks) {}

  std::string withCurrent(const std::string& current) {
    if (finished_.wordCount() != words_ || finished_.decidedGaps() != decided_) {
      words_ = finished_.wordCount();
      decided_ = finished_.decidedGaps();
      text_ = finished_.written(0, words_, marks_);
    }
    std::string text = text_;
    std::string rest = writtenWords(current, finished_.nextBeginsSentence(marks_));
    if (!rest.empty()) {
      if (!text.empty()) text += ' ';
      text += rest;
    }
    return text;
  }

 private:
  const WrittenTranscript& finished_;
  const bool marks_;
  std::size_t words_ = 0;
  std::size_t decided_ = 0;
  std::string text_;
};

}  // namespace

struct PocketsphinxRecognitionTask::State {
  SpeechModel model;
  AudioServices* audio = nullptr;
  std::shared_ptr<RecognitionRequest> request;
  RecognitionResultHandler handler;

  // Held while the handler runs, so that once cancel() has returned it is not called again.
  std::mutex handlerMutex;
  bool cancelled = false;

  bool isCancelled() {
    std::lock_guard lock(handlerMutex);
    return cancelled;
  }

  void deliver(std::optional<RecognitionResult> result, std::optional<PlatformError> error) {
    std::lock_guard lock(handlerMutex);
    if (!cancelled) handler(std::move(result), std::move(error));
  }

  void run();
  // Reads the file when there is one, else the buffers of the request.
  void recognize(PocketsphinxDecoder& decoder, AudioFile* file, bool reportPartial, bool punctuate);
};

void PocketsphinxRecognitionTask::State::run() {
  auto* buffers = dynamic_cast<PocketsphinxBufferRequest*>(request.get());
  auto* file = dynamic_cast<PocketsphinxUrlRequest*>(request.get());
  try {
    if (!buffers && !file) throw PlatformError("This recognition request can't be handled.");
    // A file that can't be read is reported before the model takes its time to load. The
    // file the engine opened and checked is the one read, whatever its path names now.
    auto opened = file ? file->openedFile() : nullptr;
    if (file && !opened) opened = audio->openAudioFileForReading(file->path());
    PocketsphinxDecoder decoder(model);
    if (isCancelled()) return;
    const PocketsphinxRequestOptions& options =
        buffers ? static_cast<const PocketsphinxRequestOptions&>(*buffers) : *file;
    recognize(decoder, opened.get(), options.reportsPartialResults(), options.addsPunctuation());
  } catch (const PlatformError& error) {
    deliver(std::nullopt, error);
  }
}

void PocketsphinxRecognitionTask::State::recognize(PocketsphinxDecoder& decoder, AudioFile* file,
                                                   bool reportPartial, bool punctuate) {
  WrittenTranscript finished(decoder.languageModel());
  WrittenText written(finished, punctuate);
  std::string current;
  std::string reported;
  auto reportIfChanged = [&] {
    // The first words of the utterance in progress decide whether the one before it ended
    // a sentence; once decided, a mark stays. Runs for every new hypothesis, so the words
    // are split only while a gap is still open.
    if (punctuate && !finished.lastGapDecided()) finished.decide(wordsOf(current));
    if (!reportPartial) return;
    std::string text = written.withCurrent(current);
    if (text == reported) return;
    reported = text;
    deliver(RecognitionResult{std::move(text), false}, std::nullopt);
  };
  LiveUtteranceDecoder live(decoder, false,
                            {[&](const std::string& words) {
                               current = words;
                               reportIfChanged();
                             },
                             [&](FinishedUtterance utterance) {
                               finished.addUtterance(utterance.timedWords);
                               current.clear();
                               reportIfChanged();
                             }});
  SpeechInput input;
  std::vector<std::int16_t> samples;

  if (!file) {
    auto& buffers = static_cast<PocketsphinxBufferRequest&>(*request);
    while (auto buffer = buffers.next()) {
      samples.clear();
      input.push(*buffer, samples);
      live.feed(samples);
    }
  } else {
    auto block = PcmBuffer::make(file->processingFormat(), kFileBlockFrames);
    if (!block) throw PlatformError("There isn't enough memory to read the audio file.");
    for (;;) {
      if (isCancelled()) return;
      file->read(*block);
      if (block->frameLength() == 0) break;
      samples.clear();
      input.push(*block, samples);
      live.feed(samples);
    }
  }
  if (isCancelled()) return;
  samples.clear();
  input.flush(samples);
  live.feed(samples);
  live.finish();
  finished.close();
  deliver(RecognitionResult{written.withCurrent(current), true}, std::nullopt);
}

PocketsphinxRecognitionTask::PocketsphinxRecognitionTask(
    SpeechModel model, AudioServices& audio, std::shared_ptr<RecognitionRequest> request,
    RecognitionResultHandler handler)
    : state_(std::make_shared<State>()) {
  state_->model = std::move(model);
  state_->audio = &audio;
  state_->request = std::move(request);
  state_->handler = std::move(handler);
  worker_ = std::thread([state = state_] { state->run(); });
  // Named for whoever looks at the helper's threads: debuggers, profilers and tests.
  ::pthread_setname_np(worker_.native_handle(), "recognizer");
}

PocketsphinxRecognitionTask::~PocketsphinxRecognitionTask() {
  cancel();
  // The worker may be loading the model, which can't be interrupted; it owns its state and
  // ends at its next step.
  releaseWorker(std::move(worker_));
}

void PocketsphinxRecognitionTask::cancel() {
  if (std::this_thread::get_id() == worker_.get_id()) {
    state_->cancelled = true;  // inside the handler: the worker already holds the lock
  } else {
    std::lock_guard lock(state_->handlerMutex);
    state_->cancelled = true;
  }
  if (auto* buffers = dynamic_cast<PocketsphinxBufferRequest*>(state_->request.get())) {
    buffers->interrupt();
  }
}

}  // namespace platform::linux_backend
