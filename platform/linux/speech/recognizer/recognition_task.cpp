#include "platform/linux/speech/recognizer/recognition_task.h"

#include <pthread.h>

#include <mutex>
#include <string>
#include <type_traits>
#include <variant>

#include "platform/linux/speech/input/file_blocks.h"
#include "platform/linux/speech/input/worker_reaper.h"
#include "platform/linux/speech/pocketsphinx/speech_core.h"
#include "platform/linux/speech/recognizer/prompt_threads.h"

namespace platform::linux_backend {

namespace {

// Where a task's audio comes from: the buffers of a live request, or a file.
using AudioSource =
    std::variant<std::shared_ptr<PocketsphinxBufferRequest>, std::shared_ptr<AudioFile>>;

}  // namespace

struct PocketsphinxRecognitionTask::State {
  SpeechModel model;
  DecoderFactory decoders;
  AudioServices* audio = nullptr;
  std::optional<PocketsphinxRequest> request;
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
  void recognize(SpeechDecoder& decoder, const AudioSource& source,
                 const PocketsphinxRequestOptions& options);
};

void PocketsphinxRecognitionTask::State::run() {
  askDefaultSlice();
  try {
    if (!request) throw PlatformError("This recognition request can't be handled.");
    // A file that can't be read is reported before the model takes its time to load. The
    // file the engine opened and checked is the one read, whatever its path names now.
    auto source = std::visit(
        [this](const auto& made) -> AudioSource {
          using Made = std::decay_t<decltype(made)>;
          if constexpr (std::is_same_v<Made, std::shared_ptr<PocketsphinxBufferRequest>>) {
            return made;
          } else {
            auto opened = made->openedFile();
            if (!opened) opened = audio->openAudioFileForReading(made->path());
            return opened;
          }
        },
        *request);
    // Live audio must be kept up with; a file may take its time, for every word the library's
    // own search finds.
    const bool live = std::holds_alternative<std::shared_ptr<PocketsphinxBufferRequest>>(*request);
    auto decoder = decoders(model, live ? SearchDepth::bounded : SearchDepth::thorough);
    if (isCancelled()) return;
    const auto& options = std::visit(
        [](const auto& made) -> const PocketsphinxRequestOptions& { return *made; }, *request);
    recognize(*decoder, source, options);
  } catch (const PlatformError& error) {
    deliver(std::nullopt, error);
  }
}

void PocketsphinxRecognitionTask::State::recognize(SpeechDecoder& decoder,
                                                   const AudioSource& source,
                                                   const PocketsphinxRequestOptions& options) {
  const bool reportPartial = options.reportsPartialResults();
  std::string reported;
  std::optional<SpeechCore> core;
  auto reportIfChanged = [&] {
    if (!reportPartial) return;
    std::string text = core->text();
    if (text == reported) return;
    reported = text;
    deliver(RecognitionResult{std::move(text), false}, std::nullopt);
  };
  core.emplace(decoder, SpeechCore::Options{.keepAudio = false, .marks = options.addsPunctuation()},
               SpeechCore::Listener{[&](const std::string&) { reportIfChanged(); },
                                    [&](FinishedUtterance) { reportIfChanged(); }});

  if (const auto* live = std::get_if<std::shared_ptr<PocketsphinxBufferRequest>>(&source)) {
    while (auto buffer = (*live)->next()) core->accept(*buffer);
  } else {
    AudioFile& file = *std::get<std::shared_ptr<AudioFile>>(source);
    auto block = makeFileBlock(file);
    if (!block) throw PlatformError("There isn't enough memory to read the audio file.");
    while (!isCancelled() && readFileBlock(file, *block)) core->accept(*block);
  }
  if (isCancelled()) return;
  core->finish();
  deliver(RecognitionResult{core->text(), true}, std::nullopt);
}

PocketsphinxRecognitionTask::PocketsphinxRecognitionTask(SpeechModel model, DecoderFactory decoders,
                                                         AudioServices& audio,
                                                         std::optional<PocketsphinxRequest> request,
                                                         RecognitionResultHandler handler)
    : state_(std::make_shared<State>()) {
  state_->model = std::move(model);
  state_->decoders = std::move(decoders);
  state_->audio = &audio;
  state_->request = std::move(request);
  state_->handler = std::move(handler);
  // "stop" and the final pass from the input's reader through the main and pool threads to
  // the output; on a starved processor each of those wake-ups must come soon.
  askPromptSlices();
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
  if (!state_->request) return;
  if (auto* buffers = std::get_if<std::shared_ptr<PocketsphinxBufferRequest>>(&*state_->request)) {
    (*buffers)->interrupt();
  }
}

}  // namespace platform::linux_backend
