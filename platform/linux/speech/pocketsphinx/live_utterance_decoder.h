#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/linux/speech/pocketsphinx/speech_decoder.h"
#include "platform/linux/speech/pocketsphinx/speech_levels.h"

namespace platform::linux_backend {

// One utterance the live pass has closed: its words (also with their times, counted from
// the start of the decoder's stream) and, when kept, its audio. The speech core adds its
// written text and what it knows of the stream's levels.
struct FinishedUtterance {
  std::string words;
  std::vector<std::int16_t> audio;
  std::vector<TimedWord> timedWords;
  std::string written;
  // The front end was suppressing noise when the utterance ended.
  bool noisy = false;
  // The dictating voice's level up to the utterance's end (see talkerLevel()), in dB
  // relative to full scale.
  double talkerLevel = SpeechLevels::kSilence;
};

// The live first pass. Feeds 16 kHz samples to a decoder in the chunks
// pocketsphinx_continuous uses, so that it finds the same words, and ends an utterance when
// voice activity ends.
class LiveUtteranceDecoder {
 public:
  struct Listener {
    // The words of the utterance in progress changed.
    std::function<void(const std::string& words)> hypothesisChanged;
    // An utterance in which speech was heard has ended.
    std::function<void(FinishedUtterance utterance)> utteranceEnded;
  };

  // With keepAudio, each finished utterance carries its samples (from shortly before speech
  // began) for a second pass. Starts the decoder's stream: times count from here.
  LiveUtteranceDecoder(SpeechDecoder& decoder, bool keepAudio, Listener listener);

  void feed(std::span<const std::int16_t> samples);
  // Adds samples to the utterance in progress without decoding them live, so that a second
  // pass gets them without waiting for the live pass. Needs keepAudio; the utterance counts
  // as heard. They are also kept for decodeKeptUndecoded().
  void keepUndecoded(std::span<const std::int16_t> samples);
  // Decodes what is left and closes the utterance in progress. Feeding may start again.
  // With samples kept undecoded, the utterance goes to the second pass with the words heard
  // so far, but stays open in the decoder for decodeKeptUndecoded().
  void finish();
  // After finish(): decodes the samples kept undecoded, while `goOn` answers true, then
  // finishes again. They go on with the utterance that was open when they were first kept,
  // so that a word cut there is heard once and whole; later utterances follow as usual.
  void decodeKeptUndecoded(const std::function<bool()>& goOn);

 private:
  void processChunk(std::span<const std::int16_t> chunk);
  void endUtterance();
  void handOverUndecoded();

  SpeechDecoder& decoder_;
  const bool keepAudio_;
  const Listener listener_;
  std::vector<std::int16_t> pending_;
  std::vector<std::int16_t> audio_;
  std::vector<std::int16_t> keptUndecoded_;
  std::string hypothesis_;
  bool started_ = false;  // the decoder has an utterance open
  bool speechHeard_ = false;
  bool undecoded_ = false;  // the utterance holds audio the live pass skipped so far
};

}  // namespace platform::linux_backend
