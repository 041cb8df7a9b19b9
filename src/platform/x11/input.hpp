#pragma once
// Synthetic pointer input through XTest: motion, button presses and the wheel, as the XTest
// device of the server sends them to whatever window is under the pointer.

#include <cstdint>

#include "base/error.hpp"
#include "platform/x11/display.hpp"

namespace vx_platform::x11 {

// Whether the server has XTEST.
bool has_xtest(const Connection& c);

// Moves the pointer to root-window coordinates.
vx::Result<void> move_pointer(const Connection& c, std::int32_t x, std::int32_t y);
// Presses or releases button 1 ... 255.
vx::Result<void> press_button(const Connection& c, unsigned button, bool down);
// Turns the wheel by whole notches: positive `vertical` scrolls down (button 5), negative up
// (button 4); positive `horizontal` scrolls right (button 7), negative left (button 6).
vx::Result<void> wheel(const Connection& c, std::int32_t vertical, std::int32_t horizontal);

}  // namespace vx_platform::x11
