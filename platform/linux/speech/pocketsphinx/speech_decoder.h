#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/linux/speech/pocketsphinx/speech_models.h"
#include "platform/linux/speech/written/next_word_model.h"
#include "platform/linux/speech/written/timed_word.h"

namespace platform::linux_backend {

// How widely a decoder searches.
enum class SearchDepth {
  // The library's own settings, as pocketsphinx_continuous uses them.
  thorough,
  // The same, but with fewer paths kept in any one frame. Where speech is hard to tell apart
  // the library's own settings can cost several times real time for a second or more, and a
  // decoder of live audio that falls that far behind on a busy machine has not heard the last
  // words when "stop" comes. Bounded, it keeps up: the same words on clear speech.
  bounded,
  // Narrower beams, fewer paths and a single search pass: about a third of the work, fewer
  // right words. For words that a thorough pass replaces soon after. Voice activity is
  // found alike.
  quick,
};

// A speech decoder for one model, fed 16 kHz mono 16-bit samples. Not thread-safe: each
// decoder belongs to the one thread that drives it.
class SpeechDecoder {
 public:
  static constexpr int kSampleRate = 16000;

  virtual ~SpeechDecoder() = default;

  // Starts counting time afresh: the words' times of later utterances count from here.
  virtual void startStream() = 0;
  // Live decoding: one utterance at a time, fed in chunks as the audio arrives.
  virtual void startUtterance() = 0;
  virtual void process(std::span<const std::int16_t> samples) = 0;
  // Whether the running mean that live decoding hears against follows the room within an
  // utterance, after every chunk, rather than only at the library's own times.
  virtual void followRoomWithinUtterances(bool) {}
  // Whether the voice-activity detector hears speech at the end of what was fed.
  virtual bool inSpeech() const = 0;
  // The best hypothesis of the utterance so far (its final words once it has ended).
  virtual std::string hypothesis() const = 0;
  virtual void endUtterance() = 0;
  // The words of the last hypothesis with their times: the hypothesis' own words, without
  // silences or noises. Without times (all zero) when the decoder cannot place them.
  virtual std::vector<TimedWord> timedWords() const = 0;

  // Decodes one whole stored utterance in a single pass, which lets the decoder normalise
  // over all of it; returns its words.
  virtual std::string decodeWholeUtterance(std::span<const std::int16_t> samples) = 0;

  // The decoder's own language model, for this decoder's thread only.
  virtual const NextWordModel& languageModel() = 0;
};

// Makes a decoder for a model; throws PlatformError when it cannot. The families load their
// decoders through one, so that tests can hand them scripted ones.
using DecoderFactory =
    std::function<std::unique_ptr<SpeechDecoder>(const SpeechModel& model, SearchDepth search)>;

}  // namespace platform::linux_backend
