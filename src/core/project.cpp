#include "core/project.hpp"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <utility>

#include "base/fs.hpp"
#include "base/num.hpp"
#include "core/png.hpp"

namespace vx_core::project {

namespace {

constexpr std::string_view kHeaderMember = "header.json";
constexpr std::string_view kDocumentMember = "document.json";
constexpr std::string_view kBaseMember = "base.png";
constexpr std::string_view kThumbnailMember = "thumbnail.png";
// Every member is dated 1980-01-01 00:00:00, whatever the real time.
constexpr std::uint16_t kDosDate = 0x0021;
constexpr std::uint16_t kDosTime = 0x0000;
constexpr std::uint32_t kJsonDeflateLevel = 6;

std::string asset_member(std::string_view asset) {
  return fmt::format("assets/{}.png", asset);
}

struct ZipDeleter {
  void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipDeleter>;
struct ZipSourceDeleter {
  void operator()(zip_source_t* s) const { zip_source_free(s); }
};
using ZipSourcePtr = std::unique_ptr<zip_source_t, ZipSourceDeleter>;
struct ZipFileDeleter {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileDeleter>;

vx::Error zip_error(zip_error_t* error) {
  return vx::Error(zip_error_strerror(error));
}
vx::Error archive_error(zip_t* z) {
  return zip_error(zip_get_error(z));
}

// Every image reference beyond the base, in the order Document::embedded_images lists them,
// for replacing in place.
void for_each_embedded(Document& document, const std::function<void(ImageRef&)>& visit) {
  for (Object& o : document.objects) {
    if (auto* img = std::get_if<ImageObj>(&o.kind)) {
      visit(img->image);
    } else if (auto* st = std::get_if<StampObj>(&o.kind)) {
      if (auto* src = std::get_if<stamp_source::Image>(&st->source)) visit(src->image);
    }
  }
  for (Effect& e : document.effects) {
    if (auto* w = std::get_if<effect::Watermark>(&e)) {
      if (auto* src = std::get_if<watermark_source::Image>(&w->source)) visit(src->image);
    }
  }
}

// An archive being built in memory. Member data is kept alive here until the archive is
// closed, so libzip reads it without copies.
class ArchiveWriter {
 public:
  static vx::Result<ArchiveWriter> create() {
    zip_error_t error;
    zip_error_init(&error);
    ZipSourcePtr source(zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!source) {
      vx::Error e = zip_error(&error);
      zip_error_fini(&error);
      return vx::fail(std::move(e));
    }
    // The archive takes a reference on close; ours keeps the written buffer readable after it.
    zip_source_keep(source.get());
    ZipPtr archive(zip_open_from_source(source.get(), ZIP_TRUNCATE, &error));
    if (!archive) {
      vx::Error e = zip_error(&error);
      zip_error_fini(&error);
      return vx::fail(std::move(e));
    }
    zip_error_fini(&error);
    return ArchiveWriter(std::move(source), std::move(archive));
  }

  vx::Status add(std::string_view name, std::shared_ptr<const std::vector<std::uint8_t>> data,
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
    if (zip_set_file_compression(archive_.get(), idx, method, deflate ? kJsonDeflateLevel : 0) !=
            0 ||
        zip_file_set_dostime(archive_.get(), idx, kDosTime, kDosDate, 0) != 0) {
      return vx::fail(archive_error(archive_.get()).add_context(std::string(name)));
    }
    members_.push_back(std::move(data));
    return {};
  }

  vx::Status add(std::string_view name, std::string text) {
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end());
    return add(name, std::move(bytes), true);
  }

