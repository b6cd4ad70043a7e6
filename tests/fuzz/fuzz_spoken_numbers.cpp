// Decoder words into written numbers. Each byte picks a word, mostly from those the grammar
// knows, so that long runs of number words come often; the numbers found must be in order,
// apart, inside the words and written with a digit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/speech/written/spoken_numbers.h"

namespace {

constexpr std::string_view kWords[] = {
    "zero",   "one",     "two",       "three",     "four",    "five",    "six",      "seven",
    "eight",  "nine",    "ten",       "eleven",    "twelve",  "fifteen", "nineteen", "twenty",
    "thirty", "ninety",  "hundred",   "thousand",  "million", "billion", "and",      "oh",
    "point",  "percent", "dollars",   "dollar",    "cents",   "o'clock", "first",    "second",
    "third",  "twelfth", "twentieth", "hundredth", "at",      "in",      "since",    "may",
    "of",     "the",     "kilograms", "miles",     "a",       "people",  "",         "x"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words;
  for (std::size_t i = 0; i < size; ++i) {
    words.emplace_back(kWords[data[i] % std::size(kWords)]);
  }
  std::size_t next = 0;
  for (const auto& number : platform::linux_backend::writtenNumbers(words)) {
    if (number.first < next || number.count == 0 || number.first + number.count > words.size() ||
        number.text.find_first_of("0123456789") == std::string::npos) {
      std::abort();
    }
    next = number.first + number.count;
  }
  return 0;
}
