// The speech front end's processor time per second of audio.
//
//   bench-speech-front-end FILE.raw
//
// FILE holds 16 kHz mono 16-bit little-endian samples. Prints the processor seconds the front
// end takes per second of that audio (the best of a few runs), then the share of frames it
// suppressed noise in, the gain it ended with and the median of its estimated
// signal-to-noise ratio over the frames, both in dB, and the share of frames it suppressed
// strongly in (noise that masks the consonants' bands).
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <span>
#include <vector>

#include "platform/linux/speech/pocketsphinx/speech_decoder.h"
#include "platform/linux/speech/pocketsphinx/speech_front_end.h"

namespace {

using platform::linux_backend::SpeechDecoder;
using platform::linux_backend::SpeechFrontEnd;

double processorSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE.raw\n", argv[0]);
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(file), {}};
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::copy_n(bytes.data(), samples.size() * 2, reinterpret_cast<char*>(samples.data()));
  if (samples.empty()) {
    std::fprintf(stderr, "no samples in %s\n", argv[1]);
    return 1;
  }
  // Fed as the live decoder's chunks come.
  constexpr std::size_t kChunk = 2048;
  double best = 0;
  double suppressed = 0;
  double strongly = 0;
  double gain = 0;
  std::vector<double> ratios;
  for (int run = 0; run < 5; ++run) {
    SpeechFrontEnd frontEnd;
    std::vector<std::int16_t> out;
    out.reserve(samples.size());
    std::size_t frames = 0;
    std::size_t suppressedFrames = 0;
    std::size_t stronglyFrames = 0;
    ratios.clear();
    const double start = processorSeconds();
    for (std::size_t at = 0; at < samples.size(); at += kChunk) {
      const std::size_t before = out.size();
      frontEnd.push(std::span(samples).subspan(at, std::min(kChunk, samples.size() - at)), out);
      const std::size_t made = (out.size() - before) / SpeechFrontEnd::kFrameSamples;
      frames += made;
      if (frontEnd.suppressing()) suppressedFrames += made;
      if (frontEnd.levels().masking()) stronglyFrames += made;
      if (made) ratios.push_back(frontEnd.levels().signalToNoise());
    }
    frontEnd.flush(out);
    const double seconds = processorSeconds() - start;
    if (run == 0 || seconds < best) best = seconds;
    suppressed = frames ? double(suppressedFrames) / double(frames) : 0;
    strongly = frames ? double(stronglyFrames) / double(frames) : 0;
    gain = frontEnd.gain();
  }
  const double audioSeconds = double(samples.size()) / SpeechDecoder::kSampleRate;
  std::nth_element(ratios.begin(), ratios.begin() + std::ptrdiff_t(ratios.size() / 2),
                   ratios.end());
  const double ratio = ratios.empty() ? 0 : ratios[ratios.size() / 2];
  std::printf("%.6f %.3f %.1f %.1f %.3f\n", best / audioSeconds, suppressed, gain, ratio, strongly);
  return 0;
}
