// The written form of decoded words with the real model: sentence ends from the decoder's
// own language model and the pauses, question marks, capitals and numbers, on word lists with
// times.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/linux/speech/pocketsphinx/decoder.h"
#include "platform/linux/speech/written/capitals.h"
#include "platform/linux/speech/written/written_transcript.h"
#include "speech_test_support.h"
#include "spoken_words.h"

namespace platform::linux_backend {
namespace {

using speech_test::englishModel;

using speech_test::plainWords;
using speech_test::spoken;

// One decoder serves the whole suite, and the tests take only its language model. Each test builds
// its own WrittenTranscript, so no words or decided sentence ends pass from one test to another.
class WrittenForm : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { decoder_ = std::make_unique<PocketsphinxDecoder>(englishModel()); }
  static void TearDownTestSuite() { decoder_.reset(); }

  // The whole dictation as one list of utterances, closed at the end.
  static std::string written(const std::vector<std::string>& utterances) {
    WrittenTranscript transcript(decoder_->languageModel());
    for (const auto& utterance : utterances) transcript.addUtterance(spoken(utterance));
    // The last word has no word after it to settle whether a sentence ends there. Closing settles
    // it, so this must come before the text is read or the final mark would be absent.
    transcript.close();
    return transcript.written(0, transcript.wordCount(), true);
  }

