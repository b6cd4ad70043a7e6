// The written-form rules on their own, against a language model of a few figures: where
// sentences end, when that is decided, which sentences ask, and which words take capitals.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/linux/speech/written/capitals.h"
#include "platform/linux/speech/written/proper_noun_lexicon.h"
#include "platform/linux/speech/written/question_openings.h"
#include "platform/linux/speech/written/written_transcript.h"
#include "spoken_words.h"
#include "stub_next_word_model.h"

namespace platform::linux_backend {
namespace {

using speech_test::StubNextWordModel;

using speech_test::plainWords;
using speech_test::spoken;

// "today" ends sentences and "please" begins them; "cup" could end one, and "coffee" could
// begin one, but only a pause makes that reading win.
StubNextWordModel model() {
  // Figures are base-10 logarithms, so they add up. Between "today" and "please" an end costs -0.3
  // - 0.3 = -0.6 against -1 for reading on, and wins without a pause. Between "cup" and "coffee"
  // it costs -2 against -1, so a pause has to make up 1. A word missing from a table gets -3.
  StubNextWordModel model;
  model.endAfter = {{"today", -0.3}, {"cup", -1.0}, {"tomorrow", -0.3}};
  model.startWith = {{"please", -0.3}, {"coffee", -1.0}, {"can", -0.3}, {"i", -0.3}};
  return model;
}

TEST(SentenceEndRules, TheModelAndThePausesDecideWhereSentencesEnd) {
  struct Case {
    const char* what;
    std::vector<std::string> utterances;
    // Seconds added for each "/" in the utterances; it has no effect in cases without one.
    double pause;
    const char* expected;
  };
  // The two "cup" cases differ only in pause length: 0.1 seconds leaves the sentence whole and 0.6
  // splits it. For "nice" and "day" an end costs -6 against -1, and even 30 seconds must not make
  // up that 5, which shows the cap. The utterance-break case has no "/" at all, so the break
  // itself has to count as the pause.
  const Case cases[] = {
      {"the model reads an end",
       {"the weather is nice today please call me"},
       0,
       "The weather is nice today. Please call me."},
      {"a short pause is not enough", {"a cup / coffee"}, 0.1, "A cup coffee."},
      {"a long pause tips it", {"a cup / coffee"}, 0.6, "A cup. Coffee."},
      {"a pause counts no more than its cap", {"a nice / day"}, 30, "A nice day."},
      {"an utterance break counts as a long pause", {"a cup", "coffee"}, 0, "A cup. Coffee."},
      {"a question",
       {"can you call me tomorrow / i will be there"},
       0.6,
       "Can you call me tomorrow? I will be there."},
      {"one word", {"yes"}, 0, "Yes."},
      {"nothing", {}, 0, ""},
  };
  const StubNextWordModel figures = model();
  for (const auto& c : cases) {
    WrittenTranscript transcript(figures);
    for (const auto& utterance : c.utterances) transcript.addUtterance(spoken(utterance, c.pause));
    // Closing also has to work with no utterances: the "nothing" case expects empty text, with no
    // stray mark.
    transcript.close();
    EXPECT_EQ(transcript.written(0, transcript.wordCount(), true), c.expected) << c.what;
  }
}

TEST(SentenceEndRules, AGapIsDecidedOnceAWordAfterItIsKnownAndNeverAgain) {
  const StubNextWordModel figures = model();
  WrittenTranscript transcript(figures);
  transcript.addUtterance(spoken("the weather is nice today", 0));
  transcript.decide();
  // Five words have five gaps, counting the one after "today", which alone is still open.
  EXPECT_EQ(transcript.decidedGaps(), 4u) << "every gap but the last has a word after it";
  EXPECT_FALSE(transcript.lastGapDecided());
  EXPECT_EQ(transcript.written(0, transcript.wordCount(), true), "The weather is nice today");
  EXPECT_FALSE(transcript.nextBeginsSentence(true));

  // The first words of the next utterance decide the last gap; they are not kept.
  transcript.decide(plainWords("please call"));
  ASSERT_TRUE(transcript.lastGapDecided());
  EXPECT_EQ(transcript.wordCount(), 5u);
  EXPECT_TRUE(transcript.nextBeginsSentence(true));

  // Words that would have read on do not take the mark back.
  transcript.addUtterance(spoken("and sunny", 0));
  transcript.close();
  EXPECT_EQ(transcript.written(0, transcript.wordCount(), true),
            "The weather is nice today. And sunny.");
  // Word positions run on across utterances: the first holds 0 to 4, so 5 is "and". A range that
  // starts there keeps the sentence capital and gets no leading space.
  EXPECT_EQ(transcript.written(5, transcript.wordCount(), true), "And sunny.");
}

TEST(SentenceEndRules, WithoutMarksOnlyTheFirstWordBeginsASentence) {
  const StubNextWordModel figures = model();
  WrittenTranscript transcript(figures);
  transcript.addUtterance(spoken("the weather is nice today in chicago", 0));
  transcript.addUtterance(spoken("please call me on monday", 0));
  transcript.close();
  EXPECT_EQ(transcript.written(0, transcript.wordCount(), false),
            "The weather is nice today in Chicago please call me on Monday");
  // Words are already present, so with marks off nothing that follows can begin a sentence, even
  // after close().
  EXPECT_FALSE(transcript.nextBeginsSentence(false));
}

// "may" is written both ways in one sentence, so its capital depends on the words around it and
// not on the word alone. Runs of spaces shrink to one, and those at either end disappear.
TEST(Capitals, NamesMonthsTheFirstPersonAndSentenceStarts) {
  const std::pair<const char*, const char*> cases[] = {
      {"we flew from chicago to paris on monday", "We flew from Chicago to Paris on Monday"},
      {"we may visit them in may", "We may visit them in May"},
      {"i'm sure i'll be there and i know it", "I'm sure I'll be there and I know it"},
      {"  two   spaces ", "Two spaces"},
      {"", ""},
  };
  for (const auto& [words, written] : cases) EXPECT_EQ(writtenWords(words, true), written) << words;
  EXPECT_EQ(writtenWords("the station", false), "the station");
  // The joining space appears only when both sides have text: empty new words leave the earlier
  // text as it was, and empty earlier text adds no space in front.
  EXPECT_EQ(withWrittenWords("It rained.", "in chicago", true), "It rained. In Chicago");
  EXPECT_EQ(withWrittenWords("It rained.", "", true), "It rained.");
  EXPECT_EQ(withWrittenWords("", "in chicago", false), "in Chicago");
}

TEST(QuestionOpenings, TellsQuestionsFromTheirFirstWords) {
  // The first word does not settle it: "can you" asks but "can openers" does not, and "where did"
  // asks but "where we" does not. A question word standing alone is not enough either.
  const std::pair<const char*, bool> cases[] = {
      {"can you call me", true},
      {"is the station far", true},
      {"did you see it", true},
      {"where did you put it", true},
      {"what time is it", true},
      {"how about tomorrow", true},
      {"what about the car", true},
      {"what's your name", true},
      {"is john coming", false},  // "john" is an ordinary word too
      {"is chicago cold", true},
      {"when i got home it rained", false},
      {"where we live it is cold", false},
      {"the keys are here", false},
      {"can openers are useful", false},
      {"how", false},
  };
  for (const auto& [text, question] : cases) {
    EXPECT_EQ(opensQuestion(plainWords(text)), question) << text;
  }
}

TEST(ProperNounLexicon, HoldsWordsWrittenOnlyWithACapital) {
  // A null means that no spelling may be returned. "may" is among these, although "in may" is
  // written "in May" elsewhere, so the month's capital has to come from its context and not from
  // this lookup.
  const std::pair<const char*, const char*> cases[] = {
      {"monday", "Monday"}, {"chicago", "Chicago"}, {"april", "April"}, {"tv", "TV"},
      {"ok", "OK"},         {"paris", "Paris"},     {"may", nullptr},   {"bill", nullptr},
      {"china", nullptr},   {"will", nullptr},      {"al", nullptr},    {"hg", nullptr},
      {"ny", nullptr},      {"house", nullptr},
  };
  for (const auto& [word, written] : cases) {
    const auto spelling = properNounSpelling(word);
    if (written) {
      EXPECT_EQ(spelling, written) << word;
    } else {
      // The streamed part is evaluated only when the check fails, which is when a spelling exists
      // to be read.
      EXPECT_FALSE(spelling) << word << " -> " << *spelling;
    }
  }
}

}  // namespace
}  // namespace platform::linux_backend
