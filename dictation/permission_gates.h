#pragma once

#include <asio/awaitable.hpp>

namespace dictation {

// May the helper capture audio from the microphone? Asks the user only while undecided.
asio::awaitable<bool> microphoneGranted();

// May the helper use the speech recognizer? Asks whenever not yet authorized.
asio::awaitable<bool> speechRecognitionGranted();

}  // namespace dictation
