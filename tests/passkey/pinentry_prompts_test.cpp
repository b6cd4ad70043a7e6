#include "platform/linux/passkey/pinentry_prompts.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/passkey/scoped_environment.h"

namespace platform::linux_passkey {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct PinentryPrompts_ : testing::Test {
  void SetUp() override {
    // The process id and test name keep test processes running side by side out of each other's
    // files.
    directory =
        fs::temp_directory_path() / ("larkspire-pinentry-" + std::to_string(getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(directory);
    fs::create_directories(directory);
    // The program gets no variables of ours, so its script comes from files.
    const auto wrapper = directory / "pinentry";
    // The directory is passed as an argument because the program sees a trimmed environment. exec
    // keeps the process id, so the process the prompt waits for is the scripted program and not a
    // shell around it. The stream is a temporary, closed at the end of the statement, so the file
    // is complete before it is run.
    std::ofstream(wrapper) << "#!/bin/sh\nexec '" << LARKSPIRE_SCRIPTED_PINENTRY << "' '"
                           << directory.string() << "'\n";
    // A file made by ofstream has no execute permission, and without it the program could not be
    // started.
    fs::permissions(wrapper, fs::perms::owner_all);
    environment.set("LARKSPIRE_PINENTRY", wrapper.string());
    script("pin", "1234");
    environment.set("XDG_SESSION_TYPE", std::nullopt);
    environment.set("WAYLAND_DISPLAY", std::nullopt);
    environment.set("DISPLAY", ":7");
  }
  void TearDown() override { fs::remove_all(directory); }

  // How the scripted program answers GETPIN and MESSAGE, and the PIN it gives.
  void script(const std::string& answer, const std::string& pin = "1234") const {
    std::ofstream(directory / "answer") << answer << "\n";
    std::ofstream(directory / "pin") << pin << "\n";
  }
  std::vector<std::string> linesOf(const std::string& name) const {
    std::ifstream file(directory / name);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }
  static Clock::time_point inTwoMinutes() { return Clock::now() + std::chrono::minutes(2); }

  std::vector<std::string> received() const { return linesOf("log"); }
  bool receivedLine(const std::string& line) const {
    const auto lines = received();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  // Matches the start of a line, for commands whose argument is unknown or must not have been sent
  // at all; receivedLine needs the whole line.
  bool receivedCommand(const std::string& command) const {
    for (const auto& line : received()) {
      if (line.rfind(command, 0) == 0) return true;
    }
    return false;
  }
  // True when the last pinentry started has been reaped: it is no child of ours any more.
  bool lastProgramReaped() const {
    // A missing or unreadable process id counts as not reaped, so a program that never started
    // cannot pass the check.
    std::ifstream file(directory / "pid");
    pid_t pid = 0;
    if (!(file >> pid) || pid <= 0) return false;
    // With WNOHANG, waitpid gives 0 for a child still running and its id for one that has ended
    // but was not yet collected. Only -1 with ECHILD shows that the prompt had already collected
    // it.
    return waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD;
  }

  tests::passkey::ScopedEnvironment environment;
  fs::path directory;
  // Constructed before SetUp sets the environment, so these tests rely on the program being looked
  // up when a prompt starts, not in the constructor. The parent window is 0, meaning none, and the
  // two minutes run from construction across the prompts of a test.
  PinentryPrompts prompts{0, inTwoMinutes()};
};

// Folds dismissed and unavailable into nullopt; tests that must tell the two apart look at the
// status itself.
std::optional<std::string> pinOf(PinAnswer answer) {
  if (answer.status != PinAnswer::Status::entered) return std::nullopt;
  return answer.pin;
}

TEST_F(PinentryPrompts_, AskPinReturnsWhatTheProgramAnswered) {
  struct Case {
    std::string answer;
    std::string pinOnTheWire;
    std::optional<std::string> expected;
  };
  // The escaped PIN must be decoded exactly once: in "12%2534%0A", %25 becomes a percent sign and
  // %0A a newline, giving "12%34\n". A second pass would read the new "%34" as the digit 4 and
  // give "124\n".
  for (const auto& [answer, wire, expected] : std::vector<Case>{
           {"pin", "1234", "1234"},
           {"pin", "12%2534%0A", "12%34\n"},
           {"cancel", "", std::nullopt},
           {"die-at:GETPIN", "", std::nullopt},
           {"die-at:SETDESC", "", std::nullopt},
       }) {
    script(answer, wire);
    EXPECT_EQ(pinOf(prompts.askPin("Enter the PIN", "")), expected) << answer << " " << wire;
    EXPECT_TRUE(lastProgramReaped()) << answer;
  }
}

TEST_F(PinentryPrompts_, ConfirmAnswersWithTheButtonPressed) {
  struct Case {
    std::string answer;
    ConfirmAnswer expected;
  };
  // Declining picks the other button and dismissing leaves the question, so they must stay
  // distinct; an error or a dead program is neither and reads as unavailable.
  for (const auto& [answer, expected] : std::vector<Case>{
           {"pin", ConfirmAnswer::confirmed},
           {"not-confirmed", ConfirmAnswer::declined},
           {"cancel", ConfirmAnswer::dismissed},
           {"error", ConfirmAnswer::unavailable},
           {"die-at:CONFIRM", ConfirmAnswer::unavailable},
       }) {
    script(answer);
    // Without this, lines logged in an earlier round could satisfy the checks below. Removing a
    // log that does not exist yet is no error.
    fs::remove(directory / "log");
    EXPECT_EQ(prompts.confirm("Sign in as ada?", "Sign in", "Another account"), expected) << answer;
    EXPECT_TRUE(receivedLine("SETDESC Sign in as ada?")) << answer;
    EXPECT_TRUE(receivedLine("SETOK Sign in")) << answer;
    EXPECT_TRUE(receivedLine("SETNOTOK Another account")) << answer;
    EXPECT_TRUE(receivedLine("SETCANCEL Cancel")) << answer;
    EXPECT_TRUE(lastProgramReaped()) << answer;
  }
}

TEST_F(PinentryPrompts_, AReplyWithMoreDataThanAPromptGivesIsRefusedAtOnce) {
  script("data-flood");
  // A failed prompt, not one that ran out of time (that is a dismissal).
  const auto answer = prompts.askPin("Enter the PIN", "");
  EXPECT_EQ(answer.status, PinAnswer::Status::unavailable);
  // None of the data received before the refusal may come back as a PIN.
  EXPECT_TRUE(answer.pin.empty());
  EXPECT_TRUE(lastProgramReaped());
}

TEST_F(PinentryPrompts_, AskPinShowsTheDescriptionAndTheError) {
  ASSERT_EQ(pinOf(prompts.askPin("Enter the PIN\nof 100%", "Wrong PIN. 2 tries left.")), "1234");
  EXPECT_TRUE(receivedLine("SETTITLE Larkspire"));
  // Commands to the program are single lines, so a raw newline would end the description early.
  // The newline is sent as %0A, and the percent sign, which introduces such escapes, as %25.
  EXPECT_TRUE(receivedLine("SETDESC Enter the PIN%0Aof 100%25"));
  EXPECT_TRUE(receivedLine("SETERROR Wrong PIN. 2 tries left."));
  EXPECT_TRUE(receivedLine("GETPIN"));
  EXPECT_TRUE(receivedLine("BYE"));

  fs::remove(directory / "log");
  ASSERT_EQ(pinOf(prompts.askPin("Enter the PIN", "")), "1234");
  // An empty error sends no SETERROR at all, rather than one with an empty text. The log was
  // removed first because the previous prompt did send one.
  EXPECT_FALSE(receivedCommand("SETERROR"));
}

TEST_F(PinentryPrompts_, NoProgramMeansNoPrompt) {
  const auto pinentry = std::getenv("LARKSPIRE_PINENTRY");
  environment.set("LARKSPIRE_PINENTRY", (directory / "missing-pinentry").string());
  EXPECT_EQ(prompts.askPin("Enter the PIN", "").status, PinAnswer::Status::unavailable);
  // A message has no status to return, so a null prompt is how show() reports that nothing is on
  // screen; callers must check for it.
  EXPECT_EQ(prompts.show("Connect your security key", [] {}), nullptr);
  environment.set("LARKSPIRE_PINENTRY", std::string(pinentry));

  // A program that dies while it is set up, or cannot show a PIN prompt, is no prompt either;
  // one the person dismisses is.
  for (const auto& [answer, status] : std::vector<std::pair<std::string, PinAnswer::Status>>{
           {"die-at:SETDESC", PinAnswer::Status::unavailable},
           {"error", PinAnswer::Status::unavailable},
           {"cancel", PinAnswer::Status::dismissed},
       }) {
    script(answer);
    EXPECT_EQ(prompts.askPin("Enter the PIN", "").status, status) << answer;
    EXPECT_TRUE(lastProgramReaped()) << answer;
  }
  script("die-at:SETDESC");
  EXPECT_EQ(prompts.show("Connect your security key", [] {}), nullptr);
  EXPECT_TRUE(lastProgramReaped());
}

TEST_F(PinentryPrompts_, TheParentWindowReachesTheProgramOnX11Only) {
  struct Case {
    std::uint64_t parent;
    std::optional<std::string> sessionType;
    std::optional<std::string> expected;
  };
  // The window id goes out in decimal: 0x400001 is 4194304 + 1 = 4194305. A session with no type
  // set still gets it, while a Wayland session or a parent of 0 gets no such option.
  for (const auto& [parent, sessionType, expected] : std::vector<Case>{
           {0x400001, "x11", "OPTION parent-wid=4194305"},
           {0x400001, std::nullopt, "OPTION parent-wid=4194305"},
           {0, "x11", std::nullopt},
           {0x400001, "wayland", std::nullopt},
       }) {
    fs::remove(directory / "log");
    environment.set("XDG_SESSION_TYPE", sessionType);
    // The parent is fixed at construction, so each case needs its own object instead of the
    // fixture's.
    PinentryPrompts withParent(parent, inTwoMinutes());
    ASSERT_EQ(pinOf(withParent.askPin("Enter the PIN", "")), "1234");
    if (expected) {
      EXPECT_TRUE(receivedLine(*expected)) << parent;
    } else {
      EXPECT_FALSE(receivedCommand("OPTION parent-wid")) << parent;
    }
    EXPECT_TRUE(receivedLine("OPTION display=:7"));
  }
}

TEST_F(PinentryPrompts_, DismissingAMessageCallsBackOnce) {
  // Pressing the button, cancelling and the program's death while the message shows all count as
  // the message going away, and each must call back.
  for (const std::string answer : {"pin", "cancel", "die-at:MESSAGE"}) {
    script(answer);
    std::atomic<int> calls{0};
    std::promise<void> dismissed;
    auto prompt = prompts.show("Touch your security key", [&] {
      // Setting a promise twice throws, so only the first call does it; further calls are just
      // counted, for the check below to report.
      if (calls.fetch_add(1) == 0) dismissed.set_value();
    });
    ASSERT_NE(prompt, nullptr) << answer;
    // The dismissal must arrive before close(), which would otherwise take the message away and
    // could suppress the callback being tested.
    dismissed.get_future().wait();
    prompt->close();
    // Closing again, or after the program has already ended, must do nothing more.
    prompt->close();
    EXPECT_EQ(calls.load(), 1) << answer;
    EXPECT_TRUE(lastProgramReaped()) << answer;
    EXPECT_TRUE(receivedLine("SETOK Cancel"));
    EXPECT_TRUE(receivedLine("SETDESC Touch your security key"));
  }
}

TEST_F(PinentryPrompts_, ClosingTakesTheMessageAwayWithoutCallingBack) {
  script("hang");
  std::atomic<int> calls{0};
  auto prompt = prompts.show("Connect your security key", [&] { ++calls; });
  ASSERT_NE(prompt, nullptr);
  prompt->close();
  EXPECT_TRUE(lastProgramReaped());
  EXPECT_EQ(calls.load(), 0);
  // Destroying a prompt that is already closed must not call back either.
  prompt.reset();
  EXPECT_EQ(calls.load(), 0);
}

TEST_F(PinentryPrompts_, TheCallbackMayCloseAndDestroyItsOwnPrompt) {
  std::promise<void> done;
  std::unique_ptr<OpenPrompt> prompt;
  std::mutex holding;
  {
    // The callback runs on another thread and may start before show() has returned. Holding the
    // lock until the assignment is done keeps it from using an empty pointer.
    std::lock_guard lock(holding);
    prompt = prompts.show("Touch your security key", [&] {
      {
        std::lock_guard assigned(holding);
        prompt->close();
        prompt.reset();
      }
      // Reads the callback's captures after the prompt was destroyed, so the running function must
      // not be freed along with its prompt.
      done.set_value();
    });
    ASSERT_NE(prompt, nullptr);
  }
  done.get_future().wait();
  EXPECT_EQ(prompt, nullptr);
  EXPECT_TRUE(lastProgramReaped());
}

// A dismissal racing close(): the callback runs before close() returns or never.
TEST_F(PinentryPrompts_, NoCallbackAfterCloseReturned) {
  // The outcome depends on timing, so the race is repeated; the scripted program answers on its
  // own while close() is under way.
  for (int round = 0; round < 20; ++round) {
    std::atomic<bool> closeReturned{false};
    std::atomic<int> lateCalls{0};
    auto prompt = prompts.show("Touch your security key", [&] {
      if (closeReturned.load()) ++lateCalls;
    });
    ASSERT_NE(prompt, nullptr);
    prompt->close();
    // Set only once close() is back, so a callback that reads true has run too late.
    closeReturned.store(true);
    prompt.reset();
    EXPECT_EQ(lateCalls.load(), 0) << round;
    EXPECT_TRUE(lastProgramReaped()) << round;
  }
}

// The program gets exactly the socket as standard input and output and /dev/null as
// standard error, even from a host whose standard streams are close-on-exec (as Node's are)
// and which holds descriptors that are not; and only the environment it needs.
TEST_F(PinentryPrompts_, TheProgramGetsThreeDescriptorsAndATrimmedEnvironment) {
  // Opened without close-on-exec, so these would reach the program unless the launch shuts them
  // out.
  const int leakedFile = open("/dev/null", O_RDONLY);
  int leakedPipe[2] = {-1, -1};
  ASSERT_EQ(pipe(leakedPipe), 0);
  ASSERT_GE(leakedFile, 0);
  int streamFlags[3] = {};
  for (int fd = 0; fd < 3; ++fd) {
    streamFlags[fd] = fcntl(fd, F_GETFD);
    fcntl(fd, F_SETFD, streamFlags[fd] | FD_CLOEXEC);
  }
  environment.set("LARKSPIRE_UNRELATED_SECRET", "1");
  environment.set("LANG", "C.UTF-8");
  environment.set("LC_ALL", std::nullopt);
  environment.set("LC_CTYPE", std::nullopt);
  environment.set("LC_MESSAGES", "de_DE.UTF-8");
  environment.set("TERM", "xterm-256color");
  const auto answer = pinOf(prompts.askPin("Enter the PIN", ""));
  // Restored before the first assertion on the answer, because a failing ASSERT leaves the
  // function and would keep the changed flags for later tests.
  for (int fd = 0; fd < 3; ++fd) fcntl(fd, F_SETFD, streamFlags[fd]);
  for (const int fd : {leakedFile, leakedPipe[0], leakedPipe[1]}) close(fd);
  ASSERT_EQ(answer, "1234");

  const auto fds = linesOf("fds");
  ASSERT_EQ(fds.size(), 3u) << testing::PrintToString(fds);
  EXPECT_TRUE(fds[0].starts_with("0 socket:[")) << fds[0];
  EXPECT_TRUE(fds[1].starts_with("1 "));
  // Dropping the leading descriptor number leaves the link target, whose socket number shows that
  // both are one socket.
  EXPECT_EQ(fds[1].substr(1), fds[0].substr(1)) << "standard output is the same socket";
  EXPECT_EQ(fds[2], "2 /dev/null");

  const auto env = linesOf("env");
  const auto has = [&](const std::string& entry) {
    return std::find(env.begin(), env.end(), entry) != env.end();
  };
  EXPECT_TRUE(has("DISPLAY=:7"));
  EXPECT_TRUE(has("LANG=C.UTF-8"));
  EXPECT_TRUE(has("TERM=xterm-256color"));
  EXPECT_TRUE(has(std::string("PATH=") + std::getenv("PATH")));
  EXPECT_FALSE(std::any_of(env.begin(), env.end(), [](const std::string& entry) {
    return entry.starts_with("LARKSPIRE_");
  })) << testing::PrintToString(env);

  EXPECT_TRUE(receivedLine("OPTION ttytype=xterm-256color"));
  // LC_ALL and LC_CTYPE are given no value, so the character type falls back to LANG, while the
  // messages locale keeps its own LC_MESSAGES.
  EXPECT_TRUE(receivedLine("OPTION lc-ctype=C.UTF-8"));
  EXPECT_TRUE(receivedLine("OPTION lc-messages=de_DE.UTF-8"));
  EXPECT_TRUE(receivedLine("OPTION display=:7"));
  // The time the request has left, in whole seconds.
  const auto lines = received();
  const auto timeout = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.starts_with("SETTIMEOUT ");
  });
  ASSERT_NE(timeout, lines.end());
  // "SETTIMEOUT " is 11 characters long, so the number starts there. It cannot exceed 120, the two
  // minutes counted from the fixture's construction.
  const int seconds = std::stoi(timeout->substr(11));
  EXPECT_GE(seconds, 1);
  EXPECT_LE(seconds, 120);
}

// A program that never answers, or answers with status lines for ever, is ended and reaped
// when the request's time is up.
TEST_F(PinentryPrompts_, APromptEndsWithItsRequest) {
  for (const std::string answer : {"hang", "flood"}) {
    script(answer);
    // For "flood", the deadline must hold for the whole prompt: if each received line restarted
    // the wait, the prompt would never end.
    PinentryPrompts shortLived(0, Clock::now() + std::chrono::seconds(2));
    EXPECT_EQ(shortLived.askPin("Enter the PIN", "").status, PinAnswer::Status::dismissed)
        << answer;
    EXPECT_TRUE(lastProgramReaped()) << answer;
  }
}

// Cancelling ends a prompt that waits for the person, and shows no more.
TEST_F(PinentryPrompts_, CancellingEndsTheOpenPromptAndShowsNoMore) {
  script("hang");
  // askPin blocks until it is answered, so it runs on its own thread while this one cancels it.
  auto asked = std::async(std::launch::async, [&] { return prompts.askPin("Enter the PIN", ""); });
  // Waits for the program to be asked, however long the machine takes to start it.
  while (!receivedCommand("GETPIN")) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  prompts.cancel();
  EXPECT_EQ(asked.get().status, PinAnswer::Status::dismissed);
  EXPECT_TRUE(lastProgramReaped());

  // Removes the first program's id, so that finding the file again would prove another program was
  // started after the cancel.
  fs::remove(directory / "pid");
  EXPECT_EQ(prompts.askPin("Enter the PIN", "").status, PinAnswer::Status::dismissed);
  EXPECT_EQ(prompts.show("Touch your security key", [] {}), nullptr);
  EXPECT_FALSE(fs::exists(directory / "pid")) << "no program was started";
}

}  // namespace
}  // namespace platform::linux_passkey
