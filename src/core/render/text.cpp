/*
 * Turns UTF-8 text into positioned glyphs and paints them. A Layouter splits the text at hard
 * breaks, cuts each paragraph into runs of one face, script and bidi level, has the font database
 * shape them, breaks lines by the summed advances and places the glyphs in a TextLayout as
 * outlines, pictures and bars. layout_to_path puts a process-wide cache in front of this; its
 * mutex is released while a layout is built under the font database lock. draw_layout replays a
 * finished, immutable layout through cairo, in bands of rows on the worker pool when it is tall,
 * and render_to_pixmap joins both steps.
 */
#include "core/render/text.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "base/num.hpp"
#include "base/pool.hpp"
#include "core/render/fonts.hpp"

namespace vx_core::text {
namespace {

struct UBiDiClose {
  void operator()(UBiDi* b) const { ubidi_close(b); }
};
struct UBreakClose {
  void operator()(UBreakIterator* b) const { ubrk_close(b); }
};
using BidiPtr = std::unique_ptr<UBiDi, UBiDiClose>;
using BreakPtr = std::unique_ptr<UBreakIterator, UBreakClose>;

// A NaN size counts as the smallest size, a NaN spacing as the normal one.
float font_size_of(const TextStyle& style) {
  // std::clamp would hand a NaN through, since both of its comparisons are false, so NaN is caught
  // first.
  if (std::isnan(style.font.size)) return 1.0f;
  return std::clamp(style.font.size, 1.0f, 2000.0f);
}

float line_spacing_of(const TextStyle& style) {
  if (std::isnan(style.line_spacing)) return 1.0f;
  return std::clamp(style.line_spacing, 0.5f, 4.0f);
}

std::u16string to_utf16(std::string_view text) {
  std::u16string out;
  if (text.empty()) return out;
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  // ICU takes 32-bit lengths. UTF-8 never grows in units when it becomes UTF-16, so the result's
  // length fits as well. A sequence cut in two by the limit ends as U+FFFD.
  const auto size = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX / 2));
  // The first call has no buffer and only measures, so U_BUFFER_OVERFLOW_ERROR is its normal
  // outcome and not a failure.
  u_strFromUTF8WithSub(nullptr, 0, &length, text.data(), size, 0xFFFD, nullptr, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return out;
  out.resize(static_cast<std::size_t>(length));
  status = U_ZERO_ERROR;
  // The buffer has exactly the measured length with no room for a terminator; ICU reports that as
  // a warning, which U_FAILURE does not count.
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), length, &length, text.data(), size,
                       0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) out.clear();
  return out;
}

bool is_hard_break(char16_t c) {
  return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029 || c == 0x85 || c == 0x0B ||
         c == 0x0C;
}

bool is_space(char32_t c) {
  return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0;
}

// Needs i < s.size(). An index on either half of a surrogate pair gives the whole code point; an
// unpaired surrogate comes back as itself.
char32_t code_point_at(std::u16string_view s, std::size_t i) {
  UChar32 c = 0;
  U16_GET(s.data(), 0, i, s.size(), c);
  return static_cast<char32_t>(c);
}

// ICU's short names are four-letter ISO 15924 codes such as "Latn", which HarfBuzz reads directly;
// -1 marks the name as null-terminated.
std::uint32_t hb_script_of(UScriptCode code) {
  const char* name = uscript_getShortName(code);
  return name != nullptr ? static_cast<std::uint32_t>(hb_script_from_string(name, -1))
                         : static_cast<std::uint32_t>(HB_SCRIPT_UNKNOWN);
}

// UTF-16 units of one run before it is cut.
constexpr std::size_t kRunUnits = std::size_t{1} << 15;

// A run of one face, script and bidi level, shaped in logical order.
struct Run {
  std::size_t start = 0, end = 0;  // UTF-16 indices into the whole text
  fonts::FaceId face = 0;
  std::uint32_t script = 0;
  // Odd levels run right to left, even ones left to right; the code tests the lowest bit.
  UBiDiLevel level = 0;
  std::vector<fonts::ShapedGlyph> glyphs;  // visual order within the run
};

// A glyph on its line, in pixels from the line's unaligned left edge; place adds the alignment
// shift.
struct PlacedGlyph {
  fonts::FaceId face;
  std::uint32_t glyph;
  float x;  // pen x, before the offset
  // A positive y_offset raises the glyph, because place subtracts it from the baseline.
  float x_offset, y_offset, advance;
};

struct Line {
  std::vector<PlacedGlyph> glyphs;
  float width = 0;
  float ascent = 0, descent = 0;
};

// The state of one layout. An object serves a single run call, since finish moves the result out.
// The database and the style are held by reference and must outlive it.
class Layouter {
 public:
  Layouter(fonts::FontDatabase& db, const TextStyle& style, bool wrap, float width)
      : db_(db), size_(font_size_of(style)), style_(style) {
    // At size 16 and spacing 1 a line is 1.25 × 16 = 20 pixels high.
    line_height_ = line_spacing_of(style) * 1.25f * size_;
    wrap_ = wrap;
    // A wrap width below one font size is raised to it. std::fmax ignores a NaN operand, so a NaN
    // width also becomes the font size.
    wrap_width_ = std::fmax(width, size_);
    primary_ = db_.match(fonts::resolve_family(style.font.family), style.font.bold ? 700 : 400,
                         style.font.italic);
    // ICU separates the parts of a locale with underscores: "en-US" becomes "en_US".
    std::string icu_locale = db_.locale();
    std::replace(icu_locale.begin(), icu_locale.end(), '-', '_');
    locale_ = std::move(icu_locale);
  }

