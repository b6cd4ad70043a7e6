#pragma once

#include "platform/services.h"
#include "tests/fakes/fake_audio.h"
#include "tests/fakes/fake_process.h"
#include "tests/fakes/fake_speech.h"
#include "tests/fakes/fake_system.h"

namespace fakes {

// Every platform service as a scriptable substitute, in place for the life of the object.
struct FakePlatform {
  FakeSystemInfo system;
  FakeLocaleService locales;
  FakeProcessIo process;
  FakeAudioServices audio;
  FakeSpeechRecognizerService recognizers;
  FakeSpeechAnalyzerService analyzers;
  platform::ScopedServices scope{{&system, &locales, &process, &audio, &recognizers, &analyzers}};
};

}  // namespace fakes
