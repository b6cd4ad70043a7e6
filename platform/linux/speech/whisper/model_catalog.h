#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::linux_backend {

// One file of a model's repository on the model hub, pinned: a download is taken only if it
// has exactly this size and SHA-256.
struct HubFile {
  std::string path;  // inside the repository, e.g. "model.safetensors"
  std::uint64_t size = 0;
  std::string sha256;  // lowercase hex
};

// A Whisper model that the helper can install: where its checkpoint lives on the hub (the
// Hugging Face layout, converted to whisper.cpp's format at installation) and the name of the
// installed file.
struct WhisperModelSpec {
  std::string name;        // "base.en"
  std::string repository;  // "openai/whisper-base.en"
  std::string revision;    // the repository's commit, so that the pinned hashes hold
  bool multilingual = false;
  std::vector<HubFile> files;

  // The installed file: "ggml-base.en.bin", whisper.cpp's own format.
  std::string fileName() const { return "ggml-" + name + ".bin"; }
};

// Every model the helper knows, in order of size.
const std::vector<WhisperModelSpec>& whisperModels();

// The model of that name, or nullptr.
const WhisperModelSpec* whisperModelNamed(std::string_view name);

}  // namespace platform::linux_backend
