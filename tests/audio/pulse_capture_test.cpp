#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/audio/pulse_audio_engine.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::AudioFormat;
using platform::CommonFormat;
using platform::PcmBuffer;
using platform::PlatformError;
using platform::linux_backend::PulseAudioEngine;

constexpr auto kPatience = 15s;  // for a stalled capture to fail the test rather than hang it

// mkdtemp replaces the six X's in place, so the pattern has to be a modifiable string.
std::string folderFor(const char* name) {
  std::string pattern = (fs::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
  return ::mkdtemp(pattern.data());
}

// A private PulseAudio server with one null sink; this process talks to it alone.
class PulseServer {
 public:
  // The sink is named larkspire_test, which play() relies on. A failed start is only recorded
  // here; the tests check started() before they go on.
  explicit PulseServer(const std::string& sinkArguments) : folder_(folderFor("larkspire-pulse")) {
    runtime_ = folder_ + "/runtime";
    const std::string command = std::string(LARKSPIRE_PULSE_SERVER_SCRIPT) + " start '" + runtime_ +
                                "' larkspire_test " + sinkArguments;
    started_ = std::system(command.c_str()) == 0;
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  }
  // The server is stopped before its runtime folder is deleted from under it. This also runs after
  // kill(), when the server process is already gone.
  ~PulseServer() {
    stop();
    fs::remove_all(folder_);
  }
  bool started() const { return started_; }
  void stop() {
    std::system((std::string(LARKSPIRE_PULSE_SERVER_SCRIPT) + " stop '" + runtime_ + "'").c_str());
  }
  // Ends the server with SIGKILL, which leaves it no chance to close its connections in an orderly
  // way.
  void kill() {
    std::ifstream pidFile(runtime_ + "/pulseaudio.pid");
    pid_t pid = 0;
    pidFile >> pid;
    // If the file is missing or unreadable pid is 0, and signalling process 0 would kill the whole
    // process group, this test included.
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGKILL);
  }
  // Plays a file into the sink and waits for it to end.
  bool play(const std::string& file) {
    const std::string command =
        "XDG_RUNTIME_DIR='" + runtime_ + "' paplay --device=larkspire_test '" + file + "'";
    return std::system(command.c_str()) == 0;
  }
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
  std::string runtime_;
  bool started_ = false;
};

// What the tap block saw.
struct Captured {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::shared_ptr<PcmBuffer>> buffers;
  std::vector<std::thread::id> threads;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};

  // The block keeps a plain pointer to this object, so delivery has to be over before the object
  // is destroyed.
  platform::AudioTapBlock block() {
    return [this](const std::shared_ptr<PcmBuffer>& buffer) {
      // fetch_add returns the count before the addition; anything but zero means that another call
      // is still inside the block.
      if (inside.fetch_add(1) != 0) overlapped = true;
      std::this_thread::sleep_for(1ms);  // widen the window for an overlapping call
      {
        std::lock_guard lock(mutex);
        buffers.push_back(buffer);
        threads.push_back(std::this_thread::get_id());
      }
      inside.fetch_sub(1);
      arrived.notify_all();
    };
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return buffers.size();
  }
  bool waitFor(std::size_t buffersWanted) {
    std::unique_lock lock(mutex);
    // The predicate looks at the stored count, so buffers that arrived before the wait began count
    // as well. Returns false when the time runs out.
    return arrived.wait_for(lock, kPatience, [&] { return buffers.size() >= buffersWanted; });
  }
};

// Largest absolute sample of one channel over all buffers, or 0 when there are none.
float peak(const std::vector<std::shared_ptr<PcmBuffer>>& buffers, std::uint32_t channel) {
  float most = 0;
  for (const auto& buffer : buffers)
    for (std::uint32_t i = 0; i < buffer->frameLength(); ++i)
      most = std::max(most, std::abs(buffer->floatChannelData()[channel][i]));
  return most;
}

TEST(PulseCapture, WithoutAServerTheSampleRateIsZeroAndStartFails) {
  // An empty runtime folder holds no server socket. PULSE_SERVER and DISPLAY are cleared too,
  // because the PulseAudio client can also take a server address from that variable or from
  // properties of the X11 display.
  const std::string empty = folderFor("larkspire-no-pulse");
  ::setenv("XDG_RUNTIME_DIR", empty.c_str(), 1);
  ::unsetenv("PULSE_SERVER");
  ::unsetenv("DISPLAY");
  PulseAudioEngine engine;
  EXPECT_EQ(engine.inputNode().outputFormatForBus(0).sampleRate, 0);
  Captured captured;
  // Installing a tap with the zero-rate format and preparing must not throw; the missing server
  // may only surface in start().
  engine.inputNode().installTapOnBus(0, 4096, engine.inputNode().outputFormatForBus(0),
                                     captured.block());
  engine.prepare();
  try {
    engine.start();
    FAIL() << "started without a server";
  } catch (const PlatformError& error) {
    EXPECT_FALSE(error.localizedDescription().empty());
  }
  fs::remove_all(empty);
}

