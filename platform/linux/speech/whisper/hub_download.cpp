#include "platform/linux/speech/whisper/hub_download.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <optional>
#include <system_error>

#include "platform/linux/speech/whisper/sha256.h"

namespace platform::linux_backend {

namespace {

// The hub redirects once to its storage; a few more leave room for mirrors, not for loops.
constexpr int maximumRedirects = 5;

struct UrlParts {
  std::string scheme;
  std::string host;  // lowercase; an IPv6 address keeps its brackets
};

std::optional<UrlParts> parseUrl(std::string_view url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
  if (!handle ||
      curl_url_set(handle.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  auto part = [&](CURLUPart which) -> std::optional<std::string> {
    char* value = nullptr;
    if (curl_url_get(handle.get(), which, &value, 0) != CURLUE_OK) return std::nullopt;
    std::string text(value);
    curl_free(value);
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
  };
  auto scheme = part(CURLUPART_SCHEME);
  auto host = part(CURLUPART_HOST);
  if (!scheme || !host) return std::nullopt;
  return UrlParts{*scheme, *host};
}

bool isLoopbackHost(const std::string& host) {
  if (host == "localhost" || host == "[::1]") return true;
  in_addr address{};
  return inet_pton(AF_INET, host.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

void startCurl() {
  static const CURLcode started = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (started != CURLE_OK) {
    throw DownloadError(std::string("libcurl couldn't start (") + curl_easy_strerror(started) +
                        ")");
  }
}

std::string secondsText(std::chrono::seconds duration) {
  const auto count = duration.count();
  return std::to_string(count) + (count == 1 ? " second" : " seconds");
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { ::close(descriptor_); }
  int get() const { return descriptor_; }

 private:
  int descriptor_;
};

// What one download has received so far, shared with libcurl's callbacks.
struct Transfer {
  CURL* handle = nullptr;
  const HubFile* file = nullptr;
  int descriptor = -1;
  std::chrono::seconds stallTimeout{};
  Sha256 hash;
  std::uint64_t received = 0;
  std::optional<std::string> failure;  // why a callback ended the transfer
  int writeErrno = 0;
  curl_off_t progressSeen = 0;
  std::chrono::steady_clock::time_point progressAt;
};

bool writeAll(int descriptor, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(descriptor, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

std::size_t receiveBody(char* data, std::size_t, std::size_t size, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  long status = 0;
  curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
  // A redirect's or an error's body is no part of the file.
  if (status != 200) return size;
  if (size > transfer.file->size - transfer.received) {
    transfer.failure = "the server sent more than the " + std::to_string(transfer.file->size) +
                       " bytes of " + transfer.file->path;
    return 0;
  }
  if (!writeAll(transfer.descriptor, data, size)) {
    transfer.writeErrno = errno;
    return 0;
  }
  transfer.hash.update(data, size);
  transfer.received += size;
  return size;
}

// libcurl's own low-speed limit averages over several seconds, so a stall right after a burst
// would be seen late; this measures from the last byte.
int watchProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(user);
  const auto now = std::chrono::steady_clock::now();
  if (downloaded != transfer.progressSeen) {
    transfer.progressSeen = downloaded;
    transfer.progressAt = now;
    return 0;
  }
  if (now - transfer.progressAt < transfer.stallTimeout) return 0;
  transfer.failure = "no data arrived for " + secondsText(transfer.stallTimeout) +
                     " while downloading " + transfer.file->path;
  return 1;
}

}  // namespace

bool isAllowedDownloadUrl(std::string_view url) {
  const auto parts = parseUrl(url);
  if (!parts) return false;
  return parts->scheme == "https" || (parts->scheme == "http" && isLoopbackHost(parts->host));
}

std::string urlHost(std::string_view url) {
  const auto parts = parseUrl(url);
  return parts ? parts->host : std::string(url);
}

void downloadHubFile(const std::string& url, const HubFile& file,
                     const std::filesystem::path& destination, const DownloadTimeouts& timeouts) {
  startCurl();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
  if (!handle) throw DownloadError("libcurl couldn't start a download");

  const int descriptor = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (descriptor < 0) {
    throw std::system_error(errno, std::generic_category(), "creating " + destination.string());
  }
  const FileDescriptor output(descriptor);

  Transfer transfer;
  transfer.handle = handle.get();
  transfer.file = &file;
  transfer.descriptor = output.get();
  transfer.stallTimeout = timeouts.stall;

  char curlError[CURL_ERROR_SIZE] = {};
  CURL* curl = handle.get();
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, curlError);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "larkspire");
  // Redirects are followed here, one at a time, so that each target is checked first.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(
      curl, CURLOPT_CONNECTTIMEOUT_MS,
      static_cast<long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(timeouts.connect).count()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, receiveBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, watchProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);

  std::string current = url;
  for (int redirects = 0;; ++redirects) {
    if (!isAllowedDownloadUrl(current)) {
      throw DownloadError(current + " is neither an https address nor one on this computer");
    }
    curl_easy_setopt(curl, CURLOPT_URL, current.c_str());
    curlError[0] = '\0';
    transfer.progressSeen = 0;
    transfer.progressAt = std::chrono::steady_clock::now();
    const CURLcode result = curl_easy_perform(curl);
    if (transfer.writeErrno != 0) {
      throw std::system_error(transfer.writeErrno, std::generic_category(),
                              "writing " + destination.string());
    }
    if (transfer.failure) throw DownloadError(*transfer.failure);

    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // A body cut short is told by its size below.
    if (result != CURLE_OK && !(result == CURLE_PARTIAL_FILE && status == 200)) {
      throw DownloadError("the download of " + file.path + " failed (" +
                          (curlError[0] ? curlError : curl_easy_strerror(result)) + ")");
    }
    if (status >= 300 && status < 400) {
      char* location = nullptr;
      curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
      if (!location) {
        throw DownloadError("the server answered HTTP " + std::to_string(status) + " for " +
                            file.path + " without saying where to");
      }
      if (redirects == maximumRedirects) {
        throw DownloadError("the server redirected " + file.path + " too many times");
      }
      current = location;
      continue;
    }
    if (status != 200) {
      throw DownloadError("the server answered HTTP " + std::to_string(status) + " for " +
                          file.path);
    }
    break;
  }

  if (transfer.received < file.size) {
    throw DownloadError("the download of " + file.path + " ended after " +
                        std::to_string(transfer.received) + " of " + std::to_string(file.size) +
                        " bytes");
  }
  if (transfer.hash.hexDigest() != file.sha256) {
    throw DownloadError(file.path + " didn't match its pinned SHA-256");
  }
}

}  // namespace platform::linux_backend
