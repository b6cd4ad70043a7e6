// The conversion of a Hugging Face checkpoint to whisper.cpp's file: its pure parts on their
// own, then miniature checkpoints converted whole, read back, and loaded by whisper.cpp.
#include "platform/linux/speech/whisper/checkpoint_conversion.h"

#include <ggml.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <whisper.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "platform/linux/speech/whisper/checkpoint_config.h"
#include "platform/linux/speech/whisper/checkpoint_mel_filters.h"
#include "platform/linux/speech/whisper/checkpoint_tensor_data.h"
#include "platform/linux/speech/whisper/checkpoint_tensor_names.h"
#include "platform/linux/speech/whisper/checkpoint_tensor_plan.h"
#include "platform/linux/speech/whisper/checkpoint_vocabulary.h"
#include "platform/linux/speech/whisper/model_format_error.h"
#include "platform/linux/speech/whisper/whisper_model_check.h"

namespace {

namespace lb = platform::linux_backend;
namespace fs = std::filesystem;
using nlohmann::json;

TEST(TensorData, ConvertsEachSourceTypeToHalfOrToFloatRoundedThroughHalf) {
  const float exact = 0.375f;
  const float inexact = 1.0f + 1.0f / 4096;  // between two halves: rounds to 1
  std::string f32(8, '\0');
  std::memcpy(f32.data(), &exact, 4);
  std::memcpy(f32.data() + 4, &inexact, 4);
  const std::string f16("\x00\x36\x00\x3c", 4);   // 0.375, 1
  const std::string bf16("\xc0\x3e\x80\x3f", 4);  // 0.375, 1
  const std::string asFloats = [] {
    std::string out(8, '\0');
    const float values[] = {0.375f, 1.0f};
    std::memcpy(out.data(), values, 8);
    return out;
  }();
  for (const auto& [source, dtype] :
       {std::pair{f32, lb::SafetensorsDtype::F32}, std::pair{f16, lb::SafetensorsDtype::F16},
        std::pair{bf16, lb::SafetensorsDtype::BF16}}) {
    std::string half = "kept";
    lb::appendConvertedElements(source, dtype, GGML_TYPE_F16, half);
    EXPECT_EQ(half, "kept" + f16);
    std::string full;
    lb::appendConvertedElements(source, dtype, GGML_TYPE_F32, full);
    EXPECT_EQ(full, asFloats);
  }
}

// --- Configuration, filters, vocabulary and names ---

json tinyConfig() {
  return {{"vocab_size", 51864},          {"max_source_positions", 1500}, {"d_model", 384},
          {"encoder_attention_heads", 6}, {"encoder_layers", 4},          {"max_length", 448},
          {"max_target_positions", 448},  {"decoder_attention_heads", 6}, {"decoder_layers", 4},
          {"num_mel_bins", 80},           {"torch_dtype", "float32"}};
}

TEST(CheckpointConfig, GivesTheHyperparametersInWhisperCppsTerms) {
  auto config = tinyConfig();
  config["max_target_positions"] = 440;
  const auto h = lb::hyperparametersFromConfig(config.dump());
  EXPECT_EQ(h, (lb::WhisperHyperparameters{51864, 1500, 384, 6, 4, 440, 384, 6, 4, 80, 1}));
  config.erase("max_target_positions");
  EXPECT_EQ(lb::hyperparametersFromConfig(config.dump()).textContext, 448);
}

TEST(CheckpointConfig, RefusesMissingWrongOrImplausibleValues) {
  const std::vector<std::pair<const char*, json>> broken{
      {"d_model", nullptr},  // missing
      {"d_model", "384"},         {"d_model", 384.5},
      {"encoder_layers", 0},      {"decoder_layers", -4},
      {"vocab_size", 4294967296}, {"encoder_attention_heads", 7},  // does not divide the state
      {"num_mel_bins", 100000},
  };
  for (const auto& [field, value] : broken) {
    auto config = tinyConfig();
    if (value.is_null()) {
      config.erase(field);
    } else {
      config[field] = value;
    }
    EXPECT_THROW(lb::hyperparametersFromConfig(config.dump()), lb::ModelFormatError)
        << field << " " << value;
  }
  EXPECT_THROW(lb::hyperparametersFromConfig("{\"d_model\":"), lb::ModelFormatError);
  EXPECT_THROW(lb::hyperparametersFromConfig("[]"), lb::ModelFormatError);
}

json filterRows(std::size_t rows, std::size_t columns, bool transposed) {
  json matrix = json::array();
  for (std::size_t row = 0; row < rows; ++row) {
    json weights = json::array();
    for (std::size_t column = 0; column < columns; ++column) {
      // Each weight tells its mel bin and frequency bin, whichever way it is stored.
      const auto mel = transposed ? column : row;
      const auto bin = transposed ? row : column;
      weights.push_back(static_cast<double>(mel) + static_cast<double>(bin) / 1000.0);
    }
    matrix.push_back(weights);
  }
  return matrix;
}

TEST(CheckpointMelFilters, ReadsEitherOrientationAsABinsWeightsARow) {
  for (const bool transposed : {false, true}) {
    const json config = {
        {"mel_filters", transposed ? filterRows(201, 3, true) : filterRows(3, 201, false)}};
    const auto filters = lb::melFiltersFromPreprocessorConfig(config.dump(), 3);
    EXPECT_EQ(filters.melBins, 3);
    EXPECT_EQ(filters.fftBins, 201);
    ASSERT_EQ(filters.weights.size(), 3u * 201);
    EXPECT_EQ(filters.weights[0 * 201 + 5], static_cast<float>(0.005));
    EXPECT_EQ(filters.weights[2 * 201 + 200], static_cast<float>(2.2));
  }
}

TEST(CheckpointMelFilters, RefusesFiltersOfAnotherShapeOrNotNumbers) {
  auto ragged = filterRows(3, 201, false);
  ragged[1].erase(0);
  auto text = filterRows(3, 201, false);
  text[2][7] = "0.5";
  auto huge = filterRows(3, 201, false);
  huge[0][0] = 1e300;
  for (const auto& filters :
       {filterRows(4, 201, false), filterRows(3, 200, false), ragged, text, huge, json::array()}) {
    EXPECT_THROW(lb::melFiltersFromPreprocessorConfig(json{{"mel_filters", filters}}.dump(), 3),
                 lb::ModelFormatError);
  }
  EXPECT_THROW(lb::melFiltersFromPreprocessorConfig("{}", 3), lb::ModelFormatError);
}

TEST(ByteLevelTokens, StandForTheBytesGpt2Wrote) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"hello", "hello"},
      {"\xc4\xa0world", " world"},         // U+0120 is the space
      {"\xc4\x8a", "\n"},                  // U+010A the line feed
      {"\xc4\x80", std::string(1, '\0')},  // U+0100 the first byte moved
      {"\xc5\x83", "\xad"},                // U+0143 the last: the soft hyphen
      {"\xc3\xa9", "\xe9"},                // Latin-1 stands for itself
      {"\xc3\x83\xc2\xa9", "\xc3\xa9"},    // "é" in UTF-8, byte by byte
      {"", ""},
  };
  for (const auto& [token, bytes] : cases) EXPECT_EQ(lb::bytesOfByteLevelToken(token), bytes);
}

