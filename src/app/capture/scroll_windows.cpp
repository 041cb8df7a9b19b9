/*
 * Runs the two helper windows for content longer than the screen. Each opens beside its region,
 * shows a border and a preview on every frame, and ends when a reply reaches the shared
 * ResponseSlot, whose close callback quits the host loop. The panoramic window drives its engine
 * straight from the frame function, so stitching state lives in local variables there. The
 * scrolling window leaves the engine to a detached thread and meets it only through a stop flag
 * and two slots that the frame function polls. The close callback has to be set before the loop
 * runs, or a reply would be stored without ending it.
 */
#include "app/capture/scroll_windows.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/capture/panel.hpp"
#include "app/capture/region_border.hpp"
#include "app/capture/save.hpp"
#include "app/shell.hpp"
#include "app/ui/theme.hpp"
#include "base/log.hpp"

namespace vantelorix::capture::sessions {
namespace {

namespace screen = vx_capture::screen;
namespace scrolling = vx_capture::scrolling;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kLogTarget = "vantelorix::capture::scroll_windows";
// spinner() repeats these three numbers for its arc, so the two change together.
constexpr BorderColor kFrameBlue{45, 127, 249};
// Least time between two panoramic previews. Repaints are asked for every 100 ms, so without it
// each frame would build and upload a new image.
constexpr auto kPreviewEvery = std::chrono::milliseconds(400);

screen::Rect screen_rect(GRect r) {
  return screen::Rect{r.x, r.y, r.w, r.h};
}

// Looks up only the region's top-left corner, so a region spanning two monitors is placed by the
// one holding that corner. A null facility gives no monitor, and monitor_edges then falls back to
// its defaults.
std::optional<screen::MonitorInfo> monitor_of(screen::Facility* facility, GRect region) {
  if (facility == nullptr) return std::nullopt;
  return screen::monitor_at(*facility, region.x, region.y);
}

shell::WindowOptions window_options(const char* title, int w, int h, std::pair<int, int> at) {
  shell::WindowOptions options;
  options.title = title;
  options.width = w;
  options.height = h;
  options.min_width = w;
  options.min_height = h;
  options.x = at.first;
  options.y = at.second;
  options.borderless = true;
  options.resizable = false;
  options.always_on_top = true;
  options.skip_taskbar = true;
  return options;
}

// Needs the id that host.open returns, so both windows call it between open and run.
void prepare_context(shell::Host& host, shell::WindowId id) {
  ui::install_fonts(host.context(id));
  host.context(id)->IO.Fonts->SetTexID(nullptr);
  ui::apply_theme_mode(host.context(id), true);
}

void error_line(const std::optional<std::string>& error) {
  if (!error) return;
  ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 120, 100, 255));
  // The "%s" keeps a percent sign inside the error text from being read as a format.
  ImGui::TextWrapped("%s", error->c_str());
  ImGui::PopStyleColor();
}

// A quarter arc turning once a second.
void spinner(double time) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float r = 6.0f;
  const ImVec2 c(at.x + r + 1.0f, at.y + ImGui::GetTextLineHeight() * 0.5f);
  // The fraction of the second sets the start angle: at 2.25 s the arc starts a quarter turn round
  // and spans three quarters of a circle from there. The remainder is taken in double, before
  // narrowing, so the motion stays smooth at large times.
  const float start = static_cast<float>(std::fmod(time, 1.0)) * 2.0f * IM_PI;
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->PathArcTo(c, r, start, start + IM_PI * 1.5f, 16);
  list->PathStroke(IM_COL32(45, 127, 249, 255), ImDrawFlags_None, 2.0f);
  // Draw-list calls do not move the layout cursor; this reserves the 14 pixel wide space so that
  // the heading after SameLine does not land on the arc.
  ImGui::Dummy({2.0f * r + 2.0f, ImGui::GetTextLineHeight()});
}

// Replaces the preview texture with a new image; an image whose bytes do not match its size is
// left out.
void update_preview(shell::Host& host, std::optional<shell::Texture>& texture,
                    const vx_core::RgbaImage& image) {
  // Four bytes per pixel. The cast on the first factor makes the whole product std::size_t, which
  // a long stitched image may need.
  if (image.bytes().size() != static_cast<std::size_t>(image.width()) * image.height() * 4) return;
  vx::Result<shell::Texture> uploaded = host.upload_texture(image);
  // A failed upload is only logged and the previous texture stays on show; the next image tries
  // again.
  if (!uploaded) {
    vx::log::warn(kLogTarget, "preview: {}", uploaded.error());
    return;
  }
  texture = std::move(*uploaded);
}

