// Every icon drawn in a real window in both themes, read back from the screen.

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/icons.hpp"
#include "app/shell.hpp"
#include "app/ui/palette.hpp"
#include "app/ui/theme.hpp"

// Xlib last: its macros would clash with the names above.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status
#undef None
#undef Bool

namespace {

using namespace vantelorix;
using icons::Icon;
using ui::Premul;

// Lays the icons out on a grid, lets the shell present them, then grabs the window through Xlib
// and compares single pixels with the expected colours. box_of is the one source of positions:
// draw_gallery paints into its boxes and check_gallery samples the same boxes, so both sides move
// together. The test's frame callback first reads what earlier frames put on the screen and then
// draws the current one. Three frames are drawn dark before the check on frame 4, and four light
// before the check on frame 8.
constexpr int kColumns = 12;
constexpr float kCell = 64;
constexpr float kBox = 48;

// Remainder and quotient are taken on integers, giving column and row. With 12 columns, index 13
// is column 1, row 1, so its box runs from (72, 72) to (120, 120), leaving 8 pixels free on each
// side of the 64-pixel cell.
ImRect box_of(std::size_t i) {
  const float x = (i % kColumns) * kCell + 8, y = (i / kColumns) * kCell + 8;
  return {{x, y}, {x + kBox, y + kBox}};
}

struct Screen {
  int width = 0, height = 0;
  std::vector<unsigned char> rgba;  // top row first
  // Fractions are cut off and nothing is range-checked, so the caller must first make sure that
  // the grab is not empty and covers the point.
  std::array<int, 3> at(float x, float y) const {
    const int px = static_cast<int>(x), py = static_cast<int>(y);
    const unsigned char* p = &rgba[(static_cast<std::size_t>(py) * width + px) * 4];
    return {p[0], p[1], p[2]};
  }
  // Takes u and v as fractions of the box: in a 48-pixel box, 0.5 is 24 pixels from its left or
  // top edge.
  std::array<int, 3> at_unit(const ImRect& box, float u, float v) const {
    return at(box.Min.x + u * box.GetWidth(), box.Min.y + v * box.GetHeight());
  }
};

// What the window shows now, read from the X server.
Screen read_window() {
  Screen s;
  SDL_Window* window = SDL_GL_GetCurrentWindow();
  // SDL requires the version to be filled in before SDL_GetWindowWMInfo is called. Without a
  // current window, or on a subsystem other than X11, the Screen goes back with size 0, which the
  // size checks in check_gallery reject.
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
    return s;
  }
  Display* display = info.info.x11.display;
  XWindowAttributes attrs;
  XGetWindowAttributes(display, info.info.x11.window, &attrs);
  XImage* image =
      XGetImage(display, info.info.x11.window, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
  if (image == nullptr) return s;
  s.width = attrs.width;
  s.height = attrs.height;
  s.rgba.resize(static_cast<std::size_t>(s.width) * s.height * 4);
  for (int y = 0; y < s.height; ++y) {
    for (int x = 0; x < s.width; ++x) {
      // XGetPixel hides the image's byte order. The shifts below expect a pixel value laid out as
      // 0xRRGGBB.
      const unsigned long p = XGetPixel(image, x, y);
      unsigned char* d = &s.rgba[(static_cast<std::size_t>(y) * s.width + x) * 4];
      d[0] = static_cast<unsigned char>(p >> 16);
      d[1] = static_cast<unsigned char>(p >> 8);
      d[2] = static_cast<unsigned char>(p);
      d[3] = 255;
    }
  }
  XDestroyImage(image);
  return s;
}

void draw_gallery(bool dark) {
  // The theme has to come first, because GetColorU32 below reads the style that is current at that
  // moment.
  ui::apply_theme_mode(ImGui::GetCurrentContext(), dark);
  ImDrawList* dl = ImGui::GetBackgroundDrawList();
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  dl->AddRectFilled({0, 0}, size, ImGui::GetColorU32(ImGuiCol_WindowBg));
  for (std::size_t i = 0; i < icons::kIconCount; ++i) {
    icons::paint_tool_icon(dl, box_of(i), icons::all()[i], ui::text_color(dark));
  }
}

std::array<int, 3> rgb3(Premul c) {
  return {c.r, c.g, c.b};
}

// The tolerance holds for each channel by itself: with 4, a channel of 251 matches 255 and 250
// does not.
bool near(std::array<int, 3> a, std::array<int, 3> b, int tolerance) {
  for (int i = 0; i < 3; ++i) {
    if (std::abs(a[i] - b[i]) > tolerance) return false;
  }
  return true;
}

std::string text(std::array<int, 3> c) {
  return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
}

void check_gallery(const Screen& s, bool dark) {
  // The grid needs 12 * 64 = 768 by 6 * 64 = 384 pixels. A failed ASSERT leaves only this
  // function, before any pixel is indexed.
  ASSERT_GE(s.width, kColumns * kCell);
  ASSERT_GE(s.height, 6 * kCell);
  // The backgrounds are written out here instead of being read from the style, so a changed window
  // colour in the theme needs the same change here.
  const auto bg = rgb3(dark ? ui::rgb(0x2C2C2E) : ui::rgb(0xF6F6F8));
  const auto fg = rgb3(ui::text_color(dark));
  for (std::size_t i = 0; i < icons::kIconCount; ++i) {
    const ImRect box = box_of(i);
    SCOPED_TRACE("icon " + std::to_string(i) + (dark ? " dark" : " light"));
    EXPECT_EQ(s.at(box.Min.x - 6, box.Min.y - 6), bg);  // the cell's margin is untouched
    // Somewhere in the box the icon's own colour is drawn at full strength.
    bool found = false;
    // Record is searched for in the accent red, the other icons in the theme's text colour.
    const auto want = icons::all()[i] == Icon::Record ? rgb3(ui::kAccentRed) : fg;
    for (float y = box.Min.y; y < box.Max.y && !found; ++y) {
      for (float x = box.Min.x; x < box.Max.x && !found; ++x) found = near(s.at(x, y), want, 6);
    }
    EXPECT_TRUE(found);
  }
  // Uses the enum value as the grid index, which fits the drawing only as long as icons::all()
  // lists the icons in enum order.
  const auto at = [&](Icon icon, float u, float v) {
    return s.at_unit(box_of(static_cast<std::size_t>(icon)), u, v);
  };
  EXPECT_TRUE(near(at(Icon::CaptureImage, 0.5f, 0.5f), {255, 255, 255}, 4))
      << text(at(Icon::CaptureImage, 0.5f, 0.5f));
  EXPECT_TRUE(near(at(Icon::CaptureImage, 0.5f, 0.15f), rgb3(ui::kAccentRed), 4));
  EXPECT_TRUE(near(at(Icon::Record, 0.5f, 0.5f), rgb3(ui::kAccentRed), 4));
  EXPECT_TRUE(near(at(Icon::Highlighter, 0.35f, 0.90f), {0xFF, 0xD8, 0x2B}, 4))
      << text(at(Icon::Highlighter, 0.35f, 0.90f));
  EXPECT_TRUE(near(at(Icon::Stop, 0.5f, 0.5f), fg, 4));
  EXPECT_TRUE(near(at(Icon::Play, 0.45f, 0.5f), fg, 4));
  EXPECT_TRUE(near(at(Icon::Pointer, 0.4f, 0.5f), fg, 4));  // inside the concave arrow
  EXPECT_TRUE(near(at(Icon::Flag, 0.5f, 0.3f), fg, 4));     // the pennant's fill
  EXPECT_TRUE(near(at(Icon::Flag, 0.8f, 0.32f), bg, 4));    // its notch stays open
  EXPECT_TRUE(near(at(Icon::Blur, 0.22f, 0.22f), fg, 4));
  // Edge-middle dots are half strength: halfway between the background and the colour.
  const auto half = at(Icon::Blur, 0.47f, 0.22f);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(half[c], (fg[c] + bg[c]) / 2, 6) << text(half);
  EXPECT_TRUE(near(at(Icon::Plus, 0.3f, 0.3f), bg, 4));  // between the arms
}

TEST(Gallery, EveryIconInBothThemes) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "GUI tests need an X display (scripts/test.sh)";
  shell::WindowOptions options;
  options.title = "vx-icon-gallery";
  options.width = 800;
  options.height = 400;
  options.min_width = 400;
  options.min_height = 300;
  int frame = 0;
  int checked = 0;
  const vx::Status status = shell::run(options, [&] {
    ++frame;
    // Reading comes before drawing, so the grab on frame 4 still shows the dark gallery although
    // this same frame goes on to draw the light one.
    if (frame == 4 || frame == 8) {
      check_gallery(read_window(), frame == 4);
      ++checked;
    }
    draw_gallery(frame < 4);
    return frame < 8;
  });
  ASSERT_TRUE(status) << status.error().display();
  // Catches a loop that ended without an error but before both themes were looked at.
  EXPECT_EQ(checked, 2);
}

}  // namespace
