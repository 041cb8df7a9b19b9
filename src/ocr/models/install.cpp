#include "ocr/models/install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <system_error>
#include <utility>

#include "base/fd.hpp"
#include "ocr/models.hpp"
#include "ocr/models/built_in_pins.hpp"
#include "ocr/models/checksum.hpp"
#include "ocr/models/folder.hpp"

namespace vx_ocr::models {
namespace {

constexpr std::size_t kCopyBuffer = 65'536;

constexpr ModelPin kBuiltInPins[] = {{kDetectionModel, built_in::kDetectionSha256},
                                     {kRecognitionModel, built_in::kRecognitionSha256}};

vx::Error errno_error(int err, std::string context) {
  return vx::Error(vx::errno_text(err)).add_context(std::move(context));
}

// The folder with its missing parents; the folder itself private to this user when we make it.
vx::Status create_folder(std::filesystem::path dir) {
  // "models/" names the folder "models": its parent is the folder above, not "models" itself.
  if (!dir.has_filename() && dir.has_relative_path()) dir = dir.parent_path();
  std::error_code ec;
  if (dir.has_parent_path()) std::filesystem::create_directories(dir.parent_path(), ec);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return vx::fail(errno_error(errno, "creating model folder " + dir.string()));
  }
  return {};
}

// Copies the bundled file into a new temporary file of the folder and checks the copy.
vx::Result<TemporaryFile> stage(const ModelFolder& folder, const std::filesystem::path& source,
                                const ModelPin& pin) {
  const std::string reading = "reading bundled model " + source.string();
  // Non-blocking, so that opening a FIFO does not wait for a writer; regular files ignore it.
  vx::UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  if (!in || ::fstat(in.get(), &st) != 0) return vx::fail(errno_error(errno, reading));
  if (!S_ISREG(st.st_mode)) return vx::fail(vx::Error("not a regular file").add_context(reading));

  TemporaryFile copy = VX_TRY(TemporaryFile::create(folder, pin.file_name));
  std::array<char, kCopyBuffer> buffer;
  for (;;) {
    ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return vx::fail(errno_error(errno, reading));
    if (n == 0) break;
    if (int err = vx::write_all(copy.fd(), buffer.data(), static_cast<std::size_t>(n)); err != 0) {
      return vx::fail(errno_error(err, "writing " + copy.path().string()));
    }
  }
  VX_TRY_VOID(copy.close_flushed());
  // What is checked is the file that the rename puts in place.
  std::string digest = VX_TRY(sha256_file(copy.path()));
  if (digest != pin.sha256) {
    return vx::fail("bundled model {} does not match its pinned checksum: expected {}, got {}",
                    source.string(), pin.sha256, digest);
  }
  return copy;
}

}  // namespace

std::span<const ModelPin> built_in_pins() {
  return kBuiltInPins;
}

vx::Result<std::vector<std::string>> install_bundled(const std::filesystem::path& source_dir,
                                                     const std::filesystem::path& target_dir,
                                                     std::span<const ModelPin> pins) {
  std::vector<const ModelPin*> missing;
  for (const ModelPin& pin : pins) {
    if (!is_sha256_hex(pin.sha256)) {
      return vx::fail("refusing to install {} without a pinned SHA-256 checksum", pin.file_name);
    }
    if (!find_model(target_dir, pin.file_name)) missing.push_back(&pin);
  }
  if (missing.empty()) return std::vector<std::string>{};

  VX_TRY_VOID(create_folder(target_dir));
  ModelFolder folder = VX_TRY(open_folder(target_dir));
  std::vector<TemporaryFile> staged;
  staged.reserve(missing.size());
  for (const ModelPin* pin : missing) {
    staged.push_back(VX_TRY(stage(folder, source_dir / pin->file_name, *pin)));
  }
  std::vector<std::string> installed;
  for (std::size_t i = 0; i < missing.size(); ++i) {
    VX_TRY_VOID(staged[i].move_into_place(missing[i]->file_name));
    installed.emplace_back(missing[i]->file_name);
  }
  return installed;
}

vx::Result<std::vector<std::string>> install_bundled(const std::filesystem::path& source_dir,
                                                     const std::filesystem::path& target_dir) {
  return install_bundled(source_dir, target_dir, built_in_pins());
}

}  // namespace vx_ocr::models