  // Lays the UTF-8 text out paragraph by paragraph: only one paragraph at a time is held in
  // UTF-16, so that a long text costs little more than its glyphs.
  TextLayout run(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    // The iterators are opened once without text, and paragraph_of points them at each paragraph
    // in turn. If opening fails, the layout goes on with coarser breaking: code points here, and
    // graphemes in place of words below.
    chars_.reset(ubrk_open(UBRK_CHARACTER, locale_.c_str(), nullptr, 0, &status));
    if (U_FAILURE(status)) chars_.reset();
    if (wrap_) {
      status = U_ZERO_ERROR;
      words_.reset(ubrk_open(UBRK_LINE, locale_.c_str(), nullptr, 0, &status));
      if (U_FAILURE(status)) words_.reset();
    }
    const auto n = static_cast<std::int64_t>(text.size());
    std::int64_t start = 0;
    for (std::int64_t i = 0;;) {
      // The end of the text closes the last paragraph even when it is empty, so "a\n" gives two
      // paragraphs, "a" and an empty one.
      if (i == n) {
        paragraph_of(text.substr(static_cast<std::size_t>(start)));
        break;
      }
      std::int64_t next = i;
      UChar32 c = 0;
      // U8_NEXT gives a negative value for malformed bytes but still moves on, so they stay in the
      // paragraph and to_utf16 replaces them.
      U8_NEXT(text.data(), next, n, c);
      if (c >= 0 && c <= 0xFFFF && is_hard_break(static_cast<char16_t>(c))) {
        paragraph_of(
            text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        // CR LF is one break: "a\r\nb" gives two paragraphs, not three.
        if (c == '\r' && next < n && text[static_cast<std::size_t>(next)] == '\n') ++next;
        start = next;
      }
      i = next;
    }
    return finish();
  }

 private:
  // The end of the grapheme that starts at `i`.
  std::size_t next_grapheme(std::size_t i, std::size_t end) const {
    std::size_t next = i + 1;
    if (chars_) {
      // The boundary may lie beyond `end`, because the iterator knows the whole paragraph and the
      // caller may ask about a part of it.
      const int32_t b = ubrk_following(chars_.get(), static_cast<int32_t>(i));
      if (b != UBRK_DONE) next = static_cast<std::size_t>(b);
    } else if (U16_IS_LEAD(text_[i]) && i + 1 < end && U16_IS_TRAIL(text_[i + 1])) {
      next = i + 2;
    }
    // The result is at least i + 1, so that loops over graphemes advance, and at most `end`. This
    // needs i < end.
    return std::clamp(next, i + 1, end);
  }

  // The primary face when it covers the grapheme [start, end), else a fallback face chosen for
  // the whole grapheme, so that a base letter and its marks come from one face.
  fonts::FaceId face_for(std::size_t start, std::size_t end) {
    const char32_t first = code_point_at(text_, start);
    bool emoji = u_hasBinaryProperty(static_cast<UChar32>(first), UCHAR_EMOJI_PRESENTATION) != 0;
    bool covered = true;
    // The lead goes in even when it is invisible, so the fallback search gets at least one code
    // point.
    needed_.assign(1, first);
    for (std::size_t i = start; i < end;) {
      const char32_t c = code_point_at(text_, i);
      const bool lead = i == start;
      i += U16_LENGTH(c);
      // U+FE0F is the variation selector that asks for the emoji form of the character before it.
      if (c == 0xFE0F) emoji = true;
      // Joiners, selectors and other invisible characters need no glyph of their own.
      if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ||
          (c <= 0xFFFF && is_hard_break(static_cast<char16_t>(c)))) {
        continue;
      }
      if (!lead) needed_.push_back(c);
      if (!db_.has_glyph(primary_, c)) covered = false;
    }
    // An emoji goes to the fallback search even when the primary face covers it.
    if (covered && !emoji) return primary_;
    return db_.fallback(needed_, primary_, emoji);
  }

