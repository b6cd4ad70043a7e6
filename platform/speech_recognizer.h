#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/audio_types.h"
#include "platform/error.h"
#include "platform/locale.h"

namespace platform {

class AudioFile;

struct RecognitionResult {
  std::string formattedString;  // the whole transcription so far
  bool isFinal = false;
};

// Runs zero or more times, on any thread.
using RecognitionResultHandler = std::function<void(std::optional<RecognitionResult> result,
                                                    std::optional<PlatformError> error)>;

class RecognitionRequest {
 public:
  virtual ~RecognitionRequest() = default;
  virtual void setShouldReportPartialResults(bool value) = 0;
  virtual void setRequiresOnDeviceRecognition(bool value) = 0;
  virtual void setAddsPunctuation(bool value) = 0;
};

// Live audio, appended as mono 32-bit float buffers at any sample rate.
class AudioBufferRecognitionRequest : public RecognitionRequest {
 public:
  // Safe to call from the capture thread.
  virtual void appendAudioPcmBuffer(const std::shared_ptr<PcmBuffer>& buffer) = 0;
  // No more audio follows.
  virtual void endAudio() = 0;
};

// A file that the recognizer reads itself; it ends with a final result or an error.
class UrlRecognitionRequest : public RecognitionRequest {
 public:
  // The file at the request's path as the caller already opened it: the recognizer reads
  // this one, so a path that names another file by the time it reads changes nothing.
  virtual void readOpenedFile(std::shared_ptr<AudioFile> file) = 0;
};

class RecognitionTask {
 public:
  virtual ~RecognitionTask() = default;
  // Stops recognition; the handler is not called afterwards.
  virtual void cancel() = 0;
};

class SpeechRecognizer {
 public:
  virtual ~SpeechRecognizer() = default;
  virtual bool isAvailable() = 0;
  virtual bool supportsOnDeviceRecognition() = 0;
  virtual std::shared_ptr<RecognitionTask> recognitionTask(
      std::shared_ptr<RecognitionRequest> request, RecognitionResultHandler handler) = 0;
};

// Speech recognition permission. The numbers are the platform's own (note that denied and
// restricted are in the other order than the microphone's); a status may hold a value that is
// none of these, which callers treat as not authorized.
enum class SpeechRecognizerAuthorizationStatus : int {
  notDetermined = 0,
  denied = 1,
  restricted = 2,
  authorized = 3,
};

class SpeechRecognizerService {
 public:
  virtual ~SpeechRecognizerService() = default;
  virtual SpeechRecognizerAuthorizationStatus authorizationStatus() = 0;
  // The handler runs once, on any thread, with the resulting status.
  virtual void requestAuthorization(
      std::function<void(SpeechRecognizerAuthorizationStatus status)> handler) = 0;
  // Nothing for a locale the recognizer cannot serve.
  virtual std::shared_ptr<SpeechRecognizer> makeRecognizer(const Locale& locale) = 0;
  virtual std::shared_ptr<AudioBufferRecognitionRequest> makeAudioBufferRequest() = 0;
  virtual std::shared_ptr<UrlRecognitionRequest> makeUrlRequest(const std::string& path) = 0;
};

}  // namespace platform
