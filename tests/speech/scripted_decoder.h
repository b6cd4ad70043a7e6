#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio.h"
#include "platform/linux/speech/pocketsphinx/speech_decoder.h"

namespace speech_test {

// Scripted speech: audio in which each word of a small vocabulary is a steady level of its
// own, which ScriptedDecoder hears back as that word. So a test states what was said, and
// the audio goes through conversion, chunking, voice activity and the second pass as real
// audio would.

// Audio of a script at 16 kHz: "/" is a pause, "*" a loud sound that is no word; words last
// `kWordChunks` decoder chunks, pauses `kPauseChunks`, and there is a pause before and after.
// Throws for a word not in the vocabulary.
std::vector<float> spokenAudio(std::string_view script);
// The same audio at another rate and with `channels` identical channels, interleaved.
std::shared_ptr<platform::PcmBuffer> spokenBuffer(std::string_view script, double sampleRate,
                                                  std::uint32_t channels);

inline constexpr std::size_t kChunkSamples = 2048;
inline constexpr std::size_t kWordChunks = 3;
inline constexpr std::size_t kPauseChunks = 4;

// A decoder that hears scripted speech: a chunk whose level is a word's is speech and adds
// that word to the hypothesis (once for a run of chunks); a silent chunk is no speech.
class ScriptedDecoder : public platform::linux_backend::SpeechDecoder {
 public:
  // `mishears` maps words to what this decoder hears instead while decoding live; a whole
  // utterance, decoded at once as a second pass does, is heard right. The decoder keeps its
  // model: a family's worker may hold it past the end of the test that made it.
  explicit ScriptedDecoder(std::shared_ptr<const platform::linux_backend::NextWordModel> model,
                           std::map<std::string, std::string> mishears = {});

  void startStream() override;
  void startUtterance() override;
  void process(std::span<const std::int16_t> samples) override;
  bool inSpeech() const override { return inSpeech_; }
  std::string hypothesis() const override;
  void endUtterance() override { open_ = false; }
  std::vector<platform::linux_backend::TimedWord> timedWords() const override { return words_; }
  std::string decodeWholeUtterance(std::span<const std::int16_t> samples) override;
  const platform::linux_backend::NextWordModel& languageModel() override { return *model_; }

  // How many whole utterances it decoded.
  int wholeUtterances() const { return wholeUtterances_; }
  // Called before each whole utterance is decoded: a test can hold a second pass there, as a
  // busy machine would.
  std::function<void()> beforeWholeUtterance;
  // Words this decoder's hypothesis gets wrong while the utterance is open, as a decoder
  // revises its words when the utterance ends: key heard as value.
  std::map<std::string, std::string> revisedAtEnd;
  // Words this decoder doubts, live and whole: their confidence is kDoubtedConfidence.
  std::set<std::string> doubted;
  static constexpr double kDoubtedConfidence = 0.01;

 private:
  void hear(std::span<const std::int16_t> chunk, double start, bool live);

  const std::shared_ptr<const platform::linux_backend::NextWordModel> model_;
  const std::map<std::string, std::string> mishears_;
  std::vector<platform::linux_backend::TimedWord> words_;
  int lastLevel_ = 0;
  bool inSpeech_ = false;
  bool open_ = false;  // an utterance has started and not ended
  std::size_t samplesInStream_ = 0;
  int wholeUtterances_ = 0;
};

// An audio file of scripted speech in memory, read block by block; with `failAfterBlocks`,
// the read after that many blocks throws.
class ScriptedAudioFile : public platform::AudioFile {
 public:
  explicit ScriptedAudioFile(std::string_view script, int failAfterBlocks = -1);
  platform::AudioFormat processingFormat() const override;
  std::int64_t length() const override { return static_cast<std::int64_t>(samples_.size()); }
  void read(platform::PcmBuffer& buffer) override;

 private:
  std::vector<float> samples_;
  std::size_t position_ = 0;
  int blocksLeft_;
};

}  // namespace speech_test
