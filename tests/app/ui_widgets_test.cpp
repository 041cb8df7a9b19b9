/*
 * Checks the shared widgets at two levels: plain results such as fill colours, rich text sections,
 * captions and dates, and what ImGui draws and reports when the harness moves or clicks the
 * pointer. Drawn parts are found by their premultiplied colour through bounds_of, so the expected
 * colours include rounding. Text widths are measured with the same fonts the widgets use, which
 * keeps the numbers free of fixed glyph sizes. The date tests change the process-wide TZ variable,
 * and their fixture puts it back after each test.
 */
#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "app/imgui_harness.hpp"
#include "app/ui/widgets.hpp"

namespace {

using namespace vantelorix::ui;
using vx_test::ImGuiHarness;

TEST(PillButton, FillFollowsTheState) {
  const Premul grey = rgb(0x3A3A3C);
  struct Case {
    Premul fill;
    bool enabled, pressed, hovered, dark;
    Premul want;
  };
  // Disabled wins over pressed, and pressed over hovered: the pressed grey is 58 * 0.85 = 49, not
  // (58 + 14) * 0.85 = 61. The hover step follows the dark flag and not the fill, so 0x05 in light
  // mode goes down, 5 - 10, and stops at 0.
  const Case cases[] = {
      {grey, true, false, false, true, grey},
      {grey, true, false, true, true, rgb(0x48484A)},              // +14
      {rgb(0xDADADF), true, false, true, false, rgb(0xD0D0D5)},    // -10
      {rgb(0xFAFAFA), true, false, true, true, rgb(0xFFFFFF)},     // clamped
      {rgb(0x050505), true, false, true, false, rgb(0x000000)},    // clamped
      {grey, true, true, true, true, {49, 49, 51, 217}},           // × 0.85, alpha too
      {kAccentRed, false, false, true, true, {102, 24, 19, 102}},  // × 0.4, no hover
      {kAccentRed, false, true, false, false, {102, 24, 19, 102}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pill_fill(c.fill, c.enabled, c.pressed, c.hovered, c.dark), c.want)
        << int(c.fill.r) << " enabled " << c.enabled << " pressed " << c.pressed << " hovered "
        << c.hovered << " dark " << c.dark;
  }
}

// Clicks are reported once, on release; a disabled red pill fades its fill but keeps its text
// white and reports nothing.
TEST(PillButton, ClicksAndDisabledLook) {
  ImGuiHarness h(true);
  int clicks = 0;
  ImRect rect;
  h.click({20, 14}, [&] {
    const Response r = pill_button("Capture", kAccentRed, 28, true);
    clicks += r.clicked;
    rect = r.rect;
  });
  EXPECT_EQ(clicks, 1);
  // Bold 13-point label plus 28 points, the given height.
  ImFont* bold = bold_font(13);
  const float label = bold->CalcTextSizeA(13, FLT_MAX, 0, "Capture").x;
  EXPECT_FLOAT_EQ(rect.GetWidth(), label + 28);
  EXPECT_FLOAT_EQ(rect.GetHeight(), 28);

  clicks = 0;
  // Hover is still reported while disabled, which shows that the pointer hit the pill and that
  // zero clicks is not a miss.
  bool hovered = false;
  h.click({20, 14}, [&] {
    const Response r = pill_button("Capture", kAccentRed, 28, false);
    clicks += r.clicked;
    hovered = r.hovered;
  });
  EXPECT_EQ(clicks, 0);
  EXPECT_TRUE(hovered);
  EXPECT_TRUE(h.bounds_of({102, 24, 19, 102}).has_value());  // the red at 40 %
  EXPECT_FALSE(h.bounds_of(kAccentRed).has_value());
  EXPECT_TRUE(h.bounds_of(kWhite).has_value());  // glyphs of the label
}

TEST(PillButton, OtherFillsUseTheRegularFamilyAndTheModeTextColour) {
  for (bool dark : {true, false}) {
    ImGuiHarness h(dark);
    ImRect rect;
    h.frame([&] { rect = pill_button("Paste", rgb(0x3A3A3C), 28, true).rect; });
    const float label = font(Family::proportional, 13)->CalcTextSizeA(13, FLT_MAX, 0, "Paste").x;
    EXPECT_FLOAT_EQ(rect.GetWidth(), label + 32);
    EXPECT_TRUE(h.bounds_of(text_color(dark)).has_value()) << dark;
  }
}

TEST(ToolLabel, LetterInParenthesesWhenTheToolHasOne) {
  EXPECT_EQ(tool_label(vx_core::Tool::cut_out), "Cut Out (Alt+X)");
  EXPECT_EQ(tool_label(vx_core::Tool::arrow), "Arrow (Alt+A)");
  EXPECT_EQ(tool_label(vx_core::Tool::pointer), "Select");
  EXPECT_EQ(tool_label(vx_core::Tool::edit_text), "Edit Text");
}

TEST(ToolIconButton, SelectedIdleAndHoveredLooks) {
  ImGuiHarness h(false);
  h.move({17, 16});
  // ImGui finds the hovered window among those of the frame before, so one frame has to draw the
  // button before the next can see it hovered.
  h.frames(2, [] { tool_icon_button(vx_core::Tool::line, true, "Line (Alt+N)"); });
  // Selected: red at 46/255 under a red outline; the icon in the full text colour.
  EXPECT_TRUE(h.bounds_of(rgb_alpha(0xFF3B30, 46)).has_value());
  EXPECT_TRUE(h.bounds_of(kAccentRed).has_value());
  const auto icon = h.bounds_of(kTextLight);
  ASSERT_TRUE(icon.has_value());
  // The icon is centred on x 17 and reaches 8.5 to each side, with 2 points of slack: 6.5 to 27.5.
  EXPECT_GE(icon->Min.x, 17 - 8.5f - 2);
  EXPECT_LE(icon->Max.x, 17 + 8.5f + 2);
  ASSERT_TRUE(h.tooltip_width().has_value());

  h.frame([] { tool_icon_button(vx_core::Tool::line, false, "Line (Alt+N)"); });
  EXPECT_TRUE(h.bounds_of(rgb(0xDEDEE2)).has_value());  // hover fill
  EXPECT_TRUE(h.bounds_of(scale(kTextLight, 199.0f / 255.0f)).has_value());

  h.move({300, 300});
  h.frames(2, [] { tool_icon_button(vx_core::Tool::line, false, "Line (Alt+N)"); });
  EXPECT_FALSE(h.bounds_of(rgb(0xDEDEE2)).has_value());
  EXPECT_FALSE(h.tooltip_width().has_value());
}

TEST(RichText, BoldAndCodeSpans) {
  const Premul text = rgb(0x1D1D1F), code = rgb(0xDADADF);
  const TextJob job = rich_text_line("Press **Save** or use `cmd+S`", text, code);
  ASSERT_EQ(job.sections.size(), 4u);
  const struct {
    const char* text;
    Family family;
    float size;
    bool code;
  } want[] = {{"Press ", Family::proportional, 13.5f, false},
              {"Save", Family::bold, 13.5f, false},
              {" or use ", Family::proportional, 13.5f, false},
              {"cmd+S", Family::monospace, 12.5f, true}};
  for (std::size_t i = 0; i < 4; ++i) {
    const TextSection& s = job.sections[i];
    EXPECT_EQ(s.text, want[i].text);
    EXPECT_EQ(s.font.family, want[i].family) << i;
    EXPECT_FLOAT_EQ(s.font.size, want[i].size) << i;
    EXPECT_EQ(s.background, want[i].code ? code : (Premul{0, 0, 0, 0})) << i;
    EXPECT_EQ(s.color, text);
    // Code is set at 12.5 but keeps the line height of 13.5-point text, 19.575, so a code span
    // does not change the spacing of lines.
    EXPECT_FLOAT_EQ(s.line_height, 13.5f * 1.45f);
  }
}

TEST(RichText, SingleAsterisksStayAndSpansRunToTheEnd) {
  const auto texts = [](const TextJob& j) {
    std::string out;
    for (const auto& s : j.sections) out += "[" + s.text + "]";
    return out;
  };
  EXPECT_EQ(texts(rich_text_line("a * b", {}, {})), "[a * b]");
  // Inside backticks asterisks are plain text, so the pair in a**b* opens no bold span.
  EXPECT_EQ(texts(rich_text_line("`a**b*` c", {}, {})), "[a**b*][ c]");
  const TextJob open = rich_text_line("x **bold to the end", {}, {});
  ASSERT_EQ(open.sections.size(), 2u);
  EXPECT_EQ(open.sections[1].font.family, Family::bold);
  // The second pair closes the span at once, and empty sections are left out.
  EXPECT_EQ(texts(rich_text_line("****", {}, {})), "");
}

TEST(RichText, LabelPaintsTheCodeBackgroundBehindTheCodeOnly) {
  ImGuiHarness h(true);
  const Premul bg = rgb(0x3A3A3C);
  h.frame([&] { text_job_label(rich_text_line("Press `cmd+S`", kTextDark, bg)); });
  const auto code = h.bounds_of(bg);
  ASSERT_TRUE(code.has_value());
  const float press =
      font(Family::proportional, 13.5f)->CalcTextSizeA(13.5f, FLT_MAX, 0, "Press ").x;
  EXPECT_NEAR(code->Min.x, press, 0.01f);
  EXPECT_GT(code->GetWidth(), 0);
}

TEST(RichText, LabelWrapsAtWordsToTheAvailableWidth) {
  const auto lines = [](float display_width) {
    ImGuiHarness h(true, {display_width, 400});
    float height = 0;
    h.frame([&] {
      text_job_label(rich_text_line("Open the **capture window** and press `Enter` to start",
                                    kTextDark, rgb(0x3A3A3C)));
      height = ImGui::GetItemRectSize().y;
    });
    const auto text = h.bounds_of(kTextDark);
    EXPECT_TRUE(text.has_value());
    EXPECT_LE(text->Max.x, display_width + 0.5f) << display_width;
    // Three lines are 58.725 high, so the glyphs must span at least 39.15; ink on two neighbouring
    // lines alone would stay below that.
    EXPECT_GE(text->GetHeight(), height - 13.5f * 1.45f) << display_width;  // every line inked
    return std::lround(height / (13.5f * 1.45f));
  };
  EXPECT_EQ(lines(800), 1);
  EXPECT_EQ(lines(120), 3);
}

TEST(ThumbnailTexture, CentredScaledDownNeverEnlarged) {
  struct Case {
    ImVec2 tex;
    ImRect box;
    ImRect want;
  };
  // The scale is the smaller of the two side ratios, capped at 1. A texture of 50 by 200 in a box
  // of 100 by 100 gets 0.5, so it becomes 25 by 100, and its left edge is 10 + (100 - 25) / 2 =
  // 47.5.
  const Case cases[] = {
      {{100, 50}, {{0, 0}, {400, 400}}, {{150, 175}, {250, 225}}},
      {{100, 50}, {{0, 0}, {50, 50}}, {{0, 12.5f}, {50, 37.5f}}},
      {{50, 200}, {{10, 10}, {110, 110}}, {{47.5f, 10}, {72.5f, 110}}},
  };
  for (const Case& c : cases) {
    ImGuiHarness h(true);
    const auto tex = reinterpret_cast<ImTextureID>(static_cast<intptr_t>(7));
    h.frame([&] { thumbnail_texture(ImGui::GetWindowDrawList(), {tex, c.tex}, c.box); });
    std::optional<ImRect> r;
    for (const ImDrawVert& v : h.vertices()) {
      if (v.uv.x != 0 && v.uv.x != 1) continue;  // the image's own corners have uv 0 or 1
      if (v.uv.y != 0 && v.uv.y != 1) continue;
      if (!r) r = ImRect(v.pos, v.pos);
      r->Add(v.pos);
    }
    ASSERT_TRUE(r.has_value());
    EXPECT_FLOAT_EQ(r->Min.x, c.want.Min.x);
    EXPECT_FLOAT_EQ(r->Min.y, c.want.Min.y);
    EXPECT_FLOAT_EQ(r->Max.x, c.want.Max.x);
    EXPECT_FLOAT_EQ(r->Max.y, c.want.Max.y);
  }
}

TEST(ThumbnailCaption, CutWithEllipsisOnlyWhenLonger) {
  ImGuiHarness h(true);
  h.frame();
  const FontId f{Family::proportional, 12};
  const float full = layout_text(h.ctx(), "Screenshot of the window", f, kWhite).size.x;
  // A width equal to the text still fits; one point less, below, forces the cut.
  EXPECT_EQ(thumbnail_caption(h.ctx(), "Screenshot of the window", f, full, kWhite).text,
            "Screenshot of the window");
  const TextLayout cut =
      thumbnail_caption(h.ctx(), "Screenshot of the window", f, full - 1, kWhite);
  EXPECT_TRUE(cut.text.ends_with("…")) << cut.text;
  EXPECT_LE(cut.size.x, full - 1);
  // The longest prefix that fits: one more character would not.
  const std::string prefix = cut.text.substr(0, cut.text.size() - std::string("…").size());
  const std::string longer =
      std::string("Screenshot of the window").substr(0, prefix.size() + 1) + "…";
  EXPECT_GT(layout_text(h.ctx(), longer, f, kWhite).size.x, full - 1);
  // Multi-byte characters are never split, and a line break counts as longer.
  const TextLayout accents = thumbnail_caption(h.ctx(), "ééééééééééééééééééé", f, 30, kWhite);
  // The ellipsis is 3 bytes in UTF-8 and é is 2, so an odd rest would mean half a character: five
  // letters give 13 bytes, and 13 - 3 = 10.
  EXPECT_EQ((accents.text.size() - 3) % 2, 0u) << accents.text;
  EXPECT_EQ(thumbnail_caption(h.ctx(), "a\nb", f, 500, kWhite).text, "a…");
  // When not even one letter fits, the ellipsis stays although it is wider than the limit.
  EXPECT_EQ(thumbnail_caption(h.ctx(), "Wide", f, 1, kWhite).text, "…");
}

// A clock and a time zone of our choosing: POSIX TZ rules need no zone database.
class ShortDate : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  // tzset makes the C library read the changed variable before the next local time conversion.
  static void zone(const char* tz) {
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  // Empty means TZ was not set before the test, which differs from set to an empty string, so
  // TearDown unsets it again.
  std::optional<std::string> saved_;
};

TEST_F(ShortDate, TodayYesterdayAndOtherDays) {
  // POSIX counts the offset west of UTC, so the sign is reversed: EST5 is UTC-5, and XXX-9 in the
  // next test is UTC+9.
  zone("EST5");  // UTC-5 all year
  // Now: 2026-03-05 10:00 local (15:00Z).
  const std::int64_t now = 1772722800;
  struct Case {
    std::int64_t unix_seconds;
    std::int32_t offset;
    const char* want;
  };
  // Ten hours before now is local midnight, so the cases sit on both sides of a day change. The
  // fourth and the last are the same instant, now - 12 h: its own offset makes it 22:00 on Mar 4
  // or 12:00 on Mar 5, and that date is what is compared with today's local date.
  const Case cases[] = {
      {now - 10 * 3600 + 9 * 3600 + 5 * 60, -5 * 3600, "09:05"},  // 09:05 today
      {now - 10 * 3600, -5 * 3600, "00:00"},                      // local midnight
      {now - 10 * 3600 - 1, -5 * 3600, "Yesterday"},              // 23:59:59 yesterday
      {now - 10 * 3600 - 2 * 3600, -5 * 3600, "Yesterday"},       // 22:00 local, 03:00Z today
      {now - 10 * 3600 - 86400, -5 * 3600, "Yesterday"},          // 00:00 yesterday
      {now - 10 * 3600 - 86400 - 1, -5 * 3600, "Mar 3"},
      {now + 14 * 3600, -5 * 3600, "Mar 6"},  // tomorrow
      {1767225600, 0, "Jan 1"},               // 2026-01-01T00:00Z
      {1767225600 - 1, 0, "Dec 31"},
      {now - 12 * 3600, 9 * 3600, "12:00"},  // its own date: Mar 5 at +09:00, Mar 4 in EST
  };
  for (const Case& c : cases) {
    EXPECT_EQ(short_date({c.unix_seconds, 0, c.offset}, now), c.want) << c.unix_seconds;
  }
}

TEST_F(ShortDate, YesterdayAcrossAYearBoundaryInTheLocalZone) {
  zone("XXX-9");  // UTC+9
  // Now: 2027-01-01 08:00 local (2026-12-31T23:00Z); a capture at 2026-12-31 20:00 local.
  const std::int64_t now = 1798758000;
  // In UTC both times fall on December 31, which would make this a capture of today; the local
  // dates, December 31 and January 1, are one day apart but differ in year, month and day.
  EXPECT_EQ(short_date({now - 12 * 3600, 0, 9 * 3600}, now), "Yesterday");
  EXPECT_EQ(short_date({now - 3600, 0, 9 * 3600}, now), "07:00");
}

}  // namespace