void show_preview(const std::optional<shell::Texture>& texture) {
  if (!texture) return;
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const float iw = static_cast<float>(texture->width());
  const float ih = static_cast<float>(texture->height());
  const float s = preview_scale(avail.x, avail.y, iw, ih);
  ImGui::Image(texture->imgui_id(), {std::max(iw, 1.0f) * s, std::max(ih, 1.0f) * s});
}

// The worker's saving, through the helper's own PNG saving.
class WorkerSaving final : public scrolling::HelperServices {
 public:
  // Holds its own share of the facility, because the worker thread can outlive the window
  // function.
  explicit WorkerSaving(std::shared_ptr<screen::Facility> facility)
      : facility_(std::move(facility)) {}
  // Translates between the app's reply types and the engine's. A reply that is not an Error is
  // read as an Image, and std::get throws for any other kind, so save_capture_png has to return
  // one of these two here. helper_reply later turns the result back on the window's side.
  scrolling::HelperResponse save_capture_image(const vx_core::RgbaImage& image,
                                               const std::string& output, screen::Rect region,
                                               vx_core::CaptureType type) override {
    const HelperResponse reply =
        save_capture_png(image, output, GRect{region.x, region.y, region.width, region.height},
                         type, facility_.get());
    if (const auto* error = std::get_if<response::Error>(&reply.value))
      return scrolling::ErrorReply{error->message};
    const ImageResult& r = std::get<response::Image>(reply.value).image;
    scrolling::ImageResult result;
    result.path = r.path.string();
    result.region = region;
    result.scale = r.scale;
    result.capture_type = r.capture_type;
    result.app_name = r.app_name;
    result.window_title = r.window_title;
    return scrolling::ImageReply{std::move(result)};
  }

 private:
  std::shared_ptr<screen::Facility> facility_;
};

}  // namespace

MonitorEdges monitor_edges(const std::optional<screen::MonitorInfo>& monitor) {
  if (!monitor) return {};
  // The left edge is widened before the width is added, so the sum cannot overflow an int.
  return MonitorEdges{monitor->x, monitor->y,
                      static_cast<std::int64_t>(monitor->x) + monitor->width};
}

std::pair<int, int> panoramic_position(GRect region, const MonitorEdges& m) {
  const std::int64_t right = static_cast<std::int64_t>(region.x) + region.w;
  // 316 is the 12 gap, the 300 wide window and a margin of 4; 312 is the window and the gap. On a
  // 1920 wide monitor a region from 100 to 900 puts the window at 912, while one from 1500 to 1800
  // leaves only 120 and puts it at 1188. A region filling the monitor gives 4, on top of the
  // region.
  const std::int64_t x =
      m.right - right > 316 ? right + 12 : std::max<std::int64_t>(region.x - 312, m.left + 4);
  return {panel::clamp_int(x), region.y};
}

std::pair<int, int> scrolling_position(GRect region, const MonitorEdges& m) {
  const std::int64_t right = static_cast<std::int64_t>(region.x) + region.w;
  // The same rule for a 260 wide window: 276 is 12 + 260 + 4 and 272 is 260 + 12. A region from
  // 1600 to 1900 on a 1920 wide monitor gives 1328. Unlike the panoramic rule, this one also keeps
  // the window from starting above the monitor's top.
  const std::int64_t x =
      m.right - right > 276 ? right + 12 : std::max<std::int64_t>(region.x - 272, m.left);
  return {panel::clamp_int(x), panel::clamp_int(std::max<std::int64_t>(region.y, m.top))};
}

float preview_scale(float avail_w, float avail_h, float image_w, float image_h) {
  const float w = std::max(image_w, 1.0f);
  const float h = std::max(image_h, 1.0f);
  // The smaller ratio makes both sides fit: a 1000 by 4000 image in a 280 by 200 space gives
  // min(0.28, 0.05, 1) = 0.05, drawn 50 by 200. Counting sides under 1 as 1 avoids a division by
  // zero.
  return std::min({avail_w / w, avail_h / h, 1.0f});
}

