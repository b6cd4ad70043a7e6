#include "platform/linux/speech/whisper/whisper_text.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <sstream>
#include <string_view>

namespace platform::linux_backend {

namespace {

// A phrase said more often than this in a row is the model looping, not the speaker: what it
// loops on is noise it took for words ("You You You ..." over typing).
constexpr std::size_t kMostRepeats = 4;
// A phrase of several words said more than twice in a row is a loop too ("full tank, full
// tank, full tank" after "Vielen Dank").
constexpr std::size_t kMostPhraseRepeats = 2;
constexpr std::size_t kLongestLoopedPhrase = 40;
// The model times the end of the last word loosely, up to two seconds late; nobody says
// more than this many words a second.
constexpr double kLatestEnd = 4.0;
constexpr double kMostWordsPerSecond = 8;

std::vector<std::string> wordsOf(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// A note for a sound: the whole text in brackets or parentheses, or music symbols.
bool isSoundNote(const std::string& word) {
  return word.find("\u266a") != std::string::npos || word.find("\u266b") != std::string::npos;
}

std::string withoutNotes(const std::string& text) {
  std::string kept;
  char closing = 0;
  for (char c : text) {
    if (closing) {
      if (c == closing) closing = 0;
      continue;
    }
    if (c == '[')
      closing = ']';
    else if (c == '(')
      closing = ')';
    else if (c == '*')
      closing = '*';
    else
      kept += c;
  }
  return kept;
}

bool hasLetterOrDigit(const std::string& word) {
  return std::any_of(word.begin(), word.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes above ASCII are letters of other scripts for this purpose.
    return byte >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
           (c >= 'A' && c <= 'Z');
  });
}

std::string lowered(std::string word) {
  std::string bare;
  for (char c : word) {
    if (c >= 'A' && c <= 'Z')
      bare += static_cast<char>(c - 'A' + 'a');
    else if (c != '.' && c != ',' && c != '!' && c != '?')
      bare += c;
  }
  return bare;
}

// A word that comes more than kMostRepeats times in a row, or a phrase of several words that
// comes more than kMostPhraseRepeats times, is left out.
std::vector<std::string> withoutLoops(std::vector<std::string> words) {
  for (std::size_t length = 1; length <= kLongestLoopedPhrase; ++length) {
    std::vector<std::string> kept;
    std::size_t i = 0;
    while (i < words.size()) {
      std::size_t repeats = 1;
      while (i + (repeats + 1) * length <= words.size()) {
        bool same = true;
        for (std::size_t k = 0; k < length && same; ++k) {
          same = lowered(words[i + k]) == lowered(words[i + repeats * length + k]);
        }
        if (!same) break;
        ++repeats;
      }
      if (repeats > (length == 1 ? kMostRepeats : kMostPhraseRepeats)) {
        i += repeats * length;
      } else {
        kept.push_back(words[i]);
        ++i;
      }
    }
    words.swap(kept);
  }
  return words;
}

// Times a segment cannot have: ending long after the audio (over noise the model times its
// words to the end of its whole 30 s window), or starting too close to the end for its words
// (a sentence written again after the last one).
bool timedWhereNothingWasHeard(const SegmentText& segment, std::size_t words, double audioSeconds) {
  if (audioSeconds <= 0 || segment.end <= 0) return false;
  const double room = std::max(0.0, audioSeconds - segment.start);
  return segment.end > audioSeconds + kLatestEnd ||
         static_cast<double>(words) > 1 + kMostWordsPerSecond * room;
}

}  // namespace

std::string spokenText(const std::vector<SegmentText>& segments, SpeechJudgement judgement) {
  std::vector<std::string> words;
  for (const auto& segment : segments) {
    // Whisper's own rule leaves out likely silence only where the words are unsure too;
    // over a room's hiss, pink noise or typing the model also wrote unsure words with a low
    // no-speech probability, and sure ones with a high one. Either alone is enough here: a
    // dictation is better without a word than with one nobody said.
    if (segment.noSpeechProbability > judgement.noSpeechThreshold ||
        segment.averageLogProbability < judgement.logProbabilityThreshold) {
      continue;
    }
    std::vector<std::string> said;
    for (auto& word : wordsOf(withoutNotes(segment.text))) {
      if (!isSoundNote(word)) said.push_back(std::move(word));
    }
    if (timedWhereNothingWasHeard(segment, said.size(), judgement.audioSeconds)) continue;
    words.insert(words.end(), said.begin(), said.end());
  }
  // Punctuation alone is no speech.
  if (std::none_of(words.begin(), words.end(), hasLetterOrDigit)) return {};
  words = withoutLoops(std::move(words));
  std::string text;
  for (const auto& word : words) {
    if (!text.empty()) text += ' ';
    text += word;
  }
  return text;
}

bool segmentHasRoom(int textTokens, double start, double audioSeconds) {
  // English speech takes 3 to 5 tokens a second; scripts the vocabulary spells byte by byte
  // take several times as many, so the bound is generous: a segment begun near the end of
  // the audio still gets only a few.
  constexpr double kMostTokensPerSecond = 30;
  constexpr int kTokensAnyway = 2;
  return textTokens <= kTokensAnyway + kMostTokensPerSecond * std::max(0.0, audioSeconds - start);
}

bool writingHasRoom(const WindowTokens& tokens, double audioSeconds) {
  // Times never go back, so the text from where the last segment began is that of every
  // segment begun at that time.
  double start = tokens.windowStart;
  double last = tokens.windowStart;
  int text = 0;
  bool open = false;  // a segment's first timestamp was written and its last not yet
  const auto begin = [&] {
    if (last > start) {
      start = last;
      text = 0;
    }
    open = true;
  };
  for (const int id : tokens.ids) {
    if (id >= tokens.firstTimestamp) {
      last = tokens.windowStart + 0.02 * static_cast<double>(id - tokens.firstTimestamp);
      // Timestamps come in pairs: one ends a segment, the next begins another.
      if (open) {
        open = false;
      } else {
        begin();
      }
    } else if (id < tokens.endOfText) {
      if (!open) begin();
      ++text;
    }
  }
  return segmentHasRoom(text, start, audioSeconds);
}

std::string continuedText(const std::string& before, const std::string& text) {
  std::size_t end = before.find_last_not_of(' ');
  const bool sentenceStart =
      end == std::string::npos || before[end] == '.' || before[end] == '!' || before[end] == '?';
  if (!sentenceStart || text.empty()) return text;
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
  const UChar32 first = unicode.char32At(0);
  if (!u_islower(first)) return text;
  // A name written with a capital inside ("iPhone") keeps its small first letter.
  for (int32_t i = U16_LENGTH(first); i < unicode.length() && !u_isUWhiteSpace(unicode.char32At(i));
       i = unicode.moveIndex32(i, 1)) {
    if (u_isupper(unicode.char32At(i))) return text;
  }
  unicode.replace(0, U16_LENGTH(first), icu::UnicodeString(u_toupper(first)));
  std::string capitalised;
  return unicode.toUTF8String(capitalised);
}

}  // namespace platform::linux_backend
