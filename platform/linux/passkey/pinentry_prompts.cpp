#include "platform/linux/passkey/pinentry_prompts.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "platform/linux/passkey/assuan_client.h"
#include "platform/linux/passkey/desktop_session.h"
#include "platform/linux/passkey/pinentry_environment.h"

namespace platform::linux_passkey {

namespace {

using Clock = AssuanClient::Clock;
using namespace std::chrono_literals;

constexpr const char* title = "Larkspire";
// A healthy pinentry greets and answers settings at once; only the person may take long.
constexpr auto setupTime = 10s;

// Assuan error codes (the low 16 bits) with which a pinentry reports that the person
// dismissed the prompt or that its time ran out.
constexpr unsigned long errorTimeout = 62;
constexpr unsigned long errorCanceled = 99;
constexpr unsigned long errorFullyCanceled = 198;
// The not-OK button of a CONFIRM.
constexpr unsigned long errorNotConfirmed = 114;

std::string program() {
  const char* chosen = std::getenv("LARKSPIRE_PINENTRY");
  return chosen != nullptr && *chosen != '\0' ? chosen : "pinentry";
}

Clock::time_point setupDeadline(Clock::time_point requestDeadline) {
  return std::min(Clock::now() + setupTime, requestDeadline);
}

bool accepted(AssuanClient& client, std::string_view command, std::string_view argument,
              Clock::time_point deadline) {
  const auto reply = client.command(command, argument, deadline);
  return reply && reply->ok;
}

bool isDismissal(unsigned long errorCode) {
  const auto code = errorCode & 0xFFFF;
  return code == errorCanceled || code == errorFullyCanceled || code == errorTimeout;
}

// Tells the program about its caller and where to show itself, and what to say. Options are
// hints: a pinentry that does not know one refuses it and carries on.
bool setUp(AssuanClient& client, std::uint64_t parentWindow, const std::string& description,
           Clock::time_point requestDeadline) {
  const auto deadline = setupDeadline(requestDeadline);
  for (const auto& option : callerOptions()) client.command("OPTION", option, deadline);
  // On Wayland the handle is no X window: the prompt stands on its own. pinentry reads the
  // id as a decimal number.
  if (parentWindow != 0 && !waylandSession()) {
    client.command("OPTION", "parent-wid=" + std::to_string(parentWindow), deadline);
  }
  // The prompt closes itself when the request's time is up, in whole seconds.
  const auto secondsLeft = std::chrono::ceil<std::chrono::seconds>(requestDeadline - Clock::now());
  client.command("SETTIMEOUT", std::to_string(std::max<long long>(secondsLeft.count(), 1)),
                 deadline);
  return accepted(client, "SETTITLE", title, deadline) &&
         accepted(client, "SETDESC", description, deadline);
}

// A message on screen until the person dismisses it or the module closes it. The
// conversation runs on a thread of its own; close() interrupts it and joins it, so the
// dismissal callback has either run already or never will.
class PinentryMessage final : public OpenPrompt {
 public:
  PinentryMessage(std::shared_ptr<AssuanClient> client, Clock::time_point deadline,
                  std::function<void()> onDismissed)
      : state_(std::make_shared<State>(std::move(client))) {
    thread_ = std::thread([state = state_, deadline, onDismissed = std::move(onDismissed)] {
      // Any end of the message but close() takes it off the screen: the person dismissed
      // it, its time ran out, or the program failed and nobody can dismiss it any more.
      state->client->command("MESSAGE", {}, deadline);
      state->client->finish();
      {
        std::lock_guard lock(state->mutex);
        if (state->closed) return;
        state->closed = true;
      }
      onDismissed();
    });
  }

  ~PinentryMessage() override { close(); }

  void close() override {
    {
      std::lock_guard lock(state_->mutex);
      state_->closed = true;
    }
    state_->client->interrupt();
    if (!thread_.joinable()) return;
    // Closed from the dismissal callback itself: the thread is ending on its own.
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }

