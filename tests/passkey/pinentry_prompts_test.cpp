#include "platform/linux/passkey/pinentry_prompts.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <vector>

#include "tests/passkey/scoped_environment.h"

namespace platform::linux_passkey {
namespace {

namespace fs = std::filesystem;

struct PinentryPrompts_ : testing::Test {
  void SetUp() override {
    directory =
        fs::temp_directory_path() / ("larkspire-pinentry-" + std::to_string(getpid()) + "-" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(directory);
    fs::create_directories(directory);
    environment.set("LARKSPIRE_PINENTRY", LARKSPIRE_SCRIPTED_PINENTRY);
    environment.set("SCRIPTED_PINENTRY_LOG", (directory / "log").string());
    environment.set("SCRIPTED_PINENTRY_PIDFILE", (directory / "pid").string());
    environment.set("SCRIPTED_PINENTRY_ANSWER", "pin");
    environment.set("SCRIPTED_PINENTRY_PIN", "1234");
    environment.set("XDG_SESSION_TYPE", std::nullopt);
    environment.set("WAYLAND_DISPLAY", std::nullopt);
    environment.set("DISPLAY", ":7");
  }
  void TearDown() override { fs::remove_all(directory); }

  std::vector<std::string> received() const {
    std::ifstream file(directory / "log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }
  bool receivedLine(const std::string& line) const {
    const auto lines = received();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  bool receivedCommand(const std::string& command) const {
    for (const auto& line : received()) {
      if (line.rfind(command, 0) == 0) return true;
    }
    return false;
  }
  // True when the last pinentry started has been reaped: it is no child of ours any more.
  bool lastProgramReaped() const {
    std::ifstream file(directory / "pid");
    pid_t pid = 0;
    if (!(file >> pid) || pid <= 0) return false;
    return waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD;
  }

  tests::passkey::ScopedEnvironment environment;
  fs::path directory;
  PinentryPrompts prompts{0};
};

TEST_F(PinentryPrompts_, AskPinReturnsWhatTheProgramAnswered) {
  struct Case {
    std::string answer;
    std::string pinOnTheWire;
    std::optional<std::string> expected;
  };
  for (const auto& [answer, wire, expected] : std::vector<Case>{
           {"pin", "1234", "1234"},
           {"pin", "12%2534%0A", "12%34\n"},
           {"cancel", "", std::nullopt},
           {"die-at:GETPIN", "", std::nullopt},
           {"die-at:SETDESC", "", std::nullopt},
       }) {
    environment.set("SCRIPTED_PINENTRY_ANSWER", answer);
    environment.set("SCRIPTED_PINENTRY_PIN", wire);
    EXPECT_EQ(prompts.askPin("Enter the PIN", ""), expected) << answer << " " << wire;
    EXPECT_TRUE(lastProgramReaped()) << answer;
  }
}

TEST_F(PinentryPrompts_, AskPinShowsTheDescriptionAndTheError) {
  ASSERT_EQ(prompts.askPin("Enter the PIN\nof 100%", "Wrong PIN. 2 tries left."), "1234");
  EXPECT_TRUE(receivedLine("SETTITLE Larkspire"));
  EXPECT_TRUE(receivedLine("SETDESC Enter the PIN%0Aof 100%25"));
  EXPECT_TRUE(receivedLine("SETERROR Wrong PIN. 2 tries left."));
  EXPECT_TRUE(receivedLine("GETPIN"));
  EXPECT_TRUE(receivedLine("BYE"));

  fs::remove(directory / "log");
  ASSERT_EQ(prompts.askPin("Enter the PIN", ""), "1234");
  EXPECT_FALSE(receivedCommand("SETERROR"));
}

TEST_F(PinentryPrompts_, NoProgramMeansNoPrompt) {
  environment.set("LARKSPIRE_PINENTRY", (directory / "missing-pinentry").string());
  EXPECT_EQ(prompts.askPin("Enter the PIN", ""), std::nullopt);
  EXPECT_EQ(prompts.show("Connect your security key", [] {}), nullptr);

  environment.set("LARKSPIRE_PINENTRY", LARKSPIRE_SCRIPTED_PINENTRY);
  environment.set("SCRIPTED_PINENTRY_ANSWER", "die-at:SETDESC");
  EXPECT_EQ(prompts.show("Connect your security key", [] {}), nullptr);
  EXPECT_TRUE(lastProgramReaped());
}

TEST_F(PinentryPrompts_, TheParentWindowReachesTheProgramOnX11Only) {
  struct Case {
    std::uint64_t parent;
    std::optional<std::string> sessionType;
    std::optional<std::string> expected;
  };
  for (const auto& [parent, sessionType, expected] : std::vector<Case>{
           {0x400001, "x11", "OPTION parent-wid=4194305"},
           {0x400001, std::nullopt, "OPTION parent-wid=4194305"},
           {0, "x11", std::nullopt},
           {0x400001, "wayland", std::nullopt},
       }) {
    fs::remove(directory / "log");
    environment.set("XDG_SESSION_TYPE", sessionType);
    PinentryPrompts withParent(parent);
    ASSERT_EQ(withParent.askPin("Enter the PIN", ""), "1234");
    if (expected) {
      EXPECT_TRUE(receivedLine(*expected)) << parent;
    } else {
      EXPECT_FALSE(receivedCommand("OPTION parent-wid")) << parent;
    }
    EXPECT_TRUE(receivedLine("OPTION display=:7"));
  }
}

TEST_F(PinentryPrompts_, DismissingAMessageCallsBackOnce) {
  for (const std::string answer : {"pin", "cancel", "die-at:MESSAGE"}) {
    environment.set("SCRIPTED_PINENTRY_ANSWER", answer);
    std::atomic<int> calls{0};
    std::promise<void> dismissed;
    auto prompt = prompts.show("Touch your security key", [&] {
      if (calls.fetch_add(1) == 0) dismissed.set_value();
    });
    ASSERT_NE(prompt, nullptr) << answer;
    dismissed.get_future().wait();
    prompt->close();
    prompt->close();
    EXPECT_EQ(calls.load(), 1) << answer;
    EXPECT_TRUE(lastProgramReaped()) << answer;
    EXPECT_TRUE(receivedLine("SETOK Cancel"));
    EXPECT_TRUE(receivedLine("SETDESC Touch your security key"));
  }
}

TEST_F(PinentryPrompts_, ClosingTakesTheMessageAwayWithoutCallingBack) {
  environment.set("SCRIPTED_PINENTRY_ANSWER", "hang");
  std::atomic<int> calls{0};
  auto prompt = prompts.show("Connect your security key", [&] { ++calls; });
  ASSERT_NE(prompt, nullptr);
  prompt->close();
  EXPECT_TRUE(lastProgramReaped());
  EXPECT_EQ(calls.load(), 0);
  prompt.reset();
  EXPECT_EQ(calls.load(), 0);
}

TEST_F(PinentryPrompts_, TheCallbackMayCloseAndDestroyItsOwnPrompt) {
  std::promise<void> done;
  std::unique_ptr<OpenPrompt> prompt;
  std::mutex holding;
  {
    std::lock_guard lock(holding);
    prompt = prompts.show("Touch your security key", [&] {
      {
        std::lock_guard assigned(holding);
        prompt->close();
        prompt.reset();
      }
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
  for (int round = 0; round < 20; ++round) {
    std::atomic<bool> closeReturned{false};
    std::atomic<int> lateCalls{0};
    auto prompt = prompts.show("Touch your security key", [&] {
      if (closeReturned.load()) ++lateCalls;
    });
    ASSERT_NE(prompt, nullptr);
    prompt->close();
    closeReturned.store(true);
    prompt.reset();
    EXPECT_EQ(lateCalls.load(), 0) << round;
    EXPECT_TRUE(lastProgramReaped()) << round;
  }
}

}  // namespace
}  // namespace platform::linux_passkey