TEST(ByteLevelTokens, RefuseCharactersThatStandForNoByte) {
  for (const std::string token :
       {" ", "a\tb", "\x7f", "\xc5\x84", "\xe2\x82\xac", "\xc4", "\x80", "\xc0\xa1"}) {
    EXPECT_THROW(lb::bytesOfByteLevelToken(token), lb::ModelFormatError) << token;
  }
}

TEST(CheckpointVocabulary, ListsTheTokensByIdAsBytes) {
  const auto tokens = lb::vocabularyFromJson(R"({"b":2,"\u0120a":1,"!":0})");
  EXPECT_EQ(tokens, (std::vector<std::string>{"!", " a", "b"}));
}

TEST(CheckpointVocabulary, RefusesIdsThatAreNotZeroToN) {
  for (const char* vocabulary : {R"({"a":0,"b":2})", R"({"a":1,"b":1})", R"({"a":-1})",
                                 R"({"a":"0"})", R"({})", R"([])", R"({"a":0,"b":)"}) {
    EXPECT_THROW(lb::vocabularyFromJson(vocabulary), lb::ModelFormatError) << vocabulary;
  }
}

TEST(CheckpointTensorNames, AreWhisperCppsNames) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"model.encoder.conv1.weight", "encoder.conv1.weight"},
      {"model.encoder.conv2.bias", "encoder.conv2.bias"},
      {"model.encoder.embed_positions.weight", "encoder.positional_embedding"},
      {"model.encoder.layer_norm.bias", "encoder.ln_post.bias"},
      {"model.decoder.layer_norm.weight", "decoder.ln.weight"},
      {"model.decoder.embed_positions.weight", "decoder.positional_embedding"},
      {"model.decoder.embed_tokens.weight", "decoder.token_embedding.weight"},
      {"model.encoder.layers.3.self_attn.k_proj.weight", "encoder.blocks.3.attn.key.weight"},
      {"model.encoder.layers.0.self_attn.q_proj.bias", "encoder.blocks.0.attn.query.bias"},
      {"model.encoder.layers.11.self_attn.v_proj.weight", "encoder.blocks.11.attn.value.weight"},
      {"model.decoder.layers.1.self_attn.out_proj.bias", "decoder.blocks.1.attn.out.bias"},
      {"model.decoder.layers.1.self_attn_layer_norm.weight", "decoder.blocks.1.attn_ln.weight"},
      {"model.decoder.layers.2.encoder_attn.q_proj.weight",
       "decoder.blocks.2.cross_attn.query.weight"},
      {"model.decoder.layers.2.encoder_attn.k_proj.weight",
       "decoder.blocks.2.cross_attn.key.weight"},
      {"model.encoder.layers.2.encoder_attn.k_proj.weight", "encoder.blocks.2.attn.key.weight"},
      {"model.decoder.layers.0.encoder_attn.v_proj.bias", "decoder.blocks.0.cross_attn.value.bias"},
      {"model.decoder.layers.0.encoder_attn.out_proj.weight",
       "decoder.blocks.0.cross_attn.out.weight"},
      {"model.decoder.layers.0.encoder_attn_layer_norm.bias",
       "decoder.blocks.0.cross_attn_ln.bias"},
      {"model.decoder.layers.5.fc1.weight", "decoder.blocks.5.mlp.0.weight"},
      {"model.decoder.layers.5.fc2.bias", "decoder.blocks.5.mlp.2.bias"},
      {"model.encoder.layers.5.final_layer_norm.weight", "encoder.blocks.5.mlp_ln.weight"},
  };
  for (const auto& [checkpoint, ggml] : cases) {
    EXPECT_EQ(lb::ggmlTensorName(checkpoint), ggml) << checkpoint;
  }
  EXPECT_EQ(lb::ggmlTensorName("proj_out.weight"), std::nullopt);
}

