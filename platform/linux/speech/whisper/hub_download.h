#pragma once

#include <chrono>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "platform/linux/speech/whisper/model_catalog.h"

namespace platform::linux_backend {

struct DownloadTimeouts {
  std::chrono::seconds connect{30};
  // No byte for this long ends a download. There is no limit on the whole: a slow download
  // that keeps moving goes on.
  std::chrono::seconds stall{30};
};

// A download that the network or the server failed. The message is a short reason that ends a
// sentence, such as "the server answered HTTP 404 for config.json".
class DownloadError : public std::exception {
 public:
  explicit DownloadError(std::string reason) : reason_(std::move(reason)) {}
  const char* what() const noexcept override { return reason_.c_str(); }

 private:
  std::string reason_;
};

// Whether a download may fetch the URL: https anywhere, plain http only from this computer
// (127.0.0.0/8, localhost, [::1]), where nobody on the way can change the bytes.
bool isAllowedDownloadUrl(std::string_view url);

// The URL's host, or the URL itself when it has none.
std::string urlHost(std::string_view url);

// Downloads the URL, following a few redirects that each must be allowed, into `destination`,
// a file that must not exist yet. The download is taken only with exactly the file's size and
// SHA-256, and stops as soon as more bytes arrive. Throws DownloadError, or std::system_error
// when the destination can't be written; a failure may leave part of the file behind.
void downloadHubFile(const std::string& url, const HubFile& file,
                     const std::filesystem::path& destination, const DownloadTimeouts& timeouts);

}  // namespace platform::linux_backend
