// The acoustic-model file checks over bytes: what holds together passes, and each way the
// counts, sizes and checksums can disagree fails.
#include "platform/linux/speech/pocketsphinx/model_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

namespace platform::linux_backend {
namespace {

// Little-endian 32-bit words.
std::string words(std::initializer_list<std::uint32_t> values) {
  std::string bytes;
  for (const auto value : values) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
  }
  return bytes;
}

std::uint32_t wordAt(const std::string& bytes, std::size_t at) {
  std::uint32_t word = 0;
  std::memcpy(&word, bytes.data() + at, 4);
  return word;
}

// A parameter file with `dimensions` and then `values` values, checksummed or not.
std::string parameterFile(std::initializer_list<std::uint32_t> dimensions, std::uint32_t values,
                          bool checksummed) {
  std::string header = std::string("s3\nversion 1.0\n") + (checksummed ? "chksum0 yes\n" : "");
  std::string body =
      words(dimensions) + words({values}) + std::string(std::size_t{values} * 4, '\1');
  std::string file = header + "endhdr\n" + words({0x11223344}) + body;
  if (!checksummed) return file;
  std::uint32_t sum = 0;
  for (std::size_t at = 0; at < body.size(); at += 4)
    sum = ((sum << 20) | (sum >> 12)) + wordAt(body, at);
  return file + words({sum});
}

TEST(ParameterFiles, PassOnlyWhenDimensionsValuesAndChecksumAgree) {
  // Gaussians: 2 codebooks, 2 streams of lengths 3 and 1, 2 densities: 16 values.
  const auto means = parameterFile({2, 2, 2, 3, 1}, 16, true);
  std::string wrongSum = means;
  wrongSum.back() ^= 1;
  std::string wrongMark = means;
  wrongMark[wrongMark.find("endhdr\n") + 7] ^= 1;
  const struct {
    const char* name;
    std::string bytes;
    bool gaussian;
    bool cube;
  } cases[] = {
      {"gaussians, checksummed", means, true, false},
      {"gaussians, no checksum", parameterFile({1, 1, 2, 3}, 6, false), true, false},
      {"cube, checksummed", parameterFile({2, 3, 4}, 24, true), false, true},
      {"checksum changed", wrongSum, false, false},
      {"byte-order mark changed", wrongMark, false, false},
      {"count disagrees", parameterFile({2, 3, 4}, 23, false), false, false},
      {"a byte more", parameterFile({2, 3, 4}, 24, false) + "x", false, false},
      {"a byte less", parameterFile({2, 3, 4}, 24, false).substr(0, 100), false, false},
      {"no header end", "s3\nversion 1.0\n" + words({0x11223344, 1, 1, 1, 1, 0}), false, false},
      {"zero dimension", parameterFile({2, 0, 4}, 0, false), false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isSoundGaussianFile(c.bytes), c.gaussian) << c.name;
    EXPECT_EQ(isSoundCubeFile(c.bytes), c.cube) << c.name;
  }
}

TEST(ParameterFiles, FailWhenTheDimensionsMultiplyPastSixtyFourBits) {
  // 322887 x 7082633 x 8066301 is 2^64 + 2097155: wrapped around, the product would equal
  // the file's own count while the library allocates for the real one.
  const std::uint32_t values = 2097155;
  EXPECT_FALSE(isSoundCubeFile(parameterFile({322887, 7082633, 8066301}, values, false)));
  EXPECT_TRUE(isSoundCubeFile(parameterFile({5, 419431, 1}, values, false)));
}

// A binary model definition with 2 base phones, 3 phones, 3 emitting states, 7 senones,
// 2 matrices and 3 senone sequences, with `senone` as its last senone and `matrix` as the
// transition matrix of its last phone.
std::string modelDefinition(std::uint16_t senone = 0, std::uint32_t matrix = 1,
                            std::uint32_t silence = 0) {
  const std::string description("tiny\n\0\0\0", 8);
  std::string bytes = "BMDF" + words({1, 8}) + description +
                      words({2, 3, 3, 6, 7, 2, 3, 1, 1, silence}) + std::string("SIL\0AA\0\0", 8) +
                      std::string(8, '\0') + words({0, 0, 0, 1, 1, 0, 2, matrix, 0});
  for (const int s : {0, 1, 2, 3, 4, 5, 6, 0, int{senone}}) {
    bytes.push_back(static_cast<char>(s & 0xff));
    bytes.push_back(static_cast<char>(s >> 8));
  }
  return bytes;
}

TEST(ModelDefinition, PassesOnlyWhenEveryReferenceExists) {
  const auto sound = modelDefinition();
  const struct {
    const char* name;
    std::string bytes;
    bool sound;
  } cases[] = {
      {"binary", sound, true},
      {"text", "0.3\n2 n_base\n", true},
      {"senone out of range", modelDefinition(7), false},
      {"matrix out of range", modelDefinition(0, 2), false},
      {"silence not a base phone", modelDefinition(0, 1, 2), false},
      {"cut short", sound.substr(0, sound.size() - 2), false},
      {"other magic", "BMDG" + sound.substr(4), false},
      {"empty", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isSoundModelDefinition(c.bytes), c.sound) << c.name;
}

// A header string of the senone dump as written: its length with the NUL, then the text.
std::string headerString(const std::string& text) {
  return words({static_cast<std::uint32_t>(text.size() + 1)}) + text + '\0';
}

TEST(SenoneDump, PassesOnlyWithAScoreForEveryStreamCodewordAndSenone) {
  const auto scores = [](std::size_t count) { return std::string(count, '\7'); };
  // A header string whose number ends where the string does, with no NUL of its own,
  // followed by a length whose first byte is a digit ('0', 48): the number is still 1.
  const std::string unterminated = words({15}) + "feature_count 1" + words({48}) +
                                   std::string(47, 'x') + '\0' + words({0, 4, 3}) + scores(12);
  const struct {
    const char* name;
    std::string bytes;
    bool sound;
  } cases[] = {
      {"one stream", headerString("feature_count 1") + words({0, 4, 3}) + scores(12), true},
      {"two streams", headerString("feature_count 2") + words({0, 4, 3}) + scores(24), true},
      {"a score missing", headerString("feature_count 2") + words({0, 4, 3}) + scores(23), false},
      {"clustered", headerString("cluster_count 1") + words({0, 16, 3}) + scores(10), true},
      {"too many streams", headerString("feature_count 65") + words({0, 1, 1}) + scores(65), false},
      {"no codewords", headerString("feature_count 1") + words({0, 0, 3}), false},
      {"string past the end", words({40}) + "feature_count 1", false},
      {"number at the string's end", unterminated, true},
  };
  for (const auto& c : cases) EXPECT_EQ(isSoundSenoneDump(c.bytes), c.sound) << c.name;
}

}  // namespace
}  // namespace platform::linux_backend
