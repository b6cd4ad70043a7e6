// The speech front end on synthetic signals: when it suppresses noise, when it lifts a quiet
// talker, and that clean speech passes unchanged.
#include "platform/linux/speech/pocketsphinx/speech_front_end.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace {

using platform::linux_backend::SpeechFrontEnd;
using platform::linux_backend::SpeechLevels;

constexpr int kRate = 16000;

enum class Noise { hiss, rumble };

// "Speech": a 1 kHz tone in bursts of 0.3 s with pauses of 0.3 s, at `speech` of full scale,
// over noise of `noise` RMS (0 for digital silence), for `seconds`. A hiss is white; a rumble
// is white noise leakily integrated twice, nearly all of it below 100 Hz and falling steeply
// above, as traffic or a rumbling fan.
std::vector<std::int16_t> signal(double speech, double noise, double seconds, unsigned seed = 1,
                                 Noise colour = Noise::hiss) {
  std::mt19937 random(seed);
  std::normal_distribution<double> gauss(0.0, 1.0);
  constexpr double kLeak = 0.99;
  // Each stage keeps the variance: the first of white input, the second of the first's.
  const double firstScale = std::sqrt(1 - kLeak * kLeak);
  const double secondScale = (1 - kLeak * kLeak) / std::sqrt(1 + kLeak * kLeak);
  double once = 0;
  double twice = 0;
  std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * kRate));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const bool talking = (i / (kRate * 3 / 10)) % 2 == 1;
    double value = noise * gauss(random);
    if (colour == Noise::rumble) {
      once = kLeak * once + firstScale * value;
      twice = kLeak * twice + secondScale * once;
      value = twice;
    }
    if (talking) value += speech * std::sin(2 * std::numbers::pi * 1000.0 * double(i) / kRate);
    samples[i] = static_cast<std::int16_t>(std::lrint(std::clamp(value, -1.0, 1.0) * 32767));
  }
  return samples;
}

// The level of samples, in dB relative to full scale.
double level(std::span<const std::int16_t> samples) {
  double energy = 0;
  for (std::int16_t s : samples) energy += double(s) * s;
  return 10 * std::log10(energy / double(samples.size()) / (32768.0 * 32768.0) + 1e-12);
}

// Samples of the pauses only (the first half of each 0.6 s period), from `from` on.
std::vector<std::int16_t> pauses(const std::vector<std::int16_t>& samples, std::size_t from) {
  std::vector<std::int16_t> quiet;
  for (std::size_t i = from; i < samples.size(); ++i) {
    const std::size_t inPeriod = i % (kRate * 6 / 10);
    // Away from the edges of a burst: the suppressor's filters smear them.
    if (inPeriod > kRate / 20 && inPeriod < kRate * 25 / 100) quiet.push_back(samples[i]);
  }
  return quiet;
}

TEST(SpeechFrontEnd, SuppressesNoiseOnlyWhileTheTalkerIsNotWellAboveIt) {
  struct Case {
    std::string what;
    double speech;
    double noise;
    bool suppressing;
  };
  const std::vector<Case> cases = {
      {"speech in digital silence", 0.3, 0.0, false},
      {"speech over a faint hiss", 0.3, 0.0003, false},
      {"quiet speech in digital silence", 0.003, 0.0, false},
      {"speech 10 dB over noise", 0.3, 0.1, true},
      {"speech barely over noise", 0.1, 0.1, true},
      {"noise alone", 0.0, 0.05, true},
  };
  for (const auto& c : cases) {
    SpeechFrontEnd frontEnd;
    std::vector<std::int16_t> out;
    frontEnd.push(signal(c.speech, c.noise, 5.0), out);
    EXPECT_EQ(frontEnd.suppressing(), c.suppressing)
        << c.what << ": estimated ratio " << frontEnd.levels().signalToNoise() << " dB";
  }
}

