#include "platform/linux/speech/analyzer/analyzer.h"

#include <sys/resource.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/speech/analyzer/provisional_text.h"
#include "platform/linux/speech/engine/background_words.h"
#include "platform/linux/speech/engine/file_blocks.h"
#include "platform/linux/speech/engine/speech_core.h"
#include "platform/linux/speech/engine/worker_reaper.h"
#include "platform/linux/speech/written/words.h"
#include "platform/linux/speech/written/written_transcript.h"

namespace platform::linux_backend {

namespace {

using LoadOutcome = std::optional<PlatformError>;

std::unique_ptr<SpeechDecoder> loadDecoder(const DecoderFactory& decoders, const SpeechModel& model,
                                           SearchDepth search, LoadOutcome& failure) {
  try {
    return decoders(model, search);
  } catch (const PlatformError& error) {
    failure = error;
    return nullptr;
  }
}

// The second pass's words, whose times count from the start of the utterance's audio,
// without a background talker's: the live pass judged whether the room was noisy and the
// dictating voice's level so far, and this pass's own sure words may raise that level.
std::vector<TimedWord> secondPassWords(const FinishedUtterance& utterance,
                                       std::vector<TimedWord> words) {
  if (utterance.noisy) return words;
  FrameLoudness loudness;
  loudness.add(utterance.audio);
  const double talker = std::max(utterance.talkerLevel, talkerLevel(words, loudness));
  return withoutBackgroundWords(std::move(words), loudness, talker);
}

std::vector<std::string> textsOf(const std::vector<TimedWord>& words) {
  std::vector<std::string> texts;
  for (const auto& word : words) texts.push_back(word.text);
  return texts;
}

}  // namespace

struct PocketsphinxAnalyzer::State {
  std::shared_ptr<PocketsphinxTranscriber> transcriber;
  DecoderFactory decoders;

  enum class Phase { idle, running, finished };

  // Guards the fields below it, up to the text fields.
  std::mutex mutex;
  std::condition_variable changed;
  Phase phase = Phase::idle;
  bool stopped = false;  // cancelled or failed: both workers end at their next step
  bool finishRequested = false;
  // Finalizing live input: what is still queued goes to the second pass undecoded, so that
  // the final words come as soon as that pass is done instead of after the live pass has
  // caught up; the live pass decodes it afterwards, beside the second pass.
  bool draining = false;
  std::vector<CompletionHandler> finalizeWaiters;
  std::shared_ptr<AnalyzerInputSequence> sequence;
  std::deque<FinishedUtterance> utterances;  // awaiting the second pass
  bool noMoreUtterances = false;
  // A file is read as fast as the live pass decodes it, far ahead of the second pass, so the
  // audio queued for that pass would grow with the file's length. Input that can wait (a
  // file, not a microphone) is held while this much is queued.
  static constexpr auto kMostQueuedSamples =
      static_cast<std::size_t>(60 * SpeechDecoder::kSampleRate);
  bool inputCanWait = false;
  std::size_t queuedSamples = 0;
  // Counts the live pass's new words, for the second pass waiting for them.
  std::uint64_t liveChanges = 0;

  // The provisional text: first-pass words of the utterances still in the second pass, then
  // the hypothesis of the one in progress. Guarded apart so results keep their order.
  std::mutex textMutex;
  std::deque<LiveWords> firstPassWords;
  std::string hypothesis;
  // Finalizing: the live pass's words of the last utterance, decoded on after its audio was
  // handed to the second pass, from where the live pass had reached, as one or more
  // utterances. Once there are some, they stand for that utterance's first-pass words until
  // its final result comes: if the second pass does not finish in time, the transcript keeps
  // them instead of losing that audio's words.
  std::vector<LiveWords> keptRest;
  std::string shownProvisional;
  // Whether the provisional words begin a sentence: the last final result ended one.
  bool provisionalBeginsSentence = true;

