#include "platform/linux/speech/pocketsphinx/live_utterance_decoder.h"

#include <algorithm>

namespace platform::linux_backend {

namespace {

// pocketsphinx_continuous reads its input in blocks of this many samples and looks at voice
// activity after each.
constexpr std::size_t kChunkSamples = 2048;

// Audio kept from before the detector reports speech: it notices speech only after a few
// frames, and a second pass needs the onset.
constexpr std::size_t kLookbackSamples = SpeechDecoder::kSampleRate;

}  // namespace

LiveUtteranceDecoder::LiveUtteranceDecoder(SpeechDecoder& decoder, bool keepAudio,
                                           Listener listener)
    : decoder_(decoder), keepAudio_(keepAudio), listener_(std::move(listener)) {
  decoder_.startStream();
}

void LiveUtteranceDecoder::feed(std::span<const std::int16_t> samples) {
  pending_.insert(pending_.end(), samples.begin(), samples.end());
  std::size_t offset = 0;
  while (pending_.size() - offset >= kChunkSamples) {
    processChunk(std::span(pending_).subspan(offset, kChunkSamples));
    offset += kChunkSamples;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(offset));
}

void LiveUtteranceDecoder::keepUndecoded(std::span<const std::int16_t> samples) {
  if (!keepAudio_) return;
  // Samples still waiting for a whole chunk count as undecoded too.
  undecoded_ = undecoded_ || !pending_.empty() || !samples.empty();
  for (auto* kept : {&audio_, &keptUndecoded_}) {
    kept->insert(kept->end(), pending_.begin(), pending_.end());
    kept->insert(kept->end(), samples.begin(), samples.end());
  }
  pending_.clear();
}

void LiveUtteranceDecoder::decodeKeptUndecoded(const std::function<bool()>& goOn) {
  // A quarter of a second at a time: the answer of `goOn` can change while this decodes.
  constexpr std::size_t kStep = SpeechDecoder::kSampleRate / 4;
  const std::vector<std::int16_t> kept = std::move(keptUndecoded_);
  keptUndecoded_.clear();
  std::span<const std::int16_t> left(kept);
  while (!left.empty() && goOn()) {
    const std::size_t count = std::min(kStep, left.size());
    feed(left.first(count));
    left = left.subspan(count);
  }
  finish();
}

void LiveUtteranceDecoder::finish() {
  if (undecoded_) {
    handOverUndecoded();
    return;
  }
  if (!pending_.empty()) processChunk(pending_);
  pending_.clear();
  if (started_) endUtterance();
}

void LiveUtteranceDecoder::handOverUndecoded() {
  undecoded_ = false;
  FinishedUtterance utterance;
  utterance.audio = std::move(audio_);
  audio_.clear();
  // The words heard so far, untimed: the decoder's utterance is still open, and its timed
  // words come when it ends.
  if (started_) utterance.words = hypothesis_;
  if (listener_.utteranceEnded) listener_.utteranceEnded(std::move(utterance));
}

void LiveUtteranceDecoder::processChunk(std::span<const std::int16_t> chunk) {
  if (!started_) {
    decoder_.startUtterance();
    started_ = true;
  }
  decoder_.process(chunk);
  if (keepAudio_) {
    audio_.insert(audio_.end(), chunk.begin(), chunk.end());
    if (!speechHeard_ && audio_.size() > kLookbackSamples) {
      audio_.erase(audio_.begin(), audio_.end() - static_cast<std::ptrdiff_t>(kLookbackSamples));
    }
  }
  const bool inSpeech = decoder_.inSpeech();
  speechHeard_ = speechHeard_ || inSpeech;
  if (!speechHeard_) return;
  if (!inSpeech) {
    endUtterance();
    return;
  }
  std::string words = decoder_.hypothesis();
  if (words != hypothesis_) {
    hypothesis_ = std::move(words);
    if (listener_.hypothesisChanged) listener_.hypothesisChanged(hypothesis_);
  }
}

void LiveUtteranceDecoder::endUtterance() {
  decoder_.endUtterance();
  started_ = false;
  const bool heard = speechHeard_;
  speechHeard_ = false;
  hypothesis_.clear();
  FinishedUtterance utterance;
  utterance.audio = std::move(audio_);
  utterance.words = decoder_.hypothesis();
  utterance.timedWords = decoder_.timedWords();
  audio_.clear();
  if (heard && listener_.utteranceEnded) listener_.utteranceEnded(std::move(utterance));
}

}  // namespace platform::linux_backend
