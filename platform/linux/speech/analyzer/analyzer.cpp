#include "platform/linux/speech/analyzer/analyzer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/speech/input/file_blocks.h"
#include "platform/linux/speech/input/speech_input.h"
#include "platform/linux/speech/input/worker_reaper.h"
#include "platform/linux/speech/whisper/utterance_segmenter.h"
#include "platform/linux/speech/whisper/voice_activity.h"
#include "platform/linux/speech/whisper/whisper_text.h"

namespace platform::linux_backend {

namespace {

constexpr double kSampleRate = 16000;
// A growing utterance is decoded again once it has this much more audio, often enough that
// a word shows about a second after it was said; and at least twice as much audio as the
// last decode took to come, so that a long utterance or a slow machine keeps the model busy
// at most a third of the time.
constexpr std::size_t kProvisionalStepSamples = 8000;
constexpr double kProvisionalIdleShare = 2.0;
// A pause this long may be the end of the utterance: no provisional decode is begun then, so
// that the model is free to decode the utterance as it would end once the pause reaches the
// trail the utterance keeps.
constexpr std::size_t kPauseBeforeEndingFrames = 10;
// Utterances decoded together at the end keep a short pause between them, and fit one window.
const std::vector<float> kJoinPause(static_cast<std::size_t>(0.3 * kSampleRate), 0.0f);
constexpr std::size_t kLongestJoined = static_cast<std::size_t>(25 * kSampleRate);

// Live, someone waits for each utterance's final: frames 30 dB below the utterance's loudest
// make its pause even while the voice detector still calls them voice. A file keeps the
// detector's pauses, which its measured words were cut at.
UtteranceSegmenter::Settings segmenting(bool liveInput) {
  UtteranceSegmenter::Settings settings;
  if (liveInput) settings.pauseBelowLoudest = 1000.0;
  return settings;
}

std::string joined(const std::string& before, const std::string& text) {
  if (before.empty()) return text;
  return before + " " + text;
}

}  // namespace

struct WhisperAnalyzer::State {
  std::shared_ptr<AnalyzerTranscriber> transcriber;
  InstalledModel installed;
  UtteranceDecoderFactory decoders;

  enum class Phase { idle, running, finished };

  std::mutex mutex;
  std::condition_variable changed;
  Phase phase = Phase::idle;
  bool stopped = false;  // cancelled or failed: the worker ends at its next step
  bool finishRequested = false;
  bool draining = false;  // finalizing live input: no more provisional results
  std::vector<CompletionHandler> finalizeWaiters;
  std::shared_ptr<AnalyzerInputSequence> sequence;

  bool isStopped() {
    std::lock_guard lock(mutex);
    return stopped;
  }

  bool isDraining() {
    std::lock_guard lock(mutex);
    return draining;
  }

