#pragma once
// The one result a background job sends back to the UI thread when it ends, and what a text
// analysis of an image tab is for. A result that concerns a tab names it by the tab's key,
// never by its place in the tab list: tabs may be closed or reordered while the job runs.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "base/optional_box.hpp"
#include "core/document.hpp"
#include "core/document/objects.hpp"
#include "core/document/values.hpp"
#include "core/image.hpp"
#include "ocr/engine.hpp"

namespace vantelorix {
struct VideoTab;
}  // namespace vantelorix

namespace vantelorix::workers {

// A value, or the error's whole chain as one text ("outer: inner: cause").
template <typename T>
using Outcome = std::expected<T, std::string>;

// A job's result as the UI thread takes it.
template <typename T>
Outcome<T> outcome_of(vx::Result<T> result) {
  if (!result) return std::unexpected(result.error().display());
  return std::move(*result);
}

namespace text_job {
struct SmartRedact {
  friend bool operator==(const SmartRedact&, const SmartRedact&) = default;
};
struct AutoSimplify {
  friend bool operator==(const AutoSimplify&, const AutoSimplify&) = default;
};
struct EditText {
  vx_core::Point at;  // the click, in image pixels
  friend bool operator==(const EditText&, const EditText&) = default;
};
}  // namespace text_job
using TextJobKind = std::variant<text_job::SmartRedact, text_job::AutoSimplify, text_job::EditText>;

namespace worker_result {
struct GrabText {
  // Ends in one or more U+0001 when the text is to be copied to the clipboard as well.
  std::string title;
  Outcome<std::string> text;
};
struct TextAnalysis {
  TextJobKind kind;
  std::uint64_t tab_key = 0;  // `EditorTab::key` of the analysed tab
  Outcome<std::vector<vx_ocr::OcrLine>> lines;
};
struct ModelDownload {
  std::optional<std::string> error;  // none: the models are in place
};
struct Autosaved {
  std::uint32_t width = 0, height = 0;  // of the saved document's base image
  std::string item_id;
  std::uint64_t revision = 0;           // the revision written
  std::uint64_t previous_revision = 0;  // the tab's autosaved revision before this one
  bool saved = false;                   // the project file was written
  std::string error = {};               // why it was not
};
struct Message {
  std::string text;
};
struct WebcamPhoto {
  Outcome<vx_core::RgbaImage> photo;
};
struct ExportDone {
  Outcome<std::filesystem::path> result;
};
struct VideoFromImages {
  Outcome<std::filesystem::path> result;
  std::string title = "Video from Images";
  // What the library keeps of the written video, read back on the job: its size, its length in
  // seconds and frame 0 (none when the file does not read back).
  std::uint32_t width = 0, height = 0;
  float duration = 0;
  std::optional<vx_core::RgbaImage> frame = std::nullopt;
};
struct VideoFrame {
  Outcome<vx_core::RgbaImage> frame;  // for the clipboard
};
// What an open's job made of its file: a picture's or project's document, or a video's tab with
// its reader open.
using Decoded = std::variant<vx_core::Document, vx::OptionalBox<VideoTab>>;
struct Opened {
  std::uint64_t open_id = 0;  // the application's number for the open it answers
  Outcome<Decoded> decoded;
};
struct VideoPoster {
  std::uint64_t tab_key = 0;  // `VideoTab::key` of the tab
  Outcome<vx_core::RgbaImage> picture;
};
struct StampImported {
  std::optional<vx_core::StampSource> source;  // none: the file could not be read as a stamp
};
}  // namespace worker_result

using WorkerResult =
    std::variant<worker_result::GrabText, worker_result::TextAnalysis, worker_result::ModelDownload,
                 worker_result::Autosaved, worker_result::Message, worker_result::WebcamPhoto,
                 worker_result::ExportDone, worker_result::VideoFromImages,
                 worker_result::StampImported, worker_result::VideoFrame, worker_result::Opened,
                 worker_result::VideoPoster>;

// The copy-to-clipboard mark that a grab's title carries at its end.
inline constexpr char kCopyMark = '\x01';

}  // namespace vantelorix::workers