TEST(CheckpointTensorNames, RefuseNamesOutsideTheModel) {
  for (const char* name : {"encoder.conv1.weight", "model.adapter.weight", "model.",
                           "model.encoder.layers.0.fc3.weight", "model.encoder.layers.0",
                           "model.encoder.layers.weight", "lm_head.weight"}) {
    EXPECT_THROW(lb::ggmlTensorName(name), lb::ModelFormatError) << name;
  }
}

// --- Miniature checkpoints ---

// The tensors of a Hugging Face Whisper checkpoint, in its shapes.
std::vector<std::pair<std::string, std::vector<std::uint64_t>>> checkpointTensors(
    const lb::WhisperHyperparameters& h, bool withOutputProjection) {
  const std::uint64_t s = static_cast<std::uint64_t>(h.audioState);
  std::vector<std::pair<std::string, std::vector<std::uint64_t>>> tensors{
      {"model.encoder.conv1.weight", {s, static_cast<std::uint64_t>(h.melBins), 3}},
      {"model.encoder.conv1.bias", {s}},
      {"model.encoder.conv2.weight", {s, s, 3}},
      {"model.encoder.conv2.bias", {s}},
      {"model.encoder.embed_positions.weight", {static_cast<std::uint64_t>(h.audioContext), s}},
      {"model.encoder.layer_norm.weight", {s}},
      {"model.encoder.layer_norm.bias", {s}},
      {"model.decoder.embed_tokens.weight", {static_cast<std::uint64_t>(h.vocabularySize), s}},
      {"model.decoder.embed_positions.weight", {static_cast<std::uint64_t>(h.textContext), s}},
      {"model.decoder.layer_norm.weight", {s}},
      {"model.decoder.layer_norm.bias", {s}},
  };
  const auto addLayer = [&](const std::string& prefix, bool cross) {
    std::vector<std::string> attentions{"self_attn"};
    if (cross) attentions.push_back("encoder_attn");
    for (const auto& attention : attentions) {
      tensors.push_back({prefix + attention + ".k_proj.weight", {s, s}});
      for (const char* projection : {".q_proj", ".v_proj", ".out_proj"}) {
        tensors.push_back({prefix + attention + projection + ".weight", {s, s}});
        tensors.push_back({prefix + attention + projection + ".bias", {s}});
      }
      tensors.push_back({prefix + attention + "_layer_norm.weight", {s}});
      tensors.push_back({prefix + attention + "_layer_norm.bias", {s}});
    }
    tensors.push_back({prefix + "fc1.weight", {4 * s, s}});
    tensors.push_back({prefix + "fc1.bias", {4 * s}});
    tensors.push_back({prefix + "fc2.weight", {s, 4 * s}});
    tensors.push_back({prefix + "fc2.bias", {s}});
    tensors.push_back({prefix + "final_layer_norm.weight", {s}});
    tensors.push_back({prefix + "final_layer_norm.bias", {s}});
  };
  for (int i = 0; i < h.audioLayers; ++i) {
    addLayer("model.encoder.layers." + std::to_string(i) + ".", false);
  }
  for (int i = 0; i < h.textLayers; ++i) {
    addLayer("model.decoder.layers." + std::to_string(i) + ".", true);
  }
  if (withOutputProjection) {
    tensors.push_back({"proj_out.weight", {static_cast<std::uint64_t>(h.vocabularySize), s}});
  }
  return tensors;
}

