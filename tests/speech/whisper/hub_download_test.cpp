#include "platform/linux/speech/whisper/hub_download.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/speech/whisper/sha256.h"

namespace platform::linux_backend {
namespace {

TEST(DownloadUrl, HttpsAnywhereAndPlainHttpOnlyOnThisComputer) {
  const std::vector<std::pair<std::string, bool>> cases{
      {"https://huggingface.co/openai/whisper-tiny.en", true},
      {"HTTPS://HuggingFace.co/openai/whisper-tiny.en", true},
      {"https://127.0.0.1:8443/x", true},
      {"http://huggingface.co/openai/whisper-tiny.en", false},
      {"http://127.0.0.1:8080/x", true},
      {"http://127.45.6.7/x", true},
      {"http://128.0.0.1/x", false},
      {"http://10.0.0.1/x", false},
      {"http://localhost:1234/x", true},
      {"http://LOCALHOST/x", true},
      {"http://[::1]:8080/x", true},
      {"http://[::2]/x", false},
      {"http://127.0.0.1.example.com/x", false},
      {"http://localhost.example.com/x", false},
      {"ftp://127.0.0.1/x", false},
      {"file:///etc/passwd", false},
      {"huggingface.co/openai/whisper-tiny.en", false},
      {"", false},
  };
  for (const auto& [url, allowed] : cases) {
    EXPECT_EQ(allowed, isAllowedDownloadUrl(url)) << url;
  }
}

TEST(DownloadUrl, HostForTheUsersSentence) {
  EXPECT_EQ("huggingface.co", urlHost("https://huggingface.co"));
  EXPECT_EQ("127.0.0.1", urlHost("http://127.0.0.1:4321/"));
  EXPECT_EQ("[::1]", urlHost("http://[::1]:4321/"));
  EXPECT_EQ("no address", urlHost("no address"));
}

std::string sha256Of(const std::vector<std::string>& pieces) {
  Sha256 hash;
  for (const auto& piece : pieces) hash.update(piece.data(), piece.size());
  return hash.hexDigest();
}

TEST(Sha256, KnownDigestsWholeAndInPieces) {
  EXPECT_EQ("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", sha256Of({}));
  EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", sha256Of({"abc"}));
  const std::string twoBlocks = "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1";
  EXPECT_EQ(twoBlocks, sha256Of({"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"}));
  EXPECT_EQ(twoBlocks,
            sha256Of({"abcdbcdecdefdefgefgh", "", "fghighijhijkijkljklmklmnlmnomnopnopq"}));
}

}  // namespace
}  // namespace platform::linux_backend
