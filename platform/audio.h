#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/audio_types.h"
#include "platform/error.h"

namespace platform {

enum class ConverterInputStatus : int { haveData = 0, noDataNow = 1, endOfStream = 2 };
enum class ConverterOutputStatus : int {
  haveData = 0,
  inputRanDry = 1,
  endOfStream = 2,
  error = 3
};
enum class ConverterPrimeMethod : int { pre = 0, normal = 1, none = 2 };

// Asked for input during a conversion: returns a buffer and sets the status, or returns
// nothing with a status that says why.
using ConverterInputBlock = std::function<std::shared_ptr<PcmBuffer>(std::uint32_t packetCount,
                                                                     ConverterInputStatus& status)>;

// A streaming sample-rate converter that keeps its state from one call to the next.
class AudioConverter {
 public:
  virtual ~AudioConverter() = default;
  virtual void setPrimeMethod(ConverterPrimeMethod method) = 0;
  // Pulls input through the block until it reports no data now (or end of stream),
  // fills the output buffer and sets its frame length. Sets error on failure.
  virtual ConverterOutputStatus convertToBuffer(PcmBuffer& output,
                                                std::optional<PlatformError>& error,
                                                const ConverterInputBlock& input) = 0;
};

// Called once per captured buffer, on the capture thread, never concurrently with itself.
using AudioTapBlock = std::function<void(const std::shared_ptr<PcmBuffer>& buffer)>;

class AudioInputNode {
 public:
  virtual ~AudioInputNode() = default;
  // The default input device's format; a sample rate of 0 when there is no device.
  virtual AudioFormat outputFormatForBus(int bus) = 0;
  // The buffer size is a request.
  virtual void installTapOnBus(int bus, std::uint32_t bufferSize, const AudioFormat& format,
                               AudioTapBlock block) = 0;
  // Once this returns, the block is not called again.
  virtual void removeTapOnBus(int bus) = 0;
};

class AudioEngine {
 public:
  virtual ~AudioEngine() = default;
  virtual AudioInputNode& inputNode() = 0;
  virtual void prepare() = 0;
  // Starts capture; throws PlatformError when it cannot.
  virtual void start() = 0;
  virtual void stop() = 0;
  // Runs at most once, on any thread, when capture that was running breaks down for good
  // (the audio server went away). Set it before start.
  virtual void setInterruptionHandler(std::function<void(const PlatformError&)> handler) = 0;
};

// An audio file open for reading; it hands out 32-bit float samples, one array per channel,
// at the file's own rate and channel count.
class AudioFile {
 public:
  virtual ~AudioFile() = default;
  virtual AudioFormat processingFormat() const = 0;
  // Length in frames.
  virtual std::int64_t length() const = 0;
  // Fills the buffer from the current position up to its capacity and sets its frame
  // length (0 at the end of the file). Throws PlatformError on a read failure.
  virtual void read(PcmBuffer& buffer) = 0;
};

// Microphone permission. The numbers are the platform's own; a status may hold a value that is
// none of these, which callers treat as not authorized.
enum class MicrophoneAuthorizationStatus : int {
  notDetermined = 0,
  restricted = 1,
  denied = 2,
  authorized = 3,
};

class AudioServices {
 public:
  virtual ~AudioServices() = default;
  virtual std::shared_ptr<AudioEngine> makeAudioEngine() = 0;
  // Nothing when the two formats cannot be converted.
  virtual std::shared_ptr<AudioConverter> makeConverter(const AudioFormat& from,
                                                        const AudioFormat& to) = 0;
  // Throws PlatformError with a sentence that says what is wrong.
  virtual std::shared_ptr<AudioFile> openAudioFileForReading(const std::string& path) = 0;

  virtual MicrophoneAuthorizationStatus microphoneAuthorizationStatus() = 0;
  // The handler runs once, on any thread.
  virtual void requestMicrophoneAccess(std::function<void(bool granted)> handler) = 0;
};

}  // namespace platform