// A value that each source type and f16 hold exactly, telling the tensor and the element.
float valueAt(std::size_t tensor, std::size_t element) {
  return static_cast<float>((tensor * 31 + element) % 97) / 32.0f - 1.5f;
}

std::string encoded(float value, lb::SafetensorsDtype dtype) {
  std::string bytes(dtype == lb::SafetensorsDtype::F32 ? 4 : 2, '\0');
  const auto bits = std::bit_cast<std::uint32_t>(value);
  switch (dtype) {
    case lb::SafetensorsDtype::F32:
      std::memcpy(bytes.data(), &value, 4);
      break;
    case lb::SafetensorsDtype::F16: {
      const auto half = ggml_fp32_to_fp16(value);
      std::memcpy(bytes.data(), &half, 2);
      break;
    }
    case lb::SafetensorsDtype::BF16: {
      const auto upper = static_cast<std::uint16_t>(bits >> 16);
      std::memcpy(bytes.data(), &upper, 2);
      break;
    }
  }
  return bytes;
}

// Tokens that GPT-2's byte level writes: "!" and on, a space in front of some.
std::vector<std::pair<std::string, std::string>> miniatureTokens(int count) {
  std::vector<std::pair<std::string, std::string>> tokens;  // as written, as bytes
  for (int i = 0; i < count; ++i) {
    const std::string letter(1, static_cast<char>('!' + i % 90));
    if (i % 3 == 0) {
      tokens.push_back({"\xc4\xa0" + letter, " " + letter});
    } else {
      tokens.push_back({letter + std::to_string(i), letter + std::to_string(i)});
    }
  }
  return tokens;
}

class MiniatureCheckpoint : public testing::Test {
 protected:
  // Four layers, as whisper.cpp's smallest model has; all else as small as it allows.
  static constexpr lb::WhisperHyperparameters kHyperparameters{64, 16, 32, 2, 4, 12,
                                                               32, 2,  4,  8, 1};
  static constexpr int kTokens = 60;

