#pragma once

#include <pulse/pulseaudio.h>

#include <memory>
#include <mutex>
#include <string>

#include "platform/audio.h"
#include "platform/linux/capture_delivery.h"
#include "platform/linux/pulse_connection.h"

namespace platform::linux_backend {

// Capture from PulseAudio's default source. The input node's bus-0 format is the source's
// own rate and channel count as 32-bit float, not interleaved. The server's loop thread
// gathers what it records into buffers of the tap's size; the capture thread hands them to
// the tap block.
class PulseAudioEngine final : public AudioEngine, private AudioInputNode {
 public:
  PulseAudioEngine() = default;
  ~PulseAudioEngine() override;
  PulseAudioEngine(const PulseAudioEngine&) = delete;
  PulseAudioEngine& operator=(const PulseAudioEngine&) = delete;

  AudioInputNode& inputNode() override { return *this; }
  void prepare() override;
  void start() override;
  void stop() override;
  void setInterruptionHandler(std::function<void(const PlatformError&)> handler) override;

 private:
  AudioFormat outputFormatForBus(int bus) override;
  void installTapOnBus(int bus, std::uint32_t bufferSize, const AudioFormat& format,
                       AudioTapBlock block) override;
  void removeTapOnBus(int bus) override;

  PulseConnection& connection();
  // These run with the loop locked.
  pa_sample_spec recordingSpec(const PulseSource& source) const;
  void openStream(const PulseSource& source);
  void closeStream();
  void gather(const void* data, std::size_t bytes);
  void lost();
  static void onRead(pa_stream* stream, std::size_t bytes, void* self);
  static void onStreamState(pa_stream* stream, void* self);

  std::once_flag connectionMade_;
  std::unique_ptr<PulseConnection> connection_;
  CaptureDelivery delivery_;

  // Guarded by the connection's loop lock.
  pa_stream* stream_ = nullptr;
  bool running_ = false;
  bool tapInstalled_ = false;
  std::uint32_t tapFrames_ = 0;
  AudioFormat tapFormat_;
  AudioFormat streamFormat_;
  std::shared_ptr<PcmBuffer> filling_;
};

}  // namespace platform::linux_backend
