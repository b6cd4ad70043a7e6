// The check of whisper.cpp model files before a load: complete files in each weight type pass,
// and every cut, a byte too many, and each kind of damage to a header fail.
#include "platform/linux/speech/whisper/whisper_model_check.h"

#include <ggml.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>

#include "platform/linux/speech/whisper/whisper_file_encoding.h"
#include "platform/linux/speech/whisper/whisper_file_layout.h"

namespace {

namespace lb = platform::linux_backend;

// Every tensor name of a model with these layers.
std::vector<std::string> tensorNames(const lb::WhisperHyperparameters& h) {
  std::vector<std::string> names{"encoder.positional_embedding",
                                 "encoder.conv1.weight",
                                 "encoder.conv1.bias",
                                 "encoder.conv2.weight",
                                 "encoder.conv2.bias",
                                 "encoder.ln_post.weight",
                                 "encoder.ln_post.bias",
                                 "decoder.positional_embedding",
                                 "decoder.token_embedding.weight",
                                 "decoder.ln.weight",
                                 "decoder.ln.bias"};
  const std::vector<std::string> parts{"mlp_ln.weight",   "mlp_ln.bias",     "mlp.0.weight",
                                       "mlp.0.bias",      "mlp.2.weight",    "mlp.2.bias",
                                       "attn_ln.weight",  "attn_ln.bias",    "attn.query.weight",
                                       "attn.query.bias", "attn.key.weight", "attn.value.weight",
                                       "attn.value.bias", "attn.out.weight", "attn.out.bias"};
  for (int i = 0; i < h.audioLayers; ++i) {
    for (const auto& part : parts)
      names.push_back("encoder.blocks." + std::to_string(i) + "." + part);
  }
  for (int i = 0; i < h.textLayers; ++i) {
    for (const auto& part : parts) {
      names.push_back("decoder.blocks." + std::to_string(i) + "." + part);
      if (part.find("attn") != std::string::npos) {
        names.push_back("decoder.blocks." + std::to_string(i) + ".cross_" + part);
      }
    }
  }
  return names;
}

constexpr lb::WhisperHyperparameters kMiniature{64, 16, 32, 2, 1, 12, 32, 2, 2, 8, 1};

// A model whose data is zeros, with each tensor in the type and shape whisper.cpp expects.
std::string modelBytes(const lb::WhisperHyperparameters& h) {
  const lb::MelFilters filters{h.melBins, 201,
                               std::vector<float>(static_cast<std::size_t>(h.melBins) * 201, 0.5f)};
  auto bytes = lb::encodeModelPrefix(h, filters, {"a", "", " b", "\xff\x00"});
  for (const auto& name : tensorNames(h)) {
    const auto layout = lb::whisperTensorLayout(name, h);
    EXPECT_TRUE(layout) << name;
    bytes += lb::encodeTensorHeader(name, layout->ne, layout->type);
    bytes += std::string(*lb::ggmlTensorBytes(layout->type, layout->ne), '\0');
  }
  return bytes;
}

// Where the header of a tensor starts: its name is unique in the miniature's bytes.
std::size_t headerOf(const std::string& bytes, const std::string& name, int dimensions) {
  const auto at = bytes.find(name);
  EXPECT_NE(at, std::string::npos) << name;
  return at - 12 - 4 * static_cast<std::size_t>(dimensions);
}

void putInt32(std::string& bytes, std::size_t at, std::int32_t value) {
  std::memcpy(bytes.data() + at, &value, 4);
}

TEST(WhisperModelCheck, PassesCompleteModelsOfEveryWeightType) {
  // 0 f32, 1 f16, then q4_0, q4_1, q8_0, q5_0 and q5_1 as whisper.cpp's tool writes them.
  for (const std::int32_t fileType : {0, 1, 2002, 2003, 2007, 2008, 2009}) {
    auto h = kMiniature;
    h.fileType = fileType;
    EXPECT_TRUE(lb::isCompleteWhisperModelBytes(modelBytes(h))) << fileType;
  }
}

TEST(WhisperModelCheck, FailsEveryCutAndAByteTooMany) {
  // The smallest dimensions, so that every cut is tried in a few thousand bytes.
  const auto bytes = modelBytes({4, 2, 4, 1, 1, 2, 4, 2, 1, 1, 1});
  ASSERT_TRUE(lb::isCompleteWhisperModelBytes(bytes));
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    ASSERT_FALSE(lb::isCompleteWhisperModelBytes(std::string_view(bytes).substr(0, size))) << size;
  }
  EXPECT_FALSE(lb::isCompleteWhisperModelBytes(bytes + '\0'));
}

struct Damage {
  const char* what;
  void (*apply)(std::string& bytes);

  friend void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.what; }
};

class DamagedModels : public testing::TestWithParam<Damage> {};

TEST_P(DamagedModels, Fail) {
  auto bytes = modelBytes(kMiniature);
  GetParam().apply(bytes);
  EXPECT_FALSE(lb::isCompleteWhisperModelBytes(bytes));
}

