#include "platform/linux/speech/whisper/model_store.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/error.h"
#include "platform/linux/speech/whisper/model_format_error.h"
#include "platform/linux/speech/whisper/sha256.h"

extern char** environ;

namespace platform::linux_backend {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HasSubstr;

// Only bounds a wait that would otherwise hang the test; nothing is measured against it.
constexpr auto patience = 30s;

bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void writeFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string sha256Of(const std::string& bytes) {
  Sha256 hash;
  hash.update(bytes.data(), bytes.size());
  return hash.hexDigest();
}

// fake_hub.py on a free port of 127.0.0.1, stopped at the end.
class FakeHub {
 public:
  FakeHub(const fs::path& root, const std::vector<std::string>& faults) {
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category());
    std::vector<std::string> arguments{LARKSPIRE_PYTHON, FAKE_HUB_SCRIPT, root.string()};
    for (const auto& fault : faults) {
      arguments.push_back("--fault");
      arguments.push_back(fault);
    }
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    if (spawned != 0) {
      ::close(output[0]);
      throw std::system_error(spawned, std::generic_category(), "starting fake_hub.py");
    }
    // The port is printed once the server listens, so no request can come too early.
    std::string line;
    char c = 0;
    while (::read(output[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(output[0]);
    if (line.empty()) {
      stop();
      throw std::runtime_error("fake_hub.py printed no port");
    }
    port_ = std::stoi(line);
  }
  FakeHub(const FakeHub&) = delete;
  FakeHub& operator=(const FakeHub&) = delete;
  ~FakeHub() { stop(); }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int requests(const std::string& path) const { return std::stoi(get("/_count?path=" + path)); }
  // Lets the requests of a "hold" fault go.
  void release() const { get("/_release"); }

 private:
  void stop() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }

  std::string get(const std::string& path) const {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    std::string body;
    const auto url = this->url() + path;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(
        curl.get(), CURLOPT_WRITEFUNCTION,
        static_cast<curl_write_callback>([](char* data, std::size_t, std::size_t size, void* user) {
          static_cast<std::string*>(user)->append(data, size);
          return size;
        }));
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
    if (curl_easy_perform(curl.get()) != CURLE_OK) {
      throw std::runtime_error("the fake hub didn't answer " + path);
    }
    return body;
  }

  pid_t pid_ = -1;
  int port_ = 0;
};

// Whether the process waits for a lock that another holds, as the kernel lists it.
bool waitsForLock(pid_t pid) {
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, arrow, kind, mode, access, owner;
    fields >> number >> arrow >> kind >> mode >> access >> owner;
    if (arrow == "->" && owner == std::to_string(pid)) return true;
  }
  return false;
}

// An installation in a process of its own, as another helper would run it; it exits with 0
// when it returned the expected file.
class InstallerProcess {
 public:
  InstallerProcess(const WhisperModelStore& store, const WhisperModelSpec& model,
                   const fs::path& expected)
      : pid_(::fork()) {
    if (pid_ < 0) throw std::system_error(errno, std::generic_category(), "fork");
    if (pid_ == 0) {
      int code = 1;
      try {
        code = store.install(model) == expected ? 0 : 2;
      } catch (...) {
      }
      ::_exit(code);
    }
  }
  InstallerProcess(const InstallerProcess&) = delete;
  InstallerProcess& operator=(const InstallerProcess&) = delete;
  ~InstallerProcess() {
    if (pid_ > 0) kill();
  }

  pid_t pid() const { return pid_; }

  int exitCode() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  void kill() {
    ::kill(pid_, SIGKILL);
    exitCode();
  }

