/*
 * Builds zip archives and reads their members through libzip, turning its errors into vx::Error.
 * Adding a member only queues a source; its bytes are read, compressed and written when
 * close_archive calls zip_close, so a failing make shows there and not at the add. Two callbacks
 * answer libzip's source commands: made_source feeds a member's bytes in, file_sink takes the
 * archive's bytes out to a descriptor. Writer keeps a reference to the archive's source past the
 * close, which lets finish read the result back. Reader inflates members in chunks under a limit.
 */
#include "core/zip.hpp"

#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fmt/format.h>

namespace vx_core::zip {

namespace {

// DOS dates pack the day in bits 0 to 4, the month in bits 5 to 8 and the years since 1980 above:
// 0x0021 is 32 + 1, so month 1, day 1, year 0.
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

// A member made on demand: libzip asks its size first, then reads it once.
struct Made {
  MakeFn make;
  // Shared with the Writer's failure_, so that close_archive can tell what went wrong after libzip
  // has reported only a read error.
  std::shared_ptr<std::optional<vx::Error>> failure;
  // Held from the first ensure until the source is closed.
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  // Outlives `bytes`, so a later stat does not have to make the member again.
  std::optional<zip_uint64_t> size;
  zip_uint64_t at = 0;
  zip_error_t error{};

