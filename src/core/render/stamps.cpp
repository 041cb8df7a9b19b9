/*
 * Turns a stamp id and a pixel size into a finished picture. An id that begins with "key:" is
 * drawn with cairo as a key cap labelled with the rest of the id; an id found in the catalogue has
 * its artwork wrapped into an SVG document, which librsvg draws. Both ways shrink oversized
 * requests by the same rule, and both store their results in one cache for the whole process, so
 * callers on several threads may hold the same read-only picture. The cursor picture is drawn from
 * the catalogue too but bypasses that cache. A stamp that cannot be drawn comes back as null, a
 * cursor as a transparent image.
 */
#include "core/render/stamps.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

#include <librsvg/rsvg.h>
#include <unicode/utf8.h>

#include "base/log.hpp"
#include "base/num.hpp"
#include "core/render/fonts.hpp"
#include "core/render/paths.hpp"
#include "core/render/text.hpp"

namespace vx_core {
namespace {

// Pictures (SVG and key caps) above this many pixels are drawn smaller, keeping their aspect
// ratio: a document may ask for any size, and its stamps are stretched into their rectangle
// anyway.
constexpr double kMaxPicturePixels = double{1 << 26};

// Sides of at least `min_side`, together at most kMaxPicturePixels.
std::pair<std::uint32_t, std::uint32_t> bounded_size(std::uint32_t width, std::uint32_t height,
                                                     std::uint32_t min_side) {
  // A side below the minimum is raised first, so a zero side never reaches the division below. The
  // product is formed in doubles because two large 32-bit sides would overflow an integer of that
  // width.
  const double w = std::max(width, min_side);
  const double h = std::max(height, min_side);
  if (w * h <= kMaxPicturePixels)
    return {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
  // Scaling both sides by f scales the area by f², which brings it exactly to the limit. 16384 ×
  // 16384 is four times the limit of 8192 × 8192, so f is 0.5 and each side is halved. Flooring
  // keeps the product at or under the limit unless a side has to be raised to its minimum again.
  const double f = std::sqrt(kMaxPicturePixels / (w * h));
  double a = std::max(std::floor(w * f), static_cast<double>(min_side));
  double b = std::max(std::floor(h * f), static_cast<double>(min_side));
  // A very long, thin picture: the short side is held at its minimum, the long one shortened.
  if (a * b > kMaxPicturePixels) {
    // Reached only when a side was held at its minimum. For 1 × 100,000,000 with a minimum of 1, f
    // is 0.8192, so the short side falls below one pixel and is put back to 1 while the long one
    // becomes about 81.9 million, still too many. Dividing the limit by the short side gives
    // 67,108,864. The aspect ratio is given up here.
    if (a <= b) {
      b = std::floor(kMaxPicturePixels / a);
    } else {
      a = std::floor(kMaxPicturePixels / b);
    }
  }
  // Both values are whole and no larger than the raised input sides, so the casts lose nothing.
  return {static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b)};
}

}  // namespace
}  // namespace vx_core

