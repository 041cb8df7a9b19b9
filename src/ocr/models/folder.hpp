#pragma once
// The model folder as the download and the installation write into it: opened once and checked
// to be safe, and the temporary files "<stem>.part-<pid>-<n>.<ext>" that a model is written to
// before it is renamed into place.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/fd.hpp"

namespace vx_ocr::models {

// The model folder, held open so that every file is made, renamed and removed in the one folder
// that was checked.
struct ModelFolder {
  vx::UniqueFd fd;
  std::filesystem::path path;
};

// Opens the folder, which must belong to this user and must not be writable by every user:
// elsewhere another user could swap the files between our steps.
vx::Result<ModelFolder> open_folder(const std::filesystem::path& path);

// The next temporary name for a model file: the stem, ".part-", the process id, "-", a
// process-wide counter and the model's extension ("onnx" when it has none or it is no UTF-8).
std::string temporary_name(std::string_view file_name);

// Whether the name has the exact pattern temporary_name gives.
bool is_partial_name(std::string_view name);

// A new temporary file in the model folder, created with O_EXCL | O_NOFOLLOW so that it is
// never a file or link that was there before. It is removed on destruction unless it was moved
// into place. The folder must outlive it.
class TemporaryFile {
 public:
  // Errors carry the context line "cannot create <path>".
  static vx::Result<TemporaryFile> create(const ModelFolder& folder, std::string_view file_name);

  TemporaryFile(TemporaryFile&& other) noexcept;
  TemporaryFile& operator=(TemporaryFile&&) = delete;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile();

  // The descriptor to write to, until close_flushed.
  int fd() const { return fd_.get(); }
  const std::filesystem::path& path() const { return path_; }

  // Flushes the file to the disk and closes it; errors carry "flushing <path>".
  vx::Status close_flushed();

  // Renames the file over `file_name` in the folder, replacing what is there, and flushes the
  // folder; errors carry "cannot move model into <target>".
  vx::Status move_into_place(std::string_view file_name);

 private:
  TemporaryFile(const ModelFolder& folder, std::string name, vx::UniqueFd fd);

  const ModelFolder* folder_;
  std::string name_;
  std::filesystem::path path_;
  vx::UniqueFd fd_;
  bool exists_ = true;
};

}  // namespace vx_ocr::models
