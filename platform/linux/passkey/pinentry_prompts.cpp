#include "platform/linux/passkey/pinentry_prompts.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/linux/passkey/assuan_client.h"
#include "platform/linux/passkey/desktop_session.h"

namespace platform::linux_passkey {

namespace {

constexpr const char* title = "Larkspire";
// A healthy pinentry greets and answers settings at once; only the person may take long.
constexpr int setupSeconds = 10;

std::string program() {
  const char* chosen = std::getenv("LARKSPIRE_PINENTRY");
  return chosen != nullptr && *chosen != '\0' ? chosen : "pinentry";
}

bool accepted(AssuanClient& client, std::string_view command, std::string_view argument) {
  const auto reply = client.command(command, argument, setupSeconds);
  return reply && reply->ok;
}

// Options are hints: a pinentry that does not know one refuses it and carries on.
void tellOption(AssuanClient& client, const std::string& option) {
  client.command("OPTION", option, setupSeconds);
}

// Starts the program and tells it where to show itself and what to say.
std::unique_ptr<AssuanClient> startPrompt(std::uint64_t parentWindow,
                                          const std::string& description) {
  auto client = AssuanClient::start(program(), setupSeconds);
  if (!client) return nullptr;
  if (isatty(STDIN_FILENO) != 0) {
    if (const char* tty = ttyname(STDIN_FILENO)) tellOption(*client, std::string("ttyname=") + tty);
  }
  if (const char* term = std::getenv("TERM")) tellOption(*client, std::string("ttytype=") + term);
  if (const char* display = std::getenv("DISPLAY")) {
    tellOption(*client, std::string("display=") + display);
  }
  // On Wayland the handle is no X window: the prompt stands on its own. pinentry reads the
  // id as a decimal number.
  if (parentWindow != 0 && !waylandSession()) {
    tellOption(*client, "parent-wid=" + std::to_string(parentWindow));
  }
  if (!accepted(*client, "SETTITLE", title) || !accepted(*client, "SETDESC", description)) {
    return nullptr;
  }
  return client;
}

// A message on screen until the person dismisses it or the module closes it. The
// conversation runs on a thread of its own; close() interrupts it and joins it, so the
// dismissal callback has either run already or never will.
class PinentryMessage final : public OpenPrompt {
 public:
  PinentryMessage(std::unique_ptr<AssuanClient> client, std::function<void()> onDismissed)
      : state_(std::make_shared<State>(std::move(client))) {
    thread_ = std::thread([state = state_, onDismissed = std::move(onDismissed)] {
      // Any end of the message but close() takes it off the screen: the person dismissed
      // it, or the program failed and nobody can dismiss it any more.
      state->client->command("MESSAGE");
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
    explicit State(std::unique_ptr<AssuanClient> c) : client(std::move(c)) {}
    std::unique_ptr<AssuanClient> client;
    std::mutex mutex;
    bool closed = false;
  };
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace

PinentryPrompts::PinentryPrompts(std::uint64_t parentWindow) : parentWindow_(parentWindow) {}

std::optional<std::string> PinentryPrompts::askPin(const std::string& description,
                                                   const std::string& error) {
  auto client = startPrompt(parentWindow_, description);
  if (!client || !accepted(*client, "SETPROMPT", "PIN:")) return std::nullopt;
  if (!error.empty() && !accepted(*client, "SETERROR", error)) return std::nullopt;
  auto reply = client->command("GETPIN");
  if (!reply) return std::nullopt;
  if (!reply->ok) {
    wipe(reply->data);
    return std::nullopt;
  }
  std::optional<std::string> pin(std::move(reply->data));
  return pin;
}

std::unique_ptr<OpenPrompt> PinentryPrompts::show(const std::string& description,
                                                  std::function<void()> onDismissed) {
  auto client = startPrompt(parentWindow_, description);
  // One button, which dismisses the message.
  if (!client || !accepted(*client, "SETOK", "Cancel")) return nullptr;
  return std::make_unique<PinentryMessage>(std::move(client), std::move(onDismissed));
}

}  // namespace platform::linux_passkey
