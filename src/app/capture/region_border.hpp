#pragma once
// The thin coloured frame a capture session draws just outside its screen region, so that it is
// never part of what is grabbed: four override-redirect strips (no window manager frame, above
// the others, off the taskbar) whose input shape is empty, so that the pointer's clicks and
// wheel pass through them to the windows below.

#include <array>
#include <cstdint>
#include <optional>

#include "app/capture/protocol.hpp"
#include "base/error.hpp"
#include "platform/x11/display.hpp"

namespace vantelorix::capture::sessions {

inline constexpr int kBorderThickness = 3;

struct Strip {
  float x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const Strip&, const Strip&) = default;
};

// Top, bottom, left, right: the strips just outside the region.
std::array<Strip, 4> border_strips(GRect region);

struct BorderColor {
  std::uint8_t r = 0, g = 0, b = 0;
};

class RegionBorder {
 public:
  // On the X server of `display` ($DISPLAY when empty); nothing is shown yet.
  static vx::Result<RegionBorder> open(std::string_view display = {});
  RegionBorder(RegionBorder&&) noexcept;
  RegionBorder& operator=(RegionBorder&&) noexcept;
  ~RegionBorder();

  // Shows the four strips around `region` in `color`, moving and recolouring the same windows
  // on every call.
  vx::Status show(GRect region, BorderColor color);
  void hide();
  // The X ids of the strips (0 before the first show), for tests.
  std::array<std::uint32_t, 4> windows() const { return windows_; }

 private:
  explicit RegionBorder(vx_platform::x11::Connection connection)
      : connection_(std::move(connection)) {}
  void destroy();
  std::optional<vx_platform::x11::Connection> connection_;
  std::array<std::uint32_t, 4> windows_{};
};

}  // namespace vantelorix::capture::sessions