  // One paragraph of UTF-8 text, without its line break: a tab advances like a space, and other
  // control characters are invisible rather than drawn as the missing-glyph box.
  void paragraph_of(std::string_view utf8) {
    paragraph_text_ = to_utf16(utf8);
    // Each replacement is one unit for one unit, so indices do not move. U+200B is
    // default-ignorable, so face_for does not ask the face for a glyph when it follows another
    // character in a grapheme.
    for (char16_t& c : paragraph_text_) {
      if (c == u'\t') {
        c = u' ';
      } else if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
        c = 0x200B;
      }
    }
    // The view and both iterators point into paragraph_text_ without copying it, so the buffer
    // must stay unchanged until the paragraph's lines are emitted.
    text_ = paragraph_text_;
    const auto units = static_cast<int32_t>(text_.size());
    const auto* data = reinterpret_cast<const UChar*>(text_.data());
    UErrorCode status = U_ZERO_ERROR;
    if (chars_) ubrk_setText(chars_.get(), data, units, &status);
    // An iterator that refuses the text is dropped for the remaining paragraphs too, and the
    // fallbacks take over.
    if (U_FAILURE(status)) chars_.reset();
    status = U_ZERO_ERROR;
    if (words_) ubrk_setText(words_.get(), data, units, &status);
    if (U_FAILURE(status)) words_.reset();
    paragraph(0, text_.size());
  }

  // Works in a fixed order: bidi levels, shaped runs, advances, line ranges, then emission.
  // Breaking needs the shaped advances, and emit_line picks its glyphs out of the same runs, so
  // nothing is shaped again per line. An empty paragraph skips the analysis but still gives one
  // empty line.
  void paragraph(std::size_t start, std::size_t end) {
    std::vector<Run> runs;
    BidiPtr bidi;
    if (end > start) {
      UErrorCode status = U_ZERO_ERROR;
      bidi.reset(ubidi_open());
      // The first strong character sets the paragraph's direction, left to right when there is
      // none. If this fails, itemize gives each run level 0.
      ubidi_setPara(bidi.get(), reinterpret_cast<const UChar*>(text_.data() + start),
                    static_cast<int32_t>(end - start), UBIDI_DEFAULT_LTR, nullptr, &status);
      if (U_FAILURE(status)) bidi.reset();
      itemize(start, end, bidi.get(), runs);
    }
    // Advance of each UTF-16 unit (the whole cluster's on its first unit), in pixels.
    std::vector<float> advance(end - start, 0.0f);
    for (const Run& r : runs) {
      // Advances come in font sizes: 0.5 at 16 pixels adds 8 to the cluster's first unit. Several
      // glyphs of one cluster add up there.
      for (const auto& g : r.glyphs) {
        if (g.cluster >= start && g.cluster < end)
          advance[g.cluster - start] += g.x_advance * size_;
      }
    }
    std::vector<std::pair<std::size_t, std::size_t>> ranges;  // lines, logical
    if (!wrap_ || end == start) {
      ranges.emplace_back(start, end);
    } else {
      break_lines(start, end, advance, ranges);
    }
    for (std::size_t k = 0; k < ranges.size(); ++k) {
      // Only lines ended by wrapping lose their trailing spaces. On the last line of a paragraph
      // they stay and count towards its width.
      const bool soft = k + 1 < ranges.size();
      auto [ls, le] = ranges[k];
      std::size_t content_end = le;
      if (soft) {
        while (content_end > ls && is_space(text_[content_end - 1])) --content_end;
      }
      emit_line(start, ls, content_end, bidi.get(), runs);
    }
  }

  // Walks the paragraph by graphemes and extends the last run while face, level and script hold,
  // so a run never splits a grapheme. Characters of common or inherited script take the script
  // before them: the comma in "abc, def" stays in the Latin run.
  void itemize(std::size_t start, std::size_t end, UBiDi* bidi, std::vector<Run>& runs) {
    std::uint32_t script = hb_script_of(USCRIPT_COMMON);
    bool script_known = false;
    for (std::size_t i = start; i < end;) {
      const std::size_t next = next_grapheme(i, end);
      const fonts::FaceId face = face_for(i, next);
      const char32_t c = code_point_at(text_, i);
      UErrorCode status = U_ZERO_ERROR;
      const UScriptCode code = uscript_getScript(static_cast<UChar32>(c), &status);
      if (U_SUCCESS(status) && code != USCRIPT_COMMON && code != USCRIPT_INHERITED) {
        script = hb_script_of(code);
        script_known = true;
      }
      const UBiDiLevel level =
          bidi != nullptr ? ubidi_getLevelAt(bidi, static_cast<int32_t>(i - start)) : 0;
      // A very long run is cut, after a space where one comes within as much again, so that
      // the shaper's buffer and its work per run stay bounded.
      const std::size_t run_length = runs.empty() ? 0 : runs.back().end - runs.back().start;
      // A run is cut after a space once it holds 32768 units, or at 65536 units wherever it
      // stands. Reading text_[i - 1] is valid because a run that long ends just before i.
      const bool cut =
          run_length >= kRunUnits && (is_space(text_[i - 1]) || run_length >= 2 * kRunUnits);
      if (!runs.empty() && !cut && runs.back().face == face && runs.back().level == level &&
          (runs.back().script == script || !script_known)) {
        runs.back().end = next;
        runs.back().script = script;
      } else {
        runs.push_back({i, next, face, script, level, {}});
      }
      i = next;
    }
    // Runs before the first script-bearing character take the first known script.
    for (std::size_t r = runs.size(); r-- > 1;) {
      if (runs[r - 1].script == hb_script_of(USCRIPT_COMMON)) runs[r - 1].script = runs[r].script;
    }
    for (Run& r : runs) {
      // The whole paragraph goes in with the run's range, and clusters come back as indices into
      // text_; the advance table and emit_line rely on that.
      r.glyphs = db_.shape(r.face, text_, r.start, r.end - r.start, (r.level & 1) != 0, r.script);
    }
  }

  // Greedy breaking: a segment joins the line if its width without trailing spaces fits. At width
  // 100, a line of 60 takes a word of 40 with a space of 5, since 60 + 40 is not above 100. The
  // line then counts 105, so the next visible word starts a new one. The ranges adjoin and
  // together cover [start, end).
  void break_lines(std::size_t start, std::size_t end, const std::vector<float>& advance,
                   std::vector<std::pair<std::size_t, std::size_t>>& ranges) {
    auto width_of = [&](std::size_t a, std::size_t b) {
      float w = 0;
      for (std::size_t i = a; i < b; ++i) w += advance[i - start];
      return w;
    };
    auto trimmed_end = [&](std::size_t a, std::size_t b) {
      while (b > a && is_space(text_[b - 1])) --b;
      return b;
    };
    std::size_t line_start = start;
    float line_width = 0;
    std::size_t seg_start = start;
    while (seg_start < end) {
      std::size_t seg_end = end;
      // Without a line-break iterator the rest of the paragraph is one segment, which is then
      // broken between graphemes if it is too wide.
      if (words_) {
        const int32_t b = ubrk_following(words_.get(), static_cast<int32_t>(seg_start));
        if (b != UBRK_DONE) seg_end = std::clamp(static_cast<std::size_t>(b), seg_start + 1, end);
      }
      const float seg_width = width_of(seg_start, seg_end);
      const float seg_ink = width_of(seg_start, trimmed_end(seg_start, seg_end));
      // The first condition prevents an empty line when the segment already stands at the line's
      // start.
      if (line_start < seg_start && line_width + seg_ink > wrap_width_) {
        ranges.emplace_back(line_start, seg_start);
        line_start = seg_start;
        line_width = 0;
      }
      // Reached only with the word at the start of a line. At width 100, five graphemes of 30 give
      // a line of three (90) and leave two (60) on the current line, where the next segment may
      // follow.
      if (line_start == seg_start && seg_ink > wrap_width_) {
        // A word wider than the line: break it between graphemes.
        std::size_t i = seg_start;
        const std::size_t ink_end = trimmed_end(seg_start, seg_end);
        while (i < ink_end) {
          const std::size_t next = next_grapheme(i, ink_end);
          const float w = width_of(i, next);
          // A line keeps at least one grapheme, even one wider than the line, so no empty ranges
          // arise.
          if (line_start < i && line_width + w > wrap_width_) {
            ranges.emplace_back(line_start, i);
            line_start = i;
            line_width = 0;
          }
          line_width += w;
          i = next;
        }
        // The spaces after the word count for whatever follows it on this line, though they never
        // cause a break themselves.
        line_width += width_of(ink_end, seg_end);
      } else {
        line_width += seg_width;
      }
      seg_start = seg_end;
    }
    ranges.emplace_back(line_start, end);
  }

  // Collects the glyphs of the logical range [ls, le) in visual order. Runs partition the
  // paragraph in logical order and each run's glyphs are in visual order with monotone
  // clusters, so the glyphs of a range are found by binary search: a line costs its own
  // length, not the paragraph's.
  void emit_line(std::size_t para_start, std::size_t ls, std::size_t le, UBiDi* para_bidi,
                 const std::vector<Run>& runs) {
    Line line;
    // The primary face sets the least ascent and descent, so an empty line has a baseline too.
    const fonts::FaceMetrics pm = db_.metrics(primary_);
    line.ascent = pm.ascent * size_;
    line.descent = pm.descent * size_;
    float x = 0;
    auto add_run_part = [&](const Run& r, std::size_t a, std::size_t b) {
      const fonts::FaceMetrics m = db_.metrics(r.face);
      line.ascent = std::max(line.ascent, m.ascent * size_);
      line.descent = std::max(line.descent, m.descent * size_);
      // Left-to-right runs have rising clusters, right-to-left runs falling ones.
      const bool rtl = (r.level & 1) != 0;
      const auto before = [rtl](std::size_t bound) {
        return [rtl, bound](const fonts::ShapedGlyph& g) {
          return rtl ? g.cluster >= bound : g.cluster < bound;
        };
      };
      // Left to right, this skips clusters below a and takes those below b. Right to left, it
      // skips those at or above b and takes those at or above a: clusters 7, 5, 4, 2 with the
      // range [3, 6) give 5 and 4. A cluster goes whole to the range that holds its first unit.
      const auto lo = std::partition_point(r.glyphs.begin(), r.glyphs.end(), before(rtl ? b : a));
      const auto hi = std::partition_point(lo, r.glyphs.end(), before(rtl ? a : b));
      for (auto g = lo; g != hi; ++g) {
        line.glyphs.push_back(
            {r.face, g->glyph, x, g->x_offset * size_, g->y_offset * size_, g->x_advance * size_});
        x += g->x_advance * size_;
      }
    };
    auto add_range = [&](std::size_t a, std::size_t b, bool rtl) {
      // Finds the runs that overlap [a, b). A run may reach beyond the range on either side;
      // add_run_part takes only the part inside.
      const auto first =
          std::partition_point(runs.begin(), runs.end(), [a](const Run& r) { return r.end <= a; });
      const auto last =
          std::partition_point(first, runs.end(), [b](const Run& r) { return r.start < b; });
      // One right-to-left stretch may span several runs, for instance after a change of face. The
      // run that is last in the text then stands leftmost, so they are taken backwards.
      if (rtl) {
        for (auto it = last; it != first;) add_run_part(*--it, a, b);
      } else {
        for (auto it = first; it != last; ++it) add_run_part(*it, a, b);
      }
    };
    BidiPtr line_bidi;
    if (para_bidi != nullptr && le > ls) {
      UErrorCode status = U_ZERO_ERROR;
      // Reordering is done per line, because the visual order depends on where the line ends. The
      // limits count from the paragraph's start, and an empty range would be an error, hence le >
      // ls. The line object refers to the paragraph's, which paragraph keeps alive. After a failed
      // open the status makes ubidi_setLine do nothing.
      line_bidi.reset(ubidi_openSized(static_cast<int32_t>(le - ls), 0, &status));
      ubidi_setLine(para_bidi, static_cast<int32_t>(ls - para_start),
                    static_cast<int32_t>(le - para_start), line_bidi.get(), &status);
      if (U_FAILURE(status)) line_bidi.reset();
    }
    if (line_bidi) {
      UErrorCode status = U_ZERO_ERROR;
      const int32_t count = ubidi_countRuns(line_bidi.get(), &status);
      for (int32_t i = 0; U_SUCCESS(status) && i < count; ++i) {
        int32_t logical = 0, length = 0;
        // Visual runs come from left to right, and `logical` counts from the start of the line,
        // not of the paragraph.
        const UBiDiDirection dir = ubidi_getVisualRun(line_bidi.get(), i, &logical, &length);
        const std::size_t a = ls + static_cast<std::size_t>(logical);
        add_range(a, a + static_cast<std::size_t>(length), dir == UBIDI_RTL);
      }
    } else if (le > ls) {
      // Without bidi data the range is taken in logical order.
      add_range(ls, le, false);
    }
    line.width = x;
    widest_ = std::max(widest_, line.width);
    // Where the alignment does not depend on the widest line, a line goes into the layout at
    // once and its glyph list is dropped; otherwise the lines wait for the widest one.
    if (wrap_ || style_.align == TextAlign::left) {
      place(line, wrap_ ? wrap_width_ : 0.0f);
    } else {
      // Wrapping and alignment are fixed for the whole layout, so either all lines are held or
      // none, and place sees them in text order.
      held_.push_back(std::move(line));
    }
  }

  // A glyph picture, kept once per glyph and shared by every use of it in the layout.
  struct Picture {
    GlyphPicture::Kind kind;
    float left, top, w, h;
    std::shared_ptr<const Pixmap> pixels;
  };

  const std::optional<Picture>& picture(fonts::FaceId face, std::uint32_t glyph) {
    const std::uint64_t key = (std::uint64_t{face} << 32) | glyph;
    // The entry is made empty before the picture is fetched, so a glyph without one is remembered
    // and not asked for again. References into an unordered_map survive rehashing, so the result
    // stays valid as more glyphs are added.
    const auto [it, added] = pictures_.try_emplace(key);
    if (!added) return it->second;
    std::optional<fonts::GlyphImage> img = db_.image(face, glyph, size_);
    if (!img) return it->second;
    vx::Result<Pixmap> pixels = Pixmap::create(img->width, img->height);
    if (!pixels) return it->second;
    std::copy(img->pixels.begin(), img->pixels.end(), pixels->data().begin());
    it->second = Picture{img->color ? GlyphPicture::Kind::color : GlyphPicture::Kind::mask,
                         img->left,
                         img->top,
                         img->size_w,
                         img->size_h,
                         std::make_shared<const Pixmap>(std::move(*pixels))};
    return it->second;
  }

  // The shape of a glyph's outline at its offset from the baseline, recorded once per layout
  // (kNoShape for an outline without segments); none when the glyph has no outline.
  std::optional<std::uint32_t> outline(const PlacedGlyph& g) {
    // The y offset is part of the key because it is recorded into the shape; the x offset is not,
    // since place passes the pen position per use.
    const ShapeKey key{g.face, g.glyph, std::bit_cast<std::uint32_t>(g.y_offset)};
    const auto [it, added] = shapes_.try_emplace(key);
    if (!added) return it->second;
    GlyphPath::Recorder recorder(size_);
    // When the face has no outline for the glyph, the entry stays empty and place turns to the
    // glyph's picture.
    if (db_.outline(g.face, g.glyph, recorder))
      it->second = glyphs_.add_shape(recorder, g.y_offset);
    return it->second;
  }

  // Adds a line's glyphs, bars and box, aligned within `container`.
  void place(const Line& l, float container) {
    LineBox box;
    // The line's index is the number of boxes already stored, so its own box is pushed only at the
    // end.
    box.top = static_cast<float>(out_.lines.size()) * line_height_;
    box.height = line_height_;
    box.width = l.width;
    // The space left over is split evenly above and below: height 20 with ascent 15 and descent 4
    // puts the baseline at 0.5 + 15 = 15.5 below the top. A face taller than the line reaches past
    // the box, whose height does not change.
    const float baseline = box.top + (line_height_ - (l.ascent + l.descent)) / 2 + l.ascent;
    // Must come before the line's glyphs, which are placed with an x only.
    glyphs_.begin_line(baseline);
    float shift = 0;
    // An infinite wrap width has no centre or right edge, so its lines stay at the left.
    if (std::isfinite(container)) {
      if (style_.align == TextAlign::center) shift = (container - l.width) / 2;
      if (style_.align == TextAlign::right) shift = container - l.width;
    }
    float min_x = INFINITY, max_x = -INFINITY;
    for (const PlacedGlyph& g : l.glyphs) {
      const float gx = g.x + shift;
      const float pen_x = gx + g.x_offset;
      const float pen_y = baseline - g.y_offset;
      min_x = std::min(min_x, gx);
      max_x = std::max(max_x, gx + g.advance);
      if (const std::optional<std::uint32_t> shape = outline(g); shape) {
        glyphs_.place(*shape, pen_x);
        continue;
      }
      const std::optional<Picture>& pic = picture(g.face, g.glyph);
      if (!pic) continue;
      out_.items.push_back(
          {pic->kind, pen_x + pic->left, pen_y - pic->top, pic->w, pic->h, pic->pixels});
    }
    // Without glyphs min_x and max_x are still infinite, so an empty line gets no bars and keeps
    // its default start.
    if (!l.glyphs.empty()) {
      // A fourteenth of the font size, at least one pixel: size 28 gives 2, size 10 gives 1.
      const float thickness = std::fmax(size_ / 14.0f, 1.0f);
      if (style_.font.underline) {
        const float top = baseline + 0.12f * size_;
        out_.decorations.push_back({min_x, top, max_x, top + thickness});
      }
      if (style_.font.strikethrough) {
        const float top = baseline - 0.3f * size_;
        out_.decorations.push_back({min_x, top, max_x, top + thickness});
      }
      // A line wider than the wrap width shifts to a negative x when centred or right-aligned; its
      // start is then reported as 0.
      box.start_x = std::max(min_x, 0.0f);
    }
    out_.lines.push_back(box);
  }

  TextLayout finish() {
    // Without wrapping the widest line sets the width that lines are aligned in.
    for (const Line& l : held_) place(l, widest_);
    held_.clear();
    // A layout without recorded outlines gets no glyph path, and painting tests for that.
    if (!glyphs_.empty()) out_.glyph_path = std::move(glyphs_);
    out_.width = widest_;
    out_.height = line_height_;
    for (const LineBox& b : out_.lines) out_.height = std::max(out_.height, b.top + b.height);
    return std::move(out_);
  }

  fonts::FontDatabase& db_;
  float size_;
  const TextStyle& style_;
  float line_height_ = 0;
  bool wrap_ = false;
  float wrap_width_ = 0;
  fonts::FaceId primary_ = 0;
  std::string locale_;
  std::u16string paragraph_text_;
  std::u16string_view text_;  // the paragraph being laid out
  BreakPtr chars_;
  BreakPtr words_;
  std::u32string needed_;  // scratch: the code points of one grapheme that need glyphs
  TextLayout out_;
  GlyphPath glyphs_;
  float widest_ = 0;
  std::vector<Line> held_;
  std::unordered_map<std::uint64_t, std::optional<Picture>> pictures_;
  struct ShapeKey {
    fonts::FaceId face;
    std::uint32_t glyph;
    std::uint32_t drop;  // the bits of the glyph's y offset
    bool operator==(const ShapeKey&) const = default;
  };
  struct ShapeKeyHash {
    std::size_t operator()(const ShapeKey& k) const {
      return (((std::size_t{k.face} << 32) | k.glyph) * 0x9e3779b97f4a7c15ULL) ^ k.drop;
    }
  };
  std::unordered_map<ShapeKey, std::optional<std::uint32_t>, ShapeKeyHash> shapes_;
};

