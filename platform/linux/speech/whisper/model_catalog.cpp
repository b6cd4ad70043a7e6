#include "platform/linux/speech/whisper/model_catalog.h"

#include <algorithm>

namespace platform::linux_backend {

namespace {

// The tokenizer and feature files are shared by every English-only model, and by every
// multilingual one, byte for byte.
std::vector<HubFile> checkpoint(bool multilingual, HubFile config, HubFile weights) {
  std::vector<HubFile> files{std::move(config), std::move(weights)};
  if (multilingual) {
    files.push_back(
        {"vocab.json", 835550, "8f680bba319e01a653d2e8a5dbc17a9157179e0576e6ce74ce0c06356c6e24f9"});
    files.push_back({"added_tokens.json", 34604,
                     "9715fd2243b6f06a5858b5e32950d2853f73dd5bc201aafcf76f5082a2d8acd1"});
  } else {
    files.push_back(
        {"vocab.json", 798156, "3ba3c3109ff33976c4bd966589c11ee14fcaa1f4c9e5e154c2ed7f99d80709e7"});
    files.push_back({"added_tokens.json", 34604,
                     "560be47bea388757f8d4cc185c5d82067426cbb6361e38016dd90ddc01ab203a"});
  }
  files.push_back({"preprocessor_config.json", 184990,
                   "9b5cd03a36fbb8a627c64d98a5b5b126ead95a77720723944487311f0110b666"});
  return files;
}

}  // namespace

const std::vector<WhisperModelSpec>& whisperModels() {
  static const std::vector<WhisperModelSpec> models{
      {"tiny.en", "openai/whisper-tiny.en", "87c7102498dcde7456f24cfd30239ca606ed9063", false,
       checkpoint(false,
                  {"config.json", 1937,
                   "b5366317df280f79e6cc366f259f379674f81a8721d458acf2e00680ccb10b1d"},
                  {"model.safetensors", 151060136,
                   "db59695928ded6043adaef491a53ef4e12da9611184d77c53baa691a60b958ad"})},
      {"tiny", "openai/whisper-tiny", "169d4a4341b33bc18d8881c4b69c2e104e1cc0af", true,
       checkpoint(true,
                  {"config.json", 1983,
                   "ffdccec4f3211f4c63310f2b7098f309fe70f3952cedc5e4d11e43f5b2379b98"},
                  {"model.safetensors", 151061672,
                   "7ebd0e69e78190ffe1438491fa05cc1f5c1aa3a4c4db3bc1723adbb551ea2395"})},
      {"base.en", "openai/whisper-base.en", "911407f4214e0e1d82085af863093ec0b66f9cd6", false,
       checkpoint(false,
                  {"config.json", 1937,
                   "160c1df40a60d4ef5a6014d536fd845c33aabfd1f318458ac7f87cfe91ebbe76"},
                  {"model.safetensors", 290401888,
                   "d4dd5542fd6a1d35639e21384238f3bfe6c557c849d392b5905d33ee29e71db5"})},
      {"base", "openai/whisper-base", "e37978b90ca9030d5170a5c07aadb050351a65bb", true,
       checkpoint(true,
                  {"config.json", 1983,
                   "a153c53883a6799b6f056b4a8d1a515c9926d03994682ba88a7616618d7da0c1"},
                  {"model.safetensors", 290403936,
                   "07cadb9f25677c8d50df603e66a98fbd842cce45047139baeb16e6219a1e807b"})},
      {"small", "openai/whisper-small", "973afd24965f72e36ca33b3055d56a652f456b4d", true,
       checkpoint(true,
                  {"config.json", 1967,
                   "e6a2b489da1b5aed65a8eb8d1e7466fa867ad5643a8bc138ba708bd56b2875c4"},
                  {"model.safetensors", 966995080,
                   "1d7734884874f1a1513ed9aa760a4f8e97aaa02fd6d93a3a85d27b2ae9ca596b"})},
  };
  return models;
}

const WhisperModelSpec* whisperModelNamed(std::string_view name) {
  const auto& models = whisperModels();
  auto found = std::find_if(models.begin(), models.end(),
                            [&](const WhisperModelSpec& model) { return model.name == name; });
  return found == models.end() ? nullptr : &*found;
}

}  // namespace platform::linux_backend