HelperResponse helper_reply(const scrolling::HelperResponse& reply) {
  if (const auto* image = std::get_if<scrolling::ImageReply>(&reply)) {
    const scrolling::ImageResult& r = image->result;
    ImageResult result;
    result.path = r.path;
    result.region = GRect{r.region.x, r.region.y, r.region.width, r.region.height};
    result.scale = static_cast<float>(r.scale);
    result.capture_type = r.capture_type;
    result.app_name = r.app_name;
    result.window_title = r.window_title;
    return HelperResponse{response::Image{std::move(result)}};
  }
  if (const auto* error = std::get_if<scrolling::ErrorReply>(&reply))
    return HelperResponse{response::Error{error->text}};
  // Whatever is neither an image nor an error counts as cancelled, so a new kind of engine reply
  // would need its own branch above.
  return HelperResponse{response::Cancelled{}};
}

vx::Status panoramic_window(GRect region, const std::filesystem::path& output,
                            const std::shared_ptr<ResponseSlot>& slot) {
  std::shared_ptr<screen::Facility> facility;
  // Failing to reach X11 is not fatal here: the window still opens and Start shows the error.
  if (auto f = screen::open_x11()) facility = std::move(*f);
  const std::pair<int, int> at =
      panoramic_position(region, monitor_edges(monitor_of(facility.get(), region)));

  // frame_fn holds these by reference, so they have to live until host.run() returns.
  std::optional<shell::Texture> preview;
  std::optional<std::string> error;
  // Counted from the window's opening, not from Start, so a user who waits longer than 400 ms can
  // get a preview on the first capturing frame.
  Clock::time_point last_preview = Clock::now();
  std::optional<scrolling::PanoramicCapture> capture;
  bool horizontal = false;

  shell::Host host = VX_TRY(shell::Host::create());
  slot->set_close(host.quitter());
  std::optional<RegionBorder> border;
  if (auto b = RegionBorder::open()) border.emplace(std::move(*b));
  auto frame_fn = [&](shell::FrameContext& frame) {
    // The border is an aid only: the capture goes on when it could not be opened or shown.
    if (border) (void)border->show(region, kFrameBlue);
    panel::begin("panoramic");
    panel::strong_text("Panoramic Capture", 15.0f);
    if (!capture) {
      ImGui::TextWrapped(
          "Press Start, then slowly scroll or pan the content inside the blue frame.");
      // The direction is passed once to start(), so it can be chosen only while no capture exists.
      if (ImGui::Selectable("Vertical", !horizontal, 0, {80.0f, 0.0f})) horizontal = false;
      ImGui::SameLine();
      if (ImGui::Selectable("Horizontal", horizontal, 0, {80.0f, 0.0f})) horizontal = true;
      const bool start = panel::filled_button("Start", IM_COL32(10, 132, 255, 255));
      ImGui::SameLine();
      const bool cancel = ImGui::Button("Cancel");
      if (start) {
        // A missing facility is made into a failed Result, so both kinds of failure take the same
        // path to the error line and leave Start available.
        vx::Result<scrolling::PanoramicCapture> started =
            facility ? scrolling::PanoramicCapture::start(facility, screen_rect(region), horizontal)
                     : vx::Result<scrolling::PanoramicCapture>(vx::fail("cannot reach the screen"));
        if (started) {
          capture.emplace(std::move(*started));
        } else {
          error = started.error().display();
        }
      } else if (cancel) {
        // respond() asks the loop to end but returns here, so the frame still reaches panel::end
        // and stays balanced.
        slot->respond(HelperResponse{response::Cancelled{}});
      }
      error_line(error);
    } else {
      const std::string status = fmt::format("{} px captured", capture->captured_length());
      ImGui::TextUnformatted(status.c_str());
      if (Clock::now() - last_preview > kPreviewEvery) {
        last_preview = Clock::now();
        if (std::optional<vx_core::RgbaImage> image = capture->preview())
          update_preview(host, preview, *image);
      }
      const bool stop = panel::filled_button("\u25A0 Stop", IM_COL32(255, 59, 48, 255));
      ImGui::SameLine();
      const bool cancel = ImGui::Button("Cancel");
      // Drawn after the buttons, because the preview scales itself to the space they leave.
      show_preview(preview);
      if (cancel) {
        // Cancel is tested first and drops what was stitched without saving.
        capture->stop();
        capture.reset();
        slot->respond(HelperResponse{response::Cancelled{}});
      } else if (stop) {
        // Stitching ends and the PNG is saved inside this frame, so the window does not redraw
        // until both are done. A failed finish and a failed save both still fill the slot, which
        // closes the window.
        vx::Result<vx_core::RgbaImage> image = capture->finish();
        capture.reset();
        slot->respond(image ? save_capture_png(*image, output, region,
                                               vx_core::CaptureType::panoramic, facility.get())
                            : HelperResponse{response::Error{image.error().display()}});
      }
      error_line(error);
    }
    panel::end();
    // The length and preview change without any input to this window, so each frame asks for the
    // next one.
    frame.request_repaint_after(std::chrono::milliseconds(100));
  };
  const shell::WindowId id =
      VX_TRY(host.open(window_options("Vantelorix Panoramic", 300, 330, at), frame_fn));
  prepare_context(host, id);
  return host.run();
}

