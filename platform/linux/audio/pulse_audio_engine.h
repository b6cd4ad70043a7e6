#pragma once

#include <pulse/pulseaudio.h>

#include <memory>
#include <mutex>
#include <string>

#include "platform/audio.h"
#include "platform/linux/audio/capture_delivery.h"
#include "platform/linux/audio/pulse_connection.h"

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
  struct Recording;
  bool isRunning();
  // These run with the loop locked.
  pa_sample_spec recordingSpec(const PulseSource& source);
  void openStream(const PulseSource& source);
  void closeStream();
  void lost();
  // With recordingMutex_ held, on the loop thread.
  void gather(Recording& recording, const void* data, std::size_t bytes);
  static void onRead(pa_stream* stream, std::size_t bytes, void* self);
  static void onStreamState(pa_stream* stream, void* self);

  std::once_flag connectionMade_;
  std::unique_ptr<PulseConnection> connection_;
  CaptureDelivery delivery_;

  // Touched only by callers of the engine, never by the server's loop thread; the loop lock
  // orders them against the server's callbacks.
  pa_stream* stream_ = nullptr;

  // What the server's loop thread reads and writes while recording. The loop lock is taken
  // inside libpulse, where neither a reader nor ThreadSanitizer can see it, so this state has
  // a lock of its own that every reader and writer takes. Order: the loop lock (when held)
  // before this one, this one before the capture thread's.
  struct Recording {
    bool running = false;
    bool tapInstalled = false;
    std::uint32_t tapFrames = 0;
    AudioFormat tapFormat;
    AudioFormat streamFormat;
    std::shared_ptr<PcmBuffer> filling;
  };
  std::mutex recordingMutex_;
  Recording recording_;
};

}  // namespace platform::linux_backend
