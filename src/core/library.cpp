/*
 * Keeps a folder of images and recordings with their thumbnails and the index that lists them.
 * Library::open makes the folders, resolves the root and loads the index; after that the item list
 * in memory is what the methods work on, and save_index writes it back. Paths taken from the index
 * or about to be written go through check_inside, which refuses those a symbolic link leads out of
 * the root. Changes to the list end in changed(), which marks the index unsaved and moves the
 * revision on, so that query() drops its cached result and search texts. Adding an item writes the
 * index itself, while removal leaves that to the caller.
 */
#include "core/library.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "base/fd.hpp"
#include "base/folders.hpp"
#include "base/fs.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "core/json/datetime.hpp"
#include "core/project.hpp"
#include "core/render/render.hpp"

namespace vx_core::library {

namespace {

namespace stdfs = std::filesystem;

constexpr std::string_view kLogTarget = "vx_core::library";
constexpr std::string_view kIndexName = "library.json";
constexpr std::string_view kCapturesName = "Captures";
constexpr std::string_view kThumbnailsName = ".thumbnails";
constexpr std::int64_t kSecondsPerDay = 86'400;

std::string thumbnail_relative(std::string_view id) {
  return fmt::format("{}/{}.png", kThumbnailsName, id);
}

// "Captures/<YYYY-MM>" of the date-time in its own offset.
std::string month_relative(const DateTime& created) {
  // A year outside 0 to 9999 is written without padding, since a width of four would count the
  // minus sign too: year 33 gives "Captures/0033-05", year -5 gives "Captures/-5-05".
  const CivilTime c = json::civil(created);
  return c.year >= 0 && c.year <= 9999
             ? fmt::format("{}/{:04}-{:02}", kCapturesName, c.year, c.month)
             : fmt::format("{}/{}-{:02}", kCapturesName, c.year, c.month);
}

// stat follows links, so a link whose target is missing counts as no file, and so does a path that
// cannot be looked up for another reason.
bool file_exists(const stdfs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The recording's extension: after the last dot of its file name, unless the dot comes first
// or the rest is not valid text; "mp4" otherwise.
std::string recording_extension(const stdfs::path& source) {
  // "clip.webm" gives "webm" and "a.tar.gz" gives "gz"; ".clip" and "clip" give "mp4". Taken from
  // the file name alone, the extension cannot hold a slash and so cannot add a folder to the
  // target path.
  const std::string name = source.filename().native();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return "mp4";
  std::string extension = name.substr(dot + 1);
  return vx::utf8::valid(extension) ? extension : "mp4";
}

// Copies through write_atomic, which hands the callback a descriptor to fill. An error from the
// callback is passed on as the result, and the source is left as it is in either case; removing it
// is up to the caller.
vx::Status copy_recording(const stdfs::path& source, const stdfs::path& target) {
  vx::UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) {
    return vx::fail(
        vx::Error(vx::errno_text(errno)).add_context(fmt::format("opening {}", source.string())));
  }
  auto copy = [&](int out) -> vx::Status {
    std::vector<char> buffer(std::size_t{1} << 20);
    for (;;) {
      const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
      // A signal may interrupt the read before any byte arrives; that is no failure, so the read
      // is repeated.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        return vx::fail(vx::Error(vx::errno_text(errno))
                            .add_context(fmt::format("reading {}", source.string())));
      }
      if (n == 0) return {};
      if (const int err = vx::write_all(out, buffer.data(), static_cast<std::size_t>(n))) {
        return vx::fail(vx::errno_text(err));
      }
    }
  };
  return vx::fs::write_atomic(target, copy, vx::fs::kPrivateFileMode);
}

// Removes a file (never a folder) when it lies inside the library; failures are ignored.
void remove_inside(const stdfs::path& root, const stdfs::path& real_root,
                   std::string_view relative) {
  // The path given back is the one under the root, not the resolved one, and unlink does not
  // follow a link in the last part: for an entry that is itself a link, the link goes and its
  // target stays.
  if (const auto path = inside_path(root, real_root, relative)) ::unlink(path->c_str());
}

}  // namespace