INSTANTIATE_TEST_SUITE_P(
    WhisperModelCheck, DamagedModels,
    testing::Values(
        Damage{"magic", [](std::string& b) { b[0] = 'x'; }},
        Damage{"no_vocabulary", [](std::string& b) { putInt32(b, 4, 0); }},
        Damage{"negative_context", [](std::string& b) { putInt32(b, 8, -1); }},
        Damage{"text_state_apart", [](std::string& b) { putInt32(b, 4 + 4 * 6, 64); }},
        Damage{"heads_not_dividing", [](std::string& b) { putInt32(b, 4 + 4 * 3, 3); }},
        Damage{"unknown_file_type", [](std::string& b) { putInt32(b, 4 + 4 * 10, 4); }},
        Damage{"filters_of_other_bins", [](std::string& b) { putInt32(b, 48, 9); }},
        Damage{"filters_of_another_fft", [](std::string& b) { putInt32(b, 52, 200); }},
        Damage{"more_tokens_than_the_model",
               [](std::string& b) { putInt32(b, 56 + 4 * 8 * 201, 65); }},
        Damage{"token_longer_than_the_file",
               [](std::string& b) { putInt32(b, 60 + 4 * 8 * 201, 0x7fffffff); }},
        Damage{"tensor_of_another_type",
               [](std::string& b) {
                 putInt32(b, headerOf(b, "decoder.blocks.1.mlp.0.weight", 2) + 8, 0);
               }},
        Damage{"tensor_of_an_unknown_type",
               [](std::string& b) {
                 putInt32(b, headerOf(b, "decoder.blocks.1.mlp.0.weight", 2) + 8, 1000);
               }},
        Damage{"tensor_of_another_shape",
               [](std::string& b) {
                 // 32 x 128 as 64 x 64: as many elements, in the wrong rows.
                 const auto at = headerOf(b, "decoder.blocks.1.mlp.0.weight", 2);
                 putInt32(b, at + 12, 64);
                 putInt32(b, at + 16, 64);
               }},
        Damage{"tensor_of_five_dimensions",
               [](std::string& b) { putInt32(b, headerOf(b, "encoder.ln_post.bias", 1), 5); }},
        Damage{"tensor_of_no_dimensions",
               [](std::string& b) { putInt32(b, headerOf(b, "encoder.ln_post.bias", 1), 0); }},
        Damage{"tensor_name_unknown",
               [](std::string& b) { b[b.find("encoder.ln_post.bias")] = 'E'; }},
        Damage{"tensor_of_a_layer_too_many",
               [](std::string& b) { b[b.find("encoder.blocks.0.mlp.0.weight") + 15] = '1'; }},
        Damage{"tensor_of_a_negative_layer",
               [](std::string& b) {
                 putInt32(b, headerOf(b, "decoder.blocks.1.mlp_ln.bias", 1) + 4, 29);
                 b.replace(b.find("decoder.blocks.1.mlp_ln.bias"), 28,
                           "decoder.blocks.-1.mlp_ln.bias");
               }},
        Damage{"tensor_twice",
               [](std::string& b) {
                 // The encoder's post norm's bias named as its weight, of the same size.
                 putInt32(b, headerOf(b, "encoder.ln_post.bias", 1) + 4, 22);
                 b.replace(b.find("encoder.ln_post.bias"), 20, "encoder.ln_post.weight");
               }},
        Damage{"name_longer_than_the_file",
               [](std::string& b) {
                 putInt32(b, headerOf(b, "decoder.ln.bias", 1) + 4, 0x7ffffff0);
               }}),
    [](const auto& test) { return std::string(test.param.what); });

TEST(WhisperModelCheck, RowsThatDoNotFillWholeQuantisationBlocksHaveNoSize) {
  for (const ggml_type type :
       {GGML_TYPE_Q4_0, GGML_TYPE_Q4_1, GGML_TYPE_Q5_0, GGML_TYPE_Q5_1, GGML_TYPE_Q8_0}) {
    EXPECT_EQ(lb::ggmlTensorBytes(type, {48, 2}), std::nullopt) << ggml_type_name(type);
  }
}

class ModelFiles : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/larkspire-model-check-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::filesystem::path folder_;
};

TEST_F(ModelFiles, AreCheckedWhole) {
  const auto path = folder_ / "ggml-miniature.bin";
  const auto bytes = modelBytes(kMiniature);
  std::ofstream(path, std::ios::binary) << bytes;
  EXPECT_TRUE(lb::isCompleteWhisperModel(path));
  std::filesystem::resize_file(path, bytes.size() - 1);
  EXPECT_FALSE(lb::isCompleteWhisperModel(path));
  EXPECT_FALSE(lb::isCompleteWhisperModel(folder_ / "absent.bin"));
  EXPECT_FALSE(lb::isCompleteWhisperModel(folder_));
}

}  // namespace