// What a layout depends on, apart from the font database. Colour and outline stroke are absent
// because they are applied when painting, so texts that differ only in those share one layout.
struct LayoutKey {
  std::string text;
  std::string family;
  float size;
  bool bold, italic, underline, strikethrough;
  float line_spacing;
  TextAlign align;
  bool wrap;
  float width;

  bool operator==(const LayoutKey& o) const {
    // Floats compare by their bits so that NaN keys find themselves.
    return text == o.text && family == o.family &&
           std::bit_cast<std::uint32_t>(size) == std::bit_cast<std::uint32_t>(o.size) &&
           bold == o.bold && italic == o.italic && underline == o.underline &&
           strikethrough == o.strikethrough &&
           std::bit_cast<std::uint32_t>(line_spacing) ==
               std::bit_cast<std::uint32_t>(o.line_spacing) &&
           align == o.align && wrap == o.wrap &&
           std::bit_cast<std::uint32_t>(width) == std::bit_cast<std::uint32_t>(o.width);
  }
};

struct LayoutKeyHash {
  // Floats are hashed by their bits to agree with the equality above: keys that compare equal must
  // hash equal. It also makes 0 and -0 different keys.
  std::size_t operator()(const LayoutKey& k) const {
    std::size_t h = std::hash<std::string>{}(k.text);
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<std::string>{}(k.family));
    mix(std::bit_cast<std::uint32_t>(k.size));
    mix(std::bit_cast<std::uint32_t>(k.line_spacing));
    mix(std::bit_cast<std::uint32_t>(k.width));
    // Each flag has a bit of its own and the alignment starts at bit 5, so different combinations
    // give different values.
    mix((std::size_t{k.bold} << 0) | (std::size_t{k.italic} << 1) |
        (std::size_t{k.underline} << 2) | (std::size_t{k.strikethrough} << 3) |
        (std::size_t{k.wrap} << 4) | (static_cast<std::size_t>(k.align) << 5));
    return h;
  }
};

