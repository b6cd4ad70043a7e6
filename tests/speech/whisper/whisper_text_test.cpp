// The text of the model's segments as a dictation shows it.
#include "platform/linux/speech/whisper/whisper_text.h"

#include <gtest/gtest.h>

namespace {

using platform::linux_backend::continuedText;
using platform::linux_backend::segmentHasRoom;
using platform::linux_backend::SegmentText;
using platform::linux_backend::spokenText;
using platform::linux_backend::WindowTokens;
using platform::linux_backend::writingHasRoom;

std::string spoken(const std::string& text, float noSpeech = 0.01f, float logProbability = -0.3f) {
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
  struct Case {
    float noSpeech;
    float logProbability;
    const char* shown;
  };
  // Likely silence, or unsure words: either is no speech.
  for (const auto& [noSpeech, logProbability, shown] : {
           Case{0.9f, -1.4f, ""},
           Case{0.3f, -0.2f, ""},
           Case{0.01f, -1.4f, ""},
           Case{0.01f, -0.4f, "Thank you."},
           Case{0.19f, -0.99f, "Thank you."},
       }) {
    EXPECT_EQ(spoken(" Thank you.", noSpeech, logProbability), shown)
        << noSpeech << " " << logProbability;
  }
  EXPECT_EQ(
      spokenText({{" One.", 0.01f, -0.2f}, {" Two.", 0.95f, -2.0f}, {" Three.", 0.01f, -0.4f}}, {}),
      "One. Three.");
}

TEST(WhisperText, ASegmentTimedWhereThereWasNoAudioIsLeftOut) {
  const std::string last = "By the end of June, we had more than we could eat.";
  const SegmentText heard{" " + last, 0.004f, -0.05f, 5.9, 8.6};
  struct Case {
    SegmentText next;
    std::string shown;
  };
  for (const auto& [next, shown] : {
           // Two sentences written again in the audio's last tenth of a second.
           Case{{" The rain helped them. By the end of June, we had more.", 0.004f, -0.2f, 8.58,
                 10.58},
                last},
           // Over noise, the model timed its words to the end of its 30 s window.
           Case{{" Customary.", 0.04f, -0.6f, 1.0, 30.0}, last},
           // A last word timed loosely, a little past the end.
           Case{{" Thanks.", 0.004f, -0.2f, 8.6, 9.6}, last + " Thanks."},
       }) {
    EXPECT_EQ(spokenText({heard, next}, {0.2f, -1.0f, 8.71}), shown) << next.text;
  }
  // Untimed segments are judged on the rest.
  EXPECT_EQ(spokenText({{" Yes.", 0.01f, -0.1f}}, {0.2f, -1.0f, 8.71}), "Yes.");
}

TEST(WhisperText, ASegmentHasRoomForWhatTheRestOfTheAudioCouldHold) {
  struct Case {
    int tokens;
    double start;
    double audio;
    bool room;
  };
  for (const Case& c : {
           Case{17, 0.0, 5.4, true},   // a sentence in its utterance
           Case{150, 0.0, 5.4, true},  // a script spelled byte by byte
           Case{2, 5.3, 5.4, true},    // a last word near the end
           Case{12, 5.1, 5.4, false},  // the sentence begun again at the end
           Case{3, 6.0, 5.4, false},   // begun past the audio
           Case{2, 6.0, 5.4, true},    // a mark or two anyway
           Case{0, 0.0, 0.0, true},
       }) {
    EXPECT_EQ(segmentHasRoom(c.tokens, c.start, c.audio), c.room)
        << c.tokens << " tokens from " << c.start << " s in " << c.audio << " s";
  }
}

TEST(WhisperText, TheTextWrittenAgainInPlaceCountsAgainstTheRoomWhereItBegan) {
  // Text tokens are ids below 100, end of text 100, timestamps from 200 on (20 ms each).
  constexpr int kEnd = 100;
  constexpr int kAt0 = 200;
  constexpr int kAt5 = kAt0 + 250;  // 5.00 s
  const std::vector<int> sentence(15, 7);
  const std::vector<int> repeat(6, 8);
  const auto window = [&](std::initializer_list<const std::vector<int>*> parts) {
    std::vector<int> ids;
    for (const auto* part : parts) ids.insert(ids.end(), part->begin(), part->end());
    return ids;
  };
  const std::vector<int> open0{kAt0}, at5{kAt5}, pair5{kAt5, kAt5}, special{kEnd + 1};
  struct Case {
    const char* what;
    std::vector<int> ids;
    double windowStart;
    bool room;
  };
  for (const auto& c : {
           Case{"nothing written yet", {}, 0.0, true},
           Case{"a sentence in its utterance", window({&open0, &sentence}), 0.0, true},
           Case{"the sentence ended, a new segment begun", window({&open0, &sentence, &pair5}), 0.0,
                true},
           Case{"a short repeat past the sentence", window({&open0, &sentence, &pair5, &repeat}),
                0.0, true},
           // Each segment alone fits; written again and again at 5.00 s they do not.
           Case{"the repeat written again in place",
                window({&open0, &sentence, &pair5, &repeat, &pair5, &repeat, &pair5, &repeat}), 0.0,
                false},
           Case{"text before any timestamp, from the window's start", window({&sentence}), 0.0,
                true},
           Case{"a later window counts from where it began",
                window({&open0, &repeat, &at5, &special}), 5.0, true},
           Case{"a later window begun past the audio", window({&open0, &repeat}), 5.4, false},
       }) {
    const WindowTokens tokens{c.ids, kEnd, kAt0, c.windowStart};
    EXPECT_EQ(writingHasRoom(tokens, 5.38), c.room) << c.what;
  }
}

TEST(WhisperText, APhraseRepeatedInALoopIsLeftOut) {
  EXPECT_EQ(spoken(" You You You You You You You You You You You You You"), "");
  EXPECT_EQ(spoken(" I see. I see. I see. I see. I see. I see."), "");
  EXPECT_EQ(spoken(" Go on and on and on and on and on and on."), "Go on.");
  EXPECT_EQ(
      spoken(" Call me. The new bakery is open. The new bakery is open. The new bakery is open. "
             "The new bakery is open. The new bakery is open."),
      "Call me.");
  // A word said four times, or a phrase twice, is still said.
  EXPECT_EQ(spoken(" No, no, no, no, not that one."), "No, no, no, no, not that one.");
  EXPECT_EQ(spoken(" We will. We will go."), "We will. We will go.");
  EXPECT_EQ(spoken(" Vielen Dank, full tank, full tank, full tank."), "Vielen Dank,");
}

TEST(WhisperText, ASentenceTheModelBeganWithASmallLetterBeginsWithACapital) {
  struct Case {
    const char* before;
    const char* text;
    const char* shown;
  };
  for (const auto& [before, text, shown] : {
           Case{"", "the new bakery is open.", "The new bakery is open."},
           Case{"It rained.", "the roads are wet.", "The roads are wet."},
           Case{"Is it open? ", "yes.", "Yes."},
           Case{"We walked", "to the station.", "to the station."},
           Case{"", "élan vital.", "Élan vital."},
           Case{"", "это правда.", "Это правда."},
           Case{"", "iPhone sales rose.", "iPhone sales rose."},
           Case{"", "东京很大。", "东京很大。"},
           Case{"", "", ""},
       }) {
    EXPECT_EQ(continuedText(before, text), shown) << before << " | " << text;
  }
}

}  // namespace
