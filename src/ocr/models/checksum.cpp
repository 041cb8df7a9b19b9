/*
 * Runs bytes from memory or from a file through one libcrypto digest and writes the result as hex
 * text. Each hashing function makes its own Sha256, calls update() zero or more times and finish()
 * once, so no digest state outlives a call.
 */
#include "ocr/models/checksum.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>

#include "base/fd.hpp"

namespace vx_ocr::models {
namespace {

constexpr std::size_t kReadBuffer = 65'536;

struct ContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// One running digest. A failure of libcrypto at any step is kept and reported by finish().
class Sha256 {
 public:
  Sha256() : context_(EVP_MD_CTX_new()) {
    // A null context leaves ok_ false, so update() and finish() stop before they use it.
    ok_ = context_ && EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) == 1;
  }

  void update(const void* data, std::size_t size) {
    // Empty input is skipped here, yet finish() still gives the digest of zero bytes.
    if (ok_ && size > 0) ok_ = EVP_DigestUpdate(context_.get(), data, size) == 1;
  }

  vx::Result<std::string> finish() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (!ok_ || EVP_DigestFinal_ex(context_.get(), digest.data(), &length) != 1 || length != 32) {
      return vx::fail("cannot compute a SHA-256 digest");
    }
    // The context is now finalized: a second finish() fails and a later update() does nothing.
    ok_ = false;
    constexpr std::string_view kDigits = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
      // High half first: byte 0xa7 gives 10, "a", then 7, "7".
      hex.push_back(kDigits[digest[i] >> 4]);
      hex.push_back(kDigits[digest[i] & 0x0f]);
    }
    return hex;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, ContextDeleter> context_;
  bool ok_ = false;
};

}  // namespace

vx::Result<std::string> sha256_hex(std::span<const std::uint8_t> bytes) {
  Sha256 digest;
  digest.update(bytes.data(), bytes.size());
  return digest.finish();
}

vx::Result<std::string> sha256_hex(std::string_view bytes) {
  Sha256 digest;
  digest.update(bytes.data(), bytes.size());
  return digest.finish();
}

vx::Result<std::string> sha256_file(const std::filesystem::path& path) {
  auto failed = [&](int err) {
    return vx::fail(vx::Error(vx::errno_text(err)).add_context("reading " + path.string()));
  };
  // Non-blocking, so that opening a FIFO does not wait for a writer; regular files ignore it.
  vx::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  // Checking the open descriptor, not the path, means the file examined is the one read.
  if (!fd || ::fstat(fd.get(), &st) != 0) return failed(errno);
  if (!S_ISREG(st.st_mode)) {
    return vx::fail(vx::Error("not a regular file").add_context("reading " + path.string()));
  }
  Sha256 digest;
  std::array<unsigned char, kReadBuffer> buffer;
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(errno);
    if (n == 0) break;
    // A read may return less than a full buffer, so only its n bytes are hashed.
    digest.update(buffer.data(), static_cast<std::size_t>(n));
  }
  return digest.finish();
}

bool is_sha256_hex(std::string_view text) {
  // Upper case fails because the download compares digests as exact text.
  return text.size() == 64 && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

}  // namespace vx_ocr::models
