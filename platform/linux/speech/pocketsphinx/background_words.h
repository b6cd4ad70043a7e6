#pragma once

#include <vector>

#include "platform/linux/speech/pocketsphinx/frame_loudness.h"
#include "platform/linux/speech/written/timed_word.h"

namespace platform::linux_backend {

// A dictating person is close to the microphone; a background talker is further off and
// quieter, and the decoder is rarely sure of their words. A word is taken for a background
// talker's when both hold: the decoder doubts it, and even its loudest frame stays well below
// the dictating voice's level. That level is the one the words the decoder was sure of hold
// over several frames, so that a door or a knock on the microphone, which lasts a few frames,
// does not raise it, whether it falls between words or inside one. Either rule alone also
// catches the dictating voice's own words: a rare word (a number above all) is doubted at
// full level, and a soft word is quiet.
//
// Posterior probability below which a word is doubted:
constexpr double kDoubtedBelow = 0.05;
// and how far below the dictating voice a doubted word's loudest frame must stay:
constexpr double kBackgroundBelowTalkerDb = 7.0;

// The dictating voice's level in these words: the highest level that a word the decoder was
// sure of held (FrameLoudness::levelHeldBetween), or SpeechLevels::kSilence. `loudness` holds
// the frames of the audio the words' times count in.
double talkerLevel(const std::vector<TimedWord>& words, const FrameLoudness& loudness);

// The words without the background talkers', against the dictating voice's level
// (`talker`, as talkerLevel() found it over the stream so far). A word whose frames are not
// known stays.
std::vector<TimedWord> withoutBackgroundWords(std::vector<TimedWord> words,
                                              const FrameLoudness& loudness, double talker);

}  // namespace platform::linux_backend
