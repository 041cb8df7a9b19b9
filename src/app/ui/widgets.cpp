/*
 * Measures and paints text, and draws the program's own controls over ImGui items. The controls
 * share one pattern: measure gives the size, an InvisibleButton or Dummy claims the space, and the
 * picture is then painted over it through the window's draw list. The item has to be submitted
 * first, because its rectangle, hover and click state come from ImGui. A TextLayout carries text,
 * font, colour and size from measuring to paint_text. The remaining helpers shorten captions,
 * format dates, and wrap stock ImGui widgets that need terminated strings.
 */
#include "app/ui/widgets.hpp"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>

#include "app/ui/context.hpp"
#include "core/json/datetime.hpp"

namespace vantelorix::ui {

namespace {

constexpr std::string_view kEllipsis = "…";

// Empty text has no width but the height of the font, so an empty label still takes up a line.
// Without a font, other text measures zero. FLT_MAX and 0 mean no width limit and no wrapping.
ImVec2 measure(std::string_view text, FontId font) {
  ImFont* f = ui::font(font.family, font.size);
  if (f == nullptr || text.empty()) return {0, text.empty() ? font.size : 0};
  return f->CalcTextSizeA(font.size, FLT_MAX, 0, text.data(), text.data() + text.size());
}

// The sum is made as an int: 250 + 14 = 264 is held at 255, where eight bits would wrap to 8.
std::uint8_t add_clamped(std::uint8_t v, int d) {
  return static_cast<std::uint8_t>(std::clamp(static_cast<int>(v) + d, 0, 255));
}

// The length of the UTF-8 sequence that starts with `lead`.
std::size_t utf8_length(unsigned char lead) {
  // The lead's top bits give the length: 0xE2 shifted right by 4 is 0xE, so 3 bytes. A stray
  // continuation byte or an invalid lead counts as 1, so a loop over the text always moves on.
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  if ((lead >> 3) == 0x1E) return 4;
  return 1;
}

// Expects 0 to 99 and pads with a zero: 7 becomes "07".
void two_digits(std::string& out, int v) {
  out.push_back(static_cast<char>('0' + v / 10));
  out.push_back(static_cast<char>('0' + v % 10));
}

}  // namespace

TextLayout layout_text(ImGuiContext* ctx, std::string_view text, FontId font, Premul color) {
  ContextScope scope(ctx);
  return {std::string(text), font, color, measure(text, font)};
}

TextLayout thumbnail_caption(ImGuiContext* ctx, std::string_view text, FontId font, float width,
                             Premul color) {
  ContextScope scope(ctx);
  // With no line break find returns npos, the largest value, and min turns that into the length of
  // the text.
  const std::size_t line_end = std::min(text.find('\n'), text.size());
  const std::string_view line = text.substr(0, line_end);
  // Text with a line break goes on to the ellipsis even when its first line fits, because
  // something is being left out.
  if (line_end == text.size() && measure(line, font).x <= width) {
    return {std::string(line), font, color, measure(line, font)};
  }
  // The longest run of whole characters that still fits with the ellipsis after it.
  std::string best(kEllipsis);
  std::string candidate;
  for (std::size_t i = 0; i < line.size();) {
    // The length is capped at the bytes left, so a sequence cut off at the end of the line stays
    // within it.
    const std::size_t n =
        std::min(utf8_length(static_cast<unsigned char>(line[i])), line.size() - i);
    candidate.assign(line.substr(0, i + n));
    candidate.append(kEllipsis);
    // Each candidate is measured with its ellipsis, and the first that is too wide ends the
    // search. If not even one character fits, the ellipsis alone is returned, whatever its width.
    if (measure(candidate, font).x > width) break;
    best = candidate;
    i += n;
  }
  return {best, font, color, measure(best, font)};
}

void paint_text(ImDrawList* painter, ImVec2 pos, const TextLayout& text) {
  ImFont* f = font(text.font.family, text.font.size);
  if (f == nullptr || text.text.empty()) return;
  painter->AddText(f, text.font.size, pos, to_imgui(text.color), text.text.data(),
                   text.text.data() + text.text.size());
}

// The order of the tests sets the priority: disabled, then pressed, then hovered. Hovering moves
// each channel away from the background, so 100 becomes 114 in dark mode and 90 in light mode;
// alpha stays as it is.
Premul pill_fill(Premul fill, bool enabled, bool pressed, bool hovered, bool dark) {
  if (!enabled) return scale(fill, 0.4f);
  if (pressed) return scale(fill, 0.85f);
  if (hovered) {
    const int d = dark ? 14 : -10;
    return {add_clamped(fill.r, d), add_clamped(fill.g, d), add_clamped(fill.b, d), fill.a};
  }
  return fill;
}

Response pill_button(std::string_view text, Premul fill, float height, bool enabled) {
  const bool red = fill == kAccentRed;
  const FontId font{red ? Family::bold : Family::proportional, 13.0f};
  const ImVec2 text_size = measure(text, font);
  // start_row_width repeats this font choice and padding to predict the width. InvisibleButton
  // asserts on a size of zero, so `height` must not be 0.
  const ImVec2 size{text_size.x + (red ? 28.0f : 32.0f), height};
  Response r;
  // The text is the id, so two pills with the same text in one id scope would clash.
  ImGui::PushID(text.data(), text.data() + text.size());
  ImGui::BeginDisabled(!enabled);
  r.clicked = ImGui::InvisibleButton("##pill", size) && enabled;
  ImGui::EndDisabled();
  ImGui::PopID();
  // Hover is reported for a disabled pill too, thanks to the flag, while `clicked` and `pressed`
  // stay false for it.
  r.hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
  r.pressed = enabled && ImGui::IsItemActive();
  // The item queries refer to the item submitted last, so they must come before any other item.
  r.rect = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
  const bool dark = dark_mode();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(r.rect.Min, r.rect.Max,
                    to_imgui(pill_fill(fill, enabled, r.pressed, r.hovered, dark)), 7.0f);
  const ImVec2 pos{r.rect.Min.x + (size.x - text_size.x) * 0.5f,
                   r.rect.Min.y + (size.y - text_size.y) * 0.5f};
  paint_text(dl, pos, {std::string(text), font, red ? kWhite : text_color(dark), text_size});
  if (enabled && r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  return r;
}

std::string tool_label(vx_core::Tool tool) {
  std::string out(vx_core::tool::label(tool));
  if (const auto letter = vx_core::tool::letter(tool)) {
    out += " (Alt+";
    out.push_back(*letter);
    out.push_back(')');
  }
  return out;
}

Response tool_icon_button(vx_core::Tool tool, bool selected, std::string_view tooltip) {
  Response r;
  // The tool's number is the id, so a tool can have one such button per id scope.
  ImGui::PushID(static_cast<int>(tool));
  r.clicked = ImGui::InvisibleButton("##tool", {34.0f, 32.0f});
  ImGui::PopID();
  r.hovered = ImGui::IsItemHovered();
  r.pressed = ImGui::IsItemActive();
  r.rect = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
  const bool dark = dark_mode();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  Premul icon_color = text_color(dark);
  // The selected state hides the hover fill: a tint of 46/255, about 18%, with a red outline.
  // Unselected icons are dimmed to 199/255, about 78%.
  if (selected) {
    dl->AddRectFilled(r.rect.Min, r.rect.Max, to_imgui(rgb_alpha(0xFF3B30, 46)), 7.0f);
    dl->AddRect(r.rect.Min, r.rect.Max, to_imgui(kAccentRed), 7.0f, 0, 1.0f);
  } else {
    if (r.hovered) {
      dl->AddRectFilled(r.rect.Min, r.rect.Max, to_imgui(rgb(dark ? 0x333336 : 0xDEDEE2)), 7.0f);
    }
    icon_color = scale(icon_color, 199.0f / 255.0f);
  }
  const ImVec2 c = r.rect.GetCenter();
  // The icon box is 17 points square, centred in the 34 by 32 button.
  icons::paint_tool_icon(dl, {{c.x - 8.5f, c.y - 8.5f}, {c.x + 8.5f, c.y + 8.5f}},
                         icons::tool_icon(tool), icon_color);
  if (r.hovered && !tooltip.empty()) {
    // The length is passed because the view need not be terminated, and going through "%.*s" keeps
    // a percent sign in the tooltip from being read as a format.
    ImGui::SetTooltip("%.*s", static_cast<int>(tooltip.size()), tooltip.data());
  }
  return r;
}

// Backticks and double asterisks switch a style on and off and are dropped from the output. "Press
// **Ctrl** or `a**b`" gives "Press " plain, "Ctrl" bold, " or " plain and "a**b" as code, since
// asterisks are ordinary characters inside code. A marker that is never closed holds to the end of
// the line.
TextJob rich_text_line(std::string_view line, Premul text_color, Premul code_background) {
  constexpr float kLineHeight = 13.5f * 1.45f;
  TextJob job;
  bool bold = false, code = false;
  std::string run;
  const auto flush = [&] {
    if (run.empty()) return;
    TextSection s;
    s.text = std::move(run);
    // A string that has been moved from has unspecified contents, so it is cleared before it
    // collects the next run.
    run.clear();
    s.color = text_color;
    s.line_height = kLineHeight;
    if (code) {
      s.font = {Family::monospace, 12.5f};
      s.background = code_background;
    } else {
      s.font = {bold ? Family::bold : Family::proportional, 13.5f};
    }
    job.sections.push_back(std::move(s));
  };
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char ch = line[i];
    if (ch == '`') {
      // The run so far has to be flushed before the switch, or it would take on the new style.
      flush();
      code = !code;
    } else if (ch == '*' && !code && i + 1 < line.size() && line[i + 1] == '*') {
      flush();
      bold = !bold;
      ++i;
    } else {
      run.push_back(ch);
    }
  }
  flush();
  return job;
}

// Works in two passes: the first places the words and finds the total size, Dummy then claims that
// size, and the second paints. The words hold pointers and views into `job`, which outlives them.
void text_job_label(const TextJob& job) {
  // Words (each with the blanks after it) placed left to right, wrapped at the available
  // width; a word wider than a whole line stands alone on its line.
  struct Word {
    const TextSection* section;
    std::string_view text;
    ImVec2 size;
    ImVec2 pos;  // relative to the label's top-left corner
  };
  const float width = std::fmax(ImGui::GetContentRegionAvail().x, 1.0f);
  float line_height = 0;
  for (const TextSection& s : job.sections) {
    // One height serves all lines, taken from the tallest section, so lines stay evenly spaced
    // when fonts are mixed.
    line_height = std::max({line_height, s.line_height, measure(s.text, s.font).y});
  }
  std::vector<Word> words;
  ImVec2 pen{0, 0}, total{0, 0};
  for (const TextSection& s : job.sections) {
    std::string_view rest = s.text;
    while (!rest.empty()) {
      std::size_t end = rest.find(' ');
      // A word runs up to the next non-blank, so "one  two" splits into "one  " and "two". The end
      // of a section also ends a word, and a line may break there.
      end = end == std::string_view::npos ? rest.size() : rest.find_first_not_of(' ', end);
      if (end == std::string_view::npos) end = rest.size();
      const std::string_view word = rest.substr(0, end);
      rest.remove_prefix(end);
      const ImVec2 size = measure(word, s.font);
      // Blanks never start a line: they hang past the edge after the word before them.
      if (word.front() != ' ' && pen.x > 0) {
        // Only the part without trailing blanks has to fit. With the pen at 80 and a width of 102,
        // a word of 21 plus a blank of 3 stays on the line, though the pen then stands at 104.
        const float inked = measure(word.substr(0, word.find_last_not_of(' ') + 1), s.font).x;
        if (pen.x + inked > width) pen = {0, pen.y + line_height};
      }
      words.push_back({&s, word, size, pen});
      pen.x += size.x;
      total.x = std::fmax(total.x, pen.x);
    }
  }
  total.y = pen.y + line_height;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImGui::Dummy(total);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (const Word& w : words) {
    const ImVec2 pos{origin.x + w.pos.x, origin.y + w.pos.y + (line_height - w.size.y) * 0.5f};
    // Painted before the word so that the text lies on top. The word's size includes its trailing
    // blanks, which leaves no gaps in the background of a code run.
    if (w.section->background.a != 0) {
      dl->AddRectFilled(pos, {pos.x + w.size.x, pos.y + w.size.y}, to_imgui(w.section->background));
    }
    paint_text(dl, pos, {std::string(w.text), w.section->font, w.section->color, w.size});
  }
}

void thumbnail_texture(ImDrawList* painter, const Texture& texture, const ImRect& rect) {
  // Written as a negated comparison so that NaN is turned away along with zero and negative sizes,
  // before the divisions below.
  if (!(texture.size.x > 0) || !(texture.size.y > 0)) return;
  // The cap of 1 keeps small images at their own size. A 400 x 200 texture in a 100 x 100
  // rectangle gets min(1, 0.25, 0.5) = 0.25 and is drawn at 100 x 50.
  const float k =
      std::min({1.0f, rect.GetWidth() / texture.size.x, rect.GetHeight() / texture.size.y});
  const ImVec2 size{texture.size.x * k, texture.size.y * k};
  const ImVec2 c = rect.GetCenter();
  const ImVec2 min{c.x - size.x * 0.5f, c.y - size.y * 0.5f};
  painter->AddImage(texture.id, min, {min.x + size.x, min.y + size.y});
}

// Gives "09:05" for today, "Yesterday" for the day before, and otherwise month and day such as
// "Mar 7". The year is left out, so dates a year apart read the same.
std::string short_date(const vx_core::DateTime& time, std::int64_t now_unix_seconds) {
  const vx_core::CivilTime date = vx_core::json::civil(time);
  const auto same_day = [&date](const vx_core::CivilTime& t) {
    return t.year == date.year && t.month == date.month && t.day == date.day;
  };
  // Today and yesterday in the local zone: a whole day back at today's offset is always the
  // calendar day before, whatever the length of that day.
  const vx_core::DateTime now = vx_core::DateTime::in_local_zone(now_unix_seconds, 0);
  std::string out;
  if (same_day(vx_core::json::civil(now))) {
    two_digits(out, static_cast<int>(date.hour));
    out.push_back(':');
    two_digits(out, static_cast<int>(date.minute));
    return out;
  }
  if (same_day(vx_core::json::civil({now.unix_seconds - 86400, 0, now.offset_seconds}))) {
    return "Yesterday";
  }
  static constexpr std::array<std::string_view, 12> kMonths{
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Months count from 1, and a value outside 1 to 12 would read past the table.
  out = kMonths[date.month - 1];
  out.push_back(' ');
  // Unlike the hours above, the day has no leading zero: 7 gives "7" and 24 gives "24".
  if (date.day >= 10) out.push_back(static_cast<char>('0' + date.day / 10));
  out.push_back(static_cast<char>('0' + date.day % 10));
  return out;
}

bool button(std::string_view text) {
  return ImGui::Button(std::string(text).c_str());
}

// Turns a plain click on the last item into keyboard entry, so it must be called straight after
// the field. ImGui keeps the drag distance squared, so the 3 point limit is compared as 9.
void type_on_click() {
  // A press elsewhere or Enter ends the typing without a release over the field.
  constexpr float kClickSlop = 3.0f;
  if (ImGui::IsItemDeactivated() && ImGui::IsMouseReleased(ImGuiMouseButton_Left) &&
      ImGui::GetIO().MouseDragMaxDistanceSqr[ImGuiMouseButton_Left] < kClickSlop * kClickSlop)
    ImGui::SetKeyboardFocusHere(-1);
}

// AlwaysClamp holds typed values to the range as well, not just dragged ones.
bool drag_value_f32(std::string_view label, float& value, float lo, float hi) {
  return ImGui::DragFloat(std::string(label).c_str(), &value, 0.1f, lo, hi, "%.2f",
                          ImGuiSliderFlags_AlwaysClamp);
}

bool drag_value_int(std::string_view label, std::uint8_t& value, std::uint8_t lo, std::uint8_t hi) {
  // The data type must match the one-byte value and limits, which ImGui reads through untyped
  // pointers. At a speed of 0.25, four pixels of dragging make one step.
  return ImGui::DragScalar(std::string(label).c_str(), ImGuiDataType_U8, &value, 0.25f, &lo, &hi,
                           "%d", ImGuiSliderFlags_AlwaysClamp);
}

// When this returns true the list is open and the caller must close it with ImGui::EndCombo; when
// false it must not.
bool begin_combo(std::string_view label, std::string_view current) {
  return ImGui::BeginCombo(std::string(label).c_str(), std::string(current).c_str());
}

}  // namespace vantelorix::ui