// A hiss masks the bands that carry words even where the talker's level is well above it; a
// rumble leaves them clear, and counts as noise only once it is loud, and then as noise that
// does not mask them (suppressed less hard).
TEST(SpeechFrontEnd, JudgesNoiseByTheBandsThatCarryWordsAndByItsLevel) {
  struct Case {
    Noise colour;
    std::string what;
    double belowSpeech;  // dB, RMS against the tone's RMS
    bool suppressing;
    bool masking;
  };
  const std::vector<Case> cases = {
      {Noise::hiss, "a hiss", 25, true, true},
      {Noise::hiss, "a hiss", 10, true, true},
      {Noise::rumble, "a rumble", 12, false, false},
      {Noise::rumble, "a rumble", 3, true, false},
  };
  for (const auto& c : cases) {
    const double noise = 0.3 / std::sqrt(2.0) / std::pow(10.0, c.belowSpeech / 20);
    SpeechFrontEnd frontEnd;
    std::vector<std::int16_t> out;
    frontEnd.push(signal(0.3, noise, 5.0, 1, c.colour), out);
    EXPECT_EQ(frontEnd.suppressing(), c.suppressing)
        << "speech " << c.belowSpeech << " dB over " << c.what << ": estimated ratio "
        << frontEnd.levels().signalToNoise() << " dB";
    EXPECT_EQ(frontEnd.levels().masking(), c.masking)
        << "speech " << c.belowSpeech << " dB over " << c.what;
  }
}

TEST(SpeechFrontEnd, CleanSpeechPassesUnchangedAndNoisyPausesAreQuieted) {
  {
    const auto in = signal(0.3, 0.0003, 4.0);
    SpeechFrontEnd frontEnd;
    std::vector<std::int16_t> out;
    frontEnd.push(in, out);
    frontEnd.flush(out);
    ASSERT_EQ(out.size(), in.size());
    EXPECT_TRUE(in == out);
  }
  {
    const auto in = signal(0.3, 0.1, 4.0);
    SpeechFrontEnd frontEnd;
    std::vector<std::int16_t> out;
    frontEnd.push(in, out);
    const std::size_t settled = 2 * kRate;
    EXPECT_LT(level(pauses(out, settled)), level(pauses(in, settled)) - 10)
        << "the noise between the bursts is suppressed";
  }
}

TEST(SpeechFrontEnd, FollowsANoiseThatStartsAndStops) {
  SpeechFrontEnd frontEnd;
  std::vector<std::int16_t> out;
  // A microphone's hiss, then a loud fan, then the hiss again.
  frontEnd.push(signal(0.3, 0.0003, 4.0, 1), out);
  EXPECT_FALSE(frontEnd.suppressing()) << "a quiet room";
  frontEnd.push(signal(0.3, 0.1, 15.0, 2), out);
  EXPECT_TRUE(frontEnd.suppressing()) << "a fan was switched on";
  frontEnd.push(signal(0.3, 0.0003, 4.0, 3), out);
  EXPECT_FALSE(frontEnd.suppressing()) << "and off again";
}

TEST(SpeechFrontEnd, LiftsAQuietTalkerOnlyInAQuietRoomAndOnlyWhileTalking) {
  {
    SpeechFrontEnd frontEnd;
    std::vector<std::int16_t> out;
    const auto in = signal(0.003, 0.0, 6.0);
    // Frame by frame: the gain may only rise on a frame of speech.
    double gain = 0;
    for (std::size_t at = 0; at + SpeechFrontEnd::kFrameSamples <= in.size();
         at += SpeechFrontEnd::kFrameSamples) {
      const auto frame = std::span(in).subspan(at, SpeechFrontEnd::kFrameSamples);
      frontEnd.push(frame, out);
      if (level(frame) < -80) {
        EXPECT_LE(frontEnd.gain(), gain) << "rose in a pause at " << at;
      }
      gain = frontEnd.gain();
    }
    EXPECT_GT(frontEnd.gain(), 20.0) << "a talker about 50 dB down is lifted";
    EXPECT_GT(level(std::span(out).last(kRate)), level(std::span(in).last(kRate)) + 20);
  }
  {
    SpeechFrontEnd frontEnd;
    std::vector<std::int16_t> out;
    frontEnd.push(signal(0.003, 0.001, 6.0), out);
    EXPECT_EQ(frontEnd.gain(), 0.0) << "a quiet talker in noise is not lifted";
  }
  {
    SpeechFrontEnd frontEnd;
    std::vector<std::int16_t> out;
    frontEnd.push(signal(0.3, 0.0, 6.0), out);
    EXPECT_EQ(frontEnd.gain(), 0.0) << "a talker at a working level is left alone";
  }
}

}  // namespace
