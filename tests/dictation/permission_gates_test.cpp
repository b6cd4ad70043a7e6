/*
 * Checks when the microphone and speech gates prompt for permission and what they then answer.
 * Each row gets a fresh fake platform and runtime, so request counts start anew. The two gates
 * differ: the microphone gate prompts for one status, the speech gate for everything but
 * authorized.
 */
#include "dictation/permission_gates.h"

#include <gtest/gtest.h>

#include "tests/fakes/fake_platform.h"
#include "tests/fakes/test_runtime.h"

namespace {

using Microphone = platform::MicrophoneAuthorizationStatus;
using Speech = platform::SpeechRecognizerAuthorizationStatus;

// The status as the platform's number, so that values it does not name can be tried too.
struct Gate {
  int status;
  bool requestAnswer;  // for the speech gate: whether the request delivers "authorized"
  bool expected;
  int requests;
};

TEST(PermissionGatesTest, MicrophoneAsksOnlyWhileUndetermined) {
  // Where no prompt is expected, the scripted answer is the opposite of the expected result, so a
  // gate that used it would fail. The unnamed status 7 is refused without asking.
  const std::vector<Gate> table{
      {3, false, true, 0}, {2, true, false, 0},  {1, true, false, 0},
      {0, true, true, 1},  {0, false, false, 1}, {7, true, false, 0},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.status);
    fakes::FakePlatform platform;
    fakes::TestRuntime runtime;
    platform.audio.microphoneStatus = static_cast<Microphone>(row.status);
    platform.audio.microphoneRequestAnswer = row.requestAnswer;
    EXPECT_EQ(runtime.runOnPool(dictation::microphoneGranted()), row.expected);
    EXPECT_EQ(platform.audio.microphoneRequests, row.requests);
  }
}

TEST(PermissionGatesTest, SpeechAsksWheneverNotAuthorized) {
  // Unlike the microphone gate, this one asks again after 1 and 2, and for the unnamed 9, and then
  // goes by the answer.
  const std::vector<Gate> table{
      {3, false, true, 0},  {0, true, true, 1}, {0, false, false, 1}, {1, false, false, 1},
      {2, false, false, 1}, {2, true, true, 1}, {9, true, true, 1},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.status);
    fakes::FakePlatform platform;
    fakes::TestRuntime runtime;
    platform.recognizers.status = static_cast<Speech>(row.status);
    platform.recognizers.requestAnswer = row.requestAnswer ? Speech::authorized : Speech::denied;
    EXPECT_EQ(runtime.runOnPool(dictation::speechRecognitionGranted()), row.expected);
    EXPECT_EQ(platform.recognizers.authorizationRequests, row.requests);
  }
}

}  // namespace
