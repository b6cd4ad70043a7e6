/*
 * Chooses sentence ends by finding the best-scoring path through the gaps between words. Words and
 * the pauses before them pile up in parallel lists; each decision resumes from the last decided
 * gap, searches forward through all known words, then traces the best path back and appends its
 * choices. Appended choices are not revisited, so the list of ends doubles as the record of
 * progress.
 */
#include "platform/linux/speech/written/sentence_ends.h"

#include <algorithm>
#include <array>
#include <limits>

namespace platform::linux_backend {

namespace {

constexpr double kImpossible = -std::numeric_limits<double>::infinity();
enum Gap { noEnd = 0, end = 1 };

}  // namespace

SentenceEnds::SentenceEnds(const NextWordModel& model, SentenceEndWeights weights)
    : model_(model), weights_(weights) {}

void SentenceEnds::add(std::span<const TimedWord> words) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    double pause = 0;
    if (!words_.empty()) {
      // Overlapping times would give a negative pause, so it is held at zero.
      pause =
          i == 0 ? weights_.longestPauseCounted : std::max(0.0, words[i].start - words[i - 1].end);
    }
    words_.push_back(words[i].text);
    pauseBefore_.push_back(pause);
  }
}

void SentenceEnds::decide(std::span<const std::string> nextWords) {
  const std::size_t added = words_.size();
  const std::size_t known = added + nextWords.size();
  // Gaps [first, decidable) can be decided now: each has a known word after it.
  const std::size_t first = ends_.size();
  // With 5 words added, 4 gaps can be decided, or 5 when next words are given. The zero case keeps
  // the unsigned subtraction from wrapping.
  const std::size_t decidable = nextWords.empty() ? (added == 0 ? 0 : added - 1) : added;
  if (first >= decidable) return;

  auto word = [&](std::size_t i) -> std::string_view {
    return i < added ? std::string_view(words_[i]) : std::string_view(nextWords[i - added]);
  };
  auto pauseAfter = [&](std::size_t gap) {
    // No pause is recorded past the added words; the next words follow a break, so the longest
    // pause is assumed.
    const double pause = gap + 1 < added ? pauseBefore_[gap + 1] : weights_.longestPauseCounted;
    return std::min(pause, weights_.longestPauseCounted);
  };
  // The score of deciding `gap` as `state` when the gap before it was decided as `before`.
  auto score = [&](std::size_t gap, int before, int state) {
    const std::string_view previous =
        gap == 0 || before == end ? NextWordModel::kSentenceStart : word(gap - 1);
    const std::array<std::string_view, 2> history = {previous, word(gap)};
    if (state == noEnd) return model_.log10Probability(history, word(gap + 1));
    const std::array<std::string_view, 1> start = {NextWordModel::kSentenceStart};
    // With the default weights, a pause of half a second or more adds 4.0 * 0.5 = 2 to an end, a
    // factor of 100 in probability.
    return model_.log10Probability(history, NextWordModel::kSentenceEnd) +
           model_.log10Probability(start, word(gap + 1)) +
           weights_.perSecondOfPause * pauseAfter(gap);
  };

  // Before the first word, a sentence begins; otherwise the last decided gap holds.
  std::array<double, 2> best = {kImpossible, kImpossible};
  // Only one state is possible at the outset, which ties the search to what was already decided.
  best[first == 0 || ends_[first - 1] ? end : noEnd] = 0;
  std::vector<std::array<int, 2>> cameFrom;
  for (std::size_t gap = first; gap + 1 < known; ++gap) {
    std::array<double, 2> next = {kImpossible, kImpossible};
    std::array<int, 2> from = {noEnd, noEnd};
    for (int state : {noEnd, end}) {
      for (int before : {noEnd, end}) {
        if (best[before] == kImpossible) continue;
        const double total = best[before] + score(gap, before, state);
        // The strict comparison leaves a tie with noEnd, which is tried first.
        if (total > next[state]) {
          next[state] = total;
          from[state] = before;
        }
      }
    }
    best = next;
    cameFrom.push_back(from);
  }
  std::vector<bool> path(cameFrom.size());
  int state = best[end] > best[noEnd] ? end : noEnd;
  for (std::size_t i = cameFrom.size(); i-- > 0;) {
    path[i] = state == end;
    // cameFrom[i] holds the choice at the gap before i, so the path is recovered from back to
    // front.
    state = cameFrom[i][state];
  }
  // Gaps among the next words shaped the path but are dropped: with 5 added and 2 next words, 6
  // gaps are searched and the first 5 kept.
  ends_.insert(ends_.end(), path.begin(),
               path.begin() + static_cast<std::ptrdiff_t>(decidable - first));
}

void SentenceEnds::close() {
  decide();
  // The size check also makes a second close() add nothing.
  if (!words_.empty() && ends_.size() + 1 == words_.size()) ends_.push_back(true);
}

}  // namespace platform::linux_backend
