#include "scripted_decoder.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

#include "platform/error.h"

namespace speech_test {

using platform::linux_backend::TimedWord;

namespace {

// Each word is a level this many int16 steps above the one before, so that a chunk's level
// survives resampling.
constexpr int kLevelStep = 1000;
constexpr double kRate = platform::linux_backend::SpeechDecoder::kSampleRate;

constexpr std::string_view kVocabulary[] = {
    "the",     "weather", "is",   "nice", "today", "please",  "call", "me",  "tomorrow",
    "morning", "we",      "will", "meet", "at",    "station", "noon", "can", "you",
    "i",       "chicago", "new",  "and",  "sunny", "hello",   "in",
};

// A loud sound that is no word, a door or a knock: above every word's level, heard as no
// speech.
constexpr int kBangLevel = 32;

int levelOf(std::string_view word) {
  const auto found = std::ranges::find(kVocabulary, word);
  if (found == std::end(kVocabulary))
    throw std::invalid_argument("not scripted: " + std::string(word));
  return static_cast<int>(found - std::begin(kVocabulary)) + 1;
}

std::string wordOf(int level) {
  return std::string(kVocabulary[static_cast<std::size_t>(level - 1)]);
}

// The level a chunk holds most of: its median, to the nearest word's.
int levelOfChunk(std::span<const std::int16_t> chunk) {
  std::vector<std::int16_t> sorted(chunk.begin(), chunk.end());
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2),
                   sorted.end());
  const long level = std::lround(sorted[sorted.size() / 2] / double(kLevelStep));
  return level < 1 || level > long(std::size(kVocabulary)) ? 0 : static_cast<int>(level);
}

// Each segment of the script as a level and a length in decoder chunks.
std::vector<std::pair<int, std::size_t>> segments(std::string_view script) {
  std::vector<std::pair<int, std::size_t>> result = {{0, kPauseChunks}};
  std::istringstream words{std::string(script)};
  for (std::string word; words >> word;) {
    if (word == "/") {
      result.emplace_back(0, kPauseChunks);
    } else {
      result.emplace_back(word == "*" ? kBangLevel : levelOf(word), kWordChunks);
    }
  }
  result.emplace_back(0, kPauseChunks);
  return result;
}

std::vector<float> levels(std::string_view script, double rate) {
  std::vector<float> samples;
  for (const auto& [level, chunks] : segments(script)) {
    const auto count = static_cast<std::size_t>(double(chunks * kChunkSamples) * rate / kRate);
    samples.insert(samples.end(), count, float(level * kLevelStep) / 32768.0f);
  }
  return samples;
}

}  // namespace

std::vector<float> spokenAudio(std::string_view script) {
  return levels(script, kRate);
}

std::shared_ptr<platform::PcmBuffer> spokenBuffer(std::string_view script, double sampleRate,
                                                  std::uint32_t channels) {
  const auto mono = levels(script, sampleRate);
  auto buffer =
      platform::PcmBuffer::make({platform::CommonFormat::pcmFloat32, sampleRate, channels, true},
                                static_cast<std::uint32_t>(mono.size()));
  for (std::size_t i = 0; i < mono.size(); ++i) {
    for (std::uint32_t c = 0; c < channels; ++c)
      buffer->floatChannelData()[0][i * channels + c] = mono[i];
  }
  buffer->setFrameLength(static_cast<std::uint32_t>(mono.size()));
  return buffer;
}

ScriptedDecoder::ScriptedDecoder(
    std::shared_ptr<const platform::linux_backend::NextWordModel> model,
    std::map<std::string, std::string> mishears)
    : model_(std::move(model)), mishears_(std::move(mishears)) {}

void ScriptedDecoder::startStream() {
  samplesInStream_ = 0;
}

void ScriptedDecoder::startUtterance() {
  open_ = true;
  words_.clear();
  lastLevel_ = 0;
  inSpeech_ = false;
}

void ScriptedDecoder::process(std::span<const std::int16_t> samples) {
  hear(samples, double(samplesInStream_) / kRate, true);
  samplesInStream_ += samples.size();
}

void ScriptedDecoder::hear(std::span<const std::int16_t> chunk, double start, bool live) {
  const int level = levelOfChunk(chunk);
  inSpeech_ = level != 0;
  const double end = start + double(chunk.size()) / kRate;
  if (level != 0 && level == lastLevel_) {
    words_.back().end = end;
  } else if (level != 0) {
    std::string word = wordOf(level);
    if (auto misheard = mishears_.find(word); live && misheard != mishears_.end()) {
      word = misheard->second;
    }
    const double confidence = doubted.contains(word) ? kDoubtedConfidence : 1.0;
    words_.push_back({std::move(word), start, end, confidence});
  }
  lastLevel_ = level;
}

std::string ScriptedDecoder::hypothesis() const {
  std::string text;
  for (const auto& word : words_) {
    const auto revised = revisedAtEnd.find(word.text);
    const bool wrong = open_ && revised != revisedAtEnd.end();
    text += (text.empty() ? "" : " ") + (wrong ? revised->second : word.text);
  }
  return text;
}

std::string ScriptedDecoder::decodeWholeUtterance(std::span<const std::int16_t> samples) {
  if (beforeWholeUtterance) beforeWholeUtterance();
  ++wholeUtterances_;
  startUtterance();
  for (std::size_t at = 0; at < samples.size(); at += kChunkSamples) {
    hear(samples.subspan(at, std::min(kChunkSamples, samples.size() - at)), double(at) / kRate,
         false);
  }
  inSpeech_ = false;
  open_ = false;
  return hypothesis();
}

ScriptedAudioFile::ScriptedAudioFile(std::string_view script, int failAfterBlocks)
    : samples_(spokenAudio(script)), blocksLeft_(failAfterBlocks) {}

platform::AudioFormat ScriptedAudioFile::processingFormat() const {
  return {platform::CommonFormat::pcmFloat32, kRate, 1, false};
}

void ScriptedAudioFile::read(platform::PcmBuffer& buffer) {
  if (blocksLeft_ == 0) throw platform::PlatformError("The audio file couldn't be read.");
  if (blocksLeft_ > 0) --blocksLeft_;
  const std::size_t count =
      std::min<std::size_t>(buffer.frameCapacity(), samples_.size() - position_);
  std::copy_n(samples_.begin() + static_cast<std::ptrdiff_t>(position_), count,
              buffer.floatChannelData()[0]);
  position_ += count;
  buffer.setFrameLength(static_cast<std::uint32_t>(count));
}

}  // namespace speech_test
