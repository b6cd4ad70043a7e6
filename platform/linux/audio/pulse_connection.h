#pragma once

#include <pulse/pulseaudio.h>

#include <functional>
#include <optional>
#include <string>

namespace platform::linux_backend {

// The default source as the server describes it.
struct PulseSource {
  std::string name;
  pa_sample_spec sampleSpec{};
  pa_channel_map channelMap{};
};

// A PulseAudio client connection on a threaded main loop. Every method but lock/unlock
// must be called with the loop locked (see Lock) and never from the loop's own thread.
class PulseConnection {
 public:
  PulseConnection();
  ~PulseConnection();
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  class Lock {
   public:
    explicit Lock(PulseConnection& connection);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pa_threaded_mainloop* loop_;
  };

  // Connects, or reconnects after the server went away, without ever starting a server.
  // False when no server answers.
  bool ensureConnected();
  // Nothing when there is no connection, no default source, or the server does not answer.
  std::optional<PulseSource> defaultSource();
  // Runs on the loop's thread, with the loop locked, when a ready connection is lost.
  void setLostHandler(std::function<void()> handler);

  pa_context* context() const { return context_; }
  // Blocks until a callback calls signal(); callers loop on their own condition.
  void wait();
  void signal();

 private:
  static void onContextState(pa_context* context, void* self);
  void disconnect();
  bool await(pa_operation* operation);

  pa_threaded_mainloop* loop_;
  pa_context* context_ = nullptr;
  bool wasReady_ = false;
  std::function<void()> lostHandler_;
};

}  // namespace platform::linux_backend
