#pragma once
// The object clipboard and the editing commands around it: copies of objects kept inside the
// program with a picture of them for other programs, the fingerprint that tells whether the
// system clipboard still holds that picture, where a paste goes, and pasting objects, images
// and text, and duplicating, each under its one undo step.

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/editor/tab.hpp"
#include "base/error.hpp"
#include "core/document.hpp"
#include "core/image.hpp"

namespace vantelorix::object_clipboard {

// The fingerprint before anything was copied: it names no picture.
inline constexpr std::uint64_t kNoFingerprint = std::numeric_limits<std::uint64_t>::max();

// SipHash-1-3 (both keys zero) of the width and height (32-bit little-endian) and every byte of
// the pixels: a picture that differs anywhere gets another fingerprint.
std::uint64_t clipboard_fingerprint(const vx_core::RgbaImage& image);

// What an object Copy hands on: the selected objects in document order, unmoved and with their
// ids, and their picture on a transparent canvas of their whole-pixel visual bounds.
struct Copied {
  std::vector<vx_core::Object> objects;
  vx_core::RgbaImage picture;
};
// None when no object is selected; an error when their picture would be larger than an image
// may be.
vx::Result<std::optional<Copied>> copy_selected(const editor::EditorTab& tab);

// The clipboard's content as a paste sees it.
struct ClipboardState {
  bool image = false;      // it holds an image
  bool own_image = false;  // that image is the picture of our last object copy
  bool text = false;       // it holds a text that is not blank
};
enum class PasteRoute : std::uint8_t { objects, text, image, nothing };
// Our objects come back only while the clipboard still holds their picture, or holds nothing at
// all; another program's image or text wins over them.
PasteRoute route(const ClipboardState& clipboard, bool have_objects);

// "Paste": copies of the objects with fresh ids, the group centred on the anchor or moved by
// (16, 16), and selected. False, with no undo step, for no objects.
bool paste_objects(editor::EditorTab& tab, std::span<const vx_core::Object> objects,
                   std::optional<vx_core::Point> anchor);
// "Paste Image": an image object of the picture at its own size, centred on the anchor or the
// image's centre, and selected.
bool paste_image(editor::EditorTab& tab, vx_core::RgbaImage image,
                 std::optional<vx_core::Point> anchor);
// "Paste Text": a 300 × 40 text box of the prototype's style holding the text, centred on the
// anchor or the image's centre, and selected; an open in-place edit is written into its object.
bool paste_text(editor::EditorTab& tab, vx_core::Object proto, std::string text,
                std::optional<vx_core::Point> anchor);
// "Duplicate": copies of the selected objects 16 px right and down, which become the selection.
// False, with no undo step, when nothing is selected.
bool duplicate_selected(editor::EditorTab& tab);

// The point a paste centres on: the last pointer position when it lies on the image, edges
// included.
std::optional<vx_core::Point> anchor_within(std::optional<vx_core::Point> hover,
                                            const vx_core::Document& doc);

}  // namespace vantelorix::object_clipboard
