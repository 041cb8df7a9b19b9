/*
 * Turns a job's picture into text on the calling thread and packs the outcome into a result value.
 * Both jobs go through source_image, which renders a document and crops, and then hand the image
 * to the recognizer they were given. Errors travel inside the result as display text, so a failed
 * render or recognition still yields a result to send. The grab also decodes QR codes from the
 * same image, so their boxes can be compared with those of the recognised words.
 */
#include "app/workers/recognition.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/render/render.hpp"
#include "ocr/layout.hpp"

namespace vantelorix::workers {
namespace {

// Tests the word's centre against half-open boxes: a word at x 10 with width 20 has its centre at
// 20, which lies on a code starting at 20 but not on one spanning 0 to 20.
bool on_code(const vx_ocr::OcrWord& word, const std::vector<vx_ocr::QrCode>& codes) {
  const float cx = word.box.x + word.box.w / 2;
  const float cy = word.box.y + word.box.h / 2;
  return std::any_of(codes.begin(), codes.end(), [&](const vx_ocr::QrCode& code) {
    const vx_core::Rect& q = code.box;
    return q.x <= cx && cx < q.x + q.w && q.y <= cy && cy < q.y + q.h;
  });
}

bool blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

std::string trim_end(std::string text) {
  const std::size_t end = text.find_last_not_of(" \t\r\n\f\v");
  // For text of whitespace alone the search gives npos, and erasing from 0 empties the string.
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text;
}

}  // namespace

vx_core::Document drawing_of(const vx_core::Document& document) {
  vx_core::Document drawing;
  drawing.base = document.base;
  drawing.objects = document.objects;
  drawing.canvas_color = document.canvas_color;
  return drawing;
}

vx::Result<vx_core::RgbaImage> source_image(const TextSource& source) {
  vx_core::RgbaImage image;
  if (const auto* picture = std::get_if<vx_core::RgbaImage>(&source.picture)) {
    image = *picture;
  } else {
    image = VX_TRY(vx_core::render::render_flat(std::get<vx_core::Document>(source.picture)));
  }
  if (const std::optional<vx_core::PixelRect>& c = source.crop) {
    const auto x = static_cast<std::uint32_t>(c->x), y = static_cast<std::uint32_t>(c->y);
    // The sums are made in 64 bits so that a large offset plus size cannot wrap and pass the
    // check. A crop reaching past the edge is ignored, and the whole image is returned.
    if (std::uint64_t{x} + c->w <= image.width() && std::uint64_t{y} + c->h <= image.height())
      image = vx_core::image::sub_image(image, x, y, c->w, c->h);
  }
  return image;
}

vx::Result<std::vector<vx_ocr::OcrLine>> recognize_shared(const vx_core::RgbaImage& image) {
  std::shared_ptr<const vx_ocr::OcrEngine> engine = VX_TRY(vx_ocr::shared_ocr_engine());
  return engine->recognize(image);
}

Outcome<std::string> combine_text_and_codes(const std::vector<vx_ocr::QrCode>& codes,
                                            vx::Result<std::vector<vx_ocr::OcrLine>> recognized) {
  Outcome<std::string> text = std::unexpected(std::string());
  if (recognized) {
    std::vector<vx_ocr::OcrLine> kept;
    for (vx_ocr::OcrLine& line : *recognized) {
      std::vector<vx_ocr::OcrWord> words;
      for (vx_ocr::OcrWord& word : line.words) {
        if (!on_code(word, codes)) words.push_back(std::move(word));
      }
      // The line is rebuilt from the surviving words, so its text no longer holds what was read
      // off a code; a line left without words is dropped.
      if (!words.empty()) kept.push_back(vx_ocr::layout::line_from_words(std::move(words)));
    }
    text = vx_ocr::layout::text_from_lines(kept);
  } else {
    text = std::unexpected(recognized.error().display());
  }
  if (codes.empty()) return text;
  std::vector<std::string> qr_lines;
  qr_lines.reserve(codes.size());
  for (const vx_ocr::QrCode& code : codes) qr_lines.push_back("QR code: " + code.text);
  std::string qr_part = fmt::format("{}", fmt::join(qr_lines, "\n"));
  // Blank text is skipped like a failed recognition, so the result does not open with empty lines
  // before the codes.
  if (!text || blank(*text)) return qr_part;
  return trim_end(std::move(*text)) + "\n\n" + qr_part;
}

worker_result::GrabText grab_text(const GrabTextJob& job, const Recognizer& recognize) {
  worker_result::GrabText result;
  result.title = job.title;
  if (vx::Result<vx_core::RgbaImage> image = source_image(job.source); image) {
    const std::vector<vx_ocr::QrCode> codes = vx_ocr::qr::decode(*image);
    result.text = combine_text_and_codes(codes, recognize(*image));
  } else {
    result.text = std::unexpected(image.error().display());
  }
  if (job.copy) result.title.push_back(kCopyMark);
  return result;
}

worker_result::TextAnalysis analyse_text(const TextAnalysisJob& job, const Recognizer& recognize) {
  worker_result::TextAnalysis result;
  result.kind = job.kind;
  result.tab_key = job.tab_key;
  vx::Result<vx_core::RgbaImage> image = source_image(job.source);
  vx::Result<std::vector<vx_ocr::OcrLine>> lines =
      image ? recognize(*image)
            : vx::Result<std::vector<vx_ocr::OcrLine>>(std::unexpected(std::move(image.error())));
  if (lines) {
    result.lines = std::move(*lines);
  } else {
    result.lines = std::unexpected(lines.error().display());
  }
  return result;
}

}  // namespace vantelorix::workers
