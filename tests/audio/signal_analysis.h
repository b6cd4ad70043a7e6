/*
 * Makes sine waves and measures level and frequency over the samples from `from` up to but not
 * including `to`, so tests can check decoded audio without comparing single samples.
 */
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace audio_test {

inline std::vector<float> sine(double frequency, double amplitude, double rate,
                               std::size_t frames) {
  std::vector<float> samples(frames);
  for (std::size_t i = 0; i < frames; ++i)
    samples[i] = static_cast<float>(amplitude *
                                    std::sin(2 * M_PI * frequency * static_cast<double>(i) / rate));
  return samples;
}

// Needs to > from, as the sum is divided by their difference.
inline double rms(const std::vector<float>& samples, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += double{samples[i]} * samples[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

// Frequency from the count of upward zero crossings between two samples.
inline double frequency(const std::vector<float>& samples, std::size_t from, std::size_t to,
                        double rate) {
  std::size_t first = 0, last = 0, crossings = 0;
  for (std::size_t i = from + 1; i < to; ++i)
    if (samples[i - 1] < 0 && samples[i] >= 0) {
      if (crossings == 0) first = i;
      last = i;
      ++crossings;
    }
  if (crossings < 2) return 0;
  // n crossings span n - 1 periods: crossings at samples 10, 20 and 30 at a rate of 8000 give 2 *
  // 8000 / 20 = 800 Hz.
  return static_cast<double>(crossings - 1) * rate / static_cast<double>(last - first);
}

}  // namespace audio_test
