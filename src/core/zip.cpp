#include "core/zip.hpp"

#include <zip.h>

#include <algorithm>
#include <utility>

#include <fmt/format.h>

namespace vx_core::zip {

namespace {

constexpr std::uint16_t kDosDate = 0x0021;  // 1980-01-01
constexpr std::uint16_t kDosTime = 0x0000;  // 00:00:00

struct FileDeleter {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using FilePtr = std::unique_ptr<zip_file_t, FileDeleter>;

vx::Error zip_error(zip_error_t* error) {
  return vx::Error(zip_error_strerror(error));
}
vx::Error archive_error(zip_t* z) {
  return zip_error(zip_get_error(z));
}

}  // namespace

void ArchiveDeleter::operator()(::zip* z) const {
  zip_discard(z);
}
void SourceDeleter::operator()(::zip_source* s) const {
  zip_source_free(s);
}

Writer::Writer(std::unique_ptr<::zip_source, SourceDeleter> source,
               std::unique_ptr<::zip, ArchiveDeleter> archive)
    : source_(std::move(source)), archive_(std::move(archive)) {}

vx::Result<Writer> Writer::create() {
  zip_error_t error;
  zip_error_init(&error);
  std::unique_ptr<::zip_source, SourceDeleter> source(
      zip_source_buffer_create(nullptr, 0, 0, &error));
  if (!source) {
    vx::Error e = zip_error(&error);
    zip_error_fini(&error);
    return vx::fail(std::move(e));
  }
  // The archive takes a reference on close; ours keeps the written buffer readable after it.
  zip_source_keep(source.get());
  std::unique_ptr<::zip, ArchiveDeleter> archive(
      zip_open_from_source(source.get(), ZIP_TRUNCATE, &error));
  if (!archive) {
    vx::Error e = zip_error(&error);
    zip_error_fini(&error);
    return vx::fail(std::move(e));
  }
  zip_error_fini(&error);
  return Writer(std::move(source), std::move(archive));
}

vx::Status Writer::add(std::string_view name, std::shared_ptr<const std::vector<std::uint8_t>> data,
                       bool deflate) {
  zip_source_t* src = zip_source_buffer(archive_.get(), data->data(), data->size(), 0);
  if (!src) return vx::fail(archive_error(archive_.get()).add_context(std::string(name)));
  zip_int64_t index = zip_file_add(archive_.get(), std::string(name).c_str(), src,
                                   ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
  if (index < 0) {
    zip_source_free(src);
    return vx::fail(archive_error(archive_.get()).add_context(std::string(name)));
  }
  auto idx = static_cast<zip_uint64_t>(index);
  const zip_int32_t method = deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE;
  if (zip_set_file_compression(archive_.get(), idx, method, deflate ? kDeflateLevel : 0) != 0 ||
      zip_file_set_dostime(archive_.get(), idx, kDosTime, kDosDate, 0) != 0) {
    return vx::fail(archive_error(archive_.get()).add_context(std::string(name)));
  }
  members_.push_back(std::move(data));
  return {};
}

vx::Status Writer::add(std::string_view name, std::string text) {
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end());
  return add(name, std::move(bytes), true);
}

vx::Result<std::vector<std::uint8_t>> Writer::finish() && {
  if (zip_close(archive_.get()) != 0) return vx::fail(archive_error(archive_.get()));
  archive_.release();  // zip_close freed it
  zip_stat_t st;
  if (zip_source_stat(source_.get(), &st) != 0 || (st.valid & ZIP_STAT_SIZE) == 0) {
    return vx::fail(zip_error(zip_source_error(source_.get())));
  }
  std::vector<std::uint8_t> out(static_cast<std::size_t>(st.size));
  if (zip_source_open(source_.get()) != 0) {
    return vx::fail(zip_error(zip_source_error(source_.get())));
  }
  zip_int64_t n = zip_source_read(source_.get(), out.data(), out.size());
  zip_source_close(source_.get());
  if (n < 0 || static_cast<zip_uint64_t>(n) != out.size()) {
    return vx::fail(zip_error(zip_source_error(source_.get())));
  }
  return out;
}

Reader::Reader(std::unique_ptr<::zip, ArchiveDeleter> archive) : archive_(std::move(archive)) {}

vx::Result<Reader> Reader::open(std::span<const std::uint8_t> bytes) {
  // libzip takes an empty buffer for an empty archive.
  if (bytes.empty()) return vx::fail("the file is empty");
  zip_error_t error;
  zip_error_init(&error);
  std::unique_ptr<::zip_source, SourceDeleter> source(
      zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error));
  std::unique_ptr<::zip, ArchiveDeleter> archive;
  if (source) archive.reset(zip_open_from_source(source.get(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
  if (!archive) {
    vx::Error e = zip_error(&error);
    zip_error_fini(&error);
    return vx::fail(std::move(e));
  }
  zip_error_fini(&error);
  source.release();  // the archive owns it now
  return Reader(std::move(archive));
}

vx::Result<std::vector<std::uint8_t>> Reader::read_member(std::string_view name,
                                                          std::uint64_t max_bytes) const {
  return read(name, max_bytes, true);
}

vx::Result<std::vector<std::uint8_t>> Reader::read_start(std::string_view name,
                                                         std::size_t count) const {
  return read(name, count, false);
}

vx::Result<std::vector<std::uint8_t>> Reader::read(std::string_view name, std::uint64_t limit,
                                                   bool whole) const {
  const std::string key(name);
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat(archive_.get(), key.c_str(), 0, &st) != 0) {
    return vx::fail(archive_error(archive_.get()).add_context(fmt::format("missing {}", name)));
  }
  const auto too_large = [&] {
    return vx::fail(vx::Error(fmt::format("larger than {} bytes", limit))
                        .add_context(fmt::format("reading {}", name)));
  };
  const bool sized = (st.valid & ZIP_STAT_SIZE) != 0;
  if (whole && sized && st.size > limit) return too_large();
  FilePtr file(zip_fopen_index(archive_.get(), st.index, 0));
  if (!file) {
    return vx::fail(archive_error(archive_.get()).add_context(fmt::format("reading {}", name)));
  }
  // The stated size is only a hint: the buffer grows with what actually inflates, never past
  // the limit.
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(
      std::min<std::uint64_t>({sized ? st.size : 0, limit, std::uint64_t{64} << 20})));
  std::uint8_t chunk[65536];
  while (true) {
    const std::uint64_t room = limit - out.size();
    // One byte more than the room tells a member that goes on from one that ends there.
    const std::uint64_t want = std::min<std::uint64_t>(sizeof chunk, whole ? room + 1 : room);
    if (want == 0) break;
    zip_int64_t n = zip_fread(file.get(), chunk, want);
    if (n < 0) {
      return vx::fail(
          zip_error(zip_file_get_error(file.get())).add_context(fmt::format("reading {}", name)));
    }
    if (n == 0) break;
    if (static_cast<std::uint64_t>(n) > room) return too_large();
    out.insert(out.end(), chunk, chunk + n);
  }
  return out;
}

}  // namespace vx_core::zip
