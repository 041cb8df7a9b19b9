/*
 * Picks a guide format from the target's extension and writes the guide. HTML and Markdown are
 * produced here, while Word and PowerPoint go to write_docx and write_pptx. The HTML page is
 * streamed through one file descriptor, picture by picture; the Markdown guide writes its picture
 * files first and the text that links to them last. The small text helpers fit captions and names
 * to their place: html_escape for the page, markdown_line for headings, link_path_segment for link
 * targets.
 */
#include "core/guides/guide.hpp"

#include <system_error>

#include <fmt/format.h>

#include "base/fd.hpp"
#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "core/guides/docx.hpp"
#include "core/guides/pptx.hpp"
#include "core/png.hpp"

namespace vx_core::guides {

namespace {

// The PNG encoder's fastest level, for pictures that go into the page inline.
constexpr int kHtmlPngLevel = 1;
// The encoder's default, for the picture files of a Markdown guide.
constexpr int kMarkdownPngLevel = 6;

// The page text is cut in pieces that only make sense in order. This one ends inside the head, so
// write_html can add the title; kHtmlStyle then closes the head and opens body and main, which the
// last write in write_html closes.
constexpr std::string_view kHtmlHead =
    "<!doctype html>\n"
    "<html lang=\"en\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";

constexpr std::string_view kHtmlStyle =
    "<style>\n"
    "body { font: 16px/1.5 -apple-system, BlinkMacSystemFont, \"Segoe UI\", Inter, sans-serif; "
    "margin: 0; background: #f4f5f7; color: #1d2128; }\n"
    "main { max-width: 1000px; margin: 0 auto; padding: 32px 16px 64px; }\n"
    "h1 { font-size: 28px; margin: 0 0 24px; }\n"
    ".step { background: #fff; border-radius: 10px; box-shadow: 0 1px 4px rgba(0,0,0,.12); "
    "padding: 16px 20px 20px; margin-bottom: 24px; }\n"
    ".step h2 { font-size: 18px; margin: 0 0 12px; display: flex; align-items: center; gap: "
    "10px; }\n"
    ".n { display: inline-grid; place-items: center; width: 28px; height: 28px; border-radius: "
    "50%; background: #e8392d; color: #fff; font-size: 15px; flex: none; }\n"
    "img { max-width: 100%; height: auto; border: 1px solid #dde0e5; border-radius: 6px; }\n"
    "</style>\n"
    "</head>\n"
    "<body>\n"
    "<main>\n";

// "Guide.DOCX" gives "docx" and "a.tar.md" gives "md"; ".docx" and "name." both give an empty
// string. Folding letters by hand keeps the result independent of the locale.
std::string extension_of(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

std::string valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::size_t n = vx::utf8::sequence_length(text);
    // A length of 0 marks a byte that starts no valid sequence. Just that byte is replaced and
    // decoding resumes at the next one, so the loop always advances and two bad bytes in a row
    // give two replacement characters.
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      text.remove_prefix(1);
    } else {
      out += text.substr(0, n);
      text.remove_prefix(n);
    }
  }
  return out;
}

// A caption or title on one Markdown line: every line break (CR LF, CR or LF) becomes one space,
// so a caption cannot end its heading and start a paragraph of its own.
std::string markdown_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      // Skipping the LF of a CR LF pair keeps it to one space: "a\r\nb" becomes "a b", while two
      // separate breaks, as in "a\n\nb", become two spaces.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += ' ';
    } else {
      out += text[i];
    }
  }
  return out;
}

// Turns write_all's error number, 0 for success, into a Status so that callers can use
// VX_TRY_VOID.
vx::Status put(int fd, std::string_view text) {
  if (const int err = vx::write_all(fd, text.data(), text.size()); err != 0) {
    return vx::fail(vx::errno_text(err));
  }
  return {};
}

// The page goes into its file a step at a time, so it holds one encoded picture at a time.
vx::Result<std::vector<std::filesystem::path>> write_html(std::string_view title,
                                                          std::span<const GuideStep> steps,
                                                          const std::filesystem::path& target) {
  // Escaped once, since the title appears both in the head and as the page's heading.
  const std::string escaped_title = html_escape(title);
  const auto write = [&](int fd) -> vx::Status {
    std::string head(kHtmlHead);
    head += fmt::format("<title>{}</title>\n", escaped_title);
    head += kHtmlStyle;
    head += fmt::format("<h1>{}</h1>\n", escaped_title);
    VX_TRY_VOID(put(fd, head));
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const std::size_t n = i + 1;
      // The encoded picture and the section text live only for this pass of the loop, which is
      // what bounds the memory used by a long guide.
      const std::vector<std::uint8_t> png = VX_TRY(png::encode(steps[i].image, kHtmlPngLevel));
      std::string section = "<section class=\"step\">\n";
      section += fmt::format("  <h2><span class=\"n\">{}</span>{}</h2>\n", n,
                             html_escape(steps[i].caption));
      // The width attribute is the picture's own pixel width; the style sheet's max-width shrinks
      // it on narrower pages, with the height following.
      section += fmt::format("  <img alt=\"Step {}\" width=\"{}\" src=\"data:image/png;base64,", n,
                             steps[i].image.width());
      section += base64_encode(png);
      section += "\">\n</section>\n";
      VX_TRY_VOID(put(fd, section));
    }
    return put(fd, "</main>\n</body>\n</html>\n");
  };
  VX_TRY_VOID(vx::fs::write_atomic(target, write, vx::fs::kSharedFileMode));
  return std::vector<std::filesystem::path>{target};
}