  bool isStopped() {
    std::lock_guard lock(mutex);
    return stopped;
  }

  bool isDraining() {
    std::lock_guard lock(mutex);
    return draining;
  }

  bool isOver() {
    std::lock_guard lock(mutex);
    return stopped || phase == Phase::finished;
  }

  // Live pass ----------------------------------------------------------------------------

  void hypothesisChanged(const std::string& words, const NextWordModel& model) {
    {
      std::lock_guard lock(textMutex);
      hypothesis = words;
      showProvisional(model);
    }
    countLiveChange();
  }

  void countLiveChange() {
    {
      std::lock_guard lock(mutex);
      ++liveChanges;
    }
    changed.notify_all();
  }

  // An utterance the live pass closed, or handed over undecoded at finalize. The decoder
  // revises a closed utterance's words at its end: they are shown at once, since on a busy
  // machine they may stand for the final result.
  void utteranceEnded(FinishedUtterance utterance, const NextWordModel& model) {
    std::lock_guard textLock(textMutex);
    firstPassWords.push_back({utterance.words, utterance.timedWords});
    hypothesis.clear();
    {
      std::lock_guard lock(mutex);
      queuedSamples += utterance.audio.size();
      utterances.push_back(std::move(utterance));
      ++liveChanges;
    }
    changed.notify_all();
    showProvisional(model);
  }

  // Finalizing: the live pass has decoded what it had reached, so the text shown is written
  // as the dictation's end even if no more words come.
  void finalizing(const NextWordModel& model) {
    std::lock_guard lock(textMutex);
    showProvisional(model);
  }

  void keptRestHeard(std::vector<LiveWords> heard, const NextWordModel& model) {
    std::lock_guard lock(textMutex);
    keptRest = std::move(heard);
    showProvisional(model);
  }

  // Holds input that can wait while the second pass is far behind; false if stopped.
  bool awaitRoomForInput() {
    std::unique_lock lock(mutex);
    changed.wait(lock,
                 [this] { return stopped || !inputCanWait || queuedSamples < kMostQueuedSamples; });
    return !stopped;
  }