  vx::Result<std::vector<std::uint8_t>> finish() && {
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

 private:
  ArchiveWriter(ZipSourcePtr source, ZipPtr archive)
      : source_(std::move(source)), archive_(std::move(archive)) {}

  ZipSourcePtr source_;
  ZipPtr archive_;
  std::vector<std::shared_ptr<const std::vector<std::uint8_t>>> members_;
};

// An archive opened over bytes that outlive it.
class ArchiveReader {
 public:
  static vx::Result<ArchiveReader> open(std::span<const std::uint8_t> bytes) {
    // libzip takes an empty buffer for an empty archive.
    if (bytes.empty()) return vx::fail("the file is empty");
    zip_error_t error;
    zip_error_init(&error);
    ZipSourcePtr source(zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error));
    ZipPtr archive;
    if (source)
      archive.reset(zip_open_from_source(source.get(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive) {
      vx::Error e = zip_error(&error);
      zip_error_fini(&error);
      return vx::fail(std::move(e));
    }
    zip_error_fini(&error);
    source.release();  // the archive owns it now
    return ArchiveReader(std::move(archive));
  }

  // The member's bytes, inflated; "missing <name>" when there is none.
  vx::Result<std::vector<std::uint8_t>> read_member(std::string_view name) const {
    const std::string key(name);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(archive_.get(), key.c_str(), 0, &st) != 0) {
      return vx::fail(archive_error(archive_.get()).add_context(fmt::format("missing {}", name)));
    }
    const auto too_large = [&] {
      return vx::fail(vx::Error(fmt::format("larger than {} bytes", kMaxMemberBytes))
                          .add_context(fmt::format("reading {}", name)));
    };
    if ((st.valid & ZIP_STAT_SIZE) != 0 && st.size > kMaxMemberBytes) return too_large();
    ZipFilePtr file(zip_fopen_index(archive_.get(), st.index, 0));
    if (!file) {
      return vx::fail(archive_error(archive_.get()).add_context(fmt::format("reading {}", name)));
    }
    // The stated size is only a hint: the buffer grows with what actually inflates.
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(std::min<zip_uint64_t>(st.size, 64u << 20)));
    std::uint8_t chunk[65536];
    while (true) {
      zip_int64_t n = zip_fread(file.get(), chunk, sizeof chunk);
      if (n < 0) {
        return vx::fail(
            zip_error(zip_file_get_error(file.get())).add_context(fmt::format("reading {}", name)));
      }
      if (n == 0) break;
      if (static_cast<std::uint64_t>(n) > kMaxMemberBytes - out.size()) return too_large();
      out.insert(out.end(), chunk, chunk + n);
    }
    return out;
  }

 private:
  explicit ArchiveReader(ZipPtr archive) : archive_(std::move(archive)) {}
  ZipPtr archive_;
};

// The PNG bytes of a reference's pixels: from the cache when it knows them, else encoded (and
// remembered).
vx::Result<std::shared_ptr<const std::vector<std::uint8_t>>> png_of(const ImageRef& ref,
                                                                    PngCache* cache) {
  if (cache) {
    if (auto known = cache->find(ref)) return known;
  }
  if (!ref.image) return vx::fail(fmt::format("image {} has no pixels", ref.asset));
  auto png = std::make_shared<const std::vector<std::uint8_t>>(VX_TRY(encode_png(*ref.image)));
  if (cache) cache->put(ref, png);
  return png;
}

// Decodes a PNG member into a reference of the given asset id.
vx::Result<ImageRef> read_image(const ArchiveReader& archive, std::string_view member,
                                std::string asset, PngCache* cache) {
  auto bytes =
      std::make_shared<const std::vector<std::uint8_t>>(VX_TRY(archive.read_member(member)));
  RgbaImage pixels = VX_TRY(vx::context(decode_png(*bytes), fmt::format("reading {}", member)));
  ImageRef ref{std::move(asset), std::make_shared<const RgbaImage>(std::move(pixels))};
  if (cache) cache->put(ref, std::move(bytes));
  return ref;
}

}  // namespace

std::shared_ptr<const std::vector<std::uint8_t>> PngCache::find(const ImageRef& ref) const {
  std::lock_guard lock(mutex_);
  for (const Entry& e : entries_) {
    if (e.asset == ref.asset && !e.pixels.owner_before(ref.image) &&
        !ref.image.owner_before(e.pixels) && !e.pixels.expired()) {
      return e.png;
    }
  }
  return nullptr;
}

void PngCache::put(const ImageRef& ref, std::shared_ptr<const std::vector<std::uint8_t>> png) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_,
                [&](const Entry& e) { return e.pixels.expired() || e.asset == ref.asset; });
  entries_.push_back(Entry{ref.asset, ref.image, std::move(png)});
}

std::size_t PngCache::size() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(
      entries_.begin(), entries_.end(), [](const Entry& e) { return !e.pixels.expired(); }));
}

json::Header current_header() {
  return json::Header{"vantelorix-project", 1, "1.0.0"};
}

vx::Result<std::vector<std::uint8_t>> encode_png(const RgbaImage& image) {
  return png::encode(image);
}

vx::Result<RgbaImage> decode_png(std::span<const std::uint8_t> bytes) {
  return png::decode(bytes);
}

