/*
 * Scores recognizer output against recordings: a recording's name leads to its reference text, and
 * two texts are compared by word errors or by their sentence marks. Missing reference text or a
 * missing model throws, so a test cannot go on without them.
 */
#include "speech_test_support.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "platform/linux/audio/audio_services.h"

namespace speech_test {

namespace {

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> result;
  std::string word;
  // The added space ends the last word, since a word is stored only when a character outside it
  // arrives.
  for (char c : text + " ") {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '\'') {
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (!word.empty()) {
      result.push_back(std::move(word));
      word.clear();
    }
  }
  return result;
}

}  // namespace

std::string audioPath(const std::string& name) {
  return std::string(LARKSPIRE_SPEECH_TEST_AUDIO) + "/" + name;
}

std::string referenceText(const std::string& name) {
  std::ifstream in(audioPath(name.substr(0, name.rfind('.')) + ".txt"));
  if (!in) throw std::runtime_error("no reference text for " + name);
  std::string line;
  std::string text;
  while (std::getline(in, line)) text += (text.empty() ? "" : " ") + line;
  return text;
}

double wordErrorRate(const std::string& reference, const std::string& hypothesis) {
  const auto ref = words(reference);
  const auto hyp = words(hypothesis);
  // Holds one row of the edit-distance table: the edits from the reference words read so far to
  // the first j hypothesis words. "a cup of tea" heard as "a cup tea" costs one edit over four
  // words, 0.25. An empty reference divides by 1, so two stray words score 2.0.
  std::vector<std::size_t> previous(hyp.size() + 1);
  for (std::size_t j = 0; j <= hyp.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= ref.size(); ++i) {
    std::vector<std::size_t> current(hyp.size() + 1);
    current[0] = i;
    for (std::size_t j = 1; j <= hyp.size(); ++j) {
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1,
                             previous[j - 1] + (ref[i - 1] == hyp[j - 1] ? 0 : 1)});
    }
    previous = std::move(current);
  }
  return static_cast<double>(previous.back()) /
         static_cast<double>(std::max<std::size_t>(ref.size(), 1));
}

bool keepsSentenceMarks(const std::string& earlier, const std::string& later) {
  const auto last = earlier.find_last_of(".?!");
  if (last == std::string::npos) return true;
  auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  // Text after the last mark is free to change: "It rained. In" asks only that the later text
  // begin with "it rained.".
  return lower(later).starts_with(lower(earlier.substr(0, last + 1)));
}

platform::linux_backend::SpeechModel englishModel() {
  platform::linux_backend::SpeechModelRegistry registry(
      platform::linux_backend::defaultModelDirectory());
  auto model = registry.modelFor({"en-US"});
  if (!model) throw std::runtime_error("the en-US model is not installed");
  return *model;
}

platform::AudioServices& realAudio() {
  // Built on the first call and kept until exit, so the returned reference stays valid between
  // tests.
  static platform::linux_backend::LinuxAudioServices audio;
  return audio;
}

}  // namespace speech_test