  // Waits at the end of the input until the analyzer is told to finish; false if stopped.
  bool awaitFinishRequest() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return stopped || finishRequested; });
    return !stopped;
  }

  void endOfUtterances() {
    {
      std::lock_guard lock(mutex);
      noMoreUtterances = true;
    }
    changed.notify_all();
  }

  // Second pass --------------------------------------------------------------------------

  std::optional<FinishedUtterance> nextUtterance() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return stopped || noMoreUtterances || !utterances.empty(); });
    if (stopped || utterances.empty()) return std::nullopt;
    FinishedUtterance utterance = std::move(utterances.front());
    utterances.pop_front();
    queuedSamples -= utterance.audio.size();
    lock.unlock();
    changed.notify_all();  // room for input that waits
    return utterance;
  }

  // The final result of the oldest utterance still in the second pass.
  void utteranceFinal(std::string text, bool nextBeginsSentence, const NextWordModel& model) {
    std::lock_guard lock(textMutex);
    if (!firstPassWords.empty()) firstPassWords.pop_front();
    provisionalBeginsSentence = nextBeginsSentence;
    transcriber->deliver({std::move(text), true});
    shownProvisional.clear();  // a final result replaces the provisional text
    showProvisional(model);
  }

  // An utterance in which the second pass found no words; `afterHeld` when it follows one
  // whose final result is still held back.
  void utteranceWithoutWords(bool afterHeld, const NextWordModel& model) {
    std::lock_guard lock(textMutex);
    const std::size_t index = afterHeld ? 1 : 0;
    if (index < firstPassWords.size()) {
      firstPassWords.erase(firstPassWords.begin() + static_cast<std::ptrdiff_t>(index));
    }
    showProvisional(model);
  }

  // The live pass's first words after the oldest utterance in the second pass. Under
  // textMutex.
  std::vector<std::string> liveWordsAfterOldest() const {
    std::vector<std::string> words;
    for (std::size_t i = 1; i < firstPassWords.size() && words.empty(); ++i) {
      words = wordsOf(firstPassWords[i].words);
    }
    if (words.empty()) words = wordsOf(hypothesis);
    return words;
  }

  // Waits until the live pass has words after the oldest utterance in the second pass, or
  // until no such words will come before the second pass has another utterance (one is
  // queued, the input has ended, or analysis stopped); returns those words, if any.
  std::vector<std::string> awaitNextWords() {
    for (;;) {
      std::uint64_t seen = 0;
      bool settled = false;
      {
        std::lock_guard lock(mutex);
        seen = liveChanges;
        settled = stopped || noMoreUtterances || !utterances.empty();
      }
      {
        std::lock_guard lock(textMutex);
        auto words = liveWordsAfterOldest();
        if (!words.empty() || settled) return words;
      }
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] {
        return stopped || noMoreUtterances || !utterances.empty() || liveChanges != seen;
      });
    }
  }

  // Under textMutex; `model` is the calling pass's own. Capitals only while the dictation
  // goes on: sentence marks come with final results, which are never taken back. Once
  // finalizing, the provisional text is what the host keeps where the second pass is too
  // late, so it is written with sentence marks as the dictation's end.
  void showProvisional(const NextWordModel& model) {
    std::vector<const LiveWords*> shown;
    for (const auto& utterance : firstPassWords) shown.push_back(&utterance);
    // Once the last utterance has its final result, its live words have gone with it.
    if (!shown.empty() && !keptRest.empty()) {
      shown.pop_back();
      for (const auto& utterance : keptRest) shown.push_back(&utterance);
    }
    const LiveWords current{hypothesis, {}};
    if (!hypothesis.empty()) shown.push_back(&current);
    std::string text =
        provisionalText(shown, provisionalBeginsSentence, isDraining() ? &model : nullptr);
    if (text == shownProvisional) return;
    shownProvisional = text;
    transcriber->deliver({std::move(text), false});
  }

  // Endings ------------------------------------------------------------------------------

  // Ends the results and answers everyone waiting for the end. With stopWorkers, both
  // workers end at their next step.
  void finish(std::optional<PlatformError> error, bool stopWorkers) {
    std::vector<CompletionHandler> waiters;
    std::shared_ptr<AnalyzerInputSequence> input;
    {
      std::lock_guard lock(mutex);
      if (stopWorkers) {
        stopped = true;
        input = sequence;
      }
      phase = Phase::finished;
      waiters.swap(finalizeWaiters);
    }
    changed.notify_all();
    // The live pass may be waiting for input that will never be read.
    if (input) input->finish();
    transcriber->end(error);
    for (auto& waiter : waiters) waiter(error);
  }

  // Workers ------------------------------------------------------------------------------

  void runLivePass(std::function<bool(std::shared_ptr<PcmBuffer>&)> input, bool liveInput,
                   std::shared_future<LoadOutcome> secondPassLoaded, CompletionHandler started) {
    LoadOutcome failure;
    // A file's live words last only until the second pass replaces them, so it searches
    // quickly and leaves the processor to that pass. Live audio's words stand for the final
    // result wherever the second pass is too late for the finalize (a busy machine), so they
    // are searched as the recognizer family searches live audio: thoroughly, but bounded so
    // that the pass keeps up with the microphone.
    auto decoder = loadDecoder(decoders, *transcriber->model(),
                               liveInput ? SearchDepth::bounded : SearchDepth::quick, failure);
    const LoadOutcome secondFailure = secondPassLoaded.get();
    if (!failure) failure = secondFailure;
    if (failure) {
      // The start fails; the results end without an error of their own.
      finish(std::nullopt, true);
      started(failure);
      return;
    }
    started(std::nullopt);
    try {
      // After finalizing, the audio handed to the second pass undecoded is decoded here as
      // well, going on with the last utterance; its words only stand in for that pass's.
      bool decodingKeptRest = false;
      std::vector<LiveWords> keptRestDone;  // its finished utterances
      auto keptRestWith = [&](const std::string& words) {
        auto heard = keptRestDone;
        if (!words.empty()) heard.push_back({words, {}});
        return heard;
      };
      const NextWordModel& model = decoder->languageModel();
      // Capitals only: the second pass writes the final text.
      SpeechCore core(*decoder, {.keepAudio = true, .marks = false},
                      {[&](const std::string& words) {
                         if (decodingKeptRest) {
                           keptRestHeard(keptRestWith(words), model);
                         } else {
                           hypothesisChanged(words, model);
                         }
                       },
                       [&](FinishedUtterance utterance) {
                         if (decodingKeptRest) {
                           keptRestDone.push_back({utterance.words, utterance.timedWords});
                           keptRestHeard(keptRestDone, model);
                         } else {
                           utteranceEnded(std::move(utterance), model);
                         }
                       }});
      auto undecodedWhileDraining = [&] {
        if (isDraining()) core.keepRestUndecoded();
      };
      std::shared_ptr<PcmBuffer> buffer;
      while (awaitRoomForInput() && input(buffer)) {
        undecodedWhileDraining();
        core.accept(*buffer);
      }
      if (!awaitFinishRequest()) return;
      undecodedWhileDraining();
      core.finish();
      endOfUtterances();
      if (isDraining()) finalizing(model);
      decodingKeptRest = true;
      core.decodeKeptRest([this] { return !isOver(); });
    } catch (const PlatformError& error) {
      finish(error, true);
    }
  }

  void runSecondPass(std::promise<LoadOutcome> loaded, bool liveInput) {
    LoadOutcome failure;
    // Live audio's last utterance must be decoded within the wait after "stop": bounded, as
    // the live pass, it is done sooner. A file has no such wait.
    auto decoder = loadDecoder(decoders, *transcriber->model(),
                               liveInput ? SearchDepth::bounded : SearchDepth::thorough, failure);
    loaded.set_value(failure);
    if (failure) return;
    // With live audio the live pass must keep up with the microphone, so on a busy machine
    // this pass takes only the processor time left over. Lowering its own priority needs no
    // privilege; where it is refused, both passes share as before. At 10 it is weighted about
    // a tenth of a thread at the default, and loses nothing while the machine is otherwise idle.
    // Only once loaded: the start waits for both decoders, and a load starved at 10 held
    // "ready" back for seconds on a busy machine.
    constexpr int kSecondPassNice = 10;
    if (liveInput) setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kSecondPassNice);
    // A final result closes its utterance with a sentence mark or none, decided from the
    // first words after it: the live pass's, or the second pass's own when the live pass has
    // none (audio it left undecoded). Until then the result is held back.
    WrittenTranscript written(decoder->languageModel());
    bool holding = false;
    std::size_t heldFrom = 0;  // the held utterance's first word
    auto deliverHeld = [&] {
      utteranceFinal(written.written(heldFrom, written.wordCount(), true),
                     written.nextBeginsSentence(true), decoder->languageModel());
      holding = false;
    };
    while (auto utterance = nextUtterance()) {
      decoder->decodeWholeUtterance(utterance->audio);
      const auto words = secondPassWords(*utterance, decoder->timedWords());
      if (words.empty()) {
        utteranceWithoutWords(holding, decoder->languageModel());
        continue;
      }
      if (holding) {
        written.decide(textsOf(words));
        deliverHeld();
      }
      holding = true;
      heldFrom = written.wordCount();
      written.addUtterance(words);
      const auto next = awaitNextWords();
      if (isStopped()) return;
      if (!next.empty()) {
        written.decide(next);
        deliverHeld();
      } else if (isDraining()) {
        // Finalizing, and the live pass heard nothing after this utterance: the dictation
        // ends here but for the audio left undecoded, which is mostly the silence before
        // "stop". The result is not held for it: the wait after "stop" is short.
        written.close();
        deliverHeld();
      }
    }
    if (isStopped()) return;
    if (holding) {
      written.close();
      deliverHeld();
    }
    finish(std::nullopt, false);
  }
};

