/*
 * Checks SHA-256 digests of text, raw bytes and files, and the test that tells a well-formed
 * digest from other text. Fixed digests settle the in-memory functions first; the file function is
 * then held against both the sha256sum tool and the in-memory result. The error cases compare the
 * whole message, path included.
 */
#include "ocr/models/checksum.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/fs.hpp"
#include "support/tools.hpp"

namespace vx_ocr::models {
namespace {

TEST(Checksum, KnownDigests) {
  // The lengths matter: nothing at all, less than one 64-byte block, 56 bytes, whose padding no
  // longer fits into the same block, and a million bytes over many blocks.
  const std::pair<std::string, std::string_view> cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1'000'000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& [bytes, digest] : cases) {
    // "failed" equals no digest, so an error shows up as an ordinary mismatch.
    EXPECT_EQ(sha256_hex(bytes).value_or("failed"), digest) << bytes.size();
    const std::vector<std::uint8_t> raw(bytes.begin(), bytes.end());
    EXPECT_EQ(sha256_hex(raw).value_or("failed"), digest) << bytes.size();
  }
}

// A file read in several pieces, the last one short, gives the digest of its whole contents,
// as sha256sum computes it.
TEST(Checksum, FileDigestMatchesTheTool) {
  vx_test::ScratchDir dir;
  std::string bytes;
  // The largest product, 200'002 * 7919 = 1'583'815'838, still fits an int.
  for (int i = 0; i < 200'003; ++i) bytes.push_back(static_cast<char>((i * 7919) >> 3));
  ASSERT_TRUE(vx::fs::write_atomic(dir / "model.onnx", bytes, 0644));
  const vx_test::RunResult tool =
      vx_test::run_on_path("sha256sum", {(dir / "model.onnx").string()});
  ASSERT_EQ(tool.exit_code, 0) << tool.all();
  // The tool prints the digest first and the file name after it; the first 64 characters are the
  // digest.
  EXPECT_EQ(sha256_file(dir / "model.onnx").value_or("failed"), tool.out.substr(0, 64));
  EXPECT_EQ(sha256_file(dir / "model.onnx").value_or("failed"), sha256_hex(bytes).value());
}

TEST(Checksum, FileErrors) {
  vx_test::ScratchDir dir;
  auto missing = sha256_file(dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(),
            "reading " + (dir / "missing").string() + ": No such file or directory");
  // A folder exists but has no contents to hash, so it gets a message of its own.
  auto folder = sha256_file(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().display(), "reading " + dir.path().string() + ": not a regular file");
}

TEST(Checksum, DigestText) {
  const std::string digest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  EXPECT_TRUE(is_sha256_hex(digest));
  EXPECT_TRUE(is_sha256_hex(std::string(64, '9')));
  // The last four texts are 64 characters long, so only their characters can rule them out; upper
  // case is refused as well. Adding the char '\0' really lengthens the string, where a literal
  // would end at it.
  for (const std::string& text :
       {std::string(), digest.substr(1), digest + "0", std::string(64, 'F'),
        std::string(63, 'a') + "g", std::string(63, 'a') + " ", std::string(63, 'a') + '\0'}) {
    EXPECT_FALSE(is_sha256_hex(text)) << text;
  }
}

}  // namespace
}  // namespace vx_ocr::models
