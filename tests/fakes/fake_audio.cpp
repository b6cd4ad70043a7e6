/*
 * Stands in for the audio devices, converters and files of the platform, driven by values that a
 * test sets beforehand. The engine stores the tap and interruption handler it is given, and
 * capture and interrupt call them on the test's own thread. One mutex guards both callbacks. The
 * converter and the file do just enough work to give predictable frame counts.
 */
#include "tests/fakes/fake_audio.h"

#include <algorithm>
#include <cmath>

namespace fakes {

// Counted and logged before the throw, so a failed start is visible too. The error stays set, and
// later starts fail as well.
void FakeAudioEngine::start() {
  ++startCalls;
  calls.push_back("start");
  if (startError) throw *startError;
}

void FakeAudioEngine::setInterruptionHandler(
    std::function<void(const platform::PlatformError&)> handler) {
  std::lock_guard lock(tapMutex_);
  interruption_ = std::move(handler);
}

bool FakeAudioEngine::capture(const std::shared_ptr<platform::PcmBuffer>& buffer) {
  platform::AudioTapBlock tap;
  {
    // The tap is copied under the lock and called outside it. It may therefore remove itself or
    // install another without a deadlock on the mutex, but a removal from another thread can still
    // be followed by one last call.
    std::lock_guard lock(tapMutex_);
    tap = tap_;
  }
  if (!tap) return false;
  tap(buffer);
  return true;
}

void FakeAudioEngine::interrupt(const std::string& description) {
  std::function<void(const platform::PlatformError&)> handler;
  {
    std::lock_guard lock(tapMutex_);
    // Copied and called outside the lock for the same reason as the tap. The handler stays set, so
    // a second interruption reaches it again.
    handler = interruption_;
  }
  if (handler) handler(platform::PlatformError(description));
}

bool FakeAudioEngine::tapInstalled() const {
  std::lock_guard lock(tapMutex_);
  return static_cast<bool>(tap_);
}

platform::AudioFormat FakeAudioEngine::outputFormatForBus(int) {
  return deviceFormat;
}

void FakeAudioEngine::installTapOnBus(int, std::uint32_t bufferSize,
                                      const platform::AudioFormat& format,
                                      platform::AudioTapBlock block) {
  // Installing over an existing tap replaces it and still counts as another install.
  std::lock_guard lock(tapMutex_);
  tap_ = std::move(block);
  tapFormat = format;
  tapBufferSize = bufferSize;
  ++tapInstalls;
  calls.push_back("installTap");
}

void FakeAudioEngine::removeTapOnBus(int) {
  std::lock_guard lock(tapMutex_);
  tap_ = nullptr;
  ++tapRemovals;
  calls.push_back("removeTap");
}

platform::ConverterOutputStatus FakeConverter::convertToBuffer(
    platform::PcmBuffer& output, std::optional<platform::PlatformError>& error,
    const platform::ConverterInputBlock& input) {
  // Numbered from 0 to match failingCalls.
  const int call = calls++;
  std::shared_ptr<platform::PcmBuffer> source;
  // Asks repeatedly, as a real converter may, so an input block has to cope with requests after
  // its data is gone. The last buffer given is the one converted.
  for (int request = 0; request < inputRequestsPerCall; ++request) {
    auto status = platform::ConverterInputStatus::endOfStream;
    auto given = input(output.frameCapacity(), status);
    inputStatuses.push_back(status);
    if (given) source = given;
  }
  // Checked after the input was requested, so a failing call has still consumed it.
  if (std::find(failingCalls.begin(), failingCalls.end(), call) != failingCalls.end()) {
    error = platform::PlatformError("The converter failed.");
    return platform::ConverterOutputStatus::error;
  }
  output.setFrameLength(0);
  if (!source || !source->floatChannelData() || !output.floatChannelData()) {
    return platform::ConverterOutputStatus::inputRanDry;
  }
  const double ratio = output.format().sampleRate / source->format().sampleRate;
  // Rounded down and limited to the room in the output: 4096 frames from 48000 to 16000 Hz give
  // 1365.
  const auto frames = std::min<std::uint32_t>(
      output.frameCapacity(),
      static_cast<std::uint32_t>(std::floor(source->frameLength() * ratio)));
  for (std::uint32_t i = 0; i < frames; ++i) {
    // The clamp keeps rounding from reading past the last source frame. An empty source gives no
    // frames, so the subtraction is never reached with a length of 0. Just the first channel is
    // converted.
    const auto from =
        std::min<std::uint32_t>(source->frameLength() - 1, static_cast<std::uint32_t>(i / ratio));
    output.floatChannelData()[0][i] = source->floatChannelData()[0][from];
  }
  output.setFrameLength(frames);
  return platform::ConverterOutputStatus::haveData;
}

void FakeAudioFile::read(platform::PcmBuffer& buffer) {
  // Moves the position and sets the length without writing samples. At the end of the file the
  // length becomes 0.
  const auto frames = static_cast<std::uint32_t>(
      std::min<std::int64_t>(buffer.frameCapacity(), frames_ - position_));
  position_ += frames;
  buffer.setFrameLength(frames);
}

// Later calls return the same engine, so its counters add up over them.
std::shared_ptr<platform::AudioEngine> FakeAudioServices::makeAudioEngine() {
  if (!engine) engine = std::make_shared<FakeAudioEngine>();
  return engine;
}

std::shared_ptr<platform::AudioConverter> FakeAudioServices::makeConverter(
    const platform::AudioFormat&, const platform::AudioFormat&) {
  if (!convertersAvailable) return nullptr;
  converters.push_back(std::make_shared<FakeConverter>());
  return converters.back();
}

std::shared_ptr<platform::AudioFile> FakeAudioServices::openAudioFileForReading(
    const std::string& path) {
  auto file = files.find(path);
  if (file == files.end())
    throw platform::PlatformError("The file “" + path + "” couldn’t be opened.");
  // Opening a path twice returns the same object, so a second reader goes on from the position the
  // first one reached.
  return file->second;
}

void FakeAudioServices::requestMicrophoneAccess(std::function<void(bool)> handler) {
  ++microphoneRequests;
  // The answer is given before this function returns, so the caller's handler has to allow for
  // that.
  handler(microphoneRequestAnswer);
}

std::shared_ptr<platform::PcmBuffer> floatBuffer(
    double sampleRate, std::uint32_t channels, std::uint32_t frames,
    const std::function<float(std::uint32_t, std::uint32_t)>& sample) {
  auto buffer = platform::PcmBuffer::make(
      {platform::CommonFormat::pcmFloat32, sampleRate, channels, false}, frames);
  for (std::uint32_t c = 0; c < channels; ++c) {
    for (std::uint32_t i = 0; i < frames; ++i) buffer->floatChannelData()[c][i] = sample(c, i);
  }
  buffer->setFrameLength(frames);
  return buffer;
}

}  // namespace fakes