  void SetUp() override {
    char pattern[] = "/tmp/larkspire-checkpoint-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    output_ = folder_ / "ggml-miniature.bin";
  }
  void TearDown() override { fs::remove_all(folder_); }

  void writeFile(const std::string& name, const std::string& contents) {
    std::ofstream(folder_ / name, std::ios::binary) << contents;
  }

  void writeCheckpoint(lb::SafetensorsDtype dtype, bool withOutputProjection = true) {
    const auto& h = kHyperparameters;
    writeFile("config.json", json{{"vocab_size", h.vocabularySize},
                                  {"max_source_positions", h.audioContext},
                                  {"d_model", h.audioState},
                                  {"encoder_attention_heads", h.audioHeads},
                                  {"encoder_layers", h.audioLayers},
                                  {"max_target_positions", h.textContext},
                                  {"decoder_attention_heads", h.textHeads},
                                  {"decoder_layers", h.textLayers},
                                  {"num_mel_bins", h.melBins}}
                                 .dump());
    writeFile(
        "preprocessor_config.json",
        json{{"mel_filters", filterRows(static_cast<std::size_t>(h.melBins), 201, false)}}.dump());
    json vocabulary = json::object();
    const auto tokens = miniatureTokens(kTokens);
    for (std::size_t id = 0; id < tokens.size(); ++id) vocabulary[tokens[id].first] = id;
    writeFile("vocab.json", vocabulary.dump());
    writeFile("added_tokens.json", R"({"<|endoftext|>": 60})");

    json header = {{"__metadata__", {{"format", "pt"}}}};
    std::string data;
    tensors_ = checkpointTensors(h, withOutputProjection);
    const char* dtypeName = dtype == lb::SafetensorsDtype::F32   ? "F32"
                            : dtype == lb::SafetensorsDtype::F16 ? "F16"
                                                                 : "BF16";
    for (std::size_t t = 0; t < tensors_.size(); ++t) {
      const auto& [name, shape] = tensors_[t];
      const auto begin = data.size();
      std::uint64_t count = 1;
      for (const auto extent : shape) count *= extent;
      for (std::size_t i = 0; i < count; ++i) data += encoded(valueAt(t, i), dtype);
      header[name] = {
          {"dtype", dtypeName}, {"shape", shape}, {"data_offsets", {begin, data.size()}}};
    }
    const auto text = header.dump();
    std::string file;
    for (int i = 0; i < 8; ++i) file.push_back(static_cast<char>((text.size() >> (8 * i)) & 0xff));
    writeFile("model.safetensors", file + text + data);
  }

  std::string converted() {
    std::ifstream file(output_, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
  }

  fs::path folder_;
  fs::path output_;
  std::vector<std::pair<std::string, std::vector<std::uint64_t>>> tensors_;
};

// A tensor of a converted file as it was written.
struct WrittenTensor {
  std::vector<std::int32_t> ne;
  std::int32_t type = -1;
  std::string data;
};

class ConvertedFile {
 public:
  explicit ConvertedFile(std::string bytes) : bytes_(std::move(bytes)) {}