PocketsphinxAnalyzer::PocketsphinxAnalyzer(std::shared_ptr<PocketsphinxTranscriber> transcriber,
                                           DecoderFactory decoders)
    : state_(std::make_shared<State>()) {
  state_->transcriber = std::move(transcriber);
  state_->decoders = std::move(decoders);
}

PocketsphinxAnalyzer::~PocketsphinxAnalyzer() {
  state_->finish(std::nullopt, true);
  // Either may be loading a model or decoding a long utterance, neither of which can be
  // interrupted; both own the state and end at their next step.
  releaseWorker(std::move(livePass_));
  releaseWorker(std::move(secondPass_));
}

std::optional<AudioFormat> PocketsphinxAnalyzer::bestAvailableAudioFormat() {
  return AudioFormat{CommonFormat::pcmFloat32, SpeechDecoder::kSampleRate, 1, false};
}

void PocketsphinxAnalyzer::startFile(std::shared_ptr<AudioFile> file, bool finishAfterFile,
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
  auto read = [file, block](std::shared_ptr<PcmBuffer>& buffer) {
    buffer = block;
    return readFileBlock(*file, *block);
  };
  start(std::move(read), finishAfterFile, nullptr, std::move(handler));
}

void PocketsphinxAnalyzer::startSequence(std::shared_ptr<AnalyzerInputSequence> sequence,
                                         CompletionHandler handler) {
  if (!sequence) {
    handler(PlatformError("There is no audio to analyse."));
    return;
  }
  auto next = [sequence](std::shared_ptr<PcmBuffer>& buffer) {
    for (;;) {
      auto input = sequence->next();
      if (!input) return false;
      if (input->buffer) {
        buffer = std::move(input->buffer);
        return true;
      }
    }
  };
  start(std::move(next), false, sequence, std::move(handler));
}

