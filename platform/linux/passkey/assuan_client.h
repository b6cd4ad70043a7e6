#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/passkey/assuan_reply.h"

namespace platform::linux_passkey {

// One running pinentry spoken to over its standard input and output with the Assuan line
// protocol. Destroying it ends the program and reaps it.
class AssuanClient {
 public:
  using Clock = std::chrono::steady_clock;

  using Reply = AssuanReply;

  // Starts `program` (searched on the PATH when it has no slash) with no shell and reads its
  // greeting, giving up at `greetingDeadline`. The program gets the socket as its standard
  // input and output, /dev/null as its standard error, no other descriptor of this process
  // and a trimmed environment; it dies with the calling thread, so start it on a thread that
  // lives as long as the prompt. Nothing when it cannot be started or does not greet.
  static std::unique_ptr<AssuanClient> start(const std::string& program,
                                             Clock::time_point greetingDeadline);

  ~AssuanClient();
  AssuanClient(const AssuanClient&) = delete;
  AssuanClient& operator=(const AssuanClient&) = delete;

  // Sends `command` with `argument` %-escaped and waits for OK or ERR until `deadline`.
  // Nothing when the program went away, broke the protocol, sent more data than a reply may
  // hold (a few KB; what was read is wiped), or did not answer in time.
  std::optional<Reply> command(std::string_view command, std::string_view argument,
                               Clock::time_point deadline);

  // Makes a blocked command() return at once, and every later one fail, from any thread.
  void interrupt();

  // Ends the program and reaps it: one that still answers is asked to leave (BYE); one that
  // was interrupted or left a command unanswered has its socket shut, then gets SIGTERM, then
  // SIGKILL after a short grace. Safe to call twice.
  void finish();

 private:
  AssuanClient(pid_t pid, int socket);
  std::optional<std::string> readLine(Clock::time_point deadline);
  bool sendLine(const std::string& line);

  pid_t pid_;
  int socket_;
  std::atomic<bool> interrupted_{false};
  // False once a command went unanswered: the program is not listening for BYE.
  bool answering_ = true;
  std::string pending_;  // received bytes not yet split into lines
};

}  // namespace platform::linux_passkey
