#pragma once

#include <cstddef>
#include <memory>
#include <string>

struct evp_md_ctx_st;

namespace platform::linux_backend {

// SHA-256 over bytes given piece by piece, as a download delivers them.
class Sha256 {
 public:
  Sha256();

  void update(const void* data, std::size_t size);

  // The digest of every byte given, in lowercase hex. Ends the computation: no more updates.
  std::string hexDigest();

 private:
  struct ContextDeleter {
    void operator()(evp_md_ctx_st* context) const;
  };
  std::unique_ptr<evp_md_ctx_st, ContextDeleter> context_;
};

}  // namespace platform::linux_backend