// Pictures are written before the text, so a newly written Markdown file has its linked pictures
// in place. A failure part way returns at once and leaves the text file unwritten.
vx::Result<std::vector<std::filesystem::path>> write_markdown(std::string_view title,
                                                              std::span<const GuideStep> steps,
                                                              const std::filesystem::path& target) {
  // For "notes/guide.md" the pictures go to "notes/guide_images". The name comes from the stem, so
  // the folder on disk and the link below share one valid UTF-8 name.
  const std::string folder_name = markdown_stem(target) + "_images";
  const std::filesystem::path folder = target.parent_path() / folder_name;
  std::error_code ec;
  // A folder that already exists is not an error here, so a guide can be written again to the same
  // target.
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    return vx::fail(
        vx::Error(ec.message()).add_context(fmt::format("creating {}", folder.string())));
  }
  // Only the link is percent-encoded; the folder on disk keeps the plain name.
  const std::string link_folder = link_path_segment(folder_name);

  std::vector<std::filesystem::path> written;
  std::string text = fmt::format("# {}\n\n", markdown_line(trim_white_space(title)));
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const std::size_t n = i + 1;
    // Numbers are padded to at least two digits: "step-03.png", and "step-100.png" from the
    // hundredth step on.
    const std::string file = fmt::format("step-{:02}.png", n);
    const std::filesystem::path picture = folder / file;
    const std::vector<std::uint8_t> png = VX_TRY(vx::context(
        png::encode(steps[i].image, kMarkdownPngLevel), "writing {}", picture.string()));
    VX_TRY_VOID(vx::fs::write_atomic(picture, png, vx::fs::kSharedFileMode));
    written.push_back(picture);
    const std::string& caption = steps[i].caption;
    // Step 3 with caption "Open" gives "## 3. Open" and a link to "guide_images/step-03.png" for a
    // target "guide.md". With an empty caption the heading reads "## 3. Step 3".
    text += fmt::format("## {}. {}\n\n![Step {}]({}/{})\n\n", n,
                        caption.empty() ? fmt::format("Step {}", n) : markdown_line(caption), n,
                        link_folder, link_path_segment(file));
  }
  VX_TRY_VOID(vx::fs::write_atomic(target, text, vx::fs::kSharedFileMode));
  written.push_back(target);
  return written;
}

}  // namespace

GuideKind guide_kind_from_path(const std::filesystem::path& path) {
  const std::string ext = extension_of(path);
  if (ext == "md" || ext == "markdown") return GuideKind::Markdown;
  if (ext == "docx") return GuideKind::Word;
  if (ext == "pptx") return GuideKind::PowerPoint;
  return GuideKind::Html;
}

// Each input character is looked at once, so the ampersand of an entity just added is not escaped
// again. The result fits element text and double-quoted attributes, but not single-quoted ones.
std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // The exact output length, four characters for each started group of three bytes: 4 bytes give
  // (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes form one 24-bit number that is read out as four 6-bit indexes, highest first:
    // 77, 97, 110 becomes "TWFu".
    const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) |
                            std::uint32_t{bytes[i + 2]};
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One or two bytes may be left. They fill the top of the 24 bits, the missing bits are zero, and
  // "=" stands for each missing byte: 77 alone gives "TQ==", 77 and 97 give "TWE=".
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) v |= std::uint32_t{bytes[i + 1]} << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// "a.b.md" gives "a.b" and ".md" stays ".md". The cut is made before the UTF-8 repair, at a dot
// found in the raw name.
std::string markdown_stem(const std::filesystem::path& target) {
  const std::string name = target.filename().string();
  if (name.empty()) return "guide";
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return valid_utf8(name);
  return valid_utf8(std::string_view(name).substr(0, dot));
}

std::string link_path_segment(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  while (!name.empty()) {
    const auto c = static_cast<unsigned char>(name.front());
    // A sequence longer than one byte is copied whole. Lengths 0 and 1 go on to the byte test
    // below, so an invalid byte is percent-encoded by itself, as is a space, which becomes "%20".
    // The unsigned char keeps high bytes at two hex digits.
    const std::size_t n = vx::utf8::sequence_length(name);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~';
    if (n > 1) {
      out += name.substr(0, n);
      name.remove_prefix(n);
      continue;
    }
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
    name.remove_prefix(1);
  }
  return out;
}

vx::Result<std::vector<std::filesystem::path>> write_guide(std::string_view title,
                                                           std::span<const GuideStep> steps,
                                                           const std::filesystem::path& target) {
  // The switch returns for each of the four kinds, so the failure after it is reached only by a
  // value outside the enumeration. A new kind needs a case here and an extension in
  // guide_kind_from_path.
  switch (guide_kind_from_path(target)) {
    case GuideKind::Html:
      return write_html(title, steps, target);
    case GuideKind::Markdown:
      return write_markdown(title, steps, target);
    case GuideKind::Word:
      // The package writers report only a status, so the list of written paths is made here.
      VX_TRY_VOID(write_docx(title, steps, target));
      return std::vector<std::filesystem::path>{target};
    case GuideKind::PowerPoint:
      VX_TRY_VOID(write_pptx(title, steps, target));
      return std::vector<std::filesystem::path>{target};
  }
  return vx::fail("unknown guide kind");
}

}  // namespace vx_core::guides
