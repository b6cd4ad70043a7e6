#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio.h"

namespace fakes {

// An input device that delivers whatever the test hands it, on the test's thread.
// Unscripted, there is no device (sample rate 0) and starting fails.
class FakeAudioEngine : public platform::AudioEngine, private platform::AudioInputNode {
 public:
  platform::AudioFormat deviceFormat{platform::CommonFormat::pcmFloat32, 0, 1, false};
  std::optional<platform::PlatformError> startError =
      platform::PlatformError("No capture scripted.");

  platform::AudioInputNode& inputNode() override { return *this; }
  void prepare() override { ++prepareCalls; }
  void start() override;
  void stop() override { ++stopCalls; }
  void setInterruptionHandler(std::function<void(const platform::PlatformError&)> handler) override;

  // Hands a captured buffer to the tap, as the capture thread would; false when no tap.
  bool capture(const std::shared_ptr<platform::PcmBuffer>& buffer);
  // Breaks the running capture, as a vanished audio server would.
  void interrupt(const std::string& description);

  bool tapInstalled() const;
  std::optional<platform::AudioFormat> tapFormat;
  std::uint32_t tapBufferSize = 0;
  int tapInstalls = 0;
  int tapRemovals = 0;
  int prepareCalls = 0;
  int startCalls = 0;
  int stopCalls = 0;
  std::vector<std::string> calls;  // "installTap", "removeTap", "prepare", "start", "stop" in order

 private:
  platform::AudioFormat outputFormatForBus(int bus) override;
  void installTapOnBus(int bus, std::uint32_t bufferSize, const platform::AudioFormat& format,
                       platform::AudioTapBlock block) override;
  void removeTapOnBus(int bus) override;

  mutable std::mutex tapMutex_;
  platform::AudioTapBlock tap_;
  std::function<void(const platform::PlatformError&)> interruption_;
};

// A converter that resamples by picking the nearest source frame, or fails on the calls the
// test names. It records how its input block answered.
class FakeConverter : public platform::AudioConverter {
 public:
  std::optional<platform::ConverterPrimeMethod> primeMethod;
  std::vector<int> failingCalls;  // 0-based numbers of convertToBuffer calls that fail
  int inputRequestsPerCall = 3;   // how often each call asks its input block
  std::vector<platform::ConverterInputStatus> inputStatuses;
  int calls = 0;

  void setPrimeMethod(platform::ConverterPrimeMethod method) override { primeMethod = method; }
  platform::ConverterOutputStatus convertToBuffer(
      platform::PcmBuffer& output, std::optional<platform::PlatformError>& error,
      const platform::ConverterInputBlock& input) override;
};

class FakeAudioFile : public platform::AudioFile {
 public:
  FakeAudioFile(platform::AudioFormat format, std::int64_t frames)
      : format_(format), frames_(frames) {}
  platform::AudioFormat processingFormat() const override { return format_; }
  std::int64_t length() const override { return frames_; }
  void read(platform::PcmBuffer& buffer) override;

 private:
  platform::AudioFormat format_;
  std::int64_t frames_;
  std::int64_t position_ = 0;
};

// Unscripted: microphone access denied, no converter, no file opens.
class FakeAudioServices : public platform::AudioServices {
 public:
  platform::MicrophoneAuthorizationStatus microphoneStatus =
      platform::MicrophoneAuthorizationStatus::denied;
  bool microphoneRequestAnswer = false;
  int microphoneRequests = 0;
  bool convertersAvailable = false;
  std::map<std::string, std::shared_ptr<platform::AudioFile>> files;
  // Made on the first makeAudioEngine call unless the test puts one here first.
  std::shared_ptr<FakeAudioEngine> engine;
  std::vector<std::shared_ptr<FakeConverter>> converters;

  std::shared_ptr<platform::AudioEngine> makeAudioEngine() override;
  std::shared_ptr<platform::AudioConverter> makeConverter(const platform::AudioFormat& from,
                                                          const platform::AudioFormat& to) override;
  std::shared_ptr<platform::AudioFile> openAudioFileForReading(const std::string& path) override;
  platform::MicrophoneAuthorizationStatus microphoneAuthorizationStatus() override {
    return microphoneStatus;
  }
  void requestMicrophoneAccess(std::function<void(bool)> handler) override;
};

// A float buffer of `frames` frames, every channel of frame i holding `sample(channel, i)`.
std::shared_ptr<platform::PcmBuffer> floatBuffer(
    double sampleRate, std::uint32_t channels, std::uint32_t frames,
    const std::function<float(std::uint32_t, std::uint32_t)>& sample);

}  // namespace fakes
