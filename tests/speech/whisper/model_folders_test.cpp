#include "platform/linux/speech/whisper/model_folders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::linux_backend {
namespace {

struct FoldersCase {
  const char* name;
  const char* hostModels;
  const char* xdgCacheHome;
  const char* home;
  std::vector<std::string> readOnly;
  std::string cache;
};

TEST(ModelFolders, FollowTheHostFolderThenTheSystemAndTheXdgCache) {
  const std::string system = systemModelFolder;
  const std::vector<FoldersCase> cases{
      {"nothing set", nullptr, nullptr, nullptr, {system}, ""},
      {"home only", nullptr, nullptr, "/home/ada", {system}, "/home/ada/.cache/larkspire/models"},
      {"XDG cache wins over home",
       nullptr,
       "/var/cache/ada",
       "/home/ada",
       {system},
       "/var/cache/ada/larkspire/models"},
      {"relative XDG cache is ignored",
       nullptr,
       "cache",
       "/home/ada",
       {system},
       "/home/ada/.cache/larkspire/models"},
      {"empty XDG cache is ignored",
       nullptr,
       "",
       "/home/ada",
       {system},
       "/home/ada/.cache/larkspire/models"},
      {"relative home gives no cache", nullptr, nullptr, "ada", {system}, ""},
      {"host folder first",
       "/opt/host/models",
       nullptr,
       "/home/ada",
       {"/opt/host/models", system},
       "/home/ada/.cache/larkspire/models"},
      {"empty host folder is ignored",
       "",
       nullptr,
       "/home/ada",
       {system},
       "/home/ada/.cache/larkspire/models"},
  };
  for (const auto& example : cases) {
    SCOPED_TRACE(example.name);
    const auto folders = modelFolders(example.hostModels, example.xdgCacheHome, example.home);
    EXPECT_EQ(std::vector<std::filesystem::path>(example.readOnly.begin(), example.readOnly.end()),
              folders.readOnly);
    EXPECT_EQ(std::filesystem::path(example.cache), folders.cache);
  }
}

}  // namespace
}  // namespace platform::linux_backend