RgbaImage render_thumbnail(const RgbaImage& rendered, std::uint32_t max_side) {
  const std::uint32_t w = rendered.width();
  const std::uint32_t h = rendered.height();
  std::uint32_t longest = std::max(w, h);
  if (longest == 0) longest = 1;
  const float scale = std::min(static_cast<float>(max_side) / static_cast<float>(longest), 1.0f);
  const auto side = [&](std::uint32_t v) {
    return std::max<std::uint32_t>(vx::sat_round<std::uint32_t>(static_cast<float>(v) * scale), 1);
  };
  const std::uint32_t tw = side(w);
  const std::uint32_t th = side(h);
  if (tw == w && th == h) return rendered;
  // An empty render has nothing to average: its thumbnail is one transparent pixel.
  if (rendered.empty()) return RgbaImage(tw, th);
  auto scaled = image::thumbnail(rendered, tw, th);
  return scaled ? std::move(*scaled) : RgbaImage(tw, th);
}

vx::Result<std::vector<std::uint8_t>> write_archive(const Document& document,
                                                    const RgbaImage& rendered, PngCache* cache) {
  ArchiveWriter zip = VX_TRY(ArchiveWriter::create());

  json::Writer header_writer(json::Layout::pretty, 128);
  json::write_header(header_writer, current_header());
  VX_TRY_VOID(zip.add(kHeaderMember, VX_TRY(std::move(header_writer).finish())));
  VX_TRY_VOID(zip.add(kDocumentMember, VX_TRY(json::document_to_text(document))));

  VX_TRY_VOID(zip.add(kBaseMember, VX_TRY(png_of(document.base, cache)), false));
  std::set<std::string> stored;
  for (const ImageRef& ref : document.embedded_images()) {
    if (!stored.insert(ref.asset).second) continue;
    VX_TRY_VOID(zip.add(asset_member(ref.asset), VX_TRY(png_of(ref, cache)), false));
  }

  auto thumbnail = std::make_shared<const std::vector<std::uint8_t>>(
      VX_TRY(encode_png(render_thumbnail(rendered, kThumbnailSide))));
  VX_TRY_VOID(zip.add(kThumbnailMember, std::move(thumbnail), false));
  return std::move(zip).finish();
}

vx::Status save(const Document& document, const RgbaImage& rendered,
                const std::filesystem::path& target, PngCache* cache) {
  std::vector<std::uint8_t> bytes = VX_TRY(write_archive(document, rendered, cache));
  return vx::fs::write_atomic(target, bytes, vx::fs::kPrivateFileMode);
}

vx::Result<Document> read_archive(std::span<const std::uint8_t> bytes, PngCache* cache) {
  ArchiveReader archive =
      VX_TRY(vx::context(ArchiveReader::open(bytes), std::string("not a Vantelorix project")));

  std::vector<std::uint8_t> header_bytes = VX_TRY(archive.read_member(kHeaderMember));
  json::Header header = VX_TRY(json::parse_header(
      std::string_view(reinterpret_cast<const char*>(header_bytes.data()), header_bytes.size())));
  if (header.version > 1) {
    return vx::fail("project was created by a newer Vantelorix ({}), format v{}",
                    header.app_version, header.version);
  }

  std::vector<std::uint8_t> document_bytes = VX_TRY(archive.read_member(kDocumentMember));
  Document document = VX_TRY(json::parse_document(std::string_view(
      reinterpret_cast<const char*>(document_bytes.data()), document_bytes.size())));

  document.base = VX_TRY(read_image(archive, kBaseMember, document.base.asset, cache));

  std::map<std::string, ImageRef, std::less<>> assets;
  for (const ImageRef& ref : document.embedded_images()) {
    if (assets.contains(ref.asset)) continue;
    assets.emplace(ref.asset,
                   VX_TRY(read_image(archive, asset_member(ref.asset), ref.asset, cache)));
  }
  for_each_embedded(document, [&](ImageRef& ref) {
    if (auto it = assets.find(ref.asset); it != assets.end()) ref = it->second;
  });

  document.revision += 1;
  document.saved_revision = document.revision;
  document.dirty = DirtyClean{};
  return document;
}

vx::Result<Document> load(const std::filesystem::path& path, PngCache* cache) {
  std::vector<std::uint8_t> bytes = VX_TRY(vx::fs::read_file(path, kMaxArchiveBytes));
  return read_archive(bytes, cache);
}

}  // namespace vx_core::project
