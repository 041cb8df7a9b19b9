/*
 * Opens and checks a model folder, then lets a caller write a file there under a temporary name
 * and rename it over the final one. Creating, renaming and removing work relative to the folder's
 * descriptor, so they stay in the checked folder even if its path comes to name another. The calls
 * run in the order create, writes through fd(), close_flushed, move_into_place; leaving earlier
 * lets the destructor remove the unfinished file. A separate test recognises temporary names by
 * parsing their pattern from the end.
 */
#include "ocr/models/folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "base/log.hpp"
#include "base/utf8.hpp"

namespace vx_ocr::models {
namespace {

constexpr std::string_view kTarget = "vx_ocr::models";

// The numbering of temporary files, shared by every download and installation of the process.
std::atomic<std::uint64_t> g_temporary_counter{0};

vx::Error errno_error(int err) {
  return vx::Error(vx::errno_text(err));
}

// A file name's extension as the model loader takes it: the bytes after the last dot, none for a
// name without a dot, one whose only dot comes first, and "..".
std::pair<std::string_view, std::string_view> split_extension(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name == "..") return {name, {}};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

bool all_digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

vx::Result<ModelFolder> open_folder(const std::filesystem::path& path) {
  vx::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat st {};
  // The checks read the opened descriptor, not the path, so they describe the very folder that
  // later steps use.
  if (!fd || ::fstat(fd.get(), &st) != 0) {
    return vx::fail(errno_error(errno).add_context("opening model folder " + path.string()));
  }
  if (st.st_uid != ::geteuid()) {
    return vx::fail("model folder {} belongs to another user", path.string());
  }
  if (st.st_mode & S_IWOTH) {
    return vx::fail("model folder {} may be written by every user", path.string());
  }
  return ModelFolder{std::move(fd), path};
}

std::string temporary_name(std::string_view file_name) {
  auto [stem, extension] = split_extension(file_name);
  if (extension.empty() || !vx::utf8::valid(extension)) extension = "onnx";
  // fetch_add returns the old value and raises the counter in one step, so two threads cannot get
  // the same number. With process 812 and the counter at 3, "det.onnx" becomes
  // "det.part-812-3.onnx".
  return fmt::format("{}.part-{}-{}.{}", stem, ::getpid(), g_temporary_counter.fetch_add(1),
                     extension);
}

bool is_partial_name(std::string_view name) {
  // Parsed from the right, since the stem may itself hold dots and dashes: "det.part-812-3.onnx"
  // loses "onnx", then "3", then "812". A name with nothing before the marker is refused.
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == name.size()) return false;
  std::string_view rest = name.substr(0, dot);
  std::size_t dash = rest.rfind('-');
  if (dash == std::string_view::npos || !all_digits(rest.substr(dash + 1))) return false;
  rest = rest.substr(0, dash);
  constexpr std::string_view kMarker = ".part-";
  std::size_t marker = rest.rfind(kMarker);
  return marker != std::string_view::npos && marker > 0 &&
         all_digits(rest.substr(marker + kMarker.size()));
}

TemporaryFile::TemporaryFile(const ModelFolder& folder, std::string name, vx::UniqueFd fd)
    : folder_(&folder), name_(std::move(name)), path_(folder.path / name_), fd_(std::move(fd)) {}

// The source gives up exists_, so just one of the two destructors removes the file.
TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : folder_(other.folder_),
      name_(std::move(other.name_)),
      path_(std::move(other.path_)),
      fd_(std::move(other.fd_)),
      exists_(std::exchange(other.exists_, false)) {}

TemporaryFile::~TemporaryFile() {
  if (exists_) ::unlinkat(folder_->fd.get(), name_.c_str(), 0);
}

vx::Result<TemporaryFile> TemporaryFile::create(const ModelFolder& folder,
                                                std::string_view file_name) {
  std::string name = temporary_name(file_name);
  vx::UniqueFd fd(::openat(folder.fd.get(), name.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd) {
    return vx::fail(
        errno_error(errno).add_context("cannot create " + (folder.path / name).string()));
  }
  return TemporaryFile(folder, std::move(name), std::move(fd));
}

vx::Status TemporaryFile::close_flushed() {
  // The descriptor is released before close, so a failing close is not repeated by fd_. This comes
  // before the rename, so that the final name does not appear ahead of its data on the disk.
  if (::fsync(fd_.get()) != 0 || ::close(fd_.release()) != 0) {
    return vx::fail(errno_error(errno).add_context("flushing " + path_.string()));
  }
  return {};
}

vx::Status TemporaryFile::move_into_place(std::string_view file_name) {
  const std::string target(file_name);
  if (::renameat(folder_->fd.get(), name_.c_str(), folder_->fd.get(), target.c_str()) != 0) {
    return vx::fail(errno_error(errno).add_context("cannot move model into " +
                                                   (folder_->path / target).string()));
  }
  exists_ = false;
  // The rename itself reaches the disk with the folder.
  if (::fsync(folder_->fd.get()) != 0) {
    vx::log::warn(kTarget, "cannot flush {}: {}", folder_->path.string(), vx::errno_text(errno));
  }
  return {};
}

}  // namespace vx_ocr::models