  // Waits at the end of the input until the analyzer is told to finish; false if stopped.
  bool awaitFinishRequest() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return stopped || finishRequested; });
    return !stopped;
  }

  // Ends the results and answers everyone waiting for the end. With stopWorker, the worker
  // ends at its next step.
  void finish(std::optional<PlatformError> error, bool stopWorker) {
    std::vector<CompletionHandler> waiters;
    std::shared_ptr<AnalyzerInputSequence> input;
    {
      std::lock_guard lock(mutex);
      if (stopWorker) {
        stopped = true;
        input = sequence;
      }
      phase = Phase::finished;
      waiters.swap(finalizeWaiters);
    }
    changed.notify_all();
    // The worker may be waiting for input that will never be read.
    if (input) input->finish();
    transcriber->end(error);
    for (auto& waiter : waiters) waiter(error);
  }

  std::unique_ptr<UtteranceDecoder> load(std::optional<PlatformError>& failure) {
    const ModelChoice& choice = *transcriber->model();
    auto path = installed(*choice.model);
    if (!path) {
      failure = PlatformError("The speech model " + choice.model->name +
                              " isn't installed for this language.");
      return nullptr;
    }
    try {
      return decoders(*path, choice.language);
    } catch (const PlatformError& error) {
      failure = error;
      return nullptr;
    }
  }

  void run(ReadInput input, bool liveInput, CompletionHandler started) {
    std::optional<PlatformError> failure;
    auto decoder = load(failure);
    if (failure) {
      // The start fails; the results end without an error of their own.
      finish(std::nullopt, true);
      started(failure);
      return;
    }
    started(std::nullopt);
    try {
      Utterances utterances(*decoder, *transcriber, liveInput);
      const auto isOver = [this] { return isStopped(); };
      std::shared_ptr<PcmBuffer> buffer;
      // Input that comes while a provisional decode runs is taken in as it comes, so that
      // the decode can give way when the utterance ends or "stop" comes; what it took in is
      // then looked at without waiting for more.
      bool tookInput = false;
      const auto finalizing = [this, liveInput] { return liveInput && isDraining(); };
      const auto takeWaitingInput = [&] {
        while (input(buffer, false) == InputStep::buffer) {
          utterances.add(*buffer);
          tookInput = true;
        }
        return isStopped() || finalizing();
      };
      for (;;) {
        if (!tookInput) {
          const InputStep step = input(buffer, true);
          if (step == InputStep::end) break;
          if (step == InputStep::buffer) utterances.add(*buffer);
        }
        tookInput = false;
        // Live audio that waited while the model decoded is taken in first, so that the
        // next decode is of the newest audio.
        while (liveInput && input(buffer, false) == InputStep::buffer) utterances.add(*buffer);
        if (isStopped()) return;
        // Finalizing, the rest of the input is read first, so that what is left is decoded
        // together at its end.
        utterances.decodeEnded(isOver, finalizing);
        if (liveInput && !finalizing()) utterances.showProvisional(takeWaitingInput);
      }
      utterances.endOfInput();
      if (!awaitFinishRequest()) return;
      utterances.decodeEnded(isOver, [] { return false; });
      if (isStopped()) return;
      finish(std::nullopt, false);
    } catch (const PlatformError& error) {
      finish(error, true);
    }
  }

  // The audio on its way to results: resampled to the model's rate, cut into utterances by
  // voice activity, and decoded.
  class Utterances {
   public:
    Utterances(UtteranceDecoder& decoder, AnalyzerTranscriber& transcriber, bool liveInput)
        : decoder_(decoder),
          transcriber_(transcriber),
          finalPass_(liveInput ? DecodePass::liveFinal : DecodePass::fileFinal),
          segmenter_(segmenting(liveInput)) {}

    void add(const PcmBuffer& buffer) {
      converted_.clear();
      resampler_.push(buffer, converted_);
      addSamples();
    }

    void endOfInput() {
      converted_.clear();
      resampler_.flush(converted_);
      addSamples();
      if (!partialFrame_.empty()) {
        partialFrame_.resize(UtteranceSegmenter::kFrameSamples, 0.0f);
        addFrame(partialFrame_);
        partialFrame_.clear();
      }
      if (auto utterance = segmenter_.finish()) endUtterance(std::move(*utterance));
      if (finalPass_ == DecodePass::liveFinal) joinEnded();
    }

    // Final results for the utterances that ended, in order, until `pause` says to wait (the
    // rest is decoded later) or analysis stopped (the rest is dropped).
    template <typename Stopped, typename Pause>
    void decodeEnded(Stopped stopped, Pause pause) {
      while (!ended_.empty() && !pause()) {
        Ended& next = ended_.front();
        const std::string text =
            next.text
                ? *next.text
                : continuedText(context_, decoder_.decode(next.audio, finalPass_, {}).value_or(""));
        ended_.pop_front();
        if (stopped()) return;
        if (!text.empty()) {
          transcriber_.deliver({text, true});
          context_ = joined(context_, text);
        } else if (!shown_.empty()) {
          // Nothing was said after all: the provisional words go.
          transcriber_.deliver({"", false});
        }
        shown_.clear();
      }
    }

    // A provisional result for the utterance in progress, once it has grown enough; such a
    // decode gives way (shows nothing) once its utterance reaches the trail or ends, or
    // `takeWaitingInput` says the analysis is stopping. Once its pause is as long as its
    // trail, the utterance is decoded as the final pass would decode it if the pause ends it:
    // then its final needs no decode of its own, and comes as soon as the pause ends it.
    void showProvisional(const std::function<bool()>& takeWaitingInput) {
      if (!segmenter_.inUtterance()) return;
      if (const auto ending = segmenter_.endingHere()) {
        if (early_ && early_->samples == ending->size()) return;
        std::string text = timedDecode(*ending, finalPass_, {}).value_or("");
        early_ = Early{ending->size(), text};
        show(std::move(text));
        return;
      }
      if (segmenter_.pauseFrames() >= kPauseBeforeEndingFrames) return;
      const auto current = segmenter_.current();
      if (current.size() < provisionalAt_ + provisionalStep_) return;
      // A copy: the audio taken in meanwhile goes into the segmenter this audio is in.
      const std::vector<float> audio(current.begin(), current.end());
      const auto giveWay = [this, &takeWaitingInput] {
        return takeWaitingInput() || !ended_.empty() || segmenter_.endingHere().has_value();
      };
      if (auto text = timedDecode(audio, DecodePass::provisional, giveWay)) show(std::move(*text));
    }

   private:
    // An utterance that ended, with its final text when it was decoded before it ended.
    struct Ended {
      std::vector<float> audio;
      std::optional<std::string> text;
    };
    // The utterance in progress decoded as it would end, and how much of it that was.
    struct Early {
      std::size_t samples;
      std::string text;
    };

    // The text of a provisional or early decode, which sets when the next provisional one
    // may begin; none if it gave way.
    std::optional<std::string> timedDecode(std::span<const float> audio, DecodePass pass,
                                           const std::function<bool()>& giveWay) {
      provisionalAt_ = audio.size();
      const auto started = std::chrono::steady_clock::now();
      const auto decoded = decoder_.decode(audio, pass, giveWay);
      if (!decoded) return std::nullopt;
      std::string text = continuedText(context_, *decoded);
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
      provisionalStep_ =
          std::max(kProvisionalStepSamples,
                   static_cast<std::size_t>(took.count() * kProvisionalIdleShare * kSampleRate));
      return text;
    }

    void show(std::string text) {
      if (text == shown_) return;
      shown_ = text;
      transcriber_.deliver({std::move(text), false});
    }

    void endUtterance(std::vector<float> audio) {
      std::optional<std::string> text;
      // The same length is the same audio: the utterance only ever grows.
      if (early_ && early_->samples == audio.size()) text = std::move(early_->text);
      early_.reset();
      ended_.push_back({std::move(audio), std::move(text)});
      provisionalAt_ = 0;
      provisionalStep_ = kProvisionalStepSamples;
    }

    // Someone waits for the final words, and the model is behind (a busy machine): what is
    // left to decode is decoded in as few windows as it fits, since every decode costs at
    // least a window of 6.4 s whatever the utterance's length.
    void joinEnded() {
      std::deque<Ended> joined;
      bool joinable = false;  // the last one is still to be decoded, and may take more
      for (auto& utterance : ended_) {
        if (!utterance.text && joinable &&
            joined.back().audio.size() + kJoinPause.size() + utterance.audio.size() <=
                kLongestJoined) {
          auto& audio = joined.back().audio;
          audio.insert(audio.end(), kJoinPause.begin(), kJoinPause.end());
          audio.insert(audio.end(), utterance.audio.begin(), utterance.audio.end());
        } else {
          joinable = !utterance.text;
          joined.push_back(std::move(utterance));
        }
      }
      ended_.swap(joined);
    }

    void addSamples() {
      for (const std::int16_t sample : converted_) {
        partialFrame_.push_back(static_cast<float>(sample) / 32768.0f);
        if (partialFrame_.size() == UtteranceSegmenter::kFrameSamples) {
          addFrame(partialFrame_);
          partialFrame_.clear();
        }
      }
    }

    void addFrame(std::span<const float> frame) {
      if (auto utterance = segmenter_.add(frame, voice_.voiced(frame))) {
        endUtterance(std::move(*utterance));
      }
    }

    UtteranceDecoder& decoder_;
    AnalyzerTranscriber& transcriber_;
    const DecodePass finalPass_;
    SpeechInput resampler_;
    VoiceActivity voice_;
    UtteranceSegmenter segmenter_;
    std::vector<std::int16_t> converted_;
    std::vector<float> partialFrame_;
    std::deque<Ended> ended_;
    std::optional<Early> early_;
    std::string context_;  // the final text so far, for where a sentence starts
    std::string shown_;    // the provisional text shown for the utterance in progress
    std::size_t provisionalAt_ = 0;
    std::size_t provisionalStep_ = kProvisionalStepSamples;
  };
};