namespace vx_core::stamps {
namespace {

// The log target of this namespace. render_svg lies outside it and spells the same name out, so
// the two strings have to be changed together.
constexpr std::string_view kTarget = "vx_core::render::stamps";

// Artwork of the built-in stamps: the elements of a 64 × 64 picture, flat colours only.
constexpr StampInfo kCatalogue[] =
    {
        {"check", "Checkmark", "Basic",
         R"svg(<circle cx="32" cy="32" r="29" fill="#2EB84F"/><polyline points="18,33 28,43 47,22" fill="none" stroke="#FFFFFF" stroke-width="7" stroke-linecap="round" stroke-linejoin="round"/>)svg"},
        {"cross", "Cross", "Basic",
         R"svg(<circle cx="32" cy="32" r="29" fill="#EF3B2D"/><path d="M21 21L43 43M43 21L21 43" stroke="#FFFFFF" stroke-width="7" stroke-linecap="round"/>)svg"},
        {"warning", "Warning", "Basic",
         R"svg(<path d="M32 4L62 58H2Z" fill="#FFC22B" stroke="#B37F00" stroke-width="3" stroke-linejoin="round"/><rect x="29" y="21" width="6" height="21" rx="3" fill="#2B2B2B"/><circle cx="32" cy="49" r="3.5" fill="#2B2B2B"/>)svg"},
        {"info", "Information", "Basic",
         R"svg(<circle cx="32" cy="32" r="29" fill="#1F7AEB"/><circle cx="32" cy="18" r="4.5" fill="#FFFFFF"/><rect x="28" y="27" width="8" height="22" rx="3" fill="#FFFFFF"/>)svg"},
        {"question", "Question", "Basic",
         R"svg(<circle cx="32" cy="32" r="29" fill="#8E44D8"/><path d="M23 24a9 9 0 1 1 13 8c-3 2-4 3-4 7" fill="none" stroke="#FFFFFF" stroke-width="7" stroke-linecap="round" stroke-linejoin="round"/><circle cx="32" cy="49" r="4" fill="#FFFFFF"/>)svg"},
        {"stop", "Stop", "Basic",
         R"svg(<polygon points="20,3 44,3 61,20 61,44 44,61 20,61 3,44 3,20" fill="#D62B1F"/><polygon points="21.7,7 42.3,7 57,21.7 57,42.3 42.3,57 21.7,57 7,42.3 7,21.7" fill="none" stroke="#FFFFFF" stroke-width="2.5"/><rect x="16" y="28" width="32" height="8" rx="2" fill="#FFFFFF"/>)svg"},
        {"no", "Not Allowed", "Basic",
         R"svg(<circle cx="32" cy="32" r="26" fill="none" stroke="#EF3B2D" stroke-width="8"/><path d="M13.6 13.6L50.4 50.4" stroke="#EF3B2D" stroke-width="8"/>)svg"},
        {"plus", "Plus", "Basic",
         R"svg(<circle cx="32" cy="32" r="29" fill="#2EB84F"/><path d="M32 18V46M18 32H46" stroke="#FFFFFF" stroke-width="7" stroke-linecap="round"/>)svg"},
        {"minus", "Minus", "Basic",
         R"svg(<circle cx="32" cy="32" r="29" fill="#EF3B2D"/><path d="M18 32H46" stroke="#FFFFFF" stroke-width="7" stroke-linecap="round"/>)svg"},
        {"star", "Star", "Basic",
         R"svg(<polygon points="32,5 39.1,24.3 59.6,25 43.4,37.7 49,57.5 32,46 15,57.5 20.6,37.7 4.4,25 24.9,24.3" fill="#FFC22B" stroke="#D99A00" stroke-width="3" stroke-linejoin="round"/>)svg"},
        {"heart", "Heart", "Basic",
         R"svg(<path d="M32 56C14 43 4 33 4 21A13.5 13.5 0 0 1 32 14A13.5 13.5 0 0 1 60 21C60 33 50 43 32 56Z" fill="#E91E63"/>)svg"},
        {"thumbs-up", "Thumbs Up", "Basic",
         R"svg(<rect x="6" y="28" width="12" height="28" rx="2" fill="#1F7AEB"/><path d="M22 28L31 8C35 8 38 11 37 16L35 26H51C55 26 58 30 57 34L53 52C52 55 50 56 47 56H22Z" fill="#5AA2F7"/>)svg"},
        {"thumbs-down", "Thumbs Down", "Basic",
         R"svg(<g transform="rotate(180 32 32)"><rect x="6" y="28" width="12" height="28" rx="2" fill="#EF3B2D"/><path d="M22 28L31 8C35 8 38 11 37 16L35 26H51C55 26 58 30 57 34L53 52C52 55 50 56 47 56H22Z" fill="#F7766B"/></g>)svg"},
        {"lightbulb", "Idea", "Basic",
         R"svg(<path d="M32 4A18 18 0 0 0 22 37C24 39 25 41 25 44V46H39V44C39 41 40 39 42 37A18 18 0 0 0 32 4Z" fill="#FFD84D" stroke="#D9A400" stroke-width="3"/><rect x="24" y="48" width="16" height="5" rx="2" fill="#8A8A8A"/><rect x="26" y="55" width="12" height="5" rx="2" fill="#8A8A8A"/>)svg"},
        {"pin", "Pin", "Basic",
         R"svg(<path d="M32 60C20 44 12 34 12 24A20 20 0 0 1 52 24C52 34 44 44 32 60Z" fill="#EF3B2D"/><circle cx="32" cy="24" r="8" fill="#FFFFFF"/>)svg"},
        {"flag", "Flag", "Basic",
         R"svg(<rect x="12" y="6" width="5" height="54" rx="2" fill="#8A8A8A"/><path d="M17 8L54 20L17 34Z" fill="#EF3B2D"/>)svg"},
        {"lock", "Lock", "Basic",
         R"svg(<path d="M20 28V20A12 12 0 0 1 44 20V28" fill="none" stroke="#8A8A8A" stroke-width="6"/><rect x="12" y="28" width="40" height="30" rx="5" fill="#FFC22B"/><circle cx="32" cy="40" r="4" fill="#6A6A6A"/><rect x="30" y="42" width="4" height="9" fill="#6A6A6A"/>)svg"},
        {"unlock", "Unlocked", "Basic",
         R"svg(<path d="M20 28V18A12 12 0 0 1 43.5 14.5" fill="none" stroke="#8A8A8A" stroke-width="6"/><rect x="12" y="28" width="40" height="30" rx="5" fill="#2EB84F"/><circle cx="32" cy="40" r="4" fill="#1E7A34"/><rect x="30" y="42" width="4" height="9" fill="#1E7A34"/>)svg"},
        {"clock", "Clock", "Basic",
         R"svg(<circle cx="32" cy="32" r="27" fill="#FFFFFF" stroke="#2B2B2B" stroke-width="5"/><path d="M32 16V32L43 39" fill="none" stroke="#2B2B2B" stroke-width="4" stroke-linecap="round" stroke-linejoin="round"/>)svg"},
        {"magnifier", "Search", "Basic",
         R"svg(<circle cx="26" cy="26" r="17" fill="#C7E3FF" stroke="#2B2B2B" stroke-width="5"/><path d="M38.5 38.5L56 56" stroke="#2B2B2B" stroke-width="8" stroke-linecap="round"/>)svg"},
        {"gear", "Settings", "Basic",
         R"svg(<g fill="#6A6A6A"><rect x="27" y="3" width="10" height="14" rx="2"/><rect x="27" y="3" width="10" height="14" rx="2" transform="rotate(45 32 32)"/><rect x="27" y="3" width="10" height="14" rx="2" transform="rotate(90 32 32)"/><rect x="27" y="3" width="10" height="14" rx="2" transform="rotate(135 32 32)"/><rect x="27" y="3" width="10" height="14" rx="2" transform="rotate(180 32 32)"/><rect x="27" y="3" width="10" height="14" rx="2" transform="rotate(225 32 32)"/><rect x="27" y="3" width="10" height="14" rx="2" transform="rotate(270 32 32)"/><rect x="27" y="3" width="10" height="14" rx="2" transform="rotate(315 32 32)"/><circle cx="32" cy="32" r="20"/></g><circle cx="32" cy="32" r="8" fill="#FFFFFF"/>)svg"},
        {"bell", "Notification", "Basic",
         R"svg(<path d="M32 6C21 6 14 14 14 25V38L8 46H56L50 38V25C50 14 43 6 32 6Z" fill="#FFC22B"/><circle cx="32" cy="52" r="6" fill="#D99A00"/>)svg"},
        {"mail", "Email",
         "Basic", R"svg(<rect x="4" y="14" width="56" height="36" rx="4" fill="#1F7AEB"/><path d="M6 17L32 36L58 17" fill="none" stroke="#FFFFFF" stroke-width="3.5" stroke-linejoin="round"/>)svg"},
        {"arrow-up", "Arrow Up", "Basic",
         R"svg(<circle cx="32" cy="32" r="29" fill="#1F7AEB"/><path d="M32 48V18M20 29L32 17L44 29" fill="none" stroke="#FFFFFF" stroke-width="6" stroke-linecap="round" stroke-linejoin="round"/>)svg"},
        {"arrow-down", "Arrow Down", "Basic",
         R"svg(<circle cx="32" cy="32" r="29" fill="#1F7AEB"/><path d="M32 48V18M20 29L32 17L44 29" fill="none" stroke="#FFFFFF" stroke-width="6" stroke-linecap="round" stroke-linejoin="round" transform="rotate(180 32 32)"/>)svg"},
        {"arrow-left", "Arrow Left", "Basic",
         R"svg(<circle cx="32" cy="32" r="29" fill="#1F7AEB"/><path d="M32 48V18M20 29L32 17L44 29" fill="none" stroke="#FFFFFF" stroke-width="6" stroke-linecap="round" stroke-linejoin="round" transform="rotate(270 32 32)"/>)svg"},
        {"arrow-right", "Arrow Right", "Basic",
         R"svg(<circle cx="32" cy="32" r="29" fill="#1F7AEB"/><path d="M32 48V18M20 29L32 17L44 29" fill="none" stroke="#FFFFFF" stroke-width="6" stroke-linecap="round" stroke-linejoin="round" transform="rotate(90 32 32)"/>)svg"},
        {"badge-new", "New", "Badges",
         R"svg(<polygon points="32,2 35.6,7.3 40.5,3.2 42.4,9.3 48.2,6.8 48.4,13.1 54.7,12.4 53,18.5 59.3,19.5 56,25 61.7,27.7 57,32 61.7,36.3 56,39 59.3,44.5 53,45.5 54.7,51.6 48.4,50.9 48.2,57.2 42.4,54.7 40.5,60.8 35.6,56.7 32,62 28.4,56.7 23.5,60.8 21.6,54.7 15.8,57.2 15.6,50.9 9.3,51.6 11,45.5 4.7,44.5 8,39 2.3,36.3 7,32 2.3,27.7 8,25 4.7,19.5 11,18.5 9.3,12.4 15.6,13.1 15.8,6.8 21.6,9.3 23.5,3.2 28.4,7.3" fill="#EF3B2D"/><text x="32" y="37.5" font-family="Inter" font-weight="bold" font-size="15" text-anchor="middle" fill="#FFFFFF">NEW</text>)svg"},
        {"badge-tip", "Tip", "Badges",
         R"svg(<rect x="2" y="16" width="60" height="32" rx="16" fill="#2EB84F"/><text x="32" y="38.5" font-family="Inter" font-weight="bold" font-size="18" text-anchor="middle" fill="#FFFFFF">TIP</text>)svg"},
        {"badge-note", "Note", "Badges",
         R"svg(<rect x="2" y="16" width="60" height="32" rx="16" fill="#1F7AEB"/><text x="32" y="37.8" font-family="Inter" font-weight="bold" font-size="16" text-anchor="middle" fill="#FFFFFF">NOTE</text>)svg"},
        {"badge-important", "Important", "Badges",
         R"svg(<rect x="2" y="20" width="60" height="24" rx="5" fill="#EF3B2D"/><text x="32" y="35.6" font-family="Inter" font-weight="bold" font-size="10" text-anchor="middle" fill="#FFFFFF">IMPORTANT</text>)svg"},
        {"badge-done", "Done", "Badges",
         R"svg(<g transform="rotate(-12 32 32)"><rect x="4" y="18" width="56" height="28" rx="6" fill="none" stroke="#2EB84F" stroke-width="4"/><text x="32" y="38.2" font-family="Inter" font-weight="bold" font-size="17" text-anchor="middle" fill="#2EB84F">DONE</text></g>)svg"},
        {"badge-draft", "Draft", "Badges",
         R"svg(<g transform="rotate(-12 32 32)"><rect x="4" y="18" width="56" height="28" rx="6" fill="none" stroke="#EF3B2D" stroke-width="4"/><text x="32" y="37.8" font-family="Inter" font-weight="bold" font-size="16" text-anchor="middle" fill="#EF3B2D">DRAFT</text></g>)svg"},
        {"badge-beta", "Beta", "Badges",
         R"svg(<rect x="4" y="18" width="56" height="28" rx="6" fill="#8E44D8"/><text x="32" y="37.8" font-family="Inter" font-weight="bold" font-size="16" text-anchor="middle" fill="#FFFFFF">BETA</text>)svg"},
        {"cursor-arrow", "Arrow Cursor", "Cursors",
         R"svg(<polygon points="14,4 14,50 25,40 32,57 40,54 33,37 48,37" fill="#000" stroke="#fff" stroke-width="3" stroke-linejoin="round"/>)svg"},
        {"cursor-hand", "Hand Cursor", "Cursors",
         R"svg(<path d="M22 34V10A4 4 0 0 1 30 10V28V24A4 4 0 0 1 38 24V29V26A4 4 0 0 1 46 26V31V29A4 4 0 0 1 54 29V44C54 53 48 60 39 60H36C30 60 27 57 24 53L14 40A4 4 0 0 1 20 35Z" fill="#FFFFFF" stroke="#000000" stroke-width="3" stroke-linejoin="round"/>)svg"},
        {"cursor-ibeam", "Text Cursor", "Cursors",
         R"svg(<path d="M24 8H40M32 8V56M24 56H40" fill="none" stroke="#FFFFFF" stroke-width="8" stroke-linecap="round"/><path d="M24 8H40M32 8V56M24 56H40" fill="none" stroke="#000000" stroke-width="3" stroke-linecap="round"/>)svg"},
        {"cursor-crosshair", "Crosshair", "Cursors",
         R"svg(<path d="M32 4V24M32 40V60M4 32H24M40 32H60" fill="none" stroke="#FFFFFF" stroke-width="8" stroke-linecap="round"/><path d="M32 4V24M32 40V60M4 32H24M40 32H60" fill="none" stroke="#000000" stroke-width="3" stroke-linecap="round"/>)svg"},
        {"cursor-click", "Click", "Cursors",
         R"svg(<circle cx="20" cy="18" r="16" fill="#FFE12B" fill-opacity="0.6"/><polygon points="14,4 14,50 25,40 32,57 40,54 33,37 48,37" fill="#000" stroke="#fff" stroke-width="3" stroke-linejoin="round" transform="translate(6 6) scale(0.9)"/>)svg"},
        {"cursor-wait", "Busy", "Cursors",
         R"svg(<circle cx="32" cy="32" r="24" fill="none" stroke="#D0D0D0" stroke-width="8"/><path d="M32 8A24 24 0 0 1 56 32" fill="none" stroke="#1F7AEB" stroke-width="8" stroke-linecap="round"/>)svg"},
        {"device-laptop", "Laptop", "Devices",
         R"svg(<rect x="10" y="12" width="44" height="30" rx="3" fill="#2B2B2B"/><rect x="14" y="16" width="36" height="22" fill="#9FD3FF"/><path d="M4 46H60L56 52H8Z" fill="#9A9A9A"/>)svg"},
        {"device-phone", "Phone", "Devices",
         R"svg(<rect x="18" y="4" width="28" height="56" rx="5" fill="#2B2B2B"/><rect x="21" y="10" width="22" height="42" rx="1" fill="#9FD3FF"/><circle cx="32" cy="56" r="2" fill="#6A6A6A"/>)svg"},
        {"device-mouse", "Mouse", "Devices",
         R"svg(<rect x="16" y="6" width="32" height="52" rx="16" fill="#E0E0E0" stroke="#4A4A4A" stroke-width="3"/><path d="M16 26H48M32 6V26" fill="none" stroke="#4A4A4A" stroke-width="3"/>)svg"},
};

// The labels offered for key caps. They do not limit what can be drawn: render_stamp passes
// whatever follows the prefix to render_keycap, listed here or not. Several are single symbols of
// more than one UTF-8 byte, which is why widths are worked out from code points.
constexpr std::string_view kKeycapLabels[] = {
    "⌘",   "⌥",     "⌃",   "⇧",  "Esc",  "Tab", "Enter", "Return", "Space", "Delete", "Ctrl",
    "Alt", "Shift", "Cmd", "Fn", "↑",    "↓",   "←",     "→",      "A",     "C",      "V",
    "X",   "Z",     "S",   "F1", "Home", "End", "PgUp",  "PgDn",   "Win"};

// Separates key caps from catalogue stamps: "key:Esc" draws a cap labelled Esc. The prefix is
// tested before the catalogue is searched, so a catalogue id beginning with it could never be
// reached.
constexpr std::string_view kKeyPrefix = "key:";

// One cached picture by id and requested size. The size is the one asked for, not the one
// bounded_size arrives at, so two oversized requests that end in equal pictures still take two
// entries. The defaulted comparison orders by id, then width, then height, as std::map needs.
struct CacheKey {
  std::string id;
  std::uint32_t width;
  std::uint32_t height;
  friend auto operator<=>(const CacheKey&, const CacheKey&) = default;
};

// The mutex guards both the map and the byte count. While it is free, `bytes` equals the sum of
// the data sizes of the stored pictures, so every insertion and removal has to adjust it.
struct StampCache {
  std::mutex mutex;
  std::map<CacheKey, std::shared_ptr<const Pixmap>> map;
  std::size_t bytes = 0;
};

// Built at the first call and kept until the program ends. The language runs the initialisation
// once even when several threads arrive together.
StampCache& stamp_cache() {
  static StampCache cache;
  return cache;
}

// Counts the UTF-8 bytes that are not continuation bytes (binary 10xxxxxx), which is one per code
// point: "⌘" has three bytes and counts 1, "Esc" counts 3. The text is not checked for validity,
// and combining marks count separately.
std::size_t code_points(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) ++n;
  }
  return n;
}

// Fills the current path, so the caller has to lay one down first. The colour goes to cairo with
// straight alpha, its bytes mapped from 0 ... 255 to 0 ... 1.
void fill_color(cairo::Context& cr, Color c) {
  cr.set_source_rgba(c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
  cr.fill();
}

}  // namespace

// A view of the constant table, valid for the life of the program and in the table's order.
std::span<const StampInfo> catalogue() {
  return kCatalogue;
}

// Wraps the artwork in a root element. The namespace is needed for the elements to be recognised
// as SVG, and the 64 × 64 size is what document_size later reads to work out the scale to the
// requested pixels.
std::string stamp_svg(const StampInfo& stamp) {
  std::string svg =
      R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">)svg";
  svg += stamp.body;
  svg += "</svg>";
  return svg;
}

std::span<const std::string_view> keycap_labels() {
  return kKeycapLabels;
}

// Categories in order of first appearance in the catalogue, each once. "Keys" is added by hand
// because key caps have no catalogue entries; the result is Basic, Badges, Cursors, Devices, Keys.
std::vector<std::string> category_names() {
  std::vector<std::string> names;
  for (const StampInfo& s : kCatalogue) {
    if (std::find(names.begin(), names.end(), s.category) == names.end()) {
      names.emplace_back(s.category);
    }
  }
  names.emplace_back("Keys");
  return names;
}

// A width factor that grows with the label: "key:Esc" has 3 code points and gives 0.8 + 0.84 =
// 1.64, a single symbol gives 1.08. An empty label is lifted to 1, and labels of 9 or more code
// points stop at 3.2. Ids without the prefix give 1.
float keycap_width(std::string_view id) {
  if (!id.starts_with(kKeyPrefix)) return 1.0f;
  const auto n = static_cast<float>(code_points(id.substr(kKeyPrefix.size())));
  return std::clamp(0.8f + 0.28f * n, 1.0f, 3.2f);
}

// Draws a cap as a grey rounded body, a lighter face on top of it and the label centred on the
// face. All measures are fractions of the final picture, so a reduced picture looks like the large
// one. None when the width is beyond the rasteriser, or when creating or drawing the pixmap fails.
std::optional<Pixmap> render_keycap(std::string_view label, std::uint32_t width,
                                    std::uint32_t height) {
  if (width > Pixmap::kMaxWidth) return std::nullopt;
  // The minimum of 4 keeps the body, inset by one pixel on every side, at least 2 pixels wide and
  // high.
  const auto [wi, hi] = bounded_size(width, height, 4);
  vx::Result<Pixmap> pixmap = Pixmap::create(wi, hi);
  if (!pixmap) return std::nullopt;
  const auto W = static_cast<float>(wi);
  const auto H = static_cast<float>(hi);
  const float r0 = std::max(0.14f * H, 2.0f);
  // The face sits high in the body, so more grey shows below it than above. At 100 × 100 the body
  // spans rows 1 to 99 and the face 5 to 83, leaving 4 rows above and 16 below.
  const Rect face{0.06f * W, 0.05f * H, 0.88f * W, 0.78f * H};
  render::Path outer;
  render::paths::push_rounded_rect(outer, Rect{1, 1, W - 2, H - 2}, r0);
  render::Path inner;
  render::paths::push_rounded_rect(inner, face, 0.8f * r0);

  TextStyle style;
  style.font.family = "Inter";
  style.font.bold = true;
  // 42 units for a cap 100 pixels high. Below about 14 pixels of height the size stays at 6.
  style.font.size = std::max(0.42f * H, 6.0f);
  style.color = Color::hex(0x2B2B2B);
  style.align = TextAlign::center;
  style.line_spacing = 1.0f;
  const std::shared_ptr<const text::TextLayout> layout =
      text::layout_to_path(label, style, false, 0.0f);
  // Shrinks a label wider than 85% of the face and never enlarges one. On a face 88 wide the room
  // is 74.8, so a label 149.6 wide gets 0.5. The lower bound of 1 avoids dividing by zero for an
  // empty label.
  const float s = std::min(0.85f * face.w / std::max(layout->width, 1.0f), 1.0f);
  // The centre of the face: 0.44 and 0.39 are half of its 0.88 and 0.78 shares, and must change
  // with them.
  const float cx = face.x + 0.44f * W;
  const float cy = face.y + 0.39f * H;
  // The offset subtracts half the scaled size of the label, so the label's middle, not its corner,
  // lands on the centre.
  const cairo::Matrix placement =
      cairo::Matrix::translation(cx - s * layout->width / 2, cy - s * layout->height / 2) *
      cairo::Matrix::scaling(s, s);
  const vx::Status drawn = pixmap->draw([&](cairo::Context& cr) {
    cr.set_fill_rule(cairo::FillRule::winding);
    cr.new_path();
    outer.replay(cr);
    fill_color(cr, Color::hex(0x9A9A9A));
    cr.new_path();
    inner.replay(cr);
    fill_color(cr, Color::hex(0xFAFAFA));
    text::draw_layout(cr, *layout, 0, 0, placement, style.color, std::nullopt, 1.0f);
  });
  if (!drawn) return std::nullopt;
  return std::move(*pixmap);
}

// Looks in the cache, draws on a miss, then stores the result. Null for an unknown id or a failed
// drawing; neither is remembered, so the next call tries again. The returned pointer shares
// ownership, so a picture stays valid for its holder after the cache has dropped it.
std::shared_ptr<const Pixmap> render_stamp(std::string_view id, std::uint32_t width,
                                           std::uint32_t height) {
  StampCache& cache = stamp_cache();
  CacheKey key{std::string(id), width, height};
  {
    // The lock covers the lookup only. Drawing runs without it, so a slow stamp does not hold up
    // other threads, at the price that two threads missing the same key may both draw it.
    std::lock_guard lock(cache.mutex);
    if (const auto it = cache.map.find(key); it != cache.map.end()) return it->second;
  }
  std::optional<Pixmap> picture;
  if (id.starts_with(kKeyPrefix)) {
    picture = render_keycap(id.substr(kKeyPrefix.size()), width, height);
  } else {
    const auto* entry = std::find_if(std::begin(kCatalogue), std::end(kCatalogue),
                                     [&](const StampInfo& s) { return s.id == id; });
    if (entry == std::end(kCatalogue)) return nullptr;
    picture = render::render_svg(stamp_svg(*entry), width, height);
  }
  if (!picture) return nullptr;
  auto shared = std::make_shared<const Pixmap>(std::move(*picture));
  const std::size_t bytes = shared->data().size();
  // A picture larger than the whole byte budget is handed out without being kept.
  if (bytes > kCacheBytes) return shared;
  std::lock_guard lock(cache.mutex);
  // Everything is dropped at once rather than the oldest entry first, so no order of use has to be
  // kept. As the new picture alone fits the budget, the byte total is within it after the
  // insertion.
  if (cache.map.size() > kCacheEntries || cache.bytes + bytes > kCacheBytes) {
    cache.map.clear();
    cache.bytes = 0;
  }
  // Another thread may have stored this key while this one was drawing. The old entry has to go
  // first: emplace leaves an existing key alone, and the bytes would then be counted twice.
  if (const auto it = cache.map.find(key); it != cache.map.end()) {
    cache.bytes -= it->second->data().size();
    cache.map.erase(it);
  }
  cache.map.emplace(std::move(key), shared);
  cache.bytes += bytes;
  return shared;
}

// Both numbers are read under one lock, so they describe the same moment.
CacheStats cache_stats() {
  StampCache& cache = stamp_cache();
  std::lock_guard lock(cache.mutex);
  return {cache.map.size(), cache.bytes};
}

// A square picture of the arrow cursor, empty for size 0. Its side can be smaller than asked for,
// since it is capped, so callers should read the size from the image.
RgbaImage cursor_image(std::uint32_t size) {
  if (size == 0) return {};
  // The requested size comes from outside: neither the picture nor its transparent stand-in is
  // allocated beyond a side no cursor reaches.
  const std::uint32_t side = std::min(size, kMaxCursorSide);
  // The result is used without a test for the end, so the catalogue must keep an entry with the id
  // "cursor-arrow".
  const auto* entry = std::find_if(std::begin(kCatalogue), std::end(kCatalogue),
                                   [](const StampInfo& s) { return s.id == "cursor-arrow"; });
  if (std::optional<Pixmap> pixmap = render::render_svg(stamp_svg(*entry), side, side)) {
    // render_svg may return a smaller picture than requested; one of another size is rejected in
    // favour of the transparent image, so the result has the same side either way.
    if (pixmap->width() == side && pixmap->height() == side) {
      return raster::pixmap_to_image(*pixmap);
    }
  }
  vx::log::warn(kTarget, "the cursor picture could not be drawn at {} pixels", side);
  return RgbaImage(side, side);
}

}  // namespace vx_core::stamps

namespace vx_core::render {
namespace {

// An RsvgHandle is a reference-counted GObject, released by dropping its reference instead of by
// delete.
struct HandleUnref {
  void operator()(RsvgHandle* h) const { g_object_unref(h); }
};
// g_error_free must not be given null; unique_ptr calls its deleter only for a pointer that is not
// null.
struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using SvgHandle = std::unique_ptr<RsvgHandle, HandleUnref>;
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// The document's own size in pixels: its width and height, else its viewBox.
std::optional<std::pair<double, double>> document_size(RsvgHandle* handle) {
  double w = 0, h = 0;
  // Fails for sizes that have no pixel value by themselves, such as percentages. A document with
  // width="100%" and viewBox "0 0 200 100" therefore goes on to the viewBox and gives 200 × 100.
  if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h) && w > 0 && h > 0) {
    return std::pair(w, h);
  }
  gboolean has_w = FALSE, has_h = FALSE, has_box = FALSE;
  RsvgLength lw{}, lh{};
  RsvgRectangle box{};
  rsvg_handle_get_intrinsic_dimensions(handle, &has_w, &lw, &has_h, &lh, &has_box, &box);
  if (has_box && box.width > 0 && box.height > 0) return std::pair(box.width, box.height);
  // Without a positive size there is nothing to divide by when scaling, so render_svg gives up on
  // such a document.
  return std::nullopt;
}

}  // namespace

// Draws the whole document stretched to the requested size, each axis by its own factor. None for
// a width beyond the rasteriser, data that cannot be loaded, a document without a size, or a
// failed drawing. A zero side becomes 1.
std::optional<Pixmap> render_svg(std::string_view svg, std::uint32_t width, std::uint32_t height) {
  if (width > Pixmap::kMaxWidth) return std::nullopt;
  // Declared before the handle and therefore destroyed after it, so it spans both the loading and
  // the drawing of the document.
  SvgFontScope fonts;
  GError* raw_error = nullptr;
  SvgHandle handle(rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()),
                                             svg.size(), &raw_error));
  // GLib hands the error over to the caller, so it is owned at once, before any return.
  ErrorPtr error(raw_error);
  if (!handle) {
    vx::log::debug("vx_core::render::stamps", "SVG not drawn: {}",
                   error ? error->message : "unreadable");
    return std::nullopt;
  }
  const auto size = document_size(handle.get());
  if (!size) return std::nullopt;
  const auto [w, h] = bounded_size(width, height, 1);
  vx::Result<Pixmap> pixmap = Pixmap::create(w, h);
  if (!pixmap) return std::nullopt;
  // Taken from the pixmap made, not from the request, so a reduced picture is still filled to its
  // edges. A 64 × 64 stamp drawn at 128 × 96 gets factors 2 and 1.5.
  const double sx = pixmap->width() / size->first;
  const double sy = pixmap->height() / size->second;
  // Carries a librsvg failure out of the drawing callback, which returns nothing itself. A partly
  // drawn picture is then discarded.
  bool rendered = true;
  const vx::Status drawn = pixmap->draw([&](cairo::Context& cr) {
    if (!cr.scale(sx, sy)) return;
    // The viewport is the document's own size and the stretching is left to the cairo scale. Given
    // the target size instead, librsvg would keep the aspect ratio and leave empty bands.
    const RsvgRectangle viewport{0, 0, size->first, size->second};
    GError* render_error = nullptr;
    if (!rsvg_handle_render_document(handle.get(), cr.raw(), &viewport, &render_error)) {
      rendered = false;
    }
    // Takes ownership after the call has filled the pointer; on success it holds null and frees
    // nothing.
    ErrorPtr owned(render_error);
  });
  if (!drawn || !rendered) return std::nullopt;
  return std::move(*pixmap);
}

}  // namespace vx_core::render