namespace {

// Folders below the root already found to be no symbolic links, for checking many paths in a
// row (opening): each is looked at once.
using PlainFolders = std::unordered_set<std::string>;

// As many links in a row as the kernel follows before it gives ELOOP.
constexpr int kMaxLinks = 40;

// Where `relative` leads from `real_root` (which has no links in it) with every symbolic link
// followed, also one whose target does not exist yet: a write through it would create that
// target. None for a link that cannot be read or a chain of links too long to follow.
std::optional<stdfs::path> follow_links(const stdfs::path& real_root, std::string_view relative) {
  // Used as a stack: parts are pushed from last to first, so that the next one to walk is popped
  // from the back and a link's own parts can be put before the rest.
  std::vector<stdfs::path> pending;  // the parts still to walk, the next one last
  const stdfs::path start{std::string(relative)};
  for (auto it = start.end(); it != start.begin();) pending.push_back(*--it);
  stdfs::path at = real_root;
  for (int links = 0; !pending.empty();) {
    const stdfs::path part = std::move(pending.back());
    pending.pop_back();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // Correct only because `at` has no links left in it: the parent by name is then also the
      // real parent.
      at = at.parent_path();
      continue;
    }
    stdfs::path next = at / part;
    struct stat st {};
    // A part that does not exist is taken as a plain name, which lets the walk go on to where a
    // write would create it.
    if (::lstat(next.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      at = std::move(next);
      continue;
    }
    if (++links > kMaxLinks) return std::nullopt;
    std::error_code ec;
    const stdfs::path target = stdfs::read_symlink(next, ec);
    if (ec) return std::nullopt;
    // `at` is still the folder holding the link, which is where a relative target starts; an
    // absolute one restarts at "/". With real_root "/lib" and Captures linked to "../other",
    // "Captures/a.mp4" walks "..", "other", "a.mp4" and ends at "/other/a.mp4".
    const stdfs::path rest = target.relative_path();
    for (auto it = rest.end(); it != rest.begin();) pending.push_back(*--it);
    if (target.is_absolute()) at = target.root_path();
  }
  return at;
}

// The path is root / relative with its links unresolved; the resolved form serves only for the
// decision.
struct Checked {
  stdfs::path path;
  bool exists = false;  // its file information can be read
};

// inside_path, telling also whether the file is there (from the same look at it).
std::optional<Checked> check_inside(const stdfs::path& root, const stdfs::path& real_root,
                                    std::string_view relative, PlainFolders* plain) {
  // A zero byte would end the path early in the system calls, so that the file looked at would
  // differ from the name given.
  if (relative.empty() || relative.front() == '/' ||
      relative.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  // Refuses by text alone, before the disk is touched: "Captures/../x" fails at its second part,
  // "a//b" and "a/" at an empty one. The walk below relies on this, as it does not handle "..".
  for (std::string_view rest = relative;;) {
    const auto slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  stdfs::path target = root / stdfs::path(std::string(relative));
  // Without a symbolic link on the way, a relative path of plain parts stays inside. Parts are
  // looked at from the root down; one that does not exist ends the walk (nothing below it can
  // be a link).
  bool linked = false;
  bool found = false;
  std::string prefix = root.native();
  for (std::string_view rest = relative; !rest.empty();) {
    const auto slash = rest.find('/');
    prefix.push_back('/');
    prefix.append(rest.substr(0, slash));
    const bool folder = slash != std::string_view::npos;
    rest = folder ? rest.substr(slash + 1) : std::string_view();
    // Only folders are remembered, so the last part is looked up for each path. For two files in
    // the same month folder the first costs three lstat calls and the second one.
    if (folder && plain != nullptr && plain->contains(prefix)) continue;
    struct stat st {};
    if (::lstat(prefix.c_str(), &st) != 0) break;
    if (S_ISLNK(st.st_mode)) {
      linked = true;
      break;
    }
    if (folder && plain != nullptr) plain->insert(prefix);
    // True only when the last part itself was reached and is there; a walk that ends early leaves
    // it false.
    found = !folder;
  }
  if (!linked) return Checked{std::move(target), found};
  const auto followed = follow_links(real_root, relative);
  if (!followed) return std::nullopt;
  const stdfs::path& real = *followed;
  // Compared part by part, not as text, so "/lib2/a" does not count as inside "/lib". The real
  // path must also go on past the root: a link leading back to the root itself is refused.
  const auto [in_root, in_real] =
      std::mismatch(real_root.begin(), real_root.end(), real.begin(), real.end());
  if (in_root != real_root.end() || in_real == real.end()) return std::nullopt;
  // The walk stopped at the link, so `found` says nothing here and the whole path is looked up
  // again, links followed.
  const bool exists = file_exists(target);
  return Checked{std::move(target), exists};
}

}  // namespace

// Takes the first folder that is known, from pictures down to a private temporary one; the path is
// empty when there is none.
stdfs::path default_root() {
  constexpr std::string_view kFolderName = "Vantelorix";
  if (auto pictures = vx::folders::user_dir("XDG_PICTURES_DIR")) return *pictures / kFolderName;
  if (auto documents = vx::folders::user_dir("XDG_DOCUMENTS_DIR")) return *documents / kFolderName;
  if (auto home = vx::folders::home_dir()) return *home / kFolderName;
  if (auto temp = vx::folders::private_temp_dir()) return *temp / kFolderName;
  return {};
}

std::optional<stdfs::path> inside_path(const stdfs::path& root, const stdfs::path& real_root,
                                       std::string_view relative) {
  auto checked = check_inside(root, real_root, relative, nullptr);
  if (!checked) return std::nullopt;
  return std::move(checked->path);
}

vx::Result<Library> Library::open(const stdfs::path& root, Clock clock) {
  std::error_code ec;
  stdfs::create_directories(root / kCapturesName, ec);
  if (ec) {
    return vx::fail(
        vx::Error(ec.message()).add_context(fmt::format("creating library at {}", root.string())));
  }
  stdfs::create_directories(root / kThumbnailsName, ec);
  if (ec) return vx::fail(ec.message());
  // canonical needs an existing path, hence after the folders are made. follow_links and the
  // comparison in check_inside depend on a root without links.
  stdfs::path real_root = stdfs::canonical(root, ec);
  if (ec)
    return vx::fail(vx::Error(ec.message()).add_context(fmt::format("opening {}", root.string())));

  Library library(root, std::move(real_root), std::move(clock));
  const stdfs::path index = root / kIndexName;
  // No index yet: an empty library, not an error.
  if (!file_exists(index)) return library;

  const std::vector<std::uint8_t> bytes = VX_TRY(vx::fs::read_file(index, kMaxIndexBytes));
  auto parsed =
      parse_index(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!parsed) {
    vx::log::error(kLogTarget, "library index corrupt ({}); starting fresh",
                   parsed.error().message());
    // Kept for the user; the next index write must not replace it.
    const stdfs::path aside = VX_TRY(
        vx::context(vx::fs::keep_aside(index), fmt::format("keeping aside {}", index.string())));
    vx::log::error(kLogTarget, "the unreadable index is kept as {}", aside.string());
    return library;
  }

  std::vector<LibraryItem> items = std::move(parsed).value();
  // Counted before the filtering, so that a dropped entry shows as a difference below and marks
  // the index unsaved.
  const std::size_t read = items.size();
  PlainFolders plain;
  std::erase_if(items, [&](const LibraryItem& item) {
    const auto checked = check_inside(library.root_, library.real_root_, item.file, &plain);
    if (!checked) {
      vx::log::warn(kLogTarget, "library entry {} names a file outside the library; dropped",
                    item.id);
      return true;
    }
    // An entry whose file is gone is dropped without a message.
    return !checked->exists;
  });
  library.items_ = std::move(items);
  library.dirty_ = library.items_.size() != read;
  return library;
}

vx::Status Library::save_index() {
  const std::string text = VX_TRY(index_to_text(items_));
  const stdfs::path index = VX_TRY(write_path(kIndexName));
  VX_TRY_VOID(vx::fs::write_atomic(index, text, vx::fs::kPrivateFileMode));
  // Cleared only once the write has succeeded; after a failure the index still counts as unsaved.
  dirty_ = false;
  return {};
}

// A folder that is already there is no error. The path is not checked against links here, so
// callers run write_path first.
vx::Result<MonthFolder> Library::month_folder(const stdfs::path& root, const DateTime& created) {
  MonthFolder folder;
  folder.relative = month_relative(created);
  folder.path = root / folder.relative;
  std::error_code ec;
  stdfs::create_directories(folder.path, ec);
  if (ec) return vx::fail(ec.message());
  return folder;
}

vx::Result<stdfs::path> Library::write_path(std::string_view relative) const {
  if (auto path = inside_path(root_, real_root_, relative)) return std::move(*path);
  return vx::fail(
      fmt::format("refusing to write {}: a symbolic link leads it out of the library at {}",
                  relative, root_.string()));
}

std::string Library::new_id() const {
  for (;;) {
    std::string id = vx::uuid_v4_hex();
    if (find(id) == nullptr) return id;
  }
}

// The item joins the list only after its project file is saved, so a failure up to there leaves
// the list unchanged. If writing the index fails, the error is returned but the item stays in the
// list, with dirty_ set.
vx::Result<std::string> Library::add_capture(const Document& document) {
  std::string id = new_id();
  std::string relative = fmt::format("{}/{}.vxproj", month_relative(document.meta.created), id);
  // Checked before the month folder is made, which would land where the link leads too.
  const stdfs::path target = VX_TRY(write_path(relative));
  VX_TRY_VOID(month_folder(root_, document.meta.created));
  const RgbaImage rendered = VX_TRY(render::render_document(document));
  VX_TRY_VOID(project::save(document, rendered, target));
  write_thumbnail(id, rendered);
  items_.push_back(LibraryItem::create(id, std::move(relative), ItemKind::image, document.meta,
                                       document.base.width(), document.base.height(), clock_()));
  changed();
  VX_TRY_VOID(save_index());
  return id;
}

vx::Result<std::string> Library::add_video(const stdfs::path& source, ItemKind kind,
                                           const CaptureMetadata& meta, std::uint32_t width,
                                           std::uint32_t height, float duration_secs,
                                           const RgbaImage* frame) {
  std::string id = new_id();
  std::string relative =
      fmt::format("{}/{}.{}", month_relative(meta.created), id, recording_extension(source));
  const stdfs::path target = VX_TRY(
      vx::context(write_path(relative), fmt::format("the recording stays at {}", source.string())));
  VX_TRY_VOID(month_folder(root_, meta.created));
  // A rename fails across file systems, among other cases; any failure falls back to copying. The
  // source is removed only after the copy has succeeded, so an error leaves the recording where it
  // was.
  if (::rename(source.c_str(), target.c_str()) != 0) {
    VX_TRY_VOID(copy_recording(source, target));
    ::unlink(source.c_str());
  }
  if (frame != nullptr) write_thumbnail(id, *frame);
  LibraryItem item =
      LibraryItem::create(id, std::move(relative), kind, meta, width, height, clock_());
  // The JSON writer refuses a NaN or an infinity, so such a duration is stored as 0.
  item.duration_secs = json::finite_or(duration_secs, 0.0f);
  items_.push_back(std::move(item));
  changed();
  VX_TRY_VOID(save_index());
  return id;
}

stdfs::path Library::thumbnail_path(std::string_view id) const {
  return root_ / kThumbnailsName / fmt::format("{}.png", id);
}

void Library::write_thumbnail(std::string_view id, const RgbaImage& image) const {
  // Run at once, only to gather the errors of the three steps in one place. A failure is logged
  // and goes no further: an item without a thumbnail is still added.
  auto written = [&]() -> vx::Status {
    const stdfs::path path = VX_TRY(write_path(thumbnail_relative(id)));
    const auto png = VX_TRY(project::encode_png(project::render_thumbnail(image, kThumbnailSide)));
    return vx::fs::write_atomic(path, png, vx::fs::kPrivateFileMode);
  }();
  if (!written) vx::log::warn(kLogTarget, "thumbnail save failed: {}", written.error());
}

// The pointer leads into items_ and does not outlast a change to that list.
const LibraryItem* Library::find(std::string_view id) const {
  const auto it = std::ranges::find(items_, id, &LibraryItem::id);
  return it == items_.end() ? nullptr : &*it;
}

std::optional<stdfs::path> Library::item_path(const LibraryItem& item) const {
  return inside_path(root_, real_root_, item.file);
}

void Library::changed() {
  dirty_ = true;
  ++revision_;
}

// Chosen items leave the list even when their files could not be removed. The index is not written
// here, and the revision moves on even when no id matched.
void Library::remove_chosen(const IdSet& ids) {
  std::erase_if(items_, [&](const LibraryItem& item) {
    return !delete_item_files(ids, root_, real_root_, item);
  });
  changed();
}

void Library::remove_items(std::span<const std::string> ids) {
  remove_chosen(IdSet(ids.begin(), ids.end()));
}

void Library::empty_trash() {
  const std::vector<std::string> ids = collect_trashed_ids(items_);
  remove_chosen(IdSet(ids.begin(), ids.end()));
}

std::size_t Library::delete_older_than(std::uint32_t days) {
  // The instant arithmetic cannot overflow: 2^32 days are about 3.7e14 seconds.
  DateTime cutoff = clock_();
  // 30 days take off 2,592,000 seconds; the nanoseconds of the clock stay and settle ties in
  // collect_expired.
  cutoff.unix_seconds -= static_cast<std::int64_t>(days) * kSecondsPerDay;
  const std::vector<std::string> ids = collect_expired(items_, cutoff);
  remove_chosen(IdSet(ids.begin(), ids.end()));
  return ids.size();
}

// The reference leads into the cache and holds until a later query replaces it; the pointers in it
// lead into items_, which is why the revision is part of the cache check.
const std::vector<const LibraryItem*>& Library::query(const LibraryFilter& filter,
                                                      LibrarySort sort) {
  const DateTime now = clock_();
  const auto clock_key = filter.date.clock_key(now);
  if (query_cache_ && query_cache_->revision == revision_ && query_cache_->sort == sort &&
      query_cache_->clock_key == clock_key && query_cache_->filter == filter) {
    return query_cache_->result;
  }
  const bool searching = !split_words(filter.search).empty();
  // Built on the first search after a change and kept while the revision stands, so that another
  // search text reuses them. Entry i belongs to items_[i], so both must keep the same order.
  if (searching && search_revision_ != revision_) {
    search_texts_.clear();
    search_texts_.reserve(items_.size());
    for (const LibraryItem& item : items_) search_texts_.push_back(search_text(item));
    search_revision_ = revision_;
  }
  std::vector<const LibraryItem*> result = collect_matching(
      items_,
      searching ? std::span<const std::string>(search_texts_) : std::span<const std::string>(),
      filter, now);
  sort_items(result, sort);
  query_cache_ = QueryCache{revision_, filter, sort, clock_key, std::move(result)};
  return query_cache_->result;
}

// The result tells whether to keep the item: true for one not chosen, false once its files have
// been dealt with.
bool delete_item_files(const IdSet& ids, const stdfs::path& root, const stdfs::path& real_root,
                       const LibraryItem& item) {
  if (!ids.contains(item.id)) return true;
  remove_inside(root, real_root, item.file);
  remove_inside(root, real_root, thumbnail_relative(item.id));
  return false;
}

// Gives copies of the ids, which stay valid while the items themselves are erased.
std::vector<std::string> collect_trashed_ids(std::span<const LibraryItem> items) {
  std::vector<std::string> ids;
  for (const LibraryItem& item : items) {
    if (item.in_trash()) ids.push_back(item.id);
  }
  return ids;
}

std::vector<std::string> collect_expired(std::span<const LibraryItem> items,
                                         const DateTime& cutoff) {
  std::vector<std::string> ids;
  for (const LibraryItem& item : items) {
    // Compares instants, whatever their offsets; an item created exactly at the cutoff is not
    // older. Flagged and pinned items are spared, while being in the trash makes no difference.
    const bool older = item.created.unix_seconds != cutoff.unix_seconds
                           ? item.created.unix_seconds < cutoff.unix_seconds
                           : item.created.nanoseconds < cutoff.nanoseconds;
    if (older && !item.flagged && !item.pinned) ids.push_back(item.id);
  }
  return ids;
}

std::vector<const LibraryItem*> collect_pinned(std::span<const LibraryItem> items) {
  std::vector<const LibraryItem*> out;
  for (const LibraryItem& item : items) {
    // A pinned item in the trash is left out. The pointers lead into the caller's items.
    if (item.pinned && !item.in_trash()) out.push_back(&item);
  }
  return out;
}

}  // namespace vx_core::library
