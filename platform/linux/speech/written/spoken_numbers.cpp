#include "platform/linux/speech/written/spoken_numbers.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "platform/linux/speech/written/words.h"

namespace platform::linux_backend {

namespace {

using Value = std::uint64_t;

struct NumberWord {
  std::string_view word;
  Value value;
};

constexpr NumberWord kUnits[] = {{"zero", 0}, {"one", 1}, {"two", 2},   {"three", 3}, {"four", 4},
                                 {"five", 5}, {"six", 6}, {"seven", 7}, {"eight", 8}, {"nine", 9}};
constexpr NumberWord kTeens[] = {
    {"ten", 10},     {"eleven", 11},  {"twelve", 12},    {"thirteen", 13}, {"fourteen", 14},
    {"fifteen", 15}, {"sixteen", 16}, {"seventeen", 17}, {"eighteen", 18}, {"nineteen", 19}};
constexpr NumberWord kTens[] = {{"twenty", 20}, {"thirty", 30},  {"forty", 40},  {"fifty", 50},
                                {"sixty", 60},  {"seventy", 70}, {"eighty", 80}, {"ninety", 90}};
constexpr NumberWord kUnitOrdinals[] = {{"first", 1},   {"second", 2}, {"third", 3},
                                        {"fourth", 4},  {"fifth", 5},  {"sixth", 6},
                                        {"seventh", 7}, {"eighth", 8}, {"ninth", 9}};
constexpr NumberWord kTeenOrdinals[] = {{"tenth", 10},      {"eleventh", 11},    {"twelfth", 12},
                                        {"thirteenth", 13}, {"fourteenth", 14},  {"fifteenth", 15},
                                        {"sixteenth", 16},  {"seventeenth", 17}, {"eighteenth", 18},
                                        {"nineteenth", 19}};
constexpr NumberWord kTensOrdinals[] = {{"twentieth", 20}, {"thirtieth", 30}, {"fortieth", 40},
                                        {"fiftieth", 50},  {"sixtieth", 60},  {"seventieth", 70},
                                        {"eightieth", 80}, {"ninetieth", 90}};
constexpr NumberWord kScales[] = {
    {"thousand", 1'000}, {"million", 1'000'000}, {"billion", 1'000'000'000}};

// Words that sound like a number and are one before "hundred" or "thousand", or between two
// digits spoken one by one: the decoder often hears "two hundred" as "to hundred" and "five
// two four" as "five to four", which no one writes.
constexpr NumberWord kHomophones[] = {{"won", 1}, {"to", 2}, {"too", 2}, {"for", 4}, {"ate", 8}};

constexpr std::string_view kMonths[] = {"january",   "february", "march",    "april",
                                        "may",       "june",     "july",     "august",
                                        "september", "october",  "november", "december"};

// Words after which two numbers read as a time: "at seven fifteen", "until eight thirty".
constexpr std::string_view kBeforeTimes[] = {"at",    "by",     "until",  "till", "from",
                                             "after", "before", "around", "to",   "since"};

// Words after which a number reads as a year: "in nineteen eighty four", "since two thousand".
constexpr std::string_view kBeforeYears[] = {"in",     "since",  "until", "till", "from", "by",
                                             "during", "before", "after", "year", "of",   "around"};

// Units that make one to nine part of a quantity: "5 kilograms", "3 miles".
constexpr std::string_view kUnitsOfMeasure[] = {
    "kilograms", "kilogram",  "kilos",     "kilo",        "grams",      "gram",        "milligrams",
    "pounds",    "pound",     "ounces",    "ounce",       "tons",       "ton",         "kilometers",
    "kilometer", "meters",    "meter",     "centimeters", "centimeter", "millimeters", "miles",
    "mile",      "feet",      "foot",      "inches",      "inch",       "yards",       "yard",
    "liters",    "liter",     "gallons",   "gallon",      "degrees",    "degree",      "volts",
    "watts",     "megabytes", "gigabytes", "kilobytes",   "bytes"};

constexpr std::string_view kDollars[] = {"dollars", "dollar"};
constexpr std::string_view kCents[] = {"cents", "cent"};

template <std::size_t N>
std::optional<Value> valueIn(std::string_view word, const NumberWord (&table)[N]) {
  for (const auto& entry : table) {
    if (entry.word == word) return entry.value;
  }
  return std::nullopt;
}

// A whole number read from the words, and where it ends.
struct Reading {
  Value value = 0;
  std::size_t end = 0;
  bool ordinal = false;
};

std::string withCommas(Value value) {
  std::string digits = std::to_string(value);
  for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<std::size_t>(at), 1, ',');
  }
  return digits;
}