  // Makes the bytes unless they are already held, so the stat and the open that follows share one
  // call of `make`. After a close has dropped them, another open calls `make` again, which must
  // then give the same bytes for the known size to hold.
  bool ensure() {
    if (bytes) return true;
    vx::Result<std::shared_ptr<const std::vector<std::uint8_t>>> made = make();
    if (!made) {
      // Only the first failure is kept, whichever member it came from.
      if (!*failure) *failure = std::move(made).error();
      zip_error_set(&error, ZIP_ER_READ, EIO);
      return false;
    }
    // A null pointer without an error leaves `failure` unset, so the Writer then reports libzip's
    // internal error.
    if (!*made) {
      zip_error_set(&error, ZIP_ER_INTERNAL, 0);
      return false;
    }
    bytes = std::move(*made);
    size = bytes->size();
    return true;
  }
};

// The source callback of a Made: -1 means failure, with the reason left in m->error for
// ZIP_SOURCE_ERROR to fetch.
zip_int64_t made_source(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* m = static_cast<Made*>(state);
  switch (cmd) {
    case ZIP_SOURCE_SUPPORTS:
      // The list ends at -1. Seeking is not offered, so libzip has to read the member front to
      // back.
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    case ZIP_SOURCE_STAT: {
      auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &m->error);
      // The macro gives null, with the error set, when libzip's buffer is too small for a
      // zip_stat_t.
      if (!st || (!m->size && !m->ensure())) return -1;
      // What a buffer source tells of itself, so the archive comes out the same.
      zip_stat_init(st);
      st->valid |=
          ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
      st->size = *m->size;
      st->comp_size = *m->size;
      st->comp_method = ZIP_CM_STORE;
      st->encryption_method = ZIP_EM_NONE;
      return sizeof(*st);
    }
    case ZIP_SOURCE_OPEN:
      m->at = 0;
      return m->ensure() ? 0 : -1;
    case ZIP_SOURCE_READ: {
      // Gives 0 once everything is read, which libzip takes as the end: with 100 bytes and reads
      // of 64, the calls return 64, 36 and 0.
      const zip_uint64_t n = std::min<zip_uint64_t>(len, m->bytes->size() - m->at);
      std::memcpy(data, m->bytes->data() + m->at, static_cast<std::size_t>(n));
      m->at += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
      // Frees this member's bytes before the next one is made, which keeps a large archive's
      // memory down to one member.
      m->bytes.reset();
      return 0;
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&m->error, data, len);
    case ZIP_SOURCE_FREE:
      // The error lives inside the Made, so it is released first; the unique_ptr then deletes the
      // state that add_made let go of.
      zip_error_fini(&m->error);
      std::unique_ptr<Made>{m}.reset();
      return 0;
    default:
      zip_error_set(&m->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

}  // namespace

// The archive's own bytes going into a descriptor, written at positions so that libzip can go
// back to a member's header once its sizes are known.
struct FileSink {
  // Borrowed from the caller: nothing here closes it.
  int fd = -1;
  zip_uint64_t size = 0;     // of the committed archive
  zip_uint64_t written = 0;  // of the archive being written
  // Where the next write goes; kept apart from `read_at`, the position of reads.
  zip_uint64_t pos = 0;
  zip_uint64_t read_at = 0;
  zip_error_t error{};

  ~FileSink() { zip_error_fini(&error); }

  // Records the error and gives the -1 that a source callback returns for it.
  zip_int64_t fail(int ze, int sys) {
    zip_error_set(&error, ze, sys);
    return -1;
  }
};

namespace {

// The source callback of a FileSink. Stats and reads go by `size`, the committed archive, while
// writes go by `written` and `pos`, so new bytes count as the archive only after the commit.
zip_int64_t file_sink(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* s = static_cast<FileSink*>(state);
  switch (cmd) {
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(
          ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
          ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_BEGIN_WRITE,
          ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_WRITE,
          ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE, -1);
    case ZIP_SOURCE_STAT: {
      auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &s->error);
      if (!st) return -1;
      zip_stat_init(st);
      st->valid |= ZIP_STAT_SIZE;
      st->size = s->size;
      return sizeof(*st);
    }
    case ZIP_SOURCE_OPEN:
      s->read_at = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      // The inner min keeps the subtraction from wrapping when read_at lies past the end: size 100
      // and read_at 120 give 100 - 100 = 0 bytes.
      const zip_uint64_t n = std::min<zip_uint64_t>(len, s->size - std::min(s->size, s->read_at));
      const ::ssize_t got =
          ::pread(s->fd, data, static_cast<std::size_t>(n), static_cast<::off_t>(s->read_at));
      if (got < 0) return s->fail(ZIP_ER_READ, errno);
      s->read_at += static_cast<zip_uint64_t>(got);
      return got;
    }
    case ZIP_SOURCE_SEEK: {
      // The helper turns libzip's offset and whence into a position and refuses one outside 0 to
      // size.
      const zip_int64_t at =
          zip_source_seek_compute_offset(s->read_at, s->size, data, len, &s->error);
      if (at < 0) return -1;
      s->read_at = static_cast<zip_uint64_t>(at);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(s->read_at);
    // Nothing to release: the Writer owns the sink and the caller owns the descriptor.
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_BEGIN_WRITE:
    case ZIP_SOURCE_REMOVE:
      // Both commands empty the file, so the descriptor's earlier content is gone once writing
      // begins.
      if (::ftruncate(s->fd, 0) != 0) return s->fail(ZIP_ER_WRITE, errno);
      s->written = s->pos = 0;
      if (cmd == ZIP_SOURCE_REMOVE) s->size = 0;
      return 0;
    case ZIP_SOURCE_WRITE: {
      const auto* bytes = static_cast<const std::uint8_t*>(data);
      zip_uint64_t done = 0;
      // pwrite may store fewer bytes than asked or be interrupted, so it is repeated until all are
      // in. It leaves the descriptor's own offset alone and needs a file that can be written at
      // positions, not a pipe.
      while (done < len) {
        const ::ssize_t n = ::pwrite(s->fd, bytes + done, static_cast<std::size_t>(len - done),
                                     static_cast<::off_t>(s->pos + done));
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes sets no errno, so EIO stands in for it.
        if (n <= 0) return s->fail(ZIP_ER_WRITE, n < 0 ? errno : EIO);
        done += static_cast<zip_uint64_t>(n);
      }
      s->pos += done;
      // Going back to patch a header must not shorten the archive: with 1000 bytes written, 30
      // more at position 0 leave pos at 30 and written at 1000.
      s->written = std::max(s->written, s->pos);
      return static_cast<zip_int64_t>(done);
    }
    case ZIP_SOURCE_SEEK_WRITE: {
      const zip_int64_t at =
          zip_source_seek_compute_offset(s->pos, s->written, data, len, &s->error);
      if (at < 0) return -1;
      s->pos = static_cast<zip_uint64_t>(at);
      return 0;
    }
    case ZIP_SOURCE_TELL_WRITE:
      return static_cast<zip_int64_t>(s->pos);
    case ZIP_SOURCE_COMMIT_WRITE:
      // From here on stats and reads see the new archive.
      s->size = s->written;
      return 0;
    case ZIP_SOURCE_ROLLBACK_WRITE:
      return 0;
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&s->error, data, len);
    default:
      return s->fail(ZIP_ER_OPNOTSUPP, 0);
  }
}

}  // namespace

void ArchiveDeleter::operator()(::zip* z) const {
  // Discarding drops what was queued, so a Writer destroyed before close or finish writes no
  // archive.
  zip_discard(z);
}
void SourceDeleter::operator()(::zip_source* s) const {
  // Drops one reference; the source itself goes with the last one.
  zip_source_free(s);
}

// failure_ lies on the heap from the start, so the pointer that each made member shares stays good
// when the Writer is moved.
Writer::Writer(std::unique_ptr<::zip_source, SourceDeleter> source,
               std::unique_ptr<::zip, ArchiveDeleter> archive)
    : source_(std::move(source)),
      archive_(std::move(archive)),
      failure_(std::make_shared<std::optional<vx::Error>>()) {}

// Defaulted here because the header only declares FileSink, and destroying a unique_ptr to it
// needs the full type.
Writer::Writer(Writer&&) noexcept = default;
Writer& Writer::operator=(Writer&&) noexcept = default;
Writer::~Writer() = default;

namespace {

using SourcePtr = std::unique_ptr<::zip_source, SourceDeleter>;
using ArchivePtr = std::unique_ptr<::zip, ArchiveDeleter>;

// Opens a new archive over a freshly made source. `source` is null when making it failed, and
// `error` (initialised by the caller, released here) then says why; libzip's error becomes ours.
// An archive that opens owns the source; ours then takes a reference of its own, so what was
// written stays readable after the archive closes. One that fails leaves the source to us.
vx::Result<std::pair<SourcePtr, ArchivePtr>> open_over(zip_source_t* made, zip_error_t& error) {
  SourcePtr source(made);
  ArchivePtr archive;
  if (source) archive.reset(zip_open_from_source(source.get(), ZIP_TRUNCATE, &error));
  if (!archive) {
    // Taken before zip_error_fini, which frees text that zip_error_strerror may have returned.
    vx::Error e = zip_error(&error);
    zip_error_fini(&error);
    return vx::fail(std::move(e));
  }
  zip_source_keep(source.get());
  zip_error_fini(&error);
  return std::pair{std::move(source), std::move(archive)};
}

}  // namespace

vx::Result<Writer> Writer::create() {
  zip_error_t error;
  zip_error_init(&error);
  auto [source, archive] =
      VX_TRY(open_over(zip_source_buffer_create(nullptr, 0, 0, &error), error));
  return Writer(std::move(source), std::move(archive));
}

vx::Result<Writer> Writer::create_into(int fd) {
  // libzip keeps the sink's raw address, so it must stay put: moving the unique_ptr into the
  // Writer does not move the sink. sink_ is declared ahead of source_ and archive_, and so is
  // destroyed after them.
  auto sink = std::make_unique<FileSink>();
  sink->fd = fd;
  zip_error_init(&sink->error);
  zip_error_t error;
  zip_error_init(&error);
  auto [source, archive] =
      VX_TRY(open_over(zip_source_function_create(file_sink, sink.get(), &error), error));
  Writer w(std::move(source), std::move(archive));
  w.sink_ = std::move(sink);
  return w;
}

vx::Status Writer::add(std::string_view name, std::shared_ptr<const std::vector<std::uint8_t>> data,
                       bool deflate) {
  // The last argument 0 tells libzip not to free the data, which it reads in place; `data` must
  // not be null.
  zip_source_t* src = zip_source_buffer(archive_.get(), data->data(), data->size(), 0);
  if (!src) return vx::fail(archive_error(archive_.get()).add_context(std::string(name)));
  VX_TRY_VOID(set_member(name, src, deflate));
  // Keeps the bytes alive until zip_close reads them.
  members_.push_back(std::move(data));
  return {};
}

vx::Status Writer::add_made(std::string_view name, MakeFn make, bool deflate) {
  auto state = std::make_unique<Made>();
  state->make = std::move(make);
  state->failure = failure_;
  zip_error_init(&state->error);
  zip_source_t* src = zip_source_function(archive_.get(), made_source, state.get());
  if (!src) return vx::fail(archive_error(archive_.get()).add_context(std::string(name)));
  // From here set_member answers for the source: if adding fails, freeing it runs ZIP_SOURCE_FREE,
  // which deletes the Made.
  state.release();  // the source frees it
  return set_member(name, src, deflate);
}

// Takes over `src`: the archive owns it once zip_file_add succeeds, and it is freed here when that
// fails. A name added twice replaces the earlier member.
vx::Status Writer::set_member(std::string_view name, ::zip_source* src, bool deflate) {
  zip_int64_t index = zip_file_add(archive_.get(), std::string(name).c_str(), src,
                                   ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
  if (index < 0) {
    zip_source_free(src);
    return vx::fail(archive_error(archive_.get()).add_context(std::string(name)));
  }
  auto idx = static_cast<zip_uint64_t>(index);
  const zip_int32_t method = deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE;
  // Without a set time libzip would stamp a time of its own, and equal content would no longer
  // give equal archives. The time comes before the date in this call.
  if (zip_set_file_compression(archive_.get(), idx, method, deflate ? kDeflateLevel : 0) != 0 ||
      zip_file_set_dostime(archive_.get(), idx, kDosTime, kDosDate, 0) != 0) {
    return vx::fail(archive_error(archive_.get()).add_context(std::string(name)));
  }
  return {};
}

vx::Status Writer::add(std::string_view name, std::string text) {
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end());
  return add(name, std::move(bytes), true);
}

// Runs the whole write, including each make callback. On failure libzip leaves the archive open,
// so archive_ keeps it and its deleter discards it.
vx::Status Writer::close_archive() {
  if (zip_close(archive_.get()) != 0) {
    // Preferred because libzip's own error says only that a read failed.
    if (*failure_) return vx::fail(std::move(**failure_));
    return vx::fail(archive_error(archive_.get()));
  }
  archive_.release();  // zip_close freed it
  return {};
}

vx::Status Writer::close() && {
  return close_archive();
}

vx::Result<std::vector<std::uint8_t>> Writer::finish() && {
  // The archive must be closed first: only then does the source hold its bytes.
  VX_TRY_VOID(close_archive());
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
  // A short read counts as a failure, so a truncated archive is not returned.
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
  // ZIP_CHECKCONS makes libzip check the archive's headers against one another and refuse
  // inconsistent ones at opening.
  if (source) archive.reset(zip_open_from_source(source.get(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
  if (!archive) {
    vx::Error e = zip_error(&error);
    zip_error_fini(&error);
    return vx::fail(std::move(e));
  }
  zip_error_fini(&error);
  // Unlike in open_over no extra reference was taken, so freeing the source here as well would
  // release it twice.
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
  // libzip wants a terminated string, which a string_view does not promise.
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
  // Refuses before inflating anything when the stated size already tells; read_start goes on,
  // since it wants only the beginning.
  if (whole && sized && st.size > limit) return too_large();
  FilePtr file(zip_fopen_index(archive_.get(), st.index, 0));
  if (!file) {
    return vx::fail(archive_error(archive_.get()).add_context(fmt::format("reading {}", name)));
  }
  // The stated size is only a hint: the buffer grows with what actually inflates, never past
  // the limit.
  std::vector<std::uint8_t> out;
  // Reserves at most 64 MiB, so a header that states 3 GiB under a 4 GiB limit costs 64 MiB until
  // real data arrives.
  out.reserve(static_cast<std::size_t>(
      std::min<std::uint64_t>({sized ? st.size : 0, limit, std::uint64_t{64} << 20})));
  std::uint8_t chunk[65536];
  while (true) {
    // Cannot wrap: a chunk longer than the room is refused before it is appended, so `out` stays
    // within the limit.
    const std::uint64_t room = limit - out.size();
    // One byte more than the room tells a member that goes on from one that ends there.
    const std::uint64_t want = std::min<std::uint64_t>(sizeof chunk, whole ? room + 1 : room);
    // Reached only by read_start, once it has its count; a whole read asks for at least one byte
    // more.
    if (want == 0) break;
    zip_int64_t n = zip_fread(file.get(), chunk, want);
    if (n < 0) {
      return vx::fail(
          zip_error(zip_file_get_error(file.get())).add_context(fmt::format("reading {}", name)));
    }
    if (n == 0) break;
    // With a limit of 100, a member of 101 bytes fills the 101 asked for and is refused; one of
    // 100 gives 100, then 0 when asked for one more, and is returned.
    if (static_cast<std::uint64_t>(n) > room) return too_large();
    out.insert(out.end(), chunk, chunk + n);
  }
  return out;
}

}  // namespace vx_core::zip
