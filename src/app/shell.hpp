#pragma once
// The native window host: several SDL2 windows at once, each with its own Dear ImGui context,
// sharing one OpenGL 3.3 context, one font atlas and one renderer. Events are routed to the
// window they belong to by the window id. The loop sleeps while nothing happens: a window
// draws a frame after input, after a repaint request (now or after a delay) or after a wake
// from any thread.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "core/image.hpp"
#include "core/raster.hpp"

struct ImGuiContext;
struct ImFontAtlas;

namespace vantelorix::shell {

struct WindowOptions {
  std::string title;
  int width = 1280;  // inner size in points
  int height = 820;
  int min_width = 720;
  int min_height = 480;
  std::optional<int> x;  // screen position; centred when unset
  std::optional<int> y;
  bool hidden = false;
  std::optional<vx_core::RgbaImage> icon;
  // For the capture helper's windows: no frame, fixed size, above the others, off the taskbar.
  bool borderless = false;
  bool resizable = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  // Off for a window that appears by itself beside the one the user works in: it leaves the
  // keyboard where it is when it maps (a click gives it the keyboard).
  bool take_focus = true;
  // Where the toolkit's settings of the window (window and panel sizes) are read when it opens
  // and written when they change; none are kept when empty.
  std::filesystem::path state_file;
};

// What starts beside the host while it sets up SDL and the GL context.
struct HostOptions {
  // Fills the shared font atlas on a thread of its own (the first frame uploads it).
  std::function<void(ImFontAtlas&)> fonts;
  // Starts GTK's thread (gtk_loop::begin) once SDL's video has started: GTK opening its display
  // while SDL opened its own hung a start (Xlib itself is thread-safe from when it loads).
  bool gtk = false;
};

// How a texture is sampled when drawn larger or smaller than its pixels.
enum class TextureFilter { linear, nearest };

// The SDL id of a host window.
using WindowId = std::uint32_t;

// What a window's frame function may ask of the host, during the frame.
class FrameContext {
 public:
  WindowId window() const { return window_; }
  // Seconds on the host's input clock at the start of this frame (one clock for all windows).
  double time() const { return time_; }
  // Another frame as soon as the loop comes round.
  void request_repaint() { request_repaint_after(std::chrono::milliseconds(0)); }
  // A frame at the latest after `delay`; the earliest of several requests counts.
  void request_repaint_after(std::chrono::milliseconds delay);
  // Closes this window after the frame.
  void close() { close_ = true; }

 private:
  friend class Host;
  FrameContext(WindowId window, double time) : window_(window), time_(time) {}
  WindowId window_;
  double time_;
  std::optional<std::chrono::milliseconds> repaint_;
  bool close_ = false;
};

using WindowFrameFn = std::function<void(FrameContext&)>;
// Asked when the user closes the window; false keeps it open (the caller may hide it).
using CloseRequestFn = std::function<bool()>;

// An RGBA texture of the shared GL context, freed with the handle. Linear filtering, edges
// clamped, no mipmaps.
class Texture {
 public:
  Texture() = default;
  Texture(Texture&& other) noexcept;
  Texture& operator=(Texture&& other) noexcept;
  ~Texture();
  // For ImGui::Image and the draw lists.
  void* imgui_id() const;
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

 private:
  friend class Host;
  std::uint32_t name_ = 0;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
};

class Host {
 public:
  // Sets up SDL's video (X11 only) and the shared GL context.
  static vx::Result<Host> create(HostOptions options = {});
  Host(Host&&) noexcept;
  Host& operator=(Host&&) noexcept;
  ~Host();

  vx::Result<WindowId> open(const WindowOptions& options, WindowFrameFn frame,
                            CloseRequestFn on_close = {});
  // Closes the window (a no-op for an unknown id).
  void close(WindowId window);
  // Without `take_focus` the keyboard stays where it is (the window appeared by itself).
  void show(WindowId window, bool take_focus = true);
  void hide(WindowId window);
  // Moves the window and sets its inner size, in points.
  void set_geometry(WindowId window, int x, int y, int width, int height);
  // Out of the minimised state, in front, with the keyboard focus (once it is mapped).
  void raise(WindowId window);
  // Whether the window has the keyboard focus.
  bool has_focus(WindowId window) const;
  // Whether the window is minimised (iconified).
  bool is_minimized(WindowId window) const;
  std::size_t window_count() const;
  // The bounds (x, y, width, height) of the display showing the window; none when unknown.
  std::optional<std::array<int, 4>> display_bounds(WindowId window) const;
  // The ImGui context of the window (null for an unknown id).
  ImGuiContext* context(WindowId window) const;

  // Thread-safe functions that wake the loop: the first repaints `window` (0: every window),
  // the second ends run().
  std::function<void()> waker(WindowId window = 0) const;
  std::function<void()> quitter() const;

  // Calls `tick` on the loop's thread every `interval`, between frames and without drawing one;
  // a tick that returns true has changed what the windows show, and every window repaints.
  void every(std::chrono::milliseconds interval, std::function<bool()> tick);

  // Runs until no window is left or the quitter is called.
  vx::Status run();

  // Straight RGBA, as ImGui blends it.
  vx::Result<Texture> upload_texture(const vx_core::RgbaImage& image,
                                     TextureFilter filter = TextureFilter::linear);
  // A premultiplied pixmap, un-premultiplied on the way.
  vx::Result<Texture> upload_pixmap(const vx_core::Pixmap& pixmap);

 private:
  struct State;
  explicit Host(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Called once a frame between NewFrame and Render; returns false to close the window.
using FrameFn = std::function<bool()>;

// One window that draws frame after frame until it is closed or `frame` returns false.
vx::Status run(const WindowOptions& options, const FrameFn& frame);

}  // namespace vantelorix::shell
