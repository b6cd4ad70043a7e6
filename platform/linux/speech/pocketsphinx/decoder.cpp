#include "platform/linux/speech/pocketsphinx/decoder.h"

#include <err.h>
#include <pocketsphinx.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/feat.h>

#include <algorithm>
#include <mutex>

#include "platform/error.h"
#include "platform/linux/speech/pocketsphinx/model_check.h"
#include "platform/linux/speech/written/words.h"

namespace platform::linux_backend {

namespace {

void discardLogMessage(void*, err_lvl_t, const char*, ...) {}

// The library logs to stderr by default, process-wide; the helper writes nothing there.
void silenceLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    err_set_logfp(nullptr);
    err_set_callback(discardLogMessage, nullptr);
  });
}

std::string text(const char* words) {
  return words ? std::string(words) : std::string();
}

// Silence, sentence marks and noise fillers ([NOISE], ++BREATH++) are no words.
bool isSpokenWord(const std::string& word) {
  if (word.empty() || word == "<s>" || word == "</s>" || word == "<sil>") return false;
  return word.front() != '[' && !word.starts_with("++");
}

// The library's own settings are the thorough search; the other depths narrow it.
void narrowSearch(cmd_ln_t* config, SearchDepth search) {
  switch (search) {
    case SearchDepth::thorough:
      return;
    case SearchDepth::bounded:
      // A sixth of the library's 30,000 active models a frame, chosen by measurement: fewer
      // lose words of read speech, more fall behind live audio on a busy two-core machine.
      cmd_ln_set_int_r(config, "-maxhmmpf", 5000);
      return;
    case SearchDepth::quick:
      cmd_ln_set_boolean_r(config, "-fwdflat", false);
      cmd_ln_set_boolean_r(config, "-bestpath", false);
      cmd_ln_set_float_r(config, "-beam", 1e-40);
      cmd_ln_set_float_r(config, "-wbeam", 1e-30);
      cmd_ln_set_float_r(config, "-pbeam", 1e-40);
      cmd_ln_set_int_r(config, "-maxhmmpf", 2000);
      cmd_ln_set_int_r(config, "-maxwpf", 5);
      return;
  }
}

// A live decode hears each frame against a running cepstral mean: the average spectrum of the
// talker, the room and the microphone. The library starts it at the model's own average talker,
// weighed as five seconds of speech, and moves it only when an utterance ends or after eight
// seconds of speech, so a dictation's first sentences are heard against the wrong room; in
// babble or noise that cost most of their words. Weighed as one second, the first utterance's
// end brings it to the room; in noise it is also brought up to date after every chunk
// (`followRoomWithinUtterances`). In a quiet room it moves at the library's times only, as in
// pocketsphinx_continuous: moved after every chunk there, it followed key clicks within an
// utterance and the decoder wrote words that the bare tool did not ("fucking" for "thinking
// from"), and clean speech lost words and their questions ("to you know" for "Do you know").
constexpr int kInitialMeanFrames = 100;

void weighInitialMean(ps_decoder_t* decoder) {
  cmn_t* mean = ps_get_feat(decoder)->cmn_struct;
  for (int32 i = 0; i < mean->veclen; ++i) {
    mean->sum[i] = mean->cmn_mean[i] * static_cast<mfcc_t>(kInitialMeanFrames);
  }
  mean->nframe = kInitialMeanFrames;
}

}  // namespace

PocketsphinxDecoder::PocketsphinxDecoder(const SpeechModel& model, SearchDepth search)
    : hasPosteriors_(search != SearchDepth::quick) {
  silenceLibrary();
  if (!model.isReadable()) {
    throw PlatformError("The speech model for " + model.locale.identifier + " can't be read.");
  }
  const std::string notLoaded =
      "The speech model for " + model.locale.identifier + " couldn't be loaded.";
  // The library ends the process, crashes or blocks on some damaged files instead of failing.
  if (!modelFilesAreSound(model)) throw PlatformError(notLoaded);
  const char* hmm = model.acousticModel.c_str();
  const char* lm = model.languageModel.c_str();
  const char* dict = model.dictionary.c_str();
  cmd_ln_t* config =
      cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm, "-lm", lm, "-dict", dict, nullptr);
  if (config) {
    narrowSearch(config, search);
    decoder_ = ps_init(config);
    cmd_ln_free_r(config);  // the decoder keeps its own reference
  }
  if (decoder_ && !decoderIsUsable(decoder_)) {
    ps_free(decoder_);
    decoder_ = nullptr;
  }
  if (!decoder_) throw PlatformError(notLoaded);
  weighInitialMean(decoder_);
}

