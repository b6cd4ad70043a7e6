#include "platform/linux/speech/whisper/whisper_decoder.h"

#include <whisper.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include "platform/error.h"
#include "platform/linux/speech/whisper/decoder_threads.h"
#include "platform/linux/speech/whisper/whisper_text.h"

namespace platform::linux_backend {

namespace {

// whisper.cpp reports through a log of its own; the helper's standard error is no place for it.
void ignoreLog(ggml_log_level, const char*, void*) {}

// The encoder sees 50 positions a second of audio. A window fitted to the utterance costs a
// fraction of the full 30 s window on short utterances; with too little room past the end
// of the audio the model does not see the end and writes the utterance again and again, so
// it gets two seconds to spare and never less than 6.4 s.
constexpr int kPositionsPerSecond = 50;
constexpr int kFullWindowPositions = 1500;
constexpr int kFewestPositions = 320;
int audioContextFor(std::size_t samples) {
  const auto positions = static_cast<int>(samples / 320) + 2 * kPositionsPerSecond;
  return std::clamp((positions + 63) / 64 * 64, kFewestPositions, kFullWindowPositions);
}

// The model's own judgement that a segment holds no speech. Over speech, clean or in noise,
// music, typing or talkers, its no-speech probability stayed below 0.02; over a room's hiss,
// pink noise and a fan without speech it was 0.12 to 0.49 (base.en).
constexpr float kNoSpeechThreshold = 0.2f;
constexpr float kLogProbabilityThreshold = -1.0f;

// What the logits filter needs to know of the audio and the vocabulary.
struct SegmentRoom {
  double audioSeconds;
  whisper_token endOfText;
  whisper_token firstTimestamp;
  int vocabulary;
};

// Ends the text once what the model is writing runs on past what the rest of the audio
// could hold: the model writing the utterance again into the end of its window, a loop the
// text rules take out afterwards but whose tokens each cost a decoder step.
void endSegmentsWithoutRoom(whisper_context*, whisper_state* state,
                            const whisper_token_data* tokens, int count, float* logits,
                            void* data) {
  const auto& room = *static_cast<const SegmentRoom*>(data);
  // A window after the first begins where the last segment written ended (in hundredths of
  // a second), and its timestamps count 20 ms from there.
  const int written = whisper_full_n_segments_from_state(state);
  const double windowStart =
      written > 0
          ? static_cast<double>(whisper_full_get_segment_t1_from_state(state, written - 1)) / 100.0
          : 0.0;
  // whisper.cpp filters the candidates of a beam search each on a thread of its own.
  thread_local std::vector<int> ids;
  ids.clear();
  for (int i = 0; i < count; ++i) ids.push_back(tokens[i].id);
  if (writingHasRoom({ids, room.endOfText, room.firstTimestamp, windowStart}, room.audioSeconds)) {
    return;
  }
  for (int i = 0; i < room.vocabulary; ++i) {
    if (i != room.endOfText) logits[i] = -std::numeric_limits<float>::infinity();
  }
}

class WhisperDecoder : public UtteranceDecoder {
 public:
  WhisperDecoder(const std::filesystem::path& model, std::string language)
      : language_(std::move(language)) {
    whisper_log_set(ignoreLog, nullptr);
    whisper_context_params params = whisper_context_default_params();
    params.use_gpu = false;
    context_ = whisper_init_from_file_with_params_no_state(model.c_str(), params);
    if (!context_) throw PlatformError("The speech model can't be loaded.");
  }
  ~WhisperDecoder() override { whisper_free(context_); }
  WhisperDecoder(const WhisperDecoder&) = delete;
  WhisperDecoder& operator=(const WhisperDecoder&) = delete;