void PocketsphinxAnalyzer::start(std::function<bool(std::shared_ptr<PcmBuffer>&)> input,
                                 bool finishAtEndOfInput,
                                 std::shared_ptr<AnalyzerInputSequence> sequence,
                                 CompletionHandler handler) {
  if (!state_->transcriber->model()) {
    handler(PlatformError("No speech model is installed for this language."));
    return;
  }
  // A sequence is live audio; a file is read as fast as it is decoded.
  const bool liveInput = sequence != nullptr;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->phase != State::Phase::idle) {
      handler(PlatformError("The analyzer has already been started."));
      return;
    }
    state_->phase = State::Phase::running;
    state_->finishRequested = finishAtEndOfInput;
    state_->inputCanWait = !liveInput;
    state_->sequence = std::move(sequence);
  }
  std::promise<LoadOutcome> loaded;
  std::shared_future<LoadOutcome> secondPassLoaded = loaded.get_future().share();
  secondPass_ = std::thread([state = state_, loaded = std::move(loaded), liveInput]() mutable {
    state->runSecondPass(std::move(loaded), liveInput);
  });
  livePass_ = std::thread([state = state_, input = std::move(input), liveInput, secondPassLoaded,
                           handler = std::move(handler)]() mutable {
    state->runLivePass(std::move(input), liveInput, secondPassLoaded, std::move(handler));
  });
}

void PocketsphinxAnalyzer::finalizeAndFinishThroughEndOfInput(CompletionHandler handler) {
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

void PocketsphinxAnalyzer::cancelAndFinishNow(std::function<void()> handler) {
  state_->finish(std::nullopt, true);
  if (handler) handler();
}

}  // namespace platform::linux_backend
