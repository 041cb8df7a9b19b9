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
  static vx::Result<Reader> open(std::span<const std::uint8_t> bytes);

  // The member's bytes, inflated; "missing <name>" when there is none. A member stated or
  // found to be larger than `max_bytes` is refused as soon as that is known, so no more than
  // `max_bytes` is ever held.
  vx::Result<std::vector<std::uint8_t>> read_member(std::string_view name,
                                                    std::uint64_t max_bytes) const;
  // The first `count` bytes of the member, or all of a shorter one.
  vx::Result<std::vector<std::uint8_t>> read_start(std::string_view name, std::size_t count) const;

 private:
  explicit Reader(std::unique_ptr<::zip, ArchiveDeleter> archive);
  // Inflates up to `limit` bytes; beyond them, refuses the member when `whole` is set and
  // stops otherwise.
  vx::Result<std::vector<std::uint8_t>> read(std::string_view name, std::uint64_t limit,
                                             bool whole) const;
  std::unique_ptr<::zip, ArchiveDeleter> archive_;
};

}  // namespace vx_core::zip
