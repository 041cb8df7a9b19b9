#pragma once
// The two jobs that read the text of an image: Grab Text (the text and the QR codes of a
// picture, for the text result dialog) and the text analysis behind Smart Redact, Auto
// Simplify and Edit Text (the recognised lines of an image tab).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/workers/result.hpp"
#include "base/error.hpp"
#include "core/document.hpp"
#include "core/image.hpp"
#include "ocr/engine.hpp"
#include "ocr/qr.hpp"

namespace vantelorix::workers {

// The lines of an image; the real one is the shared recognition engine.
using Recognizer =
    std::function<vx::Result<std::vector<vx_ocr::OcrLine>>(const vx_core::RgbaImage&)>;
vx::Result<std::vector<vx_ocr::OcrLine>> recognize_shared(const vx_core::RgbaImage& image);

// What a text job reads: a picture already made, or the base and objects of a document, which
// the job renders on its own thread (a large picture would hold up the UI for seconds) and
// then crops to `crop`.
struct TextSource {
  std::variant<vx_core::RgbaImage, vx_core::Document> picture;
  std::optional<vx_core::PixelRect> crop;
};
// A document with only what its picture needs: the base, the objects and the canvas colour.
vx_core::Document drawing_of(const vx_core::Document& document);
vx::Result<vx_core::RgbaImage> source_image(const TextSource& source);

struct GrabTextJob {
  TextSource source;
  std::string title;
  bool copy = false;  // the text goes to the clipboard as well
};

// The grab's text from what the QR decoder and the recognition found: words whose centre lies
// on a code are dropped, and one "QR code: …" line per code follows the text after a blank
// line. A failed recognition still gives the codes when there are any.
Outcome<std::string> combine_text_and_codes(const std::vector<vx_ocr::QrCode>& codes,
                                            vx::Result<std::vector<vx_ocr::OcrLine>> recognized);

// The codes first, then the recognition; the title gets the copy mark when asked.
worker_result::GrabText grab_text(const GrabTextJob& job, const Recognizer& recognize);

struct TextAnalysisJob {
  TextSource source;  // the document's base with its objects, no effects
  TextJobKind kind;
  std::uint64_t tab_key = 0;
};

worker_result::TextAnalysis analyse_text(const TextAnalysisJob& job, const Recognizer& recognize);

}  // namespace vantelorix::workers
