/*
 * Finds the model files on disk and loads them into memory. models_dir picks the folder,
 * find_model picks the file in it, and load_model chooses a reader by extension. Both readers end
 * in the same LoadedModel, and on this path the inference library must accept the network before
 * the model is returned. read_native on its own skips that check. Failures while loading travel up
 * as results, and load_model puts the path in front of the cause.
 */
#include "ocr/models.hpp"

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include "base/folders.hpp"
#include "base/fs.hpp"
#include "base/log.hpp"

namespace vx_ocr::models {
namespace {

constexpr std::string_view kLogTarget = "vx_ocr::models";
constexpr std::array<std::uint8_t, 8> kMagic = {'V', 'X', 'O', 'C', 'R', 'M', 0, 1};
constexpr std::uint32_t kMaxEntries = 64;
constexpr std::uint32_t kMaxKeyBytes = 256;
constexpr std::uint32_t kMaxValueBytes = 1u << 20;
// Far above any text model; a bound on what one load reads into memory.
constexpr std::uint64_t kMaxModelBytes = std::uint64_t{1} << 30;

// An empty or relative value counts as unset, so the caller moves on to its next choice.
std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  std::filesystem::path p(v);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

// The bytes after the last dot of the file name; none for "..", a name without a dot or one
// whose only dot is its first character.
std::optional<std::string> extension_of(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (name == "..") return std::nullopt;
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// Reads forward through a byte span it does not own. pos_ never passes the end, because both
// readers compare with left() before moving; this also keeps the subtraction in left() from
// wrapping. A failed read leaves the position where it was.
class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> b) : b_(b) {}
  std::size_t left() const { return b_.size() - pos_; }
  // Puts the first byte lowest: 01 02 00 00 gives 0x0201, which is 513. n must be at most 8 to fit
  // the result.
  vx::Result<std::uint64_t> le(std::size_t n) {
    if (left() < n) return vx::fail("truncated model container");
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= std::uint64_t{b_[pos_ + i]} << (8 * i);
    pos_ += n;
    return v;
  }
  // The length is compared at its full 64 bits before the cast, so a huge value fails instead of
  // being cut short. The returned span points into the input and is valid only as long as that is.
  vx::Result<std::span<const std::uint8_t>> take(std::uint64_t n) {
    if (left() < n) return vx::fail("truncated model container");
    auto s = b_.subspan(pos_, static_cast<std::size_t>(n));
    pos_ += static_cast<std::size_t>(n);
    return s;
  }