// Round millions and billions keep their word: "2 million", as writers do.
std::string grouped(Value value) {
  constexpr Value kMillion = 1'000'000;
  constexpr Value kBillion = 1'000'000'000;
  if (value >= kBillion && value % kBillion == 0) return withCommas(value / kBillion) + " billion";
  if (value >= kMillion && value % kMillion == 0 && value < kBillion) {
    return std::to_string(value / kMillion) + " million";
  }
  return withCommas(value);
}

std::string ordinalSuffix(Value value) {
  if (value % 100 >= 11 && value % 100 <= 13) return "th";
  switch (value % 10) {
    case 1:
      return "st";
    case 2:
      return "nd";
    case 3:
      return "rd";
    default:
      return "th";
  }
}

std::string twoDigits(Value value) {
  std::string digits = std::to_string(value);
  if (digits.size() < 2) digits.insert(digits.begin(), '0');
  return digits;
}

class NumberReader {
 public:
  explicit NumberReader(std::span<const std::string> words) : words_(words) {}

  std::optional<WrittenNumber> numberAt(std::size_t i) const {
    if (auto number = phoneNumber(i)) return number;
    if (auto number = time(i)) return number;
    if (auto number = year(i)) return number;
    return quantity(i);
  }

 private:
  std::string_view at(std::size_t i) const {
    return i < words_.size() ? std::string_view(words_[i]) : std::string_view();
  }
  std::string_view before(std::size_t i, std::size_t back = 1) const {
    return i >= back ? at(i - back) : std::string_view();
  }

  static bool isMonth(std::string_view word) { return isOneOf(word, kMonths); }
  static bool isScaleWord(std::string_view word) {
    return word == "hundred" || valueIn(word, kScales).has_value();
  }

  // What makes the number before it a quantity of something, not a time or a year.
  static bool isQuantityWord(std::string_view word) {
    return valueIn(word, kScales) || word == "hundred" || word == "point" || word == "percent" ||
           isOneOf(word, kDollars) || isOneOf(word, kCents) || isOneOf(word, kUnitsOfMeasure);
  }

  // A digit spoken on its own, "oh" among them.
  std::optional<char> digitAt(std::size_t i) const {
    if (at(i) == "oh") return '0';
    if (auto unit = valueIn(at(i), kUnits)) return static_cast<char>('0' + *unit);
    return std::nullopt;
  }

  // Below a hundred: "seven", "fifteen", "forty two", "twenty first".
  std::optional<Reading> belowHundred(std::size_t i) const {
    const auto word = at(i);
    if (auto tens = valueIn(word, kTens)) {
      if (auto unit = valueIn(at(i + 1), kUnits); unit && *unit > 0) {
        return Reading{*tens + *unit, i + 2, false};
      }
      if (auto unit = valueIn(at(i + 1), kUnitOrdinals)) return Reading{*tens + *unit, i + 2, true};
      return Reading{*tens, i + 1, false};
    }
    if (auto value = valueIn(word, kHomophones); value && isScaleWord(at(i + 1))) {
      return Reading{*value, i + 1, false};
    }
    if (auto value = valueIn(word, kTeens)) return Reading{*value, i + 1, false};
    if (auto value = valueIn(word, kUnits)) return Reading{*value, i + 1, false};
    if (auto value = valueIn(word, kTensOrdinals)) return Reading{*value, i + 1, true};
    if (auto value = valueIn(word, kTeenOrdinals)) return Reading{*value, i + 1, true};
    if (auto value = valueIn(word, kUnitOrdinals)) return Reading{*value, i + 1, true};
    return std::nullopt;
  }

