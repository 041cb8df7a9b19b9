#pragma once
// Zip archives through libzip, built and read whole in memory. Every member written is dated
// 1980-01-01 00:00:00 whatever the real time, so equal content gives equal archives; deflated
// members use level 6.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

struct zip;
struct zip_source;

namespace vx_core::zip {

inline constexpr std::uint32_t kDeflateLevel = 6;

struct ArchiveDeleter {
  void operator()(::zip* z) const;
};
struct SourceDeleter {
  void operator()(::zip_source* s) const;
};

// An archive being built in memory. Member data is kept alive here until the archive is
// finished, so libzip reads it without copies.
class Writer {
 public:
  static vx::Result<Writer> create();

  // Adds a member, deflated or stored.
  vx::Status add(std::string_view name, std::shared_ptr<const std::vector<std::uint8_t>> data,
                 bool deflate);
  // Adds a deflated text member.
  vx::Status add(std::string_view name, std::string text);

  // Writes the central directory and gives the whole archive.
  vx::Result<std::vector<std::uint8_t>> finish() &&;

 private:
  Writer(std::unique_ptr<::zip_source, SourceDeleter> source,
         std::unique_ptr<::zip, ArchiveDeleter> archive);

  std::unique_ptr<::zip_source, SourceDeleter> source_;
  std::unique_ptr<::zip, ArchiveDeleter> archive_;
  std::vector<std::shared_ptr<const std::vector<std::uint8_t>>> members_;
};

// An archive opened over bytes that outlive it.
class Reader {
 public:
  // Members larger than `max_member_bytes` are refused when read.
  static vx::Result<Reader> open(std::span<const std::uint8_t> bytes,
                                 std::uint64_t max_member_bytes);

  // The member's bytes, inflated; "missing <name>" when there is none.
  vx::Result<std::vector<std::uint8_t>> read_member(std::string_view name) const;

 private:
  Reader(std::unique_ptr<::zip, ArchiveDeleter> archive, std::uint64_t max_member_bytes);
  std::unique_ptr<::zip, ArchiveDeleter> archive_;
  std::uint64_t max_member_bytes_;
};

}  // namespace vx_core::zip
