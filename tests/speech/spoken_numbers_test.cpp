// Numbers in the decoder's words as a careful writer writes them; the other words untouched.
#include "platform/linux/speech/written/spoken_numbers.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace platform::linux_backend {
namespace {

std::vector<std::string> plainWords(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream stream(text);
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

// The words with each number found put in place of the words it stands for.
std::string withNumbers(const std::string& text) {
  const auto words = plainWords(text);
  const auto numbers = writtenNumbers(words);
  std::string written;
  auto number = numbers.begin();
  for (std::size_t i = 0; i < words.size();) {
    if (!written.empty()) written += ' ';
    if (number != numbers.end() && number->first == i) {
      written += number->text;
      i += number->count;
      ++number;
    } else {
      written += words[i++];
    }
  }
  return written;
}

TEST(SpokenNumbers, WritesNumbersAsACarefulWriterDoes) {
  const std::pair<const char*, const char*> cases[] = {
      // Cardinals: one to nine stay words, 10 and above in digits, thousands with a comma.
      {"i have three books and four cats", "i have three books and four cats"},
      {"thirteen years and two hundred fifty chairs", "13 years and 250 chairs"},
      {"we waited forty five minutes", "we waited 45 minutes"},
      {"two hundred and fifty people", "250 people"},
      {"one thousand two hundred tickets", "1,200 tickets"},
      {"twelve thousand and five", "12,005"},
      {"two million people", "2 million people"},
      {"two million five hundred thousand", "2,500,000"},
      {"zero", "zero"},
      {"we invited to hundred and fifty people", "we invited 250 people"},
      {"for thousand dollars", "$4,000"},
      {"go to the store for them", "go to the store for them"},
      // Times after a word that leads to one, and o'clock anywhere.
      {"the train leaves at seven fifteen", "the train leaves at 7:15"},
      {"be there by eight thirty", "be there by 8:30"},
      {"from ten oh five until eleven forty five", "from 10:05 until 11:45"},
      {"it starts at seven o'clock", "it starts at 7 o'clock"},
      {"we eat at noon or at midnight", "we eat at noon or at midnight"},
      {"at seven", "at seven"},
      {"seven fifteen", "seven 15"},
      {"at seven thirty dollars", "at seven $30"},
      // Money.
      {"i paid twenty five dollars", "i paid $25"},
      {"nine dollars and ninety nine cents", "$9.99"},
      {"one thousand two hundred dollars", "$1,200"},
      {"one dollar", "$1"},
      {"ninety nine cents", "99 cents"},
      {"five cents", "5 cents"},
      {"one point five million dollars", "$1.5 million"},
      {"five dollars and some change", "$5 and some change"},
      // Percentages, decimals, measures.
      {"up by twelve percent", "up by 12%"},
      {"five percent", "5%"},
      {"three point five kilograms", "3.5 kilograms"},
      {"zero point seven five", "0.75"},
      {"six miles", "6 miles"},
      {"the point is two", "the point is two"},
      // Years where the words before make one, and centuries that can only be years.
      {"she was born in nineteen eighty four", "she was born in 1984"},
      {"since two thousand and nine", "since 2009"},
      {"in twenty twenty two", "in 2022"},
      {"in eighteen oh five", "in 1805"},
      {"in nineteen hundred", "in 1900"},
      {"may third nineteen eighty four", "may 3rd 1984"},
      {"nineteen ninety nine was a good year", "1999 was a good year"},
      {"twenty twenty", "20 20"},
      {"in twenty minutes", "in 20 minutes"},
      {"in twenty five years", "in 25 years"},
      // Ordinals: first to ninth stay words, 10th and above and dates in digits.
      {"the second light", "the second light"},
      {"the twenty first floor", "the 21st floor"},
      {"the eleventh and twelfth and thirteenth", "the 11th and 12th and 13th"},
      {"the one hundredth time", "the 100th time"},
      {"the one hundred and first", "the 101st"},
      {"the third of may", "the 3rd of may"},
      {"may third", "may 3rd"},
      {"june the second", "june the 2nd"},
      {"a second opinion", "a second opinion"},
      // Digit strings of seven or ten digits, "oh" as zero inside them.
      {"my number is five five five zero one four two", "my number is 555-0142"},
      {"call four one five five five five oh one four two", "call (415) 555-0142"},
      {"call nine one seven five five five to four six eight", "call (917) 555-2468"},
      {"call to five five five zero one four two", "call to 555-0142"},
      {"five to four", "five to four"},
      {"one two three four", "one two three four"},
      {"oh five five five zero one four two", "oh 555-0142"},
      // Words that are not numbers where they stand.
      {"one of them", "one of them"},
      {"the one i like", "the one i like"},
      {"no one came", "no one came"},
      {"wait a second", "wait a second"},
      {"oh no", "oh no"},
  };
  for (const auto& [spoken, written] : cases) {
    EXPECT_EQ(withNumbers(spoken), written) << spoken;
  }
}

TEST(SpokenNumbers, ANumberInProgressMayChangeButItsWordsStayItsOwn) {
  // As the words of a live result arrive, the number being spoken grows; the words before it
  // are never absorbed.
  const std::pair<const char*, const char*> steps[] = {
      {"i paid twenty", "i paid 20"},
      {"i paid twenty five", "i paid 25"},
      {"i paid twenty five dollars", "i paid $25"},
      {"i paid twenty five dollars and", "i paid $25 and"},
      {"i paid twenty five dollars and ten", "i paid $25 and 10"},
      {"i paid twenty five dollars and ten cents", "i paid $25.10"},
  };
  for (const auto& [spoken, written] : steps) {
    EXPECT_EQ(withNumbers(spoken), written) << spoken;
  }
}

TEST(SpokenNumbers, NumbersAreInOrderApartAndWithinTheWords) {
  const auto words = plainWords(
      "at seven fifteen twenty five dollars five five five zero one four two and the twentieth");
  const auto numbers = writtenNumbers(words);
  ASSERT_EQ(numbers.size(), 4U);
  EXPECT_EQ(numbers[0], (WrittenNumber{1, 2, "7:15"}));
  EXPECT_EQ(numbers[1], (WrittenNumber{3, 3, "$25"}));
  EXPECT_EQ(numbers[2], (WrittenNumber{6, 7, "555-0142"}));
  EXPECT_EQ(numbers[3], (WrittenNumber{15, 1, "20th"}));
  EXPECT_TRUE(writtenNumbers({}).empty());
}

}  // namespace
}  // namespace platform::linux_backend