  // Below a thousand: "two hundred and fifty", "nineteen hundred", "one hundred first".
  std::optional<Reading> belowThousand(std::size_t i) const {
    auto head = belowHundred(i);
    if (!head || head->ordinal || head->value == 0) return head;
    const auto word = at(head->end);
    if (word != "hundred" && word != "hundredth") return head;
    Reading hundreds{head->value * 100, head->end + 1, word == "hundredth"};
    if (hundreds.ordinal) return hundreds;
    std::size_t next = hundreds.end;
    if (at(next) == "and") ++next;
    auto rest = belowHundred(next);
    if (!rest || rest->value == 0) return hundreds;
    return Reading{hundreds.value + rest->value, rest->end, rest->ordinal};
  }

  // A whole number with thousands and millions: "one thousand two hundred", "two thousand and
  // nine". Scales come in falling order; "and" belongs to the number only when one follows.
  std::optional<Reading> cardinal(std::size_t i) const {
    auto group = belowThousand(i);
    if (!group) return std::nullopt;
    Reading total{0, i, false};
    Value lastScale = std::numeric_limits<Value>::max();
    for (;;) {
      if (group->ordinal) return Reading{total.value + group->value, group->end, true};
      const auto scale = valueIn(at(group->end), kScales);
      if (!scale) return Reading{total.value + group->value, group->end, false};
      if (*scale >= lastScale || group->value == 0) return total;
      total = {total.value + group->value * *scale, group->end + 1, false};
      lastScale = *scale;
      std::size_t next = total.end;
      if (at(next) == "and") ++next;
      group = belowThousand(next);
      if (!group || group->value == 0) return total;
    }
  }

  // Seven or ten digits spoken one by one: "555-0142", "(415) 555-0142".
  std::optional<WrittenNumber> phoneNumber(std::size_t i) const {
    // A run starts with a digit other than "oh", which may also be the exclamation.
    if (at(i) == "oh" || !digitAt(i) || (i > 0 && valueIn(before(i), kUnits))) return std::nullopt;
    std::string digits;
    for (std::size_t j = i;; ++j) {
      if (auto digit = digitAt(j)) {
        digits += *digit;
      } else if (auto sound = valueIn(at(j), kHomophones); sound && digitAt(j + 1)) {
        digits += static_cast<char>('0' + *sound);
      } else {
        break;
      }
    }
    const std::size_t count = digits.size();
    // Grouped as they are read out: "555-0142", "(415) 555-0142".
    std::string text;
    if (digits.size() == 10) {
      text.append("(").append(digits, 0, 3).append(") ");
      digits.erase(0, 3);
    } else if (digits.size() != 7) {
      return std::nullopt;
    }
    text.append(digits, 0, 3).append("-").append(digits, 3);
    return WrittenNumber{i, count, text};
  }

  // An hour and its minutes after a word that leads to a time ("at seven fifteen" as "7:15",
  // "by ten oh five" as "10:05"), or an hour before "o'clock" ("7 o'clock").
  std::optional<WrittenNumber> time(std::size_t i) const {
    auto hour = valueIn(at(i), kUnits);
    if (!hour) hour = valueIn(at(i), kTeens);
    if (!hour || *hour == 0 || *hour > 12) return std::nullopt;
    if (at(i + 1) == "o'clock") return WrittenNumber{i, 1, std::to_string(*hour)};
    if (!isOneOf(before(i), kBeforeTimes)) return std::nullopt;
    std::string minutes;
    std::size_t end = 0;
    if (at(i + 1) == "oh") {
      const auto unit = valueIn(at(i + 2), kUnits);
      if (!unit || *unit == 0) return std::nullopt;
      minutes = twoDigits(*unit);
      end = i + 3;
    } else {
      const auto reading = belowHundred(i + 1);
      if (!reading || reading->ordinal || reading->value < 10 || reading->value > 59) {
        return std::nullopt;
      }
      minutes = twoDigits(reading->value);
      end = reading->end;
    }
    if (isQuantityWord(at(end))) return std::nullopt;
    return WrittenNumber{i, end - i, std::to_string(*hour) + ":" + minutes};
  }

  bool inYearContext(std::size_t i) const {
    if (isOneOf(before(i), kBeforeYears) || isMonth(before(i))) return true;
    // "may third nineteen eighty four"
    return valueIn(before(i), kUnitOrdinals) && isMonth(before(i, 2));
  }