PocketsphinxDecoder::~PocketsphinxDecoder() {
  ps_free(decoder_);
}

void PocketsphinxDecoder::startUtterance() {
  ps_start_utt(decoder_);
}

void PocketsphinxDecoder::process(std::span<const std::int16_t> samples) {
  if (samples.empty()) return;
  ps_process_raw(decoder_, samples.data(), samples.size(), FALSE, FALSE);
  if (followRoom_) cmn_live_update(ps_get_feat(decoder_)->cmn_struct);
}

bool PocketsphinxDecoder::inSpeech() const {
  return ps_get_in_speech(decoder_) != 0;
}

std::string PocketsphinxDecoder::hypothesis() const {
  return text(ps_get_hyp(decoder_, nullptr));
}

void PocketsphinxDecoder::endUtterance() {
  ps_end_utt(decoder_);
}

std::string PocketsphinxDecoder::decodeWholeUtterance(std::span<const std::int16_t> samples) {
  ps_start_utt(decoder_);
  if (!samples.empty()) ps_process_raw(decoder_, samples.data(), samples.size(), FALSE, TRUE);
  ps_end_utt(decoder_);
  return text(ps_get_hyp(decoder_, nullptr));
}

void PocketsphinxDecoder::startStream() {
  ps_start_stream(decoder_);
}

std::vector<TimedWord> PocketsphinxDecoder::timedWords() const {
  std::vector<TimedWord> words;
  std::string hypothesisWords = hypothesis();
  const double frameRate = cmd_ln_int32_r(ps_get_config(decoder_), "-frate");
  // Asking for the hypothesis' probability makes the decoder compute the posteriors of the
  // lattice's words, which the segments then carry.
  if (hasPosteriors_) ps_get_prob(decoder_);
  logmath_t* logMath = ps_get_logmath(decoder_);
  for (ps_seg_t* seg = ps_seg_iter(decoder_); seg; seg = ps_seg_next(seg)) {
    std::string word = ps_seg_word(seg);
    if (auto mark = word.find('('); mark != std::string::npos && mark > 0) word.resize(mark);
    if (!isSpokenWord(word)) continue;
    int first = 0;
    int last = 0;
    ps_seg_frames(seg, &first, &last);
    double confidence = 1.0;
    if (hasPosteriors_) {
      int32 acoustic = 0;
      int32 language = 0;
      int32 backoff = 0;
      const int32 posterior = ps_seg_prob(seg, &acoustic, &language, &backoff);
      confidence = std::clamp(logmath_exp(logMath, posterior), 0.0, 1.0);
    }
    words.push_back({std::move(word), first / frameRate, (last + 1) / frameRate, confidence});
  }
  std::vector<TimedWord> plain;
  for (auto& word : wordsOf(hypothesisWords)) plain.push_back({std::move(word), 0, 0});
  const bool matches = std::ranges::equal(
      words, plain, [](const TimedWord& a, const TimedWord& b) { return a.text == b.text; });
  return matches ? words : plain;
}

const NextWordModel& PocketsphinxDecoder::languageModel() {
  if (!languageModel_) languageModel_ = std::make_unique<DecoderLanguageModel>(decoder_);
  return *languageModel_;
}

DecoderFactory pocketsphinxDecoders() {
  return [](const SpeechModel& model, SearchDepth search) -> std::unique_ptr<SpeechDecoder> {
    return std::make_unique<PocketsphinxDecoder>(model, search);
  };
}

}  // namespace platform::linux_backend