 private:
  struct State {
    explicit State(std::shared_ptr<AssuanClient> c) : client(std::move(c)) {}
    std::shared_ptr<AssuanClient> client;
    std::mutex mutex;
    bool closed = false;
  };
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace

PinentryPrompts::PinentryPrompts(std::uint64_t parentWindow, Clock::time_point deadline)
    : parentWindow_(parentWindow), deadline_(deadline) {}

bool PinentryPrompts::isCancelled() {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

std::shared_ptr<AssuanClient> PinentryPrompts::started(const std::string& description) {
  if (isCancelled() || Clock::now() >= deadline_) return nullptr;
  std::shared_ptr<AssuanClient> client = AssuanClient::start(program(), setupDeadline(deadline_));
  if (!client) return nullptr;
  {
    // Known to cancel() from here on; one that came first ends this program at once.
    std::lock_guard lock(mutex_);
    if (cancelled_) return nullptr;
    std::erase_if(running_, [](const auto& weak) { return weak.expired(); });
    running_.push_back(client);
  }
  if (!setUp(*client, parentWindow_, description, deadline_)) return nullptr;
  return client;
}

bool PinentryPrompts::requestOver() {
  // Cancelled or out of time, a prompt that was not shown is not the missing program's fault.
  return isCancelled() || Clock::now() >= deadline_;
}

PinAnswer PinentryPrompts::askPin(const std::string& description, const std::string& error) {
  const auto client = started(description);
  const auto notShown = [&] {
    return PinAnswer{
        .status = requestOver() ? PinAnswer::Status::dismissed : PinAnswer::Status::unavailable,
        .pin = {}};
  };
  const auto setup = setupDeadline(deadline_);
  if (!client || !accepted(*client, "SETPROMPT", "PIN:", setup)) return notShown();
  if (!error.empty() && !accepted(*client, "SETERROR", error, setup)) return notShown();
  auto reply = client->command("GETPIN", {}, deadline_);
  if (!reply) return notShown();
  if (!reply->ok) {
    wipe(reply->data);
    return {.status = isDismissal(reply->errorCode) ? PinAnswer::Status::dismissed
                                                    : PinAnswer::Status::unavailable,
            .pin = {}};
  }
  return {.status = PinAnswer::Status::entered, .pin = std::move(reply->data)};
}

ConfirmAnswer PinentryPrompts::confirm(const std::string& description, const std::string& yes,
                                       const std::string& no) {
  const auto client = started(description);
  const auto notShown = [&] {
    return requestOver() ? ConfirmAnswer::dismissed : ConfirmAnswer::unavailable;
  };
  const auto setup = setupDeadline(deadline_);
  if (!client || !accepted(*client, "SETOK", yes, setup) ||
      !accepted(*client, "SETNOTOK", no, setup) ||
      !accepted(*client, "SETCANCEL", "Cancel", setup)) {
    return notShown();
  }
  const auto reply = client->command("CONFIRM", {}, deadline_);
  if (!reply) return notShown();
  if (reply->ok) return ConfirmAnswer::confirmed;
  if ((reply->errorCode & 0xFFFF) == errorNotConfirmed) return ConfirmAnswer::declined;
  return isDismissal(reply->errorCode) ? ConfirmAnswer::dismissed : ConfirmAnswer::unavailable;
}

std::unique_ptr<OpenPrompt> PinentryPrompts::show(const std::string& description,
                                                  std::function<void()> onDismissed) {
  auto client = started(description);
  // One button, which dismisses the message.
  if (!client || !accepted(*client, "SETOK", "Cancel", setupDeadline(deadline_))) return nullptr;
  return std::make_unique<PinentryMessage>(std::move(client), deadline_, std::move(onDismissed));
}

void PinentryPrompts::cancel() {
  std::vector<std::shared_ptr<AssuanClient>> open;
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    for (const auto& weak : running_) {
      if (auto client = weak.lock()) open.push_back(std::move(client));
    }
  }
  for (const auto& client : open) client->interrupt();
}

}  // namespace platform::linux_passkey