// The monitor of a 3-channel 32 kHz null sink is the default source: buffers come in its
// format, none larger than the tap asked for (what a fragment brings is not held for more),
// one call at a time on one capture thread, each channel with what was played on it.
TEST(PulseCapture, TapGetsBuffersOfAtMostTheRequestedSizeInTheSourceFormat) {
  PulseServer server("rate=32000 channels=3");
  ASSERT_TRUE(server.started());
  const std::string tone = server.folder() + "/tone.wav";
  ASSERT_EQ(std::system(("sox -q -n -r 32000 -c 3 '" + tone +
                         "' synth 1.5 sine 300 sine 500 sine 700 remix 1v0.1 2v0.2 3v0.4")
                            .c_str()),
            0);

  PulseAudioEngine engine;
  const AudioFormat device = engine.inputNode().outputFormatForBus(0);
  EXPECT_EQ(device, (AudioFormat{CommonFormat::pcmFloat32, 32000, 3, false}));
  Captured captured;
  engine.inputNode().installTapOnBus(0, 4096, device, captured.block());
  engine.prepare();
  engine.start();
  ASSERT_TRUE(captured.waitFor(1)) << "no audio captured";
  ASSERT_TRUE(server.play(tone));
  ASSERT_TRUE(captured.waitFor(captured.count() + 4));
  engine.inputNode().removeTapOnBus(0);
  const std::size_t atRemoval = captured.count();
  ASSERT_TRUE(server.play(tone));
  EXPECT_EQ(captured.count(), atRemoval) << "the block ran after the tap was removed";
  engine.stop();

  std::lock_guard lock(captured.mutex);
  bool shorter = false;
  for (const auto& buffer : captured.buffers) {
    EXPECT_EQ(buffer->format(), device);
    EXPECT_GT(buffer->frameLength(), 0u);
    EXPECT_LE(buffer->frameLength(), 4096u);
    shorter = shorter || buffer->frameLength() < 4096u;
  }
  EXPECT_TRUE(shorter) << "every fragment was held until a whole request had come";
  EXPECT_FALSE(captured.overlapped);
  for (const auto& id : captured.threads) {
    EXPECT_EQ(id, captured.threads.front());
    EXPECT_NE(id, std::this_thread::get_id());
  }
  EXPECT_NEAR(peak(captured.buffers, 0), 0.1, 0.01);
  EXPECT_NEAR(peak(captured.buffers, 1), 0.2, 0.01);
  EXPECT_NEAR(peak(captured.buffers, 2), 0.4, 0.01);
}

TEST(PulseCapture, RemovingTheTapFromInsideTheBlockEndsDelivery) {
  PulseServer server("rate=16000 channels=1");
  ASSERT_TRUE(server.started());
  PulseAudioEngine engine;
  std::atomic<int> calls{0};
  std::mutex mutex;
  std::condition_variable removed;
  engine.inputNode().installTapOnBus(0, 800, engine.inputNode().outputFormatForBus(0),
                                     [&](const std::shared_ptr<PcmBuffer>&) {
                                       if (++calls == 2) {
                                         // This runs on the thread that delivers the buffers. A
                                         // removal that waited here for the running block to
                                         // return would wait for itself.
                                         engine.inputNode().removeTapOnBus(0);
                                         removed.notify_all();
                                       }
                                     });
  engine.start();
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(removed.wait_for(lock, kPatience, [&] { return calls >= 2; }));
  }
  // At 16000 Hz a buffer of 800 frames lasts 50 ms.
  std::this_thread::sleep_for(500ms);  // ten more buffers' worth of capture
  engine.stop();
  EXPECT_EQ(calls, 2);
}

// The server dies mid-capture: the owner hears of it once, and stopping neither hangs nor
// crashes; the engine then sees no microphone.
TEST(PulseCapture, AServerThatDiesIsReportedOnceAndStopStillWorks) {
  PulseServer server("rate=48000 channels=2");
  ASSERT_TRUE(server.started());
  PulseAudioEngine engine;
  Captured captured;
  std::mutex mutex;
  std::condition_variable reported;
  std::vector<std::string> interruptions;
  engine.setInterruptionHandler([&](const PlatformError& error) {
    std::lock_guard lock(mutex);
    interruptions.push_back(error.localizedDescription());
    reported.notify_all();
  });
  engine.inputNode().installTapOnBus(0, 4096, engine.inputNode().outputFormatForBus(0),
                                     captured.block());
  engine.start();
  // Makes sure that audio is flowing, so the server dies during capture and not before it.
  ASSERT_TRUE(captured.waitFor(1));
  server.kill();
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(reported.wait_for(lock, kPatience, [&] { return !interruptions.empty(); }));
  }
  engine.inputNode().removeTapOnBus(0);
  engine.stop();
  EXPECT_EQ(engine.inputNode().outputFormatForBus(0).sampleRate, 0);
  std::lock_guard lock(mutex);
  // Checked only after the tap is removed and the engine stopped, so a second report caused by
  // either step would be counted too.
  ASSERT_EQ(interruptions.size(), 1u);
  EXPECT_NE(interruptions[0].find("sound server"), std::string::npos) << interruptions[0];
}

}  // namespace
