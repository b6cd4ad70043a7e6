#pragma once

#include <string>

#include "platform/audio.h"
#include "platform/linux/speech/pocketsphinx/speech_models.h"

namespace speech_test {

// A file made by make-test-audio.sh.
std::string audioPath(const std::string& name);
// The words spoken in that file (its .txt beside it), one line per sentence joined by spaces.
std::string referenceText(const std::string& name);
// Word error rate of a hypothesis against a reference: word edits over reference words.
double wordErrorRate(const std::string& reference, const std::string& hypothesis);
// Whether `later` still shows every sentence mark `earlier` showed: it begins with
// `earlier` up to and including its last mark, compared without case (capitals may change).
bool keepsSentenceMarks(const std::string& earlier, const std::string& later);
// Debian's en-US model.
platform::linux_backend::SpeechModel englishModel();
// The real audio services, through which the recognizer family opens its files.
platform::AudioServices& realAudio();

}  // namespace speech_test
