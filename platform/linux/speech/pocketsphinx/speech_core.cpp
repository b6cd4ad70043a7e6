#include "platform/linux/speech/pocketsphinx/speech_core.h"

#include <algorithm>

#include "platform/linux/speech/pocketsphinx/background_words.h"
#include "platform/linux/speech/written/capitals.h"
#include "platform/linux/speech/written/words.h"

namespace platform::linux_backend {

SpeechCore::SpeechCore(SpeechDecoder& decoder, Options options, Listener listener)
    : options_(options),
      listener_(std::move(listener)),
      transcript_(decoder.languageModel()),
      decoder_(decoder),
      live_(decoder, options.keepAudio,
            {[this](const std::string& words) { hypothesisChanged(words); },
             [this](FinishedUtterance utterance) { utteranceEnded(std::move(utterance)); }}) {}

void SpeechCore::accept(const PcmBuffer& buffer) {
  converted_.clear();
  input_.push(buffer, converted_);
  samples_.clear();
  frontEnd_.push(converted_, samples_);
  pass(samples_);
}

void SpeechCore::keepRestUndecoded() {
  decodesLive_ = false;
}

void SpeechCore::finish() {
  converted_.clear();
  input_.flush(converted_);
  samples_.clear();
  frontEnd_.push(converted_, samples_);
  frontEnd_.flush(samples_);
  pass(samples_);
  live_.finish();
  // Without marks no sentence end is ever shown, so none is decided.
  if (options_.marks) transcript_.close();
}

void SpeechCore::decodeKeptRest(const std::function<bool()>& goOn) {
  decodesLive_ = true;
  live_.decodeKeptUndecoded(goOn);
}

void SpeechCore::pass(std::span<const std::int16_t> samples) {
  loudness_.add(samples);
  // Only a noisy room is followed within an utterance; see PocketsphinxDecoder.
  decoder_.followRoomWithinUtterances(frontEnd_.suppressing());
  if (decodesLive_) {
    live_.feed(samples);
  } else {
    live_.keepUndecoded(samples);
  }
}

void SpeechCore::hypothesisChanged(const std::string& words) {
  current_ = words;
  decideSentenceEnds();
  if (listener_.hypothesisChanged) listener_.hypothesisChanged(words);
}

void SpeechCore::utteranceEnded(FinishedUtterance utterance) {
  leaveOutBackgroundWords(utterance);
  const std::size_t first = transcript_.wordCount();
  transcript_.addUtterance(utterance.timedWords);
  current_.clear();
  decideSentenceEnds();
  utterance.written = transcript_.written(first, transcript_.wordCount(), options_.marks);
  if (listener_.utteranceEnded) listener_.utteranceEnded(std::move(utterance));
}

void SpeechCore::leaveOutBackgroundWords(FinishedUtterance& utterance) {
  talkerLevel_ = std::max(talkerLevel_, talkerLevel(utterance.timedWords, loudness_));
  utterance.noisy = frontEnd_.suppressing();
  utterance.talkerLevel = talkerLevel_;
  if (utterance.timedWords.empty()) return;
  // Later utterances' words come after this one's.
  const double end = utterance.timedWords.back().end;
  if (!utterance.noisy) {
    const std::size_t heard = utterance.timedWords.size();
    utterance.timedWords =
        withoutBackgroundWords(std::move(utterance.timedWords), loudness_, talkerLevel_);
    if (utterance.timedWords.size() != heard) {
      utterance.words.clear();
      for (const auto& word : utterance.timedWords)
        utterance.words += (utterance.words.empty() ? "" : " ") + word.text;
    }
  }
  loudness_.forgetBefore(end);
}

void SpeechCore::decideSentenceEnds() {
  if (options_.marks && !transcript_.lastGapDecided()) transcript_.decide(wordsOf(current_));
}

std::string SpeechCore::text() {
  if (transcript_.wordCount() != writtenWords_ || transcript_.decidedGaps() != writtenGaps_) {
    writtenWords_ = transcript_.wordCount();
    writtenGaps_ = transcript_.decidedGaps();
    finishedText_ = transcript_.written(0, writtenWords_, options_.marks);
  }
  return withWrittenWords(finishedText_, current_, transcript_.nextBeginsSentence(options_.marks));
}

}  // namespace platform::linux_backend