WhisperAnalyzer::WhisperAnalyzer(std::shared_ptr<AnalyzerTranscriber> transcriber,
                                 InstalledModel installed, UtteranceDecoderFactory decoders)
    : state_(std::make_shared<State>()) {
  state_->transcriber = std::move(transcriber);
  state_->installed = std::move(installed);
  state_->decoders = std::move(decoders);
}

WhisperAnalyzer::~WhisperAnalyzer() {
  state_->finish(std::nullopt, true);
  // The worker may be loading the model or decoding, neither of which can be interrupted;
  // it owns the state and ends at its next step.
  releaseWorker(std::move(worker_));
}

std::optional<AudioFormat> WhisperAnalyzer::bestAvailableAudioFormat() {
  return AudioFormat{CommonFormat::pcmFloat32, kSampleRate, 1, false};
}

void WhisperAnalyzer::startFile(std::shared_ptr<AudioFile> file, bool finishAfterFile,
                                CompletionHandler handler) {
  if (!file) {
    handler(PlatformError("There is no audio file to analyse."));
    return;
  }
  auto block = makeFileBlock(*file);
  if (!block) {
    handler(PlatformError("The audio file's format can't be analysed."));
    return;
  }
  auto read = [file, block](std::shared_ptr<PcmBuffer>& buffer, bool) {
    buffer = block;
    return readFileBlock(*file, *block) ? InputStep::buffer : InputStep::end;
  };
  start(std::move(read), finishAfterFile, nullptr, std::move(handler));
}