  // A year spoken in two parts: "nineteen eighty four", "eighteen oh five", "twenty twenty
  // two", "nineteen hundred". Centuries from the 1500s to the 1900s are years wherever they
  // stand; "twenty ..." only where the words before make it one.
  std::optional<WrittenNumber> year(std::size_t i) const {
    const auto century = at(i) == "twenty" ? std::optional<Value>(20) : valueIn(at(i), kTeens);
    if (!century || *century < 11) return std::nullopt;
    const bool context = inYearContext(i);
    std::string rest;
    std::size_t end = 0;
    if (at(i + 1) == "oh") {
      const auto unit = valueIn(at(i + 2), kUnits);
      if (!unit || *unit == 0) return std::nullopt;
      rest = twoDigits(*unit);
      end = i + 3;
    } else if (at(i + 1) == "hundred") {
      if (!context) return std::nullopt;
      rest = "00";
      end = i + 2;
    } else {
      const auto reading = belowHundred(i + 1);
      if (!reading || reading->ordinal || reading->value < 10) return std::nullopt;
      rest = std::to_string(reading->value);
      end = reading->end;
    }
    if (!context && (*century < 15 || *century == 20)) return std::nullopt;
    if (isQuantityWord(at(end))) return std::nullopt;
    return WrittenNumber{i, end - i, std::to_string(*century) + rest};
  }

  bool inDateContext(std::size_t i, std::size_t end) const {
    if (isMonth(before(i))) return true;                           // "may third"
    if (before(i) == "the" && isMonth(before(i, 2))) return true;  // "may the third"
    return at(end) == "of" && isMonth(at(end + 1));                // "the third of may"
  }

  // A cardinal or ordinal with what it counts: money, percentages, decimals, measures.
  std::optional<WrittenNumber> quantity(std::size_t i) const {
    const auto number = cardinal(i);
    if (!number) return std::nullopt;
    std::size_t end = number->end;
    if (number->ordinal) {
      if (number->value < 10 && !inDateContext(i, end)) return std::nullopt;
      return WrittenNumber{i, end - i, withCommas(number->value) + ordinalSuffix(number->value)};
    }
    std::string text = grouped(number->value);
    bool isQuantity = number->value >= 10;
    if (at(end) == "point" && digitAt(end + 1)) {
      text = withCommas(number->value) + ".";
      for (++end; auto digit = digitAt(end); ++end) text += *digit;
      if (at(end) == "million" || at(end) == "billion") text += " " + std::string(at(end++));
      isQuantity = true;
    } else if (inYearContext(i) && number->value >= 2000 && number->value < 2100 &&
               !isQuantityWord(at(end))) {
      // "in two thousand and nine"
      return WrittenNumber{i, end - i, std::to_string(number->value)};
    }
    const auto next = at(end);
    if (next == "percent") return WrittenNumber{i, end + 1 - i, text + "%"};
    if (isOneOf(next, kDollars)) return money(i, end + 1, text);
    if (isOneOf(next, kCents) || isOneOf(next, kUnitsOfMeasure)) isQuantity = true;
    if (!isQuantity) return std::nullopt;
    return WrittenNumber{i, end - i, text};
  }

  // "$25", "$1,200", and with its cents "$9.99"; `end` is the word after "dollars".
  std::optional<WrittenNumber> money(std::size_t i, std::size_t end,
                                     const std::string& dollars) const {
    std::size_t next = end;
    if (at(next) == "and") ++next;
    if (const auto cents = cardinal(next); cents && !cents->ordinal && cents->value > 0 &&
                                           cents->value < 100 && isOneOf(at(cents->end), kCents)) {
      return WrittenNumber{i, cents->end + 1 - i, "$" + dollars + "." + twoDigits(cents->value)};
    }
    return WrittenNumber{i, end - i, "$" + dollars};
  }

  std::span<const std::string> words_;
};

}  // namespace

std::vector<WrittenNumber> writtenNumbers(std::span<const std::string> words) {
  const NumberReader reader(words);
  std::vector<WrittenNumber> numbers;
  for (std::size_t i = 0; i < words.size();) {
    if (auto number = reader.numberAt(i)) {
      i += number->count;
      numbers.push_back(std::move(*number));
    } else {
      ++i;
    }
  }
  return numbers;
}

}  // namespace platform::linux_backend