  std::optional<std::string> decode(std::span<const float> samples, DecodePass pass,
                                    const std::function<bool()>& giveUp) override {
    if (samples.empty()) return std::string();
    const double audioSeconds = static_cast<double>(samples.size()) / 16000.0;
    // A beam search costs about half as much again as a greedy one: too much for the final
    // words someone is waiting for.
    whisper_full_params params = whisper_full_default_params(
        pass == DecodePass::fileFinal ? WHISPER_SAMPLING_BEAM_SEARCH : WHISPER_SAMPLING_GREEDY);
    params.n_threads = threads_.next();
    params.no_context = true;
    // With timestamps the model marks where the speech ends; without them, in a window fitted
    // to the utterance, it wrote a sentence again past the end of the audio.
    params.no_timestamps = false;
    // Segments of their own, each timed: one timed where there was no audio was not heard.
    params.single_segment = false;
    params.print_special = params.print_progress = false;
    params.print_realtime = params.print_timestamps = false;
    params.language = language_.c_str();
    params.detect_language = false;
    params.suppress_blank = true;
    params.suppress_nst = true;
    params.audio_ctx = audioContextFor(samples.size());
    params.temperature = 0.0f;
    // A provisional text is replaced soon anyway: no second tries at higher temperatures. A
    // live final gets two, of one candidate each: five of five each kept the model on one
    // utterance for seconds on a busy machine while the person spoke on.
    params.temperature_inc = pass == DecodePass::provisional ? 0.0f
                             : pass == DecodePass::liveFinal ? 0.4f
                                                             : 0.2f;
    if (pass == DecodePass::liveFinal) params.greedy.best_of = 1;
    SegmentRoom room{audioSeconds, whisper_token_eot(context_), whisper_token_beg(context_),
                     whisper_n_vocab(context_)};
    params.logits_filter_callback = endSegmentsWithoutRoom;
    params.logits_filter_callback_user_data = &room;
    params.no_speech_thold = kNoSpeechThreshold;
    params.logprob_thold = kLogProbabilityThreshold;
    // whisper.cpp asks after the encoder and after each token.
    struct Asking {
      const std::function<bool()>* giveUp;
      bool gaveUp = false;
    } asking{&giveUp};
    if (giveUp) {
      params.abort_callback = [](void* data) {
        auto* state = static_cast<Asking*>(data);
        state->gaveUp = state->gaveUp || (*state->giveUp)();
        return state->gaveUp;
      };
      params.abort_callback_user_data = &asking;
    }
    // Each decode has a state of its own. whisper.cpp's flash attention attends, with no
    // mask, to the rows its caches hold past a window fitted to the utterance: zeros in a new
    // state, what an earlier decode with another window left in a used one (after a long
    // utterance a short one then gave no words at all). With zeros there the fitted window
    // keeps its words; plain attention, which reads none, skipped whole sentences.
    const std::unique_ptr<whisper_state, decltype(&whisper_free_state)> state(
        whisper_init_state(context_), &whisper_free_state);
    if (!state) throw PlatformError("The speech model failed to decode the audio.");
    const int failed = whisper_full_with_state(context_, state.get(), params, samples.data(),
                                               static_cast<int>(samples.size()));
    if (asking.gaveUp) return std::nullopt;
    if (failed) throw PlatformError("The speech model failed to decode the audio.");
    std::vector<SegmentText> segments;
    const int count = whisper_full_n_segments_from_state(state.get());
    const whisper_token endOfText = whisper_token_eot(context_);
    for (int i = 0; i < count; ++i) {
      SegmentText segment;
      segment.text = whisper_full_get_segment_text_from_state(state.get(), i);
      segment.noSpeechProbability =
          whisper_full_get_segment_no_speech_prob_from_state(state.get(), i);
      // Times in hundredths of a second from the start of the audio.
      segment.start =
          static_cast<double>(whisper_full_get_segment_t0_from_state(state.get(), i)) / 100.0;
      segment.end =
          static_cast<double>(whisper_full_get_segment_t1_from_state(state.get(), i)) / 100.0;
      double logSum = 0;
      int tokens = 0;
      for (int t = 0; t < whisper_full_n_tokens_from_state(state.get(), i); ++t) {
        const whisper_token_data data = whisper_full_get_token_data_from_state(state.get(), i, t);
        if (data.id >= endOfText) continue;  // special and timestamp tokens
        logSum += data.plog;
        ++tokens;
      }
      segment.averageLogProbability = tokens ? static_cast<float>(logSum / tokens) : 0.0f;
      segments.push_back(std::move(segment));
    }
    return spokenText(segments, {kNoSpeechThreshold, kLogProbabilityThreshold, audioSeconds});
  }

 private:
  const std::string language_;
  DecoderThreads threads_;
  whisper_context* context_ = nullptr;
};

}  // namespace

UtteranceDecoderFactory whisperDecoders() {
  return [](const std::filesystem::path& model, const std::string& language) {
    return std::make_unique<WhisperDecoder>(model, language);
  };
}

}  // namespace platform::linux_backend
