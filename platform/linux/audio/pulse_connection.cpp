/*
 * Keeps one PulseAudio context on a threaded main loop and turns libpulse's callbacks into calls
 * that block. A caller holds a Lock, starts an operation and sleeps in wait(), which gives the
 * lock up meanwhile, so the loop thread can run the callback that stores the answer and calls
 * signal(). The loop exists from construction to destruction, while the context is made on demand
 * and replaced once it is no longer ready.
 */
#include "platform/linux/audio/pulse_connection.h"

#include <utility>

namespace platform::linux_backend {

namespace {
constexpr const char* kClientName = "Larkspire dictation";
}  // namespace

// If the loop can't start it is freed and loop_ stays null. Lock then does nothing and
// ensureConnected() returns false, so that check has to come before wait() or any use of the
// context.
PulseConnection::PulseConnection() : loop_(pa_threaded_mainloop_new()) {
  if (loop_ != nullptr && pa_threaded_mainloop_start(loop_) < 0) {
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
  }
}

PulseConnection::~PulseConnection() {
  if (loop_ == nullptr) return;
  {
    Lock lock(*this);
    lostHandler_ = nullptr;
    disconnect();
  }
  // Stopping joins the loop's thread, which needs the lock to finish, so the lock must be released
  // by now.
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
}

PulseConnection::Lock::Lock(PulseConnection& connection) : loop_(connection.loop_) {
  if (loop_ != nullptr) pa_threaded_mainloop_lock(loop_);
}

PulseConnection::Lock::~Lock() {
  if (loop_ != nullptr) pa_threaded_mainloop_unlock(loop_);
}

void PulseConnection::wait() {
  pa_threaded_mainloop_wait(loop_);
}

void PulseConnection::signal() {
  pa_threaded_mainloop_signal(loop_, 0);
}

void PulseConnection::setLostHandler(std::function<void()> handler) {
  lostHandler_ = std::move(handler);
}

void PulseConnection::disconnect() {
  if (context_ == nullptr) return;
  // Disconnecting changes the context's state, so the callback is removed first; otherwise a
  // deliberate disconnect of a ready context would be reported as a loss.
  pa_context_set_state_callback(context_, nullptr, nullptr);
  pa_context_disconnect(context_);
  pa_context_unref(context_);
  context_ = nullptr;
  wasReady_ = false;
}

void PulseConnection::onContextState(pa_context* context, void* self) {
  auto* connection = static_cast<PulseConnection*>(self);
  const pa_context_state_t state = pa_context_get_state(context);
  if (state == PA_CONTEXT_READY) connection->wasReady_ = true;
  // A failure while still connecting is left to ensureConnected() to report. Clearing wasReady_
  // makes the handler run once for each connection that had become ready.
  if (!PA_CONTEXT_IS_GOOD(state) && connection->wasReady_) {
    connection->wasReady_ = false;
    if (connection->lostHandler_) connection->lostHandler_();
  }
  connection->signal();
}

bool PulseConnection::ensureConnected() {
  if (loop_ == nullptr) return false;
  if (context_ != nullptr && pa_context_get_state(context_) == PA_CONTEXT_READY) return true;
  // A context that failed or ended can't connect again, so it is dropped and a new one made.
  disconnect();
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), kClientName);
  if (context_ == nullptr) return false;
  pa_context_set_state_callback(context_, &PulseConnection::onContextState, this);
  // Never start a server: without one there is simply no microphone.
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    disconnect();
    return false;
  }
  for (;;) {
    const pa_context_state_t state = pa_context_get_state(context_);
    if (state == PA_CONTEXT_READY) return true;
    if (!PA_CONTEXT_IS_GOOD(state)) {
      disconnect();
      return false;
    }
    wait();
  }
}

// Takes over the caller's reference to the operation and releases it. A null operation, meaning
// the request couldn't be sent, gives false, and so does a cancelled one.
bool PulseConnection::await(pa_operation* operation) {
  if (operation == nullptr) return false;
  // A lost connection cancels the operation, so this cannot wait for ever.
  while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) wait();
  const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
  pa_operation_unref(operation);
  return done;
}

std::optional<PulseSource> PulseConnection::defaultSource() {
  if (!ensureConnected()) return std::nullopt;

  // The callbacks write into this stack frame from the loop's thread, which is sound because
  // await() doesn't return while the operation is running.
  struct Query {
    PulseConnection* connection;
    std::optional<PulseSource> source;
  } query{this, std::nullopt};

  const bool answered = await(pa_context_get_server_info(
      context_,
      [](pa_context*, const pa_server_info* info, void* data) {
        auto* q = static_cast<Query*>(data);
        if (info != nullptr && info->default_source_name != nullptr &&
            *info->default_source_name != '\0')
          q->source = PulseSource{info->default_source_name, {}, {}};
        q->connection->signal();
      },
      &query));
  if (!answered || !query.source) return std::nullopt;

  bool found = false;
  struct SourceQuery {
    PulseConnection* connection;
    PulseSource* source;
    bool* found;
  } sourceQuery{this, &*query.source, &found};
  const bool described = await(pa_context_get_source_info_by_name(
      context_, query.source->name.c_str(),
      [](pa_context*, const pa_source_info* info, int, void* data) {
        auto* q = static_cast<SourceQuery*>(data);
        // libpulse calls this once with the source and again with null info to end the list, so a
        // null must not undo what was found.
        if (info != nullptr) {
          q->source->sampleSpec = info->sample_spec;
          q->source->channelMap = info->channel_map;
          *q->found = true;
        }
        q->connection->signal();
      },
      &sourceQuery));
  if (!described || !found) return std::nullopt;
  return query.source;
}

}  // namespace platform::linux_backend
