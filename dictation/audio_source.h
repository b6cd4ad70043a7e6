#pragma once

#include <string>
#include <variant>

namespace dictation {

// Where the audio comes from: a file (by its path) or the default input device.
struct FileSource {
  std::string url;  // a file path, unchanged from the command line
  bool operator==(const FileSource&) const = default;
};
struct MicrophoneSource {
  bool operator==(const MicrophoneSource&) const = default;
};
using AudioSource = std::variant<FileSource, MicrophoneSource>;

inline bool isMicrophone(const AudioSource& source) {
  return std::holds_alternative<MicrophoneSource>(source);
}

}  // namespace dictation