  // Static because the suite's set-up and tear-down run without a fixture object.
  static std::unique_ptr<PocketsphinxDecoder> decoder_;
};

std::unique_ptr<PocketsphinxDecoder> WrittenForm::decoder_;

// The run-on case needs an end from the words alone, while the case with pauses inside a sentence
// needs long pauses to be overruled by them. Together they keep either source from deciding by
// itself.
TEST_F(WrittenForm, SentencesQuestionsAndCapitalsFromWordsAndPauses) {
  struct Case {
    const char* what;
    std::vector<std::string> utterances;
    const char* expected;
  };
  // Each "/" adds 0.6 seconds to the 0.02 that spoken() leaves between words, making a gap of
  // about 0.62 seconds.
  const Case cases[] = {
      {"statement",
       {"the weather is nice today / please call me tomorrow morning"},
       "The weather is nice today. Please call me tomorrow morning."},
      {"question",
       {"can you call me tomorrow / i will be at home"},
       "Can you call me tomorrow? I will be at home."},
      {"question word and auxiliary",
       {"where did you put the keys / they are on the table"},
       "Where did you put the keys? They are on the table."},
      {"run-on without a pause",
       {"please call me tomorrow morning we will meet at the station at noon"},
       "Please call me tomorrow morning. We will meet at the station at noon."},
      {"pause inside a sentence",
       {"i would like a cup of / coffee and a glass of / water"},
       "I would like a cup of coffee and a glass of water."},
      {"names",
       {"we flew from chicago to paris on monday"},
       "We flew from Chicago to Paris on Monday."},
      {"may and may", {"we may visit them in may"}, "We may visit them in May."},
      {"i and its contractions",
       {"i'm sure i'll be there and i know it"},
       "I'm sure I'll be there and I know it."},
      {"one-word utterance", {"yes"}, "Yes."},
      {"sentences across utterances",
       {"the weather is nice today", "we will go to the park"},
       "The weather is nice today. We will go to the park."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(written(c.utterances), c.expected) << c.what;
  }
}

// A number replaces several words, so marks and capitals have to land on its written form: the end
// after "dollars" appears after "$25". Digits have no capital to take, so "20 people" opens its
// sentence as it is, whereas "three" stays a word and becomes "Three".
TEST_F(WrittenForm, NumbersKeepTheirDigitsAtSentenceStartsAndEnds) {
  struct Case {
    const char* what;
    std::vector<std::string> utterances;
    const char* expected;
  };
  const Case cases[] = {
      {"price before an end and a number beginning a sentence",
       {"i paid twenty five dollars", "twenty people came to the party"},
       "I paid $25. 20 people came to the party."},
      {"a number that stays a word takes the capital",
       {"three books were left on the shelf"},
       "Three books were left on the shelf."},
      {"a date with its month", {"the party is on may third"}, "The party is on May 3rd."},
      {"a time in a question", {"can you meet me at seven fifteen"}, "Can you meet me at 7:15?"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(written(c.utterances), c.expected) << c.what;
  }
}

TEST_F(WrittenForm, AFinishedUtterancesNumbersDoNotChangeWithTheWordsAfterIt) {
  // "seven" and "fifteen" in utterances of their own are not read as one time: a reader
  // who saw the first utterance written never sees it rewritten.
  WrittenTranscript transcript(decoder_->languageModel());
  transcript.addUtterance(spoken("we will meet at seven"));
  transcript.decide();
  const std::string first = transcript.written(0, transcript.wordCount(), true);
  // There is no full stop because decide() was given no following word, and "seven" stays a word
  // because no "fifteen" follows it within its utterance.
  EXPECT_EQ(first, "We will meet at seven");
  transcript.addUtterance(spoken("fifteen people will come"));
  transcript.close();
  // Only the beginning is compared, as the new words and any mark may follow it. Reading both
  // utterances as one time would give "at 7:15" and break the match.
  EXPECT_EQ(transcript.written(0, transcript.wordCount(), true).substr(0, first.size()), first);
}

// These calls need no language model, so the test does without the fixture. The flag says whether
// the first word begins a sentence: "on" stays small when it is false, while "May" gets its
// capital either way. No end mark is added in any case.
TEST(WrittenWords, InProgressWordsGetTheirNumbersAndCapitals) {
  EXPECT_EQ(writtenWords("twenty five dollars for three books", true), "$25 for three books");
  EXPECT_EQ(writtenWords("three books for twenty five dollars", true), "Three books for $25");
  EXPECT_EQ(writtenWords("on may third at seven o'clock", false), "on May 3rd at 7 o'clock");
}

// Follows one gap through its states: open while nothing comes after "today", decided once
// following words are supplied, and then fixed, whatever utterance really arrives.
TEST_F(WrittenForm, AnEndIsDecidedOnlyOnceAWordAfterItIsKnownAndNeverChanges) {
  WrittenTranscript transcript(decoder_->languageModel());
  transcript.addUtterance(spoken("the weather is nice today"));
  transcript.decide();
  EXPECT_FALSE(transcript.lastGapDecided()) << "no word after the utterance yet";
  EXPECT_EQ(transcript.written(0, transcript.wordCount(), true), "The weather is nice today");
  // While the gap is open, the next word is not treated as a sentence start, so words shown in
  // progress would begin small.
  EXPECT_FALSE(transcript.nextBeginsSentence(true));

  // The words passed here only help to decide the gap after "today". The text read next still ends
  // at that word, now with its full stop.
  transcript.decide(plainWords("please call"));
  // Stops the test on failure, because the expectations below rest on this gap being decided.
  ASSERT_TRUE(transcript.lastGapDecided());
  EXPECT_EQ(transcript.written(0, transcript.wordCount(), true), "The weather is nice today.");
  EXPECT_TRUE(transcript.nextBeginsSentence(true));

  // Later words that would read on do not take the mark back.
  transcript.addUtterance(spoken("and sunny"));
  transcript.close();
  EXPECT_EQ(transcript.written(0, transcript.wordCount(), true),
            "The weather is nice today. And sunny.");
}

// With the last argument false, the utterance break brings neither a mark nor a sentence capital.
// The capital of "I" in the second utterance belongs to the word itself, as do those of "Chicago"
// and "Monday".
TEST_F(WrittenForm, WithoutMarksOnlyTheFirstWordBeginsASentence) {
  WrittenTranscript transcript(decoder_->languageModel());
  transcript.addUtterance(spoken("the weather is nice in chicago"));
  transcript.addUtterance(spoken("i will call you on monday"));
  transcript.close();
  EXPECT_EQ(transcript.written(0, transcript.wordCount(), false),
            "The weather is nice in Chicago I will call you on Monday");
}

}  // namespace
}  // namespace platform::linux_backend