void WhisperAnalyzer::startSequence(std::shared_ptr<AnalyzerInputSequence> sequence,
                                    CompletionHandler handler) {
  if (!sequence) {
    handler(PlatformError("There is no audio to analyse."));
    return;
  }
  auto read = [sequence](std::shared_ptr<PcmBuffer>& buffer, bool wait) {
    for (;;) {
      auto input = wait ? sequence->next() : sequence->nextIfReady();
      if (!input) return wait ? InputStep::end : InputStep::none;
      if (input->buffer) {
        buffer = std::move(input->buffer);
        return InputStep::buffer;
      }
    }
  };
  start(std::move(read), false, sequence, std::move(handler));
}

void WhisperAnalyzer::start(ReadInput input, bool finishAtEndOfInput,
                            std::shared_ptr<AnalyzerInputSequence> sequence,
                            CompletionHandler handler) {
  if (!state_->transcriber->model()) {
    handler(PlatformError("No speech model serves this language."));
    return;
  }
  const bool liveInput = sequence != nullptr;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->phase != State::Phase::idle) {
      handler(PlatformError("The analyzer has already been started."));
      return;
    }
    state_->phase = State::Phase::running;
    state_->finishRequested = finishAtEndOfInput;
    state_->sequence = std::move(sequence);
  }
  worker_ = std::thread([state = state_, input = std::move(input), liveInput,
                         handler = std::move(handler)]() mutable {
    state->run(std::move(input), liveInput, std::move(handler));
  });
}

void WhisperAnalyzer::finalizeAndFinishThroughEndOfInput(CompletionHandler handler) {
  std::unique_lock lock(state_->mutex);
  switch (state_->phase) {
    case State::Phase::running:
      state_->finishRequested = true;
      state_->draining = true;
      state_->finalizeWaiters.push_back(std::move(handler));
      lock.unlock();
      state_->changed.notify_all();
      return;
    case State::Phase::idle:
      // Nothing was ever analysed: the analyzer just finishes.
      lock.unlock();
      state_->finish(std::nullopt, true);
      handler(std::nullopt);
      return;
    case State::Phase::finished:
      lock.unlock();
      handler(std::nullopt);
      return;
  }
}

void WhisperAnalyzer::cancelAndFinishNow(std::function<void()> handler) {
  state_->finish(std::nullopt, true);
  if (handler) handler();
}

}  // namespace platform::linux_backend