constexpr std::size_t kLayoutCacheLimit = 512;
// A document may hold any amount of text: the cache is also emptied before it holds more
// than this many bytes, and a layout larger than that is not kept at all.
constexpr std::size_t kLayoutCacheBytes = std::size_t{256} << 20;

// The size is stored with the layout so that removing an entry subtracts exactly what adding it
// added.
struct CachedLayout {
  std::shared_ptr<const TextLayout> layout;
  std::size_t bytes = 0;
};

// The mutex guards both the map and `bytes`, which is the sum of the entries' sizes.
struct LayoutCache {
  std::mutex mutex;
  std::unordered_map<LayoutKey, CachedLayout, LayoutKeyHash> map;
  std::size_t bytes = 0;
};

// Roughly what a cached layout and its key hold.
std::size_t footprint(const LayoutKey& key, const TextLayout& l) {
  std::size_t n = sizeof(TextLayout) + key.text.size() + key.family.size();
  if (l.glyph_path) n += l.glyph_path->footprint();
  // Uses of one glyph share a pixmap, so its pixels are counted once however often it occurs.
  std::unordered_set<const Pixmap*> pictures;
  for (const GlyphPicture& p : l.items) {
    n += sizeof(GlyphPicture);
    if (p.pixels && pictures.insert(p.pixels.get()).second) n += p.pixels->data().size();
  }
  n += l.decorations.size() * sizeof(Decoration) + l.lines.size() * sizeof(LineBox);
  return n;
}

