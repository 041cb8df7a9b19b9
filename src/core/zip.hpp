#pragma once
// Zip archives through libzip, built in memory or streamed into an open file, and read whole in
// memory. Every member written is dated 1980-01-01 00:00:00 whatever the real time, so equal
// content gives equal archives; deflated members use level 6.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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

// Makes a member's bytes when the archive is written.
using MakeFn = std::function<vx::Result<std::shared_ptr<const std::vector<std::uint8_t>>>()>;

struct FileSink;

// An archive being built in memory or into a file. Member data is kept alive here until the
// archive is finished, so libzip reads it without copies.
class Writer {
 public:
  static vx::Result<Writer> create();
  // An archive written into the open descriptor `fd` (its content replaced) when it is closed;
  // `fd` stays open and owned by the caller until then.
  static vx::Result<Writer> create_into(int fd);
  Writer(Writer&&) noexcept;
  Writer& operator=(Writer&&) noexcept;
  ~Writer();

  // Adds a member, deflated or stored.
  vx::Status add(std::string_view name, std::shared_ptr<const std::vector<std::uint8_t>> data,
                 bool deflate);
  // Adds a deflated text member.
  vx::Status add(std::string_view name, std::string text);
  // Adds a member whose bytes `make` gives only while the archive is written, dropped as soon as
  // they are in it: an archive of many large members holds one of them at a time. The archive
  // is the same as with the bytes added up front.
  vx::Status add_made(std::string_view name, MakeFn make, bool deflate);

  // Writes the central directory and gives the whole archive (of `create`).
  vx::Result<std::vector<std::uint8_t>> finish() &&;
  // Writes the archive into its descriptor (of `create_into`).
  vx::Status close() &&;

 private:
  Writer(std::unique_ptr<::zip_source, SourceDeleter> source,
         std::unique_ptr<::zip, ArchiveDeleter> archive);
  vx::Status set_member(std::string_view name, ::zip_source* src, bool deflate);
  vx::Status close_archive();

  std::unique_ptr<FileSink> sink_;
  std::unique_ptr<::zip_source, SourceDeleter> source_;
  std::unique_ptr<::zip, ArchiveDeleter> archive_;
  std::vector<std::shared_ptr<const std::vector<std::uint8_t>>> members_;
  // The first failure of a made member, told instead of libzip's plain read error.
  std::shared_ptr<std::optional<vx::Error>> failure_;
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