 private:
  pid_t pid_;
};

class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;
  ~ScopedVariable() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A model of a few small files, standing for a real checkpoint.
struct SyntheticModel {
  WhisperModelSpec spec;
  std::map<std::string, std::string> contents;  // by path in the repository
  std::string converted;                        // what the fake conversion makes of them
};

const std::string fakeMagic = "FAKEGGML";

SyntheticModel syntheticModel() {
  SyntheticModel model;
  std::string weights(65536, '\0');
  for (std::size_t i = 0; i < weights.size(); ++i) {
    weights[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
  }
  model.contents = {{"config.json", R"({"d_model": 8, "vocab_size": 3})"},
                    {"model.safetensors", weights},
                    {"vocab.json", R"({"a": 0, "b": 1, "c": 2})"}};
  model.spec = {"test.en", "test-org/whisper-test.en", "0123456789abcdef", false, {}};
  model.converted = fakeMagic;
  for (const auto* path : {"config.json", "model.safetensors", "vocab.json"}) {
    const auto& bytes = model.contents.at(path);
    model.spec.files.push_back({path, bytes.size(), sha256Of(bytes)});
    model.converted += bytes;
  }
  return model;
}

// The conversion joins the files in the catalog's order; a complete file is as long as that
// and starts with the magic, which is what the real check looks at first.
WhisperModelFormat fakeFormat(const SyntheticModel& model) {
  return {[spec = model.spec](const fs::path& folder, const fs::path& output) {
            std::string bytes = fakeMagic;
            for (const auto& file : spec.files) bytes += readFile(folder / file.path);
            writeFile(output, bytes);
          },
          [size = model.converted.size()](const fs::path& path) {
            const auto bytes = readFile(path);
            return bytes.size() == size && bytes.starts_with(fakeMagic);
          }};
}

class ModelStoreTest : public testing::Test {
 protected:
  ModelStoreTest() {
    std::string pattern = (fs::path(testing::TempDir()) / "model-store-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category());
    root_ = pattern;
    hubRoot_ = root_ / "hub";
    cache_ = root_ / "cache";
  }
  ~ModelStoreTest() override { fs::remove_all(root_); }

  // Puts the model's files on the hub, one of them with bytes added.
  void publish(const std::string& lengthened = "", const std::string& addedBytes = "") {
    for (const auto& [path, bytes] : model_.contents) {
      writeFile(hubRoot_ / model_.spec.repository / "resolve" / model_.spec.revision / path,
                path == lengthened ? bytes + addedBytes : bytes);
    }
  }

  std::string hubPath(const std::string& file) const {
    return "/" + model_.spec.repository + "/resolve/" + model_.spec.revision + "/" + file;
  }

  std::string fault(const std::string& file, const std::string& behaviour) const {
    return hubPath(file) + "=" + behaviour;
  }

  WhisperModelStore storeFor(const FakeHub& hub) const {
    return {{{}, cache_}, {hub.url(), 1s, 5s}, fakeFormat(model_)};
  }

  fs::path installedFile() const { return cache_ / model_.spec.fileName(); }

  std::vector<std::string> cacheEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(cache_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  const std::vector<std::string> lockOnly{".test.en.lock"};
  const std::vector<std::string> lockAndModel{".test.en.lock", "ggml-test.en.bin"};
  SyntheticModel model_ = syntheticModel();
  fs::path root_;
  fs::path hubRoot_;
  fs::path cache_;
};

TEST_F(ModelStoreTest, InstallsAVerifiedModelIntoTheCacheDownloadingEachFileOnce) {
  publish();
  FakeHub hub(hubRoot_, {});
  const auto store = storeFor(hub);
  EXPECT_FALSE(store.installed(model_.spec));

  EXPECT_EQ(installedFile(), store.install(model_.spec));
  EXPECT_EQ(model_.converted, readFile(installedFile()));
  EXPECT_EQ(installedFile(), store.installed(model_.spec));
  EXPECT_EQ(lockAndModel, cacheEntries());
  for (const auto& file : model_.spec.files) EXPECT_EQ(1, hub.requests(hubPath(file.path)));
}

TEST_F(ModelStoreTest, FollowsRedirectsToAnotherPathAndAnotherHost) {
  publish();
  writeFile(hubRoot_ / "blobs" / "config", model_.contents.at("config.json"));
  writeFile(hubRoot_ / "blobs" / "weights", model_.contents.at("model.safetensors"));
  FakeHub hub(hubRoot_, {fault("config.json", "redirect:http://localhost:{port}/blobs/config"),
                         fault("model.safetensors", "redirect:/blobs/weights")});

  EXPECT_EQ(installedFile(), storeFor(hub).install(model_.spec));
  EXPECT_EQ(model_.converted, readFile(installedFile()));
  EXPECT_EQ(1, hub.requests("/blobs/config"));
  EXPECT_EQ(1, hub.requests("/blobs/weights"));
}

TEST_F(ModelStoreTest, ASlowDownloadThatKeepsMovingOutlastsTheStallTimeout) {
  publish();
  // Eight pieces 200 ms apart: longer in all than the 1 s stall timeout, never idle as long.
  FakeHub hub(hubRoot_, {fault("model.safetensors", "trickle:200")});

  EXPECT_EQ(installedFile(), storeFor(hub).install(model_.spec));
  EXPECT_EQ(model_.converted, readFile(installedFile()));
}

struct FaultCase {
  std::string name;
  std::string file;
  std::string behaviour;  // "{path}" stands for the file's own path on the hub
  std::string reason;
  std::string addedBytes = "";
};

void PrintTo(const FaultCase& example, std::ostream* out) {
  *out << example.name;
}

class DownloadFaultTest : public ModelStoreTest, public testing::WithParamInterface<FaultCase> {};

TEST_P(DownloadFaultTest, FailsNamingTheModelAndLeavesNoFile) {
  const auto& example = GetParam();
  publish(example.file, example.addedBytes);
  auto behaviour = example.behaviour;
  if (const auto at = behaviour.find("{path}"); at != std::string::npos) {
    behaviour.replace(at, 6, hubPath(example.file));
  }
  FakeHub hub(hubRoot_, behaviour.empty()
                            ? std::vector<std::string>{}
                            : std::vector<std::string>{fault(example.file, behaviour)});

  try {
    storeFor(hub).install(model_.spec);
    ADD_FAILURE() << "installed despite the fault";
  } catch (const PlatformError& error) {
    EXPECT_THAT(error.what(), HasSubstr("The speech model test.en isn't installed and couldn't "
                                        "be downloaded from 127.0.0.1: " +
                                        example.reason + ". "));
    EXPECT_THAT(error.what(), HasSubstr("put ggml-test.en.bin into " + cache_.string() + "."));
  }
  EXPECT_EQ(lockOnly, cacheEntries());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DownloadFaultTest,
    testing::Values(
        FaultCase{"NotFound", "model.safetensors", "status:404",
                  "the server answered HTTP 404 for model.safetensors"},
        FaultCase{"Forbidden", "config.json", "status:403",
                  "the server answered HTTP 403 for config.json"},
        FaultCase{"ServerError", "vocab.json", "status:503",
                  "the server answered HTTP 503 for vocab.json"},
        FaultCase{"Stall", "model.safetensors", "stall:1000",
                  "no data arrived for 1 second while downloading model.safetensors"},
        FaultCase{"Truncated", "model.safetensors", "truncate:1000",
                  "the download of model.safetensors ended after 1000 of 65536 bytes"},
        FaultCase{"WrongContent", "model.safetensors", "corrupt",
                  "model.safetensors didn't match its pinned SHA-256"},
        FaultCase{"TooLong", "model.safetensors", "",
                  "the server sent more than the 65536 bytes of model.safetensors", "extra"},
        FaultCase{"RedirectLoop", "config.json", "redirect:{path}",
                  "the server redirected config.json too many times"},
        FaultCase{"RedirectToPlainHttpElsewhere", "config.json",
                  "redirect:http://example.com/config.json",
                  "http://example.com/config.json is neither an https address nor one on this "
                  "computer"}),
    [](const testing::TestParamInfo<FaultCase>& parameter) { return parameter.param.name; });

TEST_F(ModelStoreTest, AConversionThatFailsOrComesOutIncompleteLeavesNoFile) {
  publish();
  FakeHub hub(hubRoot_, {});
  const std::vector<std::pair<std::function<void(const fs::path&, const fs::path&)>, std::string>>
      cases{
          {[](const fs::path&, const fs::path&) {
             throw ModelFormatError("The checkpoint's config.json has no d_model.");
           },
           "couldn't be converted to whisper.cpp's format: The checkpoint's config.json has no "
           "d_model. Put ggml-test.en.bin into"},
          {[](const fs::path&, const fs::path& output) { writeFile(output, fakeMagic); },
           "its conversion to whisper.cpp's format came out incomplete"},
      };
  for (const auto& [convert, reason] : cases) {
    SCOPED_TRACE(reason);
    auto format = fakeFormat(model_);
    format.convert = convert;
    const WhisperModelStore store({{}, cache_}, {hub.url(), 1s, 5s}, format);
    try {
      store.install(model_.spec);
      ADD_FAILURE() << "installed despite the conversion";
    } catch (const PlatformError& error) {
      EXPECT_THAT(error.what(),
                  HasSubstr("The speech model test.en was downloaded from 127.0.0.1"));
      EXPECT_THAT(error.what(), HasSubstr(reason));
    }
    EXPECT_EQ(lockOnly, cacheEntries());
  }
}

TEST_F(ModelStoreTest, AnIncompleteFileUnderTheModelsNameIsInstalledAgain) {
  publish();
  FakeHub hub(hubRoot_, {});
  const auto store = storeFor(hub);
  const auto& whole = model_.converted;
  const std::vector<std::pair<std::string, std::string>> cases{
      {"truncated", whole.substr(0, whole.size() / 2)},
      {"empty", ""},
      {"too long", whole + "tail"},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    writeFile(installedFile(), bytes);
    EXPECT_FALSE(store.installed(model_.spec));
    EXPECT_EQ(installedFile(), store.install(model_.spec));
    EXPECT_EQ(whole, readFile(installedFile()));
  }
}

TEST_F(ModelStoreTest, TwoInstallersAtOnceLeaveOneCopyAndTheSecondDownloadsNothing) {
  publish();
  FakeHub hub(hubRoot_, {fault("model.safetensors", "hold")});
  const auto store = storeFor(hub);

  InstallerProcess first(store, model_.spec, installedFile());
  ASSERT_TRUE(eventually([&] { return hub.requests(hubPath("model.safetensors")) == 1; }));
  InstallerProcess second(store, model_.spec, installedFile());
  ASSERT_TRUE(eventually([&] { return waitsForLock(second.pid()); }));
  hub.release();

  EXPECT_EQ(0, first.exitCode());
  EXPECT_EQ(0, second.exitCode());
  for (const auto& file : model_.spec.files) EXPECT_EQ(1, hub.requests(hubPath(file.path)));
  EXPECT_EQ(model_.converted, readFile(installedFile()));
  EXPECT_EQ(lockAndModel, cacheEntries());
}

TEST_F(ModelStoreTest, AKilledInstallLeavesNothingTakenForAModelAndIsCleanedUpAtTheNext) {
  publish();
  // Another model's installation may be going on: its folder is not this one's to remove.
  writeFile(cache_ / ".other.partial-abc123" / "model.safetensors", "another model's bytes");
  FakeHub hub(hubRoot_, {fault("model.safetensors", "hold")});
  const auto store = storeFor(hub);
  {
    InstallerProcess killed(store, model_.spec, installedFile());
    ASSERT_TRUE(eventually([&] { return hub.requests(hubPath("model.safetensors")) == 1; }));
    killed.kill();
  }
  EXPECT_FALSE(store.installed(model_.spec));
  const auto entries = cacheEntries();
  EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const std::string& name) {
    return name.starts_with(".test.en.partial-");
  })) << "the killed installation left no folder behind, so the cleanup below is not tested";

  hub.release();
  EXPECT_EQ(installedFile(), store.install(model_.spec));
  EXPECT_EQ(model_.converted, readFile(installedFile()));
  EXPECT_EQ(
      (std::vector<std::string>{".other.partial-abc123", ".test.en.lock", "ggml-test.en.bin"}),
      cacheEntries());
}

TEST_F(ModelStoreTest, InstalledTakesTheFirstCompleteFileOfTheReadOnlyFoldersThenTheCache) {
  enum class Held { none, incomplete, complete };
  struct Case {
    const char* name;
    Held host;
    Held system;
    Held cache;
    std::optional<std::string> found;
  };
  const std::vector<Case> cases{
      {"all complete", Held::complete, Held::complete, Held::complete, "host"},
      {"host folder incomplete", Held::incomplete, Held::complete, Held::complete, "system"},
      {"only the cache", Held::none, Held::none, Held::complete, "cache"},
      {"read-only folders incomplete", Held::incomplete, Held::incomplete, Held::complete, "cache"},
      {"none complete", Held::incomplete, Held::none, Held::incomplete, std::nullopt},
  };
  const auto folder = [&](const std::string& name) { return root_ / name; };
  // No server: finding an installed model must not need one.
  const WhisperModelStore store({{folder("host"), folder("system")}, folder("cache")},
                                {"http://127.0.0.1:9", 1s, 1s}, fakeFormat(model_));
  for (const auto& example : cases) {
    SCOPED_TRACE(example.name);
    for (const auto& [name, held] :
         {std::pair{"host", example.host}, std::pair{"system", example.system},
          std::pair{"cache", example.cache}}) {
      fs::remove_all(folder(name));
      fs::create_directories(folder(name));
      if (held == Held::none) continue;
      writeFile(folder(name) / model_.spec.fileName(),
                held == Held::complete ? model_.converted : model_.converted.substr(1));
    }
    const auto found = store.installed(model_.spec);
    if (example.found) {
      EXPECT_EQ(folder(*example.found) / model_.spec.fileName(), found);
    } else {
      EXPECT_FALSE(found) << *found;
    }
  }
}

TEST_F(ModelStoreTest, FailsNamingTheModelWhenTheCacheCannotBeMadeOrNamed) {
  writeFile(root_ / "a file", "not a folder");
  const std::vector<std::pair<fs::path, std::string>> cases{
      {root_ / "a file" / "models", "isn't installed and couldn't be saved into " +
                                        (root_ / "a file" / "models").string() + ": "},
      {"", "isn't installed and there is no folder to download it into"},
  };
  for (const auto& [cache, reason] : cases) {
    SCOPED_TRACE(cache);
    const WhisperModelStore store({{}, cache}, {"http://127.0.0.1:9", 1s, 1s}, fakeFormat(model_));
    try {
      store.install(model_.spec);
      ADD_FAILURE() << "installed without a cache";
    } catch (const PlatformError& error) {
      EXPECT_THAT(error.what(), HasSubstr("The speech model test.en " + reason));
    }
  }
}

TEST_F(ModelStoreTest, APlainHttpEndpointElsewhereIsRefusedBeforeAnyConnection) {
  const ScopedVariable endpoint("HF_ENDPOINT", "http://example.com");
  const WhisperModelStore store({{}, cache_}, hubOptionsFromEnvironment(), fakeFormat(model_));
  try {
    store.install(model_.spec);
    ADD_FAILURE() << "downloaded over plain http";
  } catch (const PlatformError& error) {
    EXPECT_THAT(error.what(),
                HasSubstr("couldn't be downloaded from example.com: http://example.com/" +
                          model_.spec.repository + "/resolve/" + model_.spec.revision +
                          "/config.json is neither an https address nor one on this computer"));
  }
  EXPECT_EQ(lockOnly, cacheEntries());
}

// By hand, against the real hub (or HF_ENDPOINT's), with the real conversion:
//   whisper_assets_tests --gtest_also_run_disabled_tests --gtest_filter='*RealHub*'
TEST_F(ModelStoreTest, DISABLED_InstallsTinyEnFromTheRealHub) {
  const auto* model = whisperModelNamed("tiny.en");
  ASSERT_NE(nullptr, model);
  const WhisperModelStore store({{}, cache_}, hubOptionsFromEnvironment());

  const auto started = std::chrono::steady_clock::now();
  const auto installed = store.install(*model);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  std::printf("%s installed in %.1f s\n", model->name.c_str(), took.count());

  EXPECT_EQ(installed, store.installed(*model));
  EXPECT_EQ((std::vector<std::string>{".tiny.en.lock", "ggml-tiny.en.bin"}), cacheEntries());
}

TEST(HubOptions, TheEndpointComesFromHfEndpointWhenItNamesOne) {
  const std::vector<std::pair<const char*, std::string>> cases{
      {nullptr, "https://huggingface.co"},
      {"", "https://huggingface.co"},
      {"https://mirror.example/hub", "https://mirror.example/hub"},
  };
  for (const auto& [value, endpoint] : cases) {
    const ScopedVariable variable("HF_ENDPOINT", value);
    EXPECT_EQ(endpoint, hubOptionsFromEnvironment().endpoint) << (value ? value : "unset");
  }
}

}  // namespace
}  // namespace platform::linux_backend
