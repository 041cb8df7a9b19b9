#include "core/project.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <utility>

#include "base/fs.hpp"
#include "base/num.hpp"
#include "base/uuid.hpp"
#include "core/png.hpp"
#include "core/zip.hpp"

namespace vx_core::project {

namespace {

constexpr std::string_view kHeaderMember = "header.json";
constexpr std::string_view kDocumentMember = "document.json";
constexpr std::string_view kBaseMember = "base.png";
constexpr std::string_view kThumbnailMember = "thumbnail.png";

std::string asset_member(std::string_view asset) {
  return fmt::format("assets/{}.png", asset);
}

// Whether the id can stand in a member name as it is, so that no extraction tool reads the
// name as a path out of its folder: ASCII letters, digits, '-' and '_' only (no separator, no
// dot), and short enough for a file name. The ids the program makes are 32 hex digits.
bool is_plain_asset_id(std::string_view asset) {
  constexpr std::size_t kMaxAssetIdChars = 200;
  return !asset.empty() && asset.size() <= kMaxAssetIdChars &&
         std::all_of(asset.begin(), asset.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_';
         });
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
vx::Result<ImageRef> read_image(const zip::Reader& archive, std::string_view member,
                                std::string asset, PngCache* cache) {
  const std::vector<std::uint8_t> head = VX_TRY(archive.read_start(member, png::kHeaderBytes));
  const std::uint64_t limit =
      VX_TRY(vx::context(png::largest_file_bytes(head), fmt::format("reading {}", member)));
  auto bytes =
      std::make_shared<const std::vector<std::uint8_t>>(VX_TRY(archive.read_member(member, limit)));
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
  zip::Writer zip = VX_TRY(zip::Writer::create());

  json::Writer header_writer(json::Layout::pretty, 128);
  json::write_header(header_writer, current_header());
  VX_TRY_VOID(zip.add(kHeaderMember, VX_TRY(std::move(header_writer).finish())));
  // Opening reads at most kMaxDocumentBytes of document text: refuse to write a project that
  // could not be opened again (the file on disk stays as it was).
  std::string text = VX_TRY(json::document_to_text(document));
  if (text.size() > kMaxDocumentBytes) {
    return vx::fail("the document's text takes {} bytes, more than the {} a project can hold",
                    text.size(), kMaxDocumentBytes);
  }
  VX_TRY_VOID(zip.add(kDocumentMember, std::move(text)));

  VX_TRY_VOID(zip.add(kBaseMember, VX_TRY(png_of(document.base, cache)), false));
  std::set<std::string> stored;
  for (const ImageRef& ref : document.embedded_images()) {
    if (!stored.insert(ref.asset).second) continue;
    if (!is_plain_asset_id(ref.asset))
      return vx::fail("asset id \"{}\" cannot name an archive member", ref.asset);
    VX_TRY_VOID(zip.add(asset_member(ref.asset), VX_TRY(png_of(ref, cache)), false));
  }

  auto thumbnail = std::make_shared<const std::vector<std::uint8_t>>(
      VX_TRY(encode_png(render_thumbnail(rendered, kThumbnailSide))));
  VX_TRY_VOID(zip.add(kThumbnailMember, std::move(thumbnail), false));
  return std::move(zip).finish();
}

vx::Status save(const Document& document, const RgbaImage& rendered,
                const std::filesystem::path& target, PngCache* cache, ::mode_t new_file_mode) {
  std::vector<std::uint8_t> bytes = VX_TRY(write_archive(document, rendered, cache));
  return vx::fs::write_atomic(target, bytes, new_file_mode);
}

vx::Result<Document> read_archive(std::span<const std::uint8_t> bytes, PngCache* cache) {
  zip::Reader archive =
      VX_TRY(vx::context(zip::Reader::open(bytes), std::string("not a Vantelorix project")));

  std::vector<std::uint8_t> header_bytes =
      VX_TRY(archive.read_member(kHeaderMember, kMaxHeaderBytes));
  json::Header header = VX_TRY(json::parse_header(
      std::string_view(reinterpret_cast<const char*>(header_bytes.data()), header_bytes.size())));
  if (header.version > 1) {
    return vx::fail("project was created by a newer Vantelorix ({}), format v{}",
                    header.app_version, header.version);
  }

  std::vector<std::uint8_t> document_bytes =
      VX_TRY(archive.read_member(kDocumentMember, kMaxDocumentBytes));
  Document document = VX_TRY(json::parse_document(std::string_view(
      reinterpret_cast<const char*>(document_bytes.data()), document_bytes.size())));

  document.base = VX_TRY(read_image(archive, kBaseMember, document.base.asset, cache));

  // An id that is not a plain name is still read under its own member name, but the loaded
  // document gets a new id for it, so that saving it again writes only plain names.
  std::map<std::string, ImageRef, std::less<>> assets;
  for (const ImageRef& ref : document.embedded_images()) {
    if (assets.contains(ref.asset)) continue;
    std::string id = is_plain_asset_id(ref.asset) ? ref.asset : vx::uuid_v4_hex();
    assets.emplace(ref.asset,
                   VX_TRY(read_image(archive, asset_member(ref.asset), std::move(id), cache)));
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
