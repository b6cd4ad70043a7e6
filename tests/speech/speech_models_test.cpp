#include "platform/linux/speech/pocketsphinx/speech_models.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using platform::Locale;
using platform::linux_backend::SpeechModelRegistry;

// A model folder laid out like Debian's, with empty files.
class ModelFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time apart, and clearing the path
    // first removes what an earlier process with the same id may have left. The folder itself is
    // created by addModel().
    root_ = fs::temp_directory_path() / ("speech-models-" + std::to_string(::getpid()));
    fs::remove_all(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // For "en-us" this gives en-us/en-us/mdef, en-us/cmudict-en-us.dict and en-us/en-us.lm.bin under
  // the root. The contents are mere filler, as these tests look models up and never load them.
  void addModel(const std::string& tag, bool withDictionary = true) {
    fs::create_directories(root_ / tag / tag);
    std::ofstream(root_ / tag / tag / "mdef") << "mdef";
    if (withDictionary) std::ofstream(root_ / tag / ("cmudict-" + tag + ".dict")) << "dict";
    std::ofstream(root_ / tag / (tag + ".lm.bin")) << "lm";
  }

  fs::path root_;
};

TEST_F(ModelFolder, EquivalentLocalesFindTheModelOfTheirLanguageAndRegion) {
  addModel("en-us");
  addModel("de-de");
  const SpeechModelRegistry registry(root_.string());

  struct Case {
    std::string asked;
    std::optional<std::string> served;
  };
  // Separators, a POSIX variant, "@" keywords and "-u-" extensions do not affect the match, and a
  // bare language finds its regional model. A different region does not: "en-GB" is not served by
  // "en-US". With no language at all, nothing is found.
  for (const Case& c : std::vector<Case>{{"en_US", "en-US"},
                                         {"en-US", "en-US"},
                                         {"en-US-POSIX", "en-US"},
                                         {"en_US_POSIX", "en-US"},
                                         {"en", "en-US"},
                                         {"en-US@calendar=gregorian", "en-US"},
                                         {"en_US@calendar=gregorian", "en-US"},
                                         {"en-US-u-ca-gregory", "en-US"},
                                         {"de@collation=phonebook", "de-DE"},
                                         {"fr-FR@calendar=gregorian", std::nullopt},
                                         {"@calendar=gregorian", std::nullopt},
                                         {"de", "de-DE"},
                                         {"en-GB", std::nullopt},
                                         {"fr-FR", std::nullopt},
                                         {"xx-YY", std::nullopt},
                                         {"", std::nullopt}}) {
    const auto model = registry.modelFor(Locale{c.asked});
    if (c.served) {
      ASSERT_TRUE(model) << c.asked;
      EXPECT_EQ(model->locale.identifier, *c.served) << c.asked;
      EXPECT_TRUE(model->isReadable()) << c.asked;
    } else {
      // The message is evaluated only when the check fails, which is when there is a model to
      // dereference.
      EXPECT_FALSE(model) << c.asked << " found " << model->locale.identifier;
    }
  }
}

// One missing file is enough to keep a model out of both the list and the lookup.
TEST_F(ModelFolder, ModelsWithMissingFilesAreNotInstalled) {
  addModel("en-us", /*withDictionary=*/false);
  const SpeechModelRegistry registry(root_.string());
  EXPECT_TRUE(registry.installed().empty());
  EXPECT_FALSE(registry.modelFor(Locale{"en-US"}));
}

TEST_F(ModelFolder, AModelWhoseFilesGoAwayIsNoLongerReadable) {
  addModel("en-us");
  const SpeechModelRegistry registry(root_.string());
  const auto model = registry.modelFor(Locale{"en"});
  ASSERT_TRUE(model);
  // The registry and `model` were made while the file existed, so isReadable() has to look at the
  // disk again rather than remember the earlier result.
  fs::remove(fs::path(model->acousticModel) / "mdef");
  EXPECT_FALSE(model->isReadable());
}

TEST_F(ModelFolder, AFolderWithoutAUsableModelServesNoLocale) {
  addModel("en-us", /*withDictionary=*/false);
  std::ofstream(root_ / "notes.txt") << "not a model";
  const std::string asFile = (root_ / "notes.txt").string();
  // Covers a folder with an incomplete model and a stray file, a path that is a regular file, and
  // a path that does not exist. None may fall back to the built-in folder, where a real model
  // could be found.
  for (const std::string& folder : {root_.string(), asFile, (root_ / "missing").string()}) {
    const SpeechModelRegistry registry(platform::linux_backend::modelDirectory(folder.c_str()));
    EXPECT_TRUE(registry.installed().empty()) << folder;
    EXPECT_FALSE(registry.modelFor(Locale{"en-US"})) << folder;
  }
}

TEST(SpeechModelDirectory, AnUnsetOrEmptySettingMeansTheBuiltInFolder) {
  using platform::linux_backend::defaultModelDirectory;
  using platform::linux_backend::modelDirectory;
  // A null pointer is what getenv() returns for an unset variable. Any other text is taken as it
  // stands, whether or not the folder exists.
  EXPECT_EQ(modelDirectory(nullptr), defaultModelDirectory());
  EXPECT_EQ(modelDirectory(""), defaultModelDirectory());
  EXPECT_EQ(modelDirectory("/opt/host/models"), "/opt/host/models");
}

TEST(SpeechModelDirectory, TheEnvironmentSettingIsRead) {
  ::setenv("LARKSPIRE_SPEECH_MODELS", "/opt/host/models", 1);
  // The result is stored so that the variable can be unset before the checks; the second one needs
  // it gone.
  const std::string chosen = platform::linux_backend::modelDirectoryFromEnvironment();
  ::unsetenv("LARKSPIRE_SPEECH_MODELS");
  EXPECT_EQ(chosen, "/opt/host/models");
  EXPECT_EQ(platform::linux_backend::modelDirectoryFromEnvironment(),
            platform::linux_backend::defaultModelDirectory());
}

TEST(SpeechModelRegistry, AMissingFolderHoldsNoModels) {
  const SpeechModelRegistry registry("/nonexistent/speech/models");
  EXPECT_TRUE(registry.installed().empty());
}

TEST(SpeechModelRegistry, DebiansEnglishModelIsFound) {
  const SpeechModelRegistry registry(platform::linux_backend::defaultModelDirectory());
  const auto model = registry.modelFor(Locale{"en_US"});
  // Stops here if the machine has no such model, since the lines below dereference it.
  ASSERT_TRUE(model);
  EXPECT_EQ(model->locale.identifier, "en-US");
  EXPECT_TRUE(model->isReadable());
}

}  // namespace
