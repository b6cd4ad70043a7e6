#pragma once

#include <sys/types.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::linux_passkey {

// One running pinentry spoken to over its standard input and output with the Assuan line
// protocol. Destroying it ends the program and reaps it.
class AssuanClient {
 public:
  // The answer to one command. `data` holds the decoded D lines; the owner wipes it when it
  // may hold a secret.
  struct Reply {
    bool ok = false;
    unsigned long errorCode = 0;  // set when the answer was ERR
    std::string data;
  };

  // Starts `program` (searched on the PATH when it has no slash) with no shell and reads its
  // greeting, giving up after `setupSeconds`. Nothing when it cannot be started or does not
  // greet.
  static std::unique_ptr<AssuanClient> start(const std::string& program, int setupSeconds);

  ~AssuanClient();
  AssuanClient(const AssuanClient&) = delete;
  AssuanClient& operator=(const AssuanClient&) = delete;

  // Sends `command` with `argument` %-escaped and waits for OK or ERR; `waitSeconds` < 0
  // waits for the person. Nothing when the program went away or broke the protocol.
  std::optional<Reply> command(std::string_view command, std::string_view argument = {},
                               int waitSeconds = -1);

  // Makes a blocked command() return at once, from any thread.
  void interrupt();

  // Asks the program to leave (BYE), then ends it and reaps it. Safe to call twice.
  void finish();

 private:
  AssuanClient(pid_t pid, int socket);
  std::optional<std::string> readLine(int waitSeconds);
  bool sendLine(const std::string& line);

  pid_t pid_;
  int socket_;
  std::atomic<bool> interrupted_{false};
  std::string pending_;  // received bytes not yet split into lines
};

// %-escapes what an Assuan line may not carry.
std::string assuanEscape(std::string_view text);
// Decodes %XX escapes; malformed escapes stay as they are.
std::string assuanUnescape(std::string_view text);
// Overwrites the bytes of `text` so a secret does not outlive its use.
void wipe(std::string& text);

}  // namespace platform::linux_passkey
