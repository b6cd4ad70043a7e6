#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/audio_types.h"
#include "platform/linux/speech/input/speech_input.h"
#include "platform/linux/speech/pocketsphinx/frame_loudness.h"
#include "platform/linux/speech/pocketsphinx/live_utterance_decoder.h"
#include "platform/linux/speech/pocketsphinx/speech_decoder.h"
#include "platform/linux/speech/pocketsphinx/speech_front_end.h"
#include "platform/linux/speech/written/written_transcript.h"

namespace platform::linux_backend {

// The speech of one dictation, decoded live, in the manner of a small recognizer API: it is
// fed audio buffers of any sample rate and channel layout and reports what it hears, the
// hypothesis whenever it changes and each utterance that voice activity ends, with its timed
// words and its written text; finish() closes the last one. It owns the conversion to the
// decoder's samples, the front end that cleans them, the live utterance decoding and the
// written transcript, and reaches the decoder through its interface. Single-threaded: each
// family runs one on the thread that decodes.
class SpeechCore {
 public:
  struct Options {
    // Each finished utterance carries its audio (from shortly before speech began) for a
    // second pass.
    bool keepAudio = false;
    // The written text gets sentence marks, decided from the first words after each
    // utterance; without, it gets capitals only.
    bool marks = false;
  };

  struct Listener {
    // The words of the utterance in progress changed.
    std::function<void(const std::string& words)> hypothesisChanged;
    // An utterance in which speech was heard has ended. Its written text has the marks
    // decided so far: the one after its last word comes with the next utterance's words.
    std::function<void(FinishedUtterance utterance)> utteranceEnded;
  };

  // Starts the decoder's stream: the words' times count from here.
  SpeechCore(SpeechDecoder& decoder, Options options, Listener listener);

  // Converts a buffer and decodes it. Throws PlatformError when it can't be converted.
  void accept(const PcmBuffer& buffer);
  // From now on the audio is only kept for a second pass, not decoded live, so that the
  // second pass gets it at once instead of after the live pass has caught up. Needs
  // keepAudio.
  void keepRestUndecoded();
  // The audio has ended: decodes what is left and closes the utterance in progress; with
  // marks, its last word ends a sentence. With audio kept undecoded, the utterance in
  // progress is reported ended with that audio and its words so far, but stays open in the
  // decoder for decodeKeptRest().
  void finish();
  // After finish(): decodes live the audio that keepRestUndecoded() kept, while `goOn`
  // answers true: it goes on with the utterance left open, whose words (those from before
  // the hand-over included) come as its hypotheses and at its end, then any later
  // utterances. Its words stand in for the second pass's when that pass cannot finish in
  // time.
  void decodeKeptRest(const std::function<bool()>& goOn);

  // The whole transcription: the finished utterances as written, then the utterance in
  // progress with its capitals, joined by single spaces. The finished part is written again
  // only when it has changed, not for every new hypothesis.
  std::string text();

 private:
  void pass(std::span<const std::int16_t> samples);
  void hypothesisChanged(const std::string& words);
  void utteranceEnded(FinishedUtterance utterance);
  // Leaves a background talker's words out of the utterance, unless the front end judges
  // the room noisy: under noise the dictating voice's own words lose the decoder's
  // confidence.
  void leaveOutBackgroundWords(FinishedUtterance& utterance);
  // The first words of the utterance in progress decide whether the one before it ended a
  // sentence; once decided, a mark stays. The words are split only while a gap is open.
  void decideSentenceEnds();

  const Options options_;
  const Listener listener_;
  WrittenTranscript transcript_;
  SpeechDecoder& decoder_;
  LiveUtteranceDecoder live_;
  SpeechInput input_;
  SpeechFrontEnd frontEnd_;
  // Of the audio the decoder hears, in the order its stream counts it.
  FrameLoudness loudness_;
  // The dictating voice's level so far (see talkerLevel()).
  double talkerLevel_ = SpeechLevels::kSilence;
  std::vector<std::int16_t> converted_;
  std::vector<std::int16_t> samples_;
  std::string current_;
  bool decodesLive_ = true;
  // The finished part of text() as last written, and what it was written from.
  std::string finishedText_;
  std::size_t writtenWords_ = 0;
  std::size_t writtenGaps_ = 0;
};

}  // namespace platform::linux_backend
