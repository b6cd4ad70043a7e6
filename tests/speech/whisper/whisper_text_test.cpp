// The text of the model's segments as a dictation shows it.
#include "platform/linux/speech/whisper/whisper_text.h"

#include <gtest/gtest.h>

namespace {

using platform::linux_backend::promptFrom;
using platform::linux_backend::SegmentText;
using platform::linux_backend::spokenText;

std::string spoken(const std::string& text, float noSpeech = 0.1f, float logProbability = -0.3f) {
  return spokenText({SegmentText{text, noSpeech, logProbability}}, {});
}

TEST(WhisperText, KeepsWhatWasSaidAsTheModelWroteIt) {
  struct Case {
    const char* written;
    const char* shown;
  };
  for (const auto& [written, shown] : {
           Case{" Please call me at 10 a.m.", "Please call me at 10 a.m."},
           Case{"  Où est   la gare ?", "Où est la gare ?"},
           Case{" No, no, no, not that one.", "No, no, no, not that one."},
           Case{" [BLANK_AUDIO]", ""},
           Case{" (music) Hello there.", "Hello there."},
           Case{" \u266a \u266a", ""},
           Case{" ...", ""},
           Case{" *coughs* Yes.", "Yes."},
       }) {
    EXPECT_EQ(spoken(written), shown) << written;
  }
}

TEST(WhisperText, ASegmentJudgedNoSpeechIsLeftOut) {
  // Likely silence and unsure words: the model's own rule for no speech.
  EXPECT_EQ(spoken(" Thank you.", 0.9f, -1.4f), "");
  // Likely silence but sure words, or unsure words in speech: kept.
  EXPECT_EQ(spoken(" Thank you.", 0.9f, -0.2f), "Thank you.");
  EXPECT_EQ(spoken(" Thank you.", 0.2f, -1.4f), "Thank you.");
  EXPECT_EQ(
      spokenText({{" One.", 0.1f, -0.2f}, {" Two.", 0.95f, -2.0f}, {" Three.", 0.1f, -0.4f}}, {}),
      "One. Three.");
}

TEST(WhisperText, APhraseRepeatedInALoopIsKeptOnce) {
  EXPECT_EQ(spoken(" I see. I see. I see. I see. I see. I see."), "I see.");
  EXPECT_EQ(spoken(" Go on and on and on and on and on and on."), "Go on and on.");
  // Said three times is still said.
  EXPECT_EQ(spoken(" Yes yes yes, that's it."), "Yes yes yes, that's it.");
  EXPECT_EQ(spoken(" We will. We will. We will go."), "We will. We will. We will go.");
}

TEST(WhisperText, ThePromptIsTheEndOfTheTextCutAtAWord) {
  EXPECT_EQ(promptFrom("  The weather is nice today. "), "The weather is nice today.");
  std::string longText;
  for (int i = 0; i < 100; ++i) longText += "word" + std::to_string(i) + " ";
  const std::string prompt = promptFrom(longText);
  EXPECT_LE(prompt.size(), 200u);
  EXPECT_EQ(prompt.substr(prompt.size() - 6), "word99");
  EXPECT_EQ(prompt.substr(0, 4), "word");
  EXPECT_EQ(longText.find(prompt), longText.size() - prompt.size() - 1);
}

}  // namespace