LayoutCache& layout_cache() {
  static LayoutCache cache;
  return cache;
}

// The opacity is rounded into an 8-bit alpha, as draw_picture does for masks, so outlines and mask
// glyphs of one text match: alpha 128 at opacity 0.5 gives 64.
void set_source(cairo::Context& cr, Color c, float o) {
  const float a = std::clamp(std::round(o * static_cast<float>(c.a)), 0.0f, 255.0f);
  cr.set_source_rgba(c.r / 255.0, c.g / 255.0, c.b / 255.0, a / 255.0);
}

void draw_picture(cairo::Context& cr, const GlyphPicture& pic, Color color, float o) {
  // Written as negations so that a NaN size is rejected too.
  if (!pic.pixels || !(pic.w > 0) || !(pic.h > 0)) return;
  // Scales the pixels to the picture's box, then moves them there: 32 pixels shown 16 wide are
  // scaled by 0.5.
  const cairo::Matrix placement =
      cairo::Matrix::translation(pic.x, pic.y) *
      cairo::Matrix::scaling(pic.w / pic.pixels->width(), pic.h / pic.pixels->height());
  if (pic.kind == GlyphPicture::Kind::color) {
    (void)raster::draw_pixmap(cr, *pic.pixels, placement, o, cairo::Operator::over,
                              cairo::Filter::bilinear);
    return;
  }
  // A mask becomes a picture of the text colour: alpha = coverage × text alpha / 255.
  const auto ta = static_cast<std::uint32_t>(
      std::clamp(std::round(o * static_cast<float>(color.a)), 0.0f, 255.0f));
  // A copy, because the picture is shared by the layout's other uses and possibly by other
  // threads.
  Pixmap tinted = *pic.pixels;
  for (std::uint32_t y = 0; y < tinted.height(); ++y) {
    for (std::uint32_t x = 0; x < tinted.width(); ++x) {
      // Adding 127 before dividing by 255 rounds to the nearest: coverage 128 with text alpha 200
      // gives 25727 / 255 = 100. The colour channels are then multiplied by this alpha, so the
      // pixels are premultiplied.
      const std::uint32_t a = (tinted.pixel(x, y).a * ta + 127) / 255;
      tinted.set_pixel(
          x, y,
          {static_cast<std::uint8_t>((color.r * a + 127) / 255),
           static_cast<std::uint8_t>((color.g * a + 127) / 255),
           static_cast<std::uint8_t>((color.b * a + 127) / 255), static_cast<std::uint8_t>(a)});
    }
  }
  (void)raster::draw_pixmap(cr, tinted, placement, 1.0, cairo::Operator::over,
                            cairo::Filter::nearest);
}