 private:
  std::span<const std::uint8_t> b_;
  std::size_t pos_ = 0;
};

std::string as_text(std::span<const std::uint8_t> s) {
  return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

// Checks that the inference library builds a network from the bytes.
vx::Status check_network(const std::vector<std::uint8_t>& onnx) {
  try {
    cv::dnn::Net net =
        cv::dnn::readNetFromONNX(reinterpret_cast<const char*>(onnx.data()), onnx.size());
    if (net.empty()) return vx::fail("the network is empty");
  } catch (const cv::Exception& e) {
    return vx::fail(e.err);
  }
  return {};
}

vx::Result<LoadedModel> from_onnx(std::vector<std::uint8_t> bytes) {
  // The model info has to be read before the next line moves the bytes away. From then on they
  // live in model.onnx, which is what the network check reads.
  auto info = VX_TRY(onnx::read_model_info(bytes));
  LoadedModel model{std::move(bytes), std::move(info.first_input_shape), std::move(info.metadata)};
  VX_TRY_VOID(check_network(model.onnx));
  return model;
}

vx::Result<LoadedModel> load_unwrapped(const std::filesystem::path& path) {
  // A name without an extension leaves this empty, which equals neither format and so ends in the
  // error below.
  const auto ext = extension_of(path);
  if (ext == kNativeExtension) {
    const auto bytes = VX_TRY(vx::fs::read_file(path, kMaxModelBytes));
    return parse_native(bytes);
  }
  if (ext == "onnx") return from_onnx(VX_TRY(vx::fs::read_file(path, kMaxModelBytes)));
  return vx::fail("unrecognised model format: the file name must end in .onnx or .{}",
                  kNativeExtension);
}

}  // namespace

// The loop runs to the end so that a later duplicate replaces an earlier one. The returned view
// points into metadata and must not outlive the model or a change to that list.
std::optional<std::string_view> LoadedModel::meta(std::string_view key) const {
  std::optional<std::string_view> found;
  for (const auto& [k, v] : metadata)
    if (k == key) found = v;
  return found;
}

std::filesystem::path models_dir() {
  // Unlike XDG_CACHE_HOME, this override may be a relative path.
  if (const char* v = std::getenv("VANTELORIX_OCR_MODELS"); v != nullptr && *v != '\0')
    return std::filesystem::path(v);
  if (auto cache = absolute_env("XDG_CACHE_HOME")) return *cache / "vantelorix" / "ocr-models";
  if (auto home = vx::folders::home_dir()) return *home / ".cache" / "vantelorix" / "ocr-models";
  auto temp = vx::folders::private_temp_dir();
  if (!temp) {
    vx::log::warn(kLogTarget, "no model folder: {}", temp.error());
    return {};
  }
  return *temp / "ocr-models";
}

bool is_usable_model_file(const std::filesystem::path& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  // Besides folders, this refuses anything else that is not a regular file, such as a pipe or
  // device, before its size is asked for.
  if (ec || !std::filesystem::is_regular_file(status)) return false;
  const auto size = std::filesystem::file_size(path, ec);
  // The error must be tested first: a failed file_size returns the largest possible value, which
  // would pass the size test.
  return !ec && size > kMaxUnusableSize;
}

std::optional<std::filesystem::path> find_model(const std::filesystem::path& dir,
                                                std::string_view name) {
  const std::filesystem::path onnx = dir / std::string(name);
  if (is_usable_model_file(onnx)) return onnx;
  std::filesystem::path native = onnx;
  // Swaps the ending, so "text-detection.onnx" becomes "text-detection.vxm". An ONNX file that is
  // too small therefore does not hide a usable native one.
  native.replace_extension(std::string(kNativeExtension));
  if (is_usable_model_file(native)) return native;
  return std::nullopt;
}

bool models_present(const std::filesystem::path& dir) {
  return find_model(dir, kDetectionModel) && find_model(dir, kRecognitionModel);
}

vx::Result<LoadedModel> load_model(const std::filesystem::path& path) {
  auto model = load_unwrapped(path);
  if (!model)
    return vx::fail("failed to load OCR model {}: {}", path.string(), model.error().message());
  return model;
}

vx::Result<LoadedModel> parse_native(std::span<const std::uint8_t> bytes) {
  auto model = VX_TRY(read_native(bytes));
  VX_TRY_VOID(check_network(model.onnx));
  return model;
}

vx::Result<LoadedModel> read_native(std::span<const std::uint8_t> bytes) {
  Cursor c(bytes);
  const auto magic = VX_TRY(c.take(kMagic.size()));
  // The version is the last magic byte, so a container of another version fails here too.
  if (!std::equal(magic.begin(), magic.end(), kMagic.begin()))
    return vx::fail("not a model container (bad magic or version)");
  const std::uint64_t count = VX_TRY(c.le(4));
  if (count > kMaxEntries) return vx::fail("too many metadata entries ({})", count);
  LoadedModel model;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t klen = VX_TRY(c.le(4));
    // Each length is checked against its limit before the bytes are taken and copied into a
    // string.
    if (klen > kMaxKeyBytes) return vx::fail("metadata key too long ({} bytes)", klen);
    std::string key = as_text(VX_TRY(c.take(klen)));
    const std::uint64_t vlen = VX_TRY(c.le(4));
    if (vlen > kMaxValueBytes) return vx::fail("metadata value too long ({} bytes)", vlen);
    model.metadata.emplace_back(std::move(key), as_text(VX_TRY(c.take(vlen))));
  }
  const std::uint64_t len = VX_TRY(c.le(8));
  // Requires an exact match, so both a cut-off model and trailing bytes are refused. With no
  // metadata entries the model starts at byte 20: 8 of magic, 4 of count and 8 of length.
  if (len != c.left()) return vx::fail("the model length does not match the container");
  const auto onnx_bytes = VX_TRY(c.take(len));
  auto info = VX_TRY(onnx::read_model_info(onnx_bytes));
  // Copies the bytes out of the input, so the caller may release its buffer afterwards.
  model.onnx.assign(onnx_bytes.begin(), onnx_bytes.end());
  model.first_input_shape = std::move(info.first_input_shape);
  return model;
}

}  // namespace vx_ocr::models