  std::int32_t int32() {
    std::int32_t value = 0;
    std::memcpy(&value, take(4).data(), 4);
    return value;
  }
  std::string take(std::size_t count) {
    if (bytes_.size() - at_ < count) throw std::runtime_error("the file ends early");
    at_ += count;
    return bytes_.substr(at_ - count, count);
  }
  bool atEnd() const { return at_ == bytes_.size(); }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
};

float floatAt(const std::string& data, std::size_t index, std::int32_t type) {
  if (type == 0) {
    float value = 0;
    std::memcpy(&value, data.data() + 4 * index, 4);
    return value;
  }
  std::uint16_t half = 0;
  std::memcpy(&half, data.data() + 2 * index, 2);
  return ggml_fp16_to_fp32(half);
}

class ConvertedCheckpoints : public MiniatureCheckpoint,
                             public testing::WithParamInterface<lb::SafetensorsDtype> {};

TEST_P(ConvertedCheckpoints, HoldEveryPartInWhisperCppsLayout) {
  writeCheckpoint(GetParam());
  lb::convertCheckpoint(folder_, output_);
  ConvertedFile file(converted());

  EXPECT_EQ(static_cast<std::uint32_t>(file.int32()), 0x67676d6cu);
  const auto& h = kHyperparameters;
  for (const auto expected :
       {h.vocabularySize, h.audioContext, h.audioState, h.audioHeads, h.audioLayers, h.textContext,
        h.textState, h.textHeads, h.textLayers, h.melBins, 1}) {
    EXPECT_EQ(file.int32(), expected);
  }
  EXPECT_EQ(file.int32(), h.melBins);
  EXPECT_EQ(file.int32(), 201);
  for (int mel = 0; mel < h.melBins; ++mel) {
    for (int bin = 0; bin < 201; ++bin) {
      float weight = 0;
      std::memcpy(&weight, file.take(4).data(), 4);
      ASSERT_EQ(weight, static_cast<float>(mel + bin / 1000.0));
    }
  }
  ASSERT_EQ(file.int32(), kTokens);
  for (const auto& [written, bytes] : miniatureTokens(kTokens)) {
    const auto length = file.int32();
    EXPECT_EQ(file.take(static_cast<std::size_t>(length)), bytes);
  }

  std::map<std::string, WrittenTensor> written;
  while (!file.atEnd()) {
    WrittenTensor tensor;
    const auto dimensions = file.int32();
    const auto nameLength = file.int32();
    tensor.type = file.int32();
    std::size_t count = 1;
    for (int i = 0; i < dimensions; ++i) {
      tensor.ne.push_back(file.int32());
      count *= static_cast<std::size_t>(tensor.ne.back());
    }
    const auto name = file.take(static_cast<std::size_t>(nameLength));
    tensor.data = file.take(count * (tensor.type == 0 ? 4 : 2));
    written[name] = tensor;
  }

  EXPECT_EQ(written.size(), tensors_.size() - 1);  // all but the output projection
  for (std::size_t t = 0; t < tensors_.size(); ++t) {
    const auto& [checkpointName, shape] = tensors_[t];
    const auto name = lb::ggmlTensorName(checkpointName);
    if (!name) continue;
    ASSERT_TRUE(written.contains(*name)) << *name;
    const auto& tensor = written[*name];
    std::vector<std::int32_t> ne(shape.rbegin(), shape.rend());
    const bool convBias = name->starts_with("encoder.conv") && name->ends_with(".bias");
    if (convBias) ne.insert(ne.begin(), 1);
    EXPECT_EQ(tensor.ne, ne) << *name;
    const bool full = shape.size() < 2 || convBias || name->ends_with("positional_embedding");
    EXPECT_EQ(tensor.type, full ? 0 : 1) << *name;
    const auto count = tensor.data.size() / (full ? 4 : 2);
    for (std::size_t i = 0; i < count; ++i) {
      ASSERT_EQ(floatAt(tensor.data, i, tensor.type), valueAt(t, i)) << *name << " " << i;
    }
  }
}

TEST_P(ConvertedCheckpoints, PassTheCheckAndLoadInWhisperCpp) {
  writeCheckpoint(GetParam(), false);
  lb::convertCheckpoint(folder_, output_);
  EXPECT_TRUE(lb::isCompleteWhisperModel(output_));

  whisper_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
  auto params = whisper_context_default_params();
  params.use_gpu = false;
  whisper_context* context = whisper_init_from_file_with_params(output_.c_str(), params);
  ASSERT_NE(context, nullptr);
  const auto& h = kHyperparameters;
  EXPECT_EQ(whisper_model_n_vocab(context), h.vocabularySize);
  EXPECT_EQ(whisper_model_n_audio_ctx(context), h.audioContext);
  EXPECT_EQ(whisper_model_n_audio_state(context), h.audioState);
  EXPECT_EQ(whisper_model_n_text_layer(context), h.textLayers);
  EXPECT_EQ(whisper_model_n_mels(context), h.melBins);
  const auto tokens = miniatureTokens(kTokens);
  for (const int id : {0, 1, 3, kTokens - 1}) {
    EXPECT_EQ(whisper_token_to_str(context, id), tokens[static_cast<std::size_t>(id)].second);
  }
  whisper_free(context);
}

INSTANTIATE_TEST_SUITE_P(CheckpointConversion, ConvertedCheckpoints,
                         testing::Values(lb::SafetensorsDtype::F32, lb::SafetensorsDtype::F16,
                                         lb::SafetensorsDtype::BF16),
                         [](const auto& test) {
                           switch (test.param) {
                             case lb::SafetensorsDtype::F32:
                               return "F32";
                             case lb::SafetensorsDtype::F16:
                               return "F16";
                             case lb::SafetensorsDtype::BF16:
                               break;
                           }
                           return "BF16";
                         });

using BrokenCheckpoints = MiniatureCheckpoint;

TEST_F(BrokenCheckpoints, ThatLackAFileAreRefused) {
  for (const char* name :
       {"config.json", "vocab.json", "preprocessor_config.json", "model.safetensors"}) {
    writeCheckpoint(lb::SafetensorsDtype::F32);
    fs::remove(folder_ / name);
    try {
      lb::convertCheckpoint(folder_, output_);
      ADD_FAILURE() << "converted without " << name;
    } catch (const lb::ModelFormatError& error) {
      EXPECT_NE(std::string(error.what()).find(name), std::string::npos) << error.what();
    }
  }
}

TEST_F(BrokenCheckpoints, WhoseTensorFileIsCutShortAreRefused) {
  writeCheckpoint(lb::SafetensorsDtype::F32);
  const auto path = folder_ / "model.safetensors";
  fs::resize_file(path, fs::file_size(path) - 1);
  EXPECT_THROW(lb::convertCheckpoint(folder_, output_), lb::ModelFormatError);
}

TEST_F(BrokenCheckpoints, WithMoreTokensThanTheModelAreRefused) {
  writeCheckpoint(lb::SafetensorsDtype::F32);
  json vocabulary = json::object();
  for (int id = 0; id <= kHyperparameters.vocabularySize; ++id) {
    vocabulary["t" + std::to_string(id)] = id;
  }
  writeFile("vocab.json", vocabulary.dump());
  EXPECT_THROW(lb::convertCheckpoint(folder_, output_), lb::ModelFormatError);
}

TEST_F(BrokenCheckpoints, ThatCannotBeWrittenFail) {
  writeCheckpoint(lb::SafetensorsDtype::F32);
  EXPECT_THROW(lb::convertCheckpoint(folder_, folder_ / "missing" / "model.bin"),
               std::runtime_error);
  if (fs::exists("/dev/full")) {
    EXPECT_THROW(lb::convertCheckpoint(folder_, "/dev/full"), std::runtime_error);
  }
}

// --- The plan of the tensors ---

std::vector<lb::SafetensorsTensor> planned(
    const std::vector<std::pair<std::string, std::vector<std::uint64_t>>>& tensors) {
  std::vector<lb::SafetensorsTensor> result;
  for (const auto& [name, shape] : tensors)
    result.push_back({name, lb::SafetensorsDtype::F32, shape, 0, 0});
  return result;
}

TEST(CheckpointTensorPlan, RefusesTensorsThatAreNotExactlyThoseOfTheModel) {
  constexpr lb::WhisperHyperparameters h{64, 16, 32, 2, 1, 12, 32, 2, 1, 8, 1};
  const auto complete = checkpointTensors(h, true);
  EXPECT_EQ(lb::planTensorConversions(planned(complete), h).size(), complete.size() - 1);

  auto missing = complete;
  missing.erase(missing.begin() + 3);
  auto reshaped = complete;
  reshaped[0].second = {32, 3, 8};
  auto extra = complete;
  extra.push_back({"model.encoder.layers.1.fc1.weight", {128, 32}});  // a layer too many
  auto twice = complete;
  twice.push_back({"model.encoder.layers.0.encoder_attn.k_proj.weight", {32, 32}});
  auto unknown = complete;
  unknown.push_back({"model.decoder.layers.0.self_attn.k_proj.bias", {32}});
  for (const auto& tensors : {missing, reshaped, extra, twice, unknown}) {
    EXPECT_THROW(lb::planTensorConversions(planned(tensors), h), lb::ModelFormatError);
  }
}

}  // namespace