vx::Status scrolling_window(GRect region, const std::filesystem::path& output, bool horizontal,
                            const std::shared_ptr<ResponseSlot>& slot) {
  std::shared_ptr<screen::Facility> facility;
  if (auto f = screen::open_x11()) facility = std::move(*f);
  // Without a screen the worker could do nothing, so this fails before opening a window and leaves
  // the slot empty for the caller.
  if (!facility) return vx::fail("cannot reach the screen");
  const std::pair<int, int> at =
      scrolling_position(region, monitor_edges(monitor_of(facility.get(), region)));

  // Shared ownership, because the detached worker may still use the flag and the slots after this
  // function has returned.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto latest = std::make_shared<scrolling::Slot<vx_core::RgbaImage>>();
  auto result = std::make_shared<scrolling::Slot<scrolling::HelperResponse>>();
  try {
    // Everything is captured by value for the same reason. `saving` lives on the worker's own
    // stack and outlasts the call that uses it through env.helper.
    std::thread([stop, latest, result, facility, region, horizontal, output = output.string()] {
      WorkerSaving saving(facility);
      scrolling::AutoScrollEnvironment env;
      env.facility = facility;
      env.open_input = [] { return scrolling::open_x11_input(); };
      env.helper = &saving;
      scrolling::auto_scroll_capture(screen_rect(region), horizontal, output, *stop, *latest,
                                     *result, env);
    }).detach();
  } catch (const std::system_error& e) {
    // std::thread throws when the system cannot start a thread; callers get a Status instead.
    return vx::fail("cannot start the scrolling capture: {}", e.what());
  }

  std::optional<shell::Texture> preview;
  shell::Host host = VX_TRY(shell::Host::create());
  slot->set_close(host.quitter());
  std::optional<RegionBorder> border;
  if (auto b = RegionBorder::open()) border.emplace(std::move(*b));
  auto frame_fn = [&](shell::FrameContext& frame) {
    if (border) (void)border->show(region, kFrameBlue);
    // The worker never touches the ResponseSlot: its reply is picked up here, on the window's
    // side, and take() empties the slot so that it is handled once.
    if (std::optional<scrolling::HelperResponse> reply = result->take())
      slot->respond(helper_reply(*reply));
    panel::begin("scrolling");
    spinner(frame.time());
    ImGui::SameLine();
    panel::strong_text("Scrolling capture\u2026", 14.0f);
    ImGui::TextDisabled("Don't move the mouse until it finishes.");
    // Only raises the flag. The window stays open until the worker's reply is taken above on a
    // later frame.
    if (ImGui::Button("Stop")) stop->store(true);
    if (std::optional<vx_core::RgbaImage> image = latest->take())
      update_preview(host, preview, *image);
    show_preview(preview);
    panel::end();
    frame.request_repaint_after(std::chrono::milliseconds(100));
  };
  const shell::WindowId id =
      VX_TRY(host.open(window_options("Vantelorix Scrolling Capture", 260, 300, at), frame_fn));
  prepare_context(host, id);
  return host.run();
}

}  // namespace vantelorix::capture::sessions