struct Box {
  double left, top, right, bottom;
};

// Everything a layout paints: its glyph outlines, bars and pictures.
std::optional<Box> ink_box(const TextLayout& layout) {
  // Stays empty for a layout that paints nothing, such as a blank one. The outline stroke is not
  // included; draw_layout adds it.
  std::optional<Box> box;
  auto add = [&box](double l, double t, double r, double b) {
    if (!box) {
      box = Box{l, t, r, b};
      return;
    }
    box = Box{std::min(box->left, l), std::min(box->top, t), std::max(box->right, r),
              std::max(box->bottom, b)};
  };
  if (layout.glyph_path) {
    if (const auto b = layout.glyph_path->bounds()) add(b->left, b->top, b->right, b->bottom);
  }
  for (const Decoration& d : layout.decorations) add(d.left, d.top, d.right, d.bottom);
  for (const GlyphPicture& p : layout.items) add(p.x, p.y, p.x + p.w, p.y + p.h);
  return box;
}

}  // namespace

// Takes no lock itself: layout_to_path holds the font database's lock around the call.
TextLayout layout_with(fonts::FontDatabase& db, std::string_view text, const TextStyle& style,
                       bool wrap, float width) {
  // An empty text still has one line, a space wide.
  if (text.empty()) text = " ";
  text = text.substr(0, std::min<std::size_t>(text.size(), INT32_MAX / 2));
  Layouter layouter(db, style, wrap, width);
  return layouter.run(text);
}

std::shared_ptr<const TextLayout> layout_to_path(std::string_view text, const TextStyle& style,
                                                 bool wrap, float width) {
  // Widths below 1 and NaN share one key. That is sound because the Layouter raises them to the
  // font size, which is at least 1, and so gets the same result for all of them.
  LayoutKey key{std::string(text),
                style.font.family,
                style.font.size,
                style.font.bold,
                style.font.italic,
                style.font.underline,
                style.font.strikethrough,
                style.line_spacing,
                style.align,
                wrap,
                std::fmax(width, 1.0f)};
  LayoutCache& cache = layout_cache();
  {
    std::lock_guard lock(cache.mutex);
    // The caller gets shared ownership, so its layout outlives a later clearing of the cache.
    if (const auto it = cache.map.find(key); it != cache.map.end()) return it->second.layout;
  }
  std::shared_ptr<const TextLayout> layout;
  {
    // The cache mutex is not held here, so a slow layout does not block lookups. Two threads may
    // therefore lay out the same key at once; the later one replaces the earlier entry below.
    LockedFonts fonts = lock_font_database();
    layout = std::make_shared<const TextLayout>(layout_with(fonts.db, text, style, wrap, width));
  }
  const std::size_t bytes = footprint(key, *layout);
  if (bytes > kLayoutCacheBytes) return layout;
  std::lock_guard lock(cache.mutex);
  // The cache is emptied as a whole, with no order of use kept. The count is tested before the
  // insertion, so the map holds 513 entries at its peak.
  if (cache.map.size() > kLayoutCacheLimit || cache.bytes + bytes > kLayoutCacheBytes) {
    cache.map.clear();
    cache.bytes = 0;
  }
  // Another thread may have stored this key in the meantime. Its bytes are taken off first, or the
  // total would count the key twice.
  if (const auto it = cache.map.find(key); it != cache.map.end()) {
    cache.bytes -= it->second.bytes;
    cache.map.erase(it);
  }
  cache.map.emplace(std::move(key), CachedLayout{layout, bytes});
  cache.bytes += bytes;
  return layout;
}

std::size_t layout_cache_size() {
  LayoutCache& cache = layout_cache();
  std::lock_guard lock(cache.mutex);
  return cache.map.size();
}

namespace {

// The device rows one band of a banded paint covers, with the placement that maps layout
// coordinates to the device.
struct Rows {
  cairo::Matrix placement;
  double top, bottom;
};

// Adds the layout's glyph outlines to the current path: all of them, or those of the lines that
// reach the band's rows.
void add_glyphs(cairo::Context& cr, const GlyphPath& glyphs, const std::optional<Rows>& rows) {
  if (rows) {
    glyphs.replay_rows(cr, rows->placement, rows->top, rows->bottom);
  } else {
    glyphs.replay(cr);
  }
}

void paint_layout(cairo::Context& cr, const TextLayout& layout, const std::optional<Rows>& rows,
                  float x, float y, const cairo::Matrix& transform, Color color,
                  const std::optional<Stroke>& outline, float opacity) {
  // std::fmin ignores a NaN operand, so a NaN opacity paints fully opaque.
  const float o = std::fmax(0.0f, std::fmin(opacity, 1.0f));
  cr.save();
  // Returning early still needs the restore, to balance the save above.
  if (!cr.transform(transform * cairo::Matrix::translation(x, y))) {
    cr.restore();
    return;
  }
  cr.set_fill_rule(cairo::FillRule::winding);
  cr.set_antialias(cairo::Antialias::normal);
  cr.set_operator(cairo::Operator::over);
  if (layout.glyph_path) {
    // The stroke is centred on the glyph's edge and the fill later covers its inner half, so it is
    // drawn first and twice as wide: an outline of 3 is stroked at 6 and shows 3 outside the
    // glyph.
    if (outline && outline->width > 0) {
      cr.new_path();
      add_glyphs(cr, *layout.glyph_path, rows);
      set_source(cr, outline->color, o);
      cr.set_line_width(2.0 * outline->width);
      cr.set_line_cap(cairo::LineCap::butt);
      cr.set_line_join(cairo::LineJoin::round);
      cr.set_miter_limit(4.0);
      cr.set_dash({}, 0);
      cr.stroke();
    }
    // Stroking has consumed the path, so the glyphs are added again for the fill.
    cr.new_path();
    add_glyphs(cr, *layout.glyph_path, rows);
    set_source(cr, color, o);
    cr.fill();
  }
  // Bars and pictures get no outline stroke. In a banded paint they are drawn in full for each
  // band and cut by its clip.
  if (!layout.decorations.empty()) {
    cr.new_path();
    for (const Decoration& d : layout.decorations) {
      cr.rectangle(d.left, d.top, d.right - d.left, d.bottom - d.top);
    }
    set_source(cr, color, o);
    cr.fill();
  }
  for (const GlyphPicture& pic : layout.items) draw_picture(cr, pic, color, o);
  cr.restore();
}

}  // namespace

