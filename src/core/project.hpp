#pragma once
// Project archives (.vxproj): a zip holding header.json, document.json, base.png, one PNG per
// distinct embedded asset ("assets/<id>.png") and thumbnail.png. The archive is built whole in
// memory and reaches the disk through a unique temporary sibling renamed over the target.
//
// The thumbnail is made from the finished picture of the document, which the caller renders
// and passes in.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/fs.hpp"
#include "core/document.hpp"
#include "core/image.hpp"
#include "core/json/document.hpp"

namespace vx_core::project {

// Largest project file load() reads.
inline constexpr std::uint64_t kMaxArchiveBytes = std::uint64_t{1} << 31;
// The most the JSON members may inflate to. A picture member may inflate to what its PNG
// header's picture can take (png::largest_file_bytes), so that an archive never costs more
// than a small multiple of the pictures it describes.
inline constexpr std::uint64_t kMaxHeaderBytes = std::uint64_t{64} << 10;
inline constexpr std::uint64_t kMaxDocumentBytes = std::uint64_t{64} << 20;
// The longest side of the thumbnail stored in the archive.
inline constexpr std::uint32_t kThumbnailSide = 256;

// The header every archive is written with.
json::Header current_header();

// The PNG bytes of pictures already encoded or read, kept by whoever holds a document open.
// An entry stands for one shared pixel buffer: pixels behind an ImageRef never change, so while
// the buffer is alive its bytes still encode it and saving again copies them instead of
// encoding. Entries of freed buffers are dropped. Safe to share between threads.
class PngCache {
 public:
  std::shared_ptr<const std::vector<std::uint8_t>> find(const ImageRef& ref) const;
  void put(const ImageRef& ref, std::shared_ptr<const std::vector<std::uint8_t>> png);
  std::size_t size() const;

 private:
  struct Entry {
    std::string asset;
    std::weak_ptr<const RgbaImage> pixels;
    std::shared_ptr<const std::vector<std::uint8_t>> png;
  };
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

vx::Result<std::vector<std::uint8_t>> encode_png(const RgbaImage& image);
vx::Result<RgbaImage> decode_png(std::span<const std::uint8_t> bytes);

// The picture scaled by area averaging to fit within max_side × max_side (never enlarged, each
// side at least 1).
RgbaImage render_thumbnail(const RgbaImage& rendered, std::uint32_t max_side);

// The bytes of the whole archive; touches no file. `rendered` is the document's finished picture
// (for the thumbnail). With a cache, pictures it knows are not encoded again and new encodings
// are added to it.
vx::Result<std::vector<std::uint8_t>> write_archive(const Document& document,
                                                    const RgbaImage& rendered,
                                                    PngCache* cache = nullptr);

// Writes the archive through a unique temporary sibling renamed over the target; the target is
// either the old file or the complete new one. A new file gets `new_file_mode`: private for the
// library's own, readable by others for a file the user saves or exports.
vx::Status save(const Document& document, const RgbaImage& rendered,
                const std::filesystem::path& target, PngCache* cache = nullptr,
                ::mode_t new_file_mode = vx::fs::kPrivateFileMode);

// The document of an archive with every image filled in, its references to one asset sharing
// one pixel buffer, and no unsaved changes. With a cache, the PNG bytes read are kept in it.
vx::Result<Document> read_archive(std::span<const std::uint8_t> bytes, PngCache* cache = nullptr);
vx::Result<Document> load(const std::filesystem::path& path, PngCache* cache = nullptr);

}  // namespace vx_core::project
