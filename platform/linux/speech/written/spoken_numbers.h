#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace platform::linux_backend {

// A run of spoken words written as one number: "twenty five dollars" as "$25".
struct WrittenNumber {
  std::size_t first = 0;  // its first word
  std::size_t count = 0;  // how many words it stands for
  std::string text;

  bool operator==(const WrittenNumber&) const = default;
};

// The numbers among the lower-case words of one sentence (or of an utterance not yet cut into
// sentences), in order and apart, written as a careful writer would: 10 and above in digits,
// one to nine as words unless a unit, time, price, percentage, decimal or date makes them a
// quantity; times ("7:15"), money ("$9.99"), percentages ("12%"), decimals ("3.5"), years in
// year context ("1984"), ordinals from 10th and in dates ("21st", "May 3rd"), and seven or
// ten digits spoken one by one as phone numbers ("555-0142"). Words that are not a number
// where they stand ("one of them", "a second opinion") are not among them.
std::vector<WrittenNumber> writtenNumbers(std::span<const std::string> words);

}  // namespace platform::linux_backend