void draw_layout(cairo::Context& cr, const TextLayout& layout, float x, float y,
                 const cairo::Matrix& transform, Color color, const std::optional<Stroke>& outline,
                 float opacity) {
  paint_layout(cr, layout, std::nullopt, x, y, transform, color, outline, opacity);
}

void draw_layout(Pixmap& target, const TextLayout& layout, float x, float y,
                 const cairo::Matrix& transform, Color color, const std::optional<Stroke>& outline,
                 float opacity) {
  const cairo::Matrix placement = transform * cairo::Matrix::translation(x, y);
  // A placement that flattens the text to a line or point paints nothing.
  if (!placement.invertible()) return;
  const auto paint = [&](cairo::Context& cr) {
    draw_layout(cr, layout, x, y, transform, color, outline, opacity);
  };
  // The rows the ink can reach, from its box grown by the outline.
  const std::optional<Box> ink = ink_box(layout);
  if (!ink) return;
  const double grow = (outline && outline->width > 0 ? outline->width : 0.0) + 2.0;
  double top = INFINITY, bottom = -INFINITY;
  // All four corners are mapped, since under a rotation any of them may be the highest or lowest.
  for (const double cx : {ink->left - grow, ink->right + grow}) {
    for (const double cy : {ink->top - grow, ink->bottom + grow}) {
      const auto p = placement.apply(cx, cy);
      top = std::min(top, p[1]);
      bottom = std::max(bottom, p[1]);
    }
  }
  const std::int64_t y0 = std::clamp<std::int64_t>(
      static_cast<std::int64_t>(std::floor(std::fmax(top, -1.0))), 0, target.height());
  const std::int64_t y1 = std::clamp<std::int64_t>(
      static_cast<std::int64_t>(std::ceil(std::fmin(bottom, 1e12))), 0, target.height());
  if (y1 <= y0) return;
  // Long texts are painted in bands of rows on the worker pool; every band replays the same
  // immutable layout clipped to its rows.
  constexpr std::int64_t kBandRows = 64;
  // Rounds up: 200 rows make (200 + 63) / 64 = 4 bands.
  const std::int64_t bands = (y1 - y0 + kBandRows - 1) / kBandRows;
  // Up to 128 rows are painted in one go on the calling thread.
  if (bands < 3) {
    (void)target.draw_region(0, y0, target.width(), y1 - y0, paint);
    return;
  }
  // The bands cover separate rows, so no two tasks write the same pixels. The tasks use this
  // function's locals by reference, so parallel_for must not return before they are done.
  vx::pool::parallel_for(
      0, static_cast<std::size_t>(bands), 1, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t b = lo; b < hi; ++b) {
          const std::int64_t band_top = y0 + static_cast<std::int64_t>(b) * kBandRows;
          // The last band takes what is left: of 200 rows, 64 × 3 = 192 are covered, which leaves
          // 8.
          const std::int64_t rows = std::min(kBandRows, y1 - band_top);
          // Only the glyphs that reach the band are handed to the rasteriser.
          const Rows band{placement, static_cast<double>(band_top) - grow,
                          static_cast<double>(band_top + rows) + grow};
          (void)target.draw_region(0, band_top, target.width(), rows, [&](cairo::Context& cr) {
            paint_layout(cr, layout, band, x, y, transform, color, outline, opacity);
          });
        }
      });
}

std::optional<Pixmap> render_to_pixmap(std::string_view text, const TextStyle& style) {
  const std::shared_ptr<const TextLayout> layout = layout_to_path(text, style, false, 0.0f);
  const auto w = std::max(vx::sat_ceil<std::uint32_t>(layout->width), 1u);
  const auto h = std::max(vx::sat_ceil<std::uint32_t>(layout->height), 1u);
  // Tested before the border is added, so that w + 2 and h + 2 cannot wrap around for a huge
  // layout.
  if (w > Pixmap::kMaxWidth - 2 || h > Pixmap::kMaxWidth - 2) return std::nullopt;
  vx::Result<Pixmap> pixmap = Pixmap::create(w + 2, h + 2);
  if (!pixmap) return std::nullopt;
  // The offset of 1 matches the extra 2 pixels per side length and leaves a one-pixel border
  // around the layout.
  draw_layout(*pixmap, *layout, 1.0f, 1.0f, cairo::Matrix::identity(), style.color, style.outline,
              1.0f);
  return std::move(*pixmap);
}

std::vector<std::string> font_family_names() {
  LockedFonts fonts = lock_font_database();
  return fonts.db.family_names();
}

}  // namespace vx_core::text
