/*
 * Runs the small always-on-top toolbar that records a screen region, up to the reply it leaves in
 * the ResponseSlot. RecorderWindow holds the session's state, and its phase decides what a frame
 * shows: Idle, CountingDown, Starting, Recording or Finishing. A recorder is started and stopped
 * on detached threads, which never touch the window state and hand their outcome back through a
 * OnceSlot that drive_session polls on later frames. recorder_window prepares the state, opens the
 * window and runs the loop; each update runs drive_session first, then brings the drawing overlay,
 * the recorder's strokes and the window size in line with the phase that left.
 */
#include "app/capture/recorder_window.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>

#include "app/capture/draw_window.hpp"
#include "app/capture/panel.hpp"
#include "app/capture/region_border.hpp"
#include "app/capture/webcam_ui.hpp"
#include "app/icons.hpp"
#include "app/shell.hpp"
#include "app/ui/palette.hpp"
#include "app/ui/theme.hpp"
#include "base/log.hpp"
#include "capture/video/audio.hpp"
#include "platform/x11/display.hpp"

namespace vantelorix::capture::sessions {
namespace {

constexpr std::string_view kLogTarget = "vantelorix::capture::recorder_window";
using Clock = std::chrono::steady_clock;

// Gathers the call operators of several lambdas into one object, so std::visit picks the lambda by
// the alternative's type. A new phase without its own lambda in drive_session does not compile.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
// Spelled out for compilers without aggregate deduction (clang before 17).
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// Starts a detached thread; false when the system refuses one.
bool detach(std::move_only_function<void()> body, std::string& error) {
  // std::thread's constructor throws when no thread can be started. The body has been moved away
  // by then, so a caller that still needs something it captured must keep its own shared
  // reference, as finish_recording does.
  try {
    std::thread(std::move(body)).detach();
    return true;
  } catch (const std::system_error& e) {
    error = fmt::format("cannot start a thread: {}", e.what());
    return false;
  }
}

// How this display shows the drawing window, chosen once for the session: blended over the
// screen while a compositor runs, else shaped; none (said in the log) when it cannot show it.
std::optional<screen_draw::DrawMode> drawing_mode() {
  vx::Result<vx_platform::x11::Connection> c = vx_platform::x11::Connection::open();
  const std::optional<screen_draw::DrawMode> mode =
      c ? screen_draw::DrawWindow::mode_for(*c) : std::nullopt;
  if (!mode) {
    vx::log::info(kLogTarget, "screen drawing is off: this display cannot show it");
  } else if (*mode == screen_draw::DrawMode::blended) {
    vx::log::info(kLogTarget, "a compositor runs: screen drawing is blended over the screen");
  } else {
    vx::log::info(kLogTarget, "no compositor: screen drawing shows the solid pixels of the marks");
  }
  return mode;
}

// Takes 0xRRGGBB and returns an opaque ImGui colour: 0xFF3B30 gives red 255, green 59, blue 48.
ImU32 rgb(std::uint32_t hex) {
  return IM_COL32((hex >> 16) & 0xFF, (hex >> 8) & 0xFF, hex & 0xFF, 0xFF);
}

float elapsed_seconds(const rec::Recorder& r) {
  return std::chrono::duration<float>(r.elapsed()).count();
}

bool option_toggle(bool& value, icons::Icon icon, std::string_view label) {
  const std::string tip = fmt::format("{}: {}", label, value ? "On" : "Off");
  // The ID comes from the label and not from the tip, whose On/Off part changes with the value.
  // The two-pointer form is needed because a string_view need not end in a null character.
  ImGui::PushID(label.data(), label.data() + label.size());
  const bool clicked = icons::icon_button(icon, value, 32.0f, tip).clicked;
  ImGui::PopID();
  if (clicked) value = !value;
  return clicked;
}

// Draws the row shown before a recording. The toggles write straight into w.video, which
// spawn_worker copies when the recording starts and finish_reply sends back at the end.
void recording_toolbar(RecorderWindow& w) {
  ImGui::PushStyleColor(ImGuiCol_Button, rgb(0xFF3B30));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, rgb(0xFF554B));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, rgb(0xE0302A));
  ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32_WHITE);
  ImGui::PushFont(ui::font(ui::Family::proportional, 15.0f));
  const bool record = ImGui::Button("\u25CF Record", ImVec2(100.0f, 34.0f));
  ImGui::PopFont();
  ImGui::PopStyleColor(4);
  // Both branches replace w.phase while drive_session is still visiting Idle. The rest of the row
  // therefore reads nothing from the phase and simply finishes drawing for this frame.
  if (record) {
    if (w.countdown) {
      w.phase = phase::CountingDown{Clock::now()};
    } else {
      spawn_worker(w);
    }
  }
  settings::VideoOptions& v = w.video;
  ImGui::SameLine();
  option_toggle(v.record_cursor, icons::Icon::Cursor, "Record cursor");
  ImGui::SameLine();
  option_toggle(v.highlight_clicks, icons::Icon::Sun, "Highlight clicks");
  ImGui::SameLine();
  option_toggle(v.microphone, icons::Icon::Microphone,
                w.input_devices.empty() ? "Microphone (no device found)" : "Microphone");
  if (v.microphone) {
    ImGui::SameLine();
    option_toggle(v.reduce_noise, icons::Icon::Sparkles, "Reduce background noise");
  }
  ImGui::SameLine();
  option_toggle(v.system_audio, icons::Icon::Speaker, "System audio");
  ImGui::SameLine();
  option_toggle(v.webcam, icons::Icon::Webcam, "Webcam overlay");
  if (v.webcam) {
    ImGui::SameLine();
    // Read before the invisible button is placed, because that moves the cursor. The button takes
    // the clicks, and the small arrow is drawn by hand around the centre of its 16 by 30 area.
    const ImVec2 min = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("webcam-options", ImVec2(16.0f, 30.0f));
    const bool hovered = ImGui::IsItemHovered();
    if (ImGui::IsItemClicked()) w.webcam_options_open = !w.webcam_options_open;
    const ImVec2 c(min.x + 8.0f, min.y + 15.0f);
    const ImVec2 pts[3] = {{c.x - 4.0f, c.y - 2.0f}, {c.x, c.y + 2.5f}, {c.x + 4.0f, c.y - 2.0f}};
    ImGui::GetWindowDrawList()->AddPolyline(pts, 3, hovered ? IM_COL32_WHITE : rgb(0xBEBEBE),
                                            ImDrawFlags_None, 1.6f);
    if (hovered) ImGui::SetTooltip("Webcam options");
  } else {
    // Without this the options would still count as open with the webcam off, and wanted_size
    // would keep the window at its larger size.
    w.webcam_options_open = false;
  }
  ImGui::SameLine();
  ImGui::AlignTextToFramePadding();
  ImGui::Text("%u\u00D7%u", w.region.w, w.region.h);
  ImGui::SameLine();
  if (icons::icon_button(icons::Icon::Cancel, false, 30.0f, "Cancel").clicked)
    w.response_slot->respond(HelperResponse{response::Cancelled{}});
}

// The controls while recording; true when the recording should stop.
bool recording_controls(RecorderWindow& w, rec::Recorder& r, bool& toggle_draw) {
  // Only the Stop button sets this; a recording that ends by itself is noticed in drive_session.
  // toggle_draw is likewise only ever set to true here, and the caller does the switching.
  bool stop = false;
  const bool paused = r.is_paused();
  if (icons::icon_button(icons::Icon::Stop, false, 34.0f, "Stop recording").clicked) stop = true;
  ImGui::SameLine();
  if (icons::icon_button(paused ? icons::Icon::Play : icons::Icon::Pause, paused, 34.0f,
                         paused ? "Resume" : "Pause")
          .clicked) {
    if (paused) {
      r.resume();
    } else {
      r.pause();
    }
  }
  ImGui::SameLine();
  if (icons::icon_button(icons::Icon::Restart, false, 34.0f, "Restart recording").clicked) {
    // The message is kept twice: w.error is what the window knows as the current error and later
    // recorder errors overwrite it, while restart_error stays until the next start and is what
    // finish_reply prefers if stopping fails too.
    if (vx::Status restarted = r.restart(); !restarted) {
      w.error = restarted.error().display();
      w.restart_error = w.error;
    }
  }
  ImGui::SameLine();
  // Replies at once without going through Finishing. drive_session checks has_reply before it
  // finishes a recording, so a stop seen in the same frame does not try to save what was just
  // discarded.
  if (icons::icon_button(icons::Icon::Trash, false, 34.0f, "Delete recording").clicked) {
    r.discard();
    w.response_slot->respond(HelperResponse{response::Cancelled{}});
  }
  ImGui::SameLine();
  const char* draw_tip = w.can_draw ? "Screen Draw: draw on the screen while recording"
                                    : "Screen Draw needs shaped windows, which this display "
                                      "does not offer";
  ImGui::BeginDisabled(!w.can_draw);
  if (icons::icon_button(icons::Icon::Pen, w.screen_draw.has_value(), 34.0f, draw_tip).clicked)
    toggle_draw = true;
  ImGui::EndDisabled();
  // ImGui does not report a disabled item as hovered unless asked to, so the explanation for the
  // greyed-out pen needs this flag.
  if (!w.can_draw && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", draw_tip);
  ImGui::SameLine();
  const ImVec2 dot = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(14.0f, 14.0f));
  // Lit for half a second, dark for half a second, on ImGui's clock: at 1.3 s the value is 2,
  // even, so lit; at 1.7 s it is 3, so dark. While paused the dot stays lit.
  const bool lit = paused || static_cast<long long>(std::floor(ImGui::GetTime() * 2.0)) % 2 == 0;
  if (lit)
    ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(dot.x + 7, dot.y + 7), 6.0f, rgb(0xFF3B30));
  ImGui::SameLine();
  ImGui::PushFont(ui::font(ui::Family::proportional, 16.0f));
  ImGui::TextColored(ImVec4(1, 1, 1, 1), "%s", clock_text(elapsed_seconds(r)).c_str());
  ImGui::PopFont();
  if (paused) {
    ImGui::SameLine();
    ImGui::TextUnformatted("Paused");
  }
  if (w.video.max_duration_secs) {
    ImGui::SameLine();
    ImGui::Text("/ %s", clock_text(static_cast<float>(*w.video.max_duration_secs)).c_str());
  }
  return stop;
}

// Draws the current phase and moves to the next one. Assigning w.phase destroys the alternative
// that the running lambda was given by reference, so a lambda must not use that reference after
// the change; this is why the transitions come last or are followed by a return.
void drive_session(RecorderWindow& w, shell::FrameContext& frame) {
  std::visit(Overloaded{
                 [&](phase::Idle&) {
                   recording_toolbar(w);
                   if (w.video.webcam && w.webcam_options_open)
                     webcam_ui::placement(w.video, webcam_ui::camera_names());
                   if (w.error)
                     ImGui::TextColored(ImVec4(1.0f, 120 / 255.0f, 100 / 255.0f, 1), "%s",
                                        w.error->c_str());
                 },
                 [&](phase::CountingDown& c) {
                   // Counts down from three seconds. With 0.4 s gone, 2.6 remain and the text
                   // rounds up to 3; with 2.1 s gone it shows 1. Zero is never shown, because the
                   // check below starts the recording first.
                   const float remaining =
                       3.0f - std::chrono::duration<float>(Clock::now() - c.started).count();
                   if (remaining <= 0.0f) {
                     spawn_worker(w);
                     return;
                   }
                   ImGui::PushFont(ui::font(ui::Family::proportional, 18.0f));
                   ImGui::AlignTextToFramePadding();
                   ImGui::TextColored(ImVec4(1, 1, 1, 1), "Recording starts in %d",
                                      static_cast<int>(std::ceil(remaining)));
                   ImGui::PopFont();
                   ImGui::SameLine();
                   if (ImGui::Button("Cancel"))
                     w.response_slot->respond(HelperResponse{response::Cancelled{}});
                 },
                 [&](phase::Starting& s) {
                   ImGui::TextColored(ImVec4(1, 1, 1, 1), "Starting\u2026");
                   // The worker only fills the slot and does not wake the window, so the result is
                   // seen when a frame polls for it. This asks for one sooner than the 100 ms that
                   // update requests.
                   frame.request_repaint_after(std::chrono::milliseconds(50));
                   std::optional<StartResult> got = s.slot->take();
                   if (!got) return;
                   // A string is the start's error: it is shown under the toolbar and the user can
                   // press Record again. Otherwise the slot holds the running recorder, whose
                   // ownership passes to the Recording phase.
                   if (auto* text = std::get_if<std::string>(&*got)) {
                     w.error = *text;
                     w.phase = phase::Idle{};
                   } else if (w.close_pending) {
                     // Closed while starting: the recording is not wanted.
                     std::get<0>(*got)->discard();
                     w.response_slot->respond(HelperResponse{response::Cancelled{}});
                   } else {
                     w.phase = phase::Recording{std::move(std::get<0>(*got))};
                   }
                 },
                 [&](phase::Recording& r) {
                   bool toggle_draw = false;
                   // A recording that ended by itself is finished in the same way as one ended
                   // with the Stop button.
                   bool stop = r.recorder->ended();
                   if (recording_controls(w, *r.recorder, toggle_draw)) stop = true;
                   if (w.screen_draw && screen_draw::toolbar_row(*w.screen_draw, Clock::now()))
                     toggle_draw = true;
                   if (std::optional<std::string> e = r.recorder->last_error())
                     w.error = std::move(e);
                   // Applied only after both rows are drawn, since toolbar_row works on the object
                   // that reset destroys. Requests from both rows in one frame count as a single
                   // switch.
                   if (toggle_draw) {
                     if (w.screen_draw) {
                       w.screen_draw.reset();
                     } else {
                       w.screen_draw.emplace();
                     }
                   }
                   // This empties r.recorder, which is acceptable only because finish_recording
                   // always replaces the phase before it returns. It has to stay the last step of
                   // this lambda.
                   if (stop && !w.response_slot->has_reply())
                     finish_recording(w, std::move(r.recorder));
                 },
                 [&](phase::Finishing& f) {
                   ImGui::TextColored(ImVec4(1, 1, 1, 1), "Finishing recording\u2026");
                   std::optional<FinishResult> got = f.slot->take();
                   if (got) w.response_slot->respond(finish_reply(w, std::move(*got)));
                 },
             },
             w.phase);
}

}  // namespace

// Turns the user's settings into what the recorder takes, bringing numbers into range: a frame
// rate of 120 becomes 60 and 1 becomes 5, and a webcam size of 0.9 becomes 0.5. Microphone, webcam
// and maximum duration stay unset unless wanted; a microphone without a chosen device is asked for
// as "default".
rec::RecordOptions record_options(const std::filesystem::path& output, GRect region,
                                  const settings::VideoOptions& v) {
  rec::RecordOptions o;
  o.output = output;
  o.region = vx_capture::screen::Rect{region.x, region.y, region.w, region.h};
  o.fps = std::clamp<std::uint32_t>(v.fps, 5, 60);
  o.record_cursor = v.record_cursor;
  o.highlight_clicks = v.highlight_clicks;
  o.system_audio = v.system_audio;
  o.reduce_noise = v.reduce_noise;
  if (v.microphone) o.microphone = v.microphone_device.value_or("default");
  if (v.max_duration_secs) o.max_duration = std::chrono::seconds(*v.max_duration_secs);
  if (v.webcam) {
    vx_capture::video::WebcamOverlay cam;
    cam.camera = v.webcam_device;
    cam.size = std::clamp(v.webcam_size, 0.08f, 0.5f);
    // The corner's number is carried over unchanged, so both enums must number the corners alike.
    cam.corner = static_cast<vx_capture::video::WebcamCorner>(v.webcam_corner);
    cam.circular = v.webcam_circular;
    cam.border = v.webcam_border;
    o.webcam = cam;
  }
  return o;
}

// Places a w by h toolbar centred 12 pixels below the region, else above it, else inside the
// monitor's bottom edge. For a 470 by 58 toolbar on a 1920 by 1080 monitor at the origin, an 800
// by 600 region at (100, 100) gives (265, 712). A region filling that monitor gives 1092 below and
// -70 above, neither of which fits, so the result is (725, 1014). Without a monitor, a 1920 by
// 1080 one at the origin is assumed.
std::pair<float, float> toolbar_position(
    GRect region, const std::optional<vx_capture::screen::MonitorInfo>& monitor, float w, float h) {
  float left = 4.0f, top = 0.0f, right = 1920.0f, bottom = 1080.0f;
  if (monitor) {
    left = static_cast<float>(monitor->x) + 4.0f;
    top = static_cast<float>(monitor->y);
    right = static_cast<float>(static_cast<double>(monitor->x) + monitor->width);
    bottom = static_cast<float>(static_cast<double>(monitor->y) + monitor->height);
  }
  const float rx = static_cast<float>(region.x), ry = static_cast<float>(region.y);
  const float rw = static_cast<float>(region.w), rh = static_cast<float>(region.h);
  float y = ry + rh + 12.0f;
  if (y + h > bottom) {
    y = ry - h - 12.0f;
    if (y < top) y = bottom - h - 8.0f;
  }
  // The inner max keeps the upper bound from falling below the lower one on a monitor narrower
  // than the toolbar, which std::clamp does not allow.
  const float x = std::clamp(rx + rw * 0.5f - w * 0.5f, left, std::max(left, right - w - 4.0f));
  return {x, y};
}

// The larger size makes room for the second row, either the drawing tools or the webcam options.
// The latter are drawn only in Idle, so they do not count in other phases. An error adds 22 for
// its line, for example 58 to 80.
WindowSize wanted_size(bool screen_draw, bool webcam_options_open, bool idle, bool error) {
  WindowSize s = screen_draw || (webcam_options_open && idle) ? WindowSize{575.0f, 100.0f}
                                                              : WindowSize{470.0f, 58.0f};
  if (error) s.h += 22.0f;
  return s;
}

std::string clock_text(float seconds) {
  // NaN is tested separately because std::max would return it unchanged. Negative times become
  // zero.
  const float t = std::isnan(seconds) ? 0.0f : std::max(seconds, 0.0f);
  const float m = std::floor(t / 60.0f);
  // Capped before the cast, since converting a float beyond the range of the integer type is
  // undefined. In ordinary use 75.5 gives 1 minute and the text "1:15.5", and 5 gives "0:05.0".
  const auto minutes = m >= 4294967295.0f ? 4294967295u : static_cast<std::uint32_t>(m);
  return fmt::format("{}:{:04.1f}", minutes, t - 60.0f * static_cast<float>(minutes));
}

// Adds whole seconds and the remaining nanoseconds in double and narrows to float only once: 2.5 s
// is 2 plus 500000000 / 1e9.
float duration_secs(const rec::RecordingResult& result) {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(result.duration);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(result.duration - secs);
  return static_cast<float>(static_cast<double>(secs.count()) +
                            static_cast<double>(nanos.count()) / 1e9);
}

// Starts the recorder on another thread and enters Starting, or returns to Idle with an error when
// there is no thread. The worker owns a copy of the options, so later changes to w do not reach
// it. The slot is shared by worker and phase, so either may outlive the other. Errors from an
// earlier attempt are cleared first.
void spawn_worker(RecorderWindow& w) {
  auto slot = std::make_shared<OnceSlot<StartResult>>();
  rec::RecordOptions options = record_options(w.output, w.region, w.video);
  w.error.reset();
  w.restart_error.reset();
  std::string failed;
  const bool started = detach(
      [options = std::move(options), slot]() mutable {
        vx::Result<rec::Recorder> r = rec::Recorder::start(std::move(options));
        if (r) {
          slot->put(std::make_unique<rec::Recorder>(std::move(*r)));
        } else {
          slot->put(r.error().display());
        }
      },
      failed);
  if (!started) {
    w.error = failed;
    w.phase = phase::Idle{};
    return;
  }
  w.phase = phase::Starting{std::move(slot)};
}

void finish_recording(RecorderWindow& w, std::unique_ptr<rec::Recorder> recorder) {
  auto slot = std::make_shared<OnceSlot<FinishResult>>();
  std::string failed;
  // The extra shared_ptr lets both the thread body and this function reach the recorder. If the
  // thread cannot start, the body is lost but the recorder is still here for the fallback below.
  auto shared = std::make_shared<std::unique_ptr<rec::Recorder>>(std::move(recorder));
  const bool started = detach(
      [shared, slot] {
        vx::Result<rec::RecordingResult> r = (*shared)->stop();
        if (r) {
          slot->put(std::move(*r));
        } else {
          slot->put(r.error().display());
        }
        // Destroys the recorder on this thread, even if the caller still holds its reference to
        // shared.
        shared->reset();
      },
      failed);
  if (!started) {
    // Finished here instead: slow, but the recording is not lost.
    vx::Result<rec::RecordingResult> r = (*shared)->stop();
    slot->put(r ? FinishResult(std::move(*r)) : FinishResult(r.error().display()));
  }
  // Entered in the fallback case as well: the slot is then already full, and the next frame picks
  // up the result as usual.
  w.phase = phase::Finishing{std::move(slot)};
}

HelperResponse finish_reply(const RecorderWindow& w, FinishResult result) {
  // An earlier failed restart explains the loss better than the stop error that follows from it,
  // so its message goes first.
  if (auto* text = std::get_if<std::string>(&result))
    return HelperResponse{response::Error{w.restart_error.value_or(*text)}};
  const rec::RecordingResult& r = std::get<rec::RecordingResult>(result);
  return HelperResponse{
      response::Video{r.path, r.width, r.height, duration_secs(r), r.has_audio, w.video}};
}

// Returns whether the window may close now. In Starting and Finishing the recorder is with a
// worker thread and cannot be discarded from here, so the wish is only noted and the window stays.
// In Recording the recording is dropped; in Idle and CountingDown there is nothing to drop.
bool close_requested(RecorderWindow& w) {
  if (std::holds_alternative<phase::Finishing>(w.phase) ||
      std::holds_alternative<phase::Starting>(w.phase)) {
    w.close_pending = true;
    return false;
  }
  if (auto* r = std::get_if<phase::Recording>(&w.phase)) r->recorder->discard();
  return true;
}

vx::Status recorder_window(const RecordRequest& request,
                           const std::shared_ptr<ResponseSlot>& slot) {
  RecorderWindow w;
  w.output = request.output;
  w.video = request.video;
  w.region = request.region;
  w.countdown = request.countdown;
  w.auto_start = request.auto_start;
  w.response_slot = slot;
  std::optional<vx_capture::screen::MonitorInfo> monitor;
  // Looks up the monitor under the region's centre, which decides where the toolbar goes. The sums
  // use 64 bits because adding a signed x to an unsigned width would wrap for monitors left of the
  // origin: x = -1920 and w = 1920 must give -960.
  if (auto facility = vx_capture::screen::open_x11()) {
    monitor = vx_capture::screen::monitor_at(
        **facility,
        static_cast<std::int32_t>(request.region.x +
                                  static_cast<std::int64_t>(request.region.w) / 2),
        static_cast<std::int32_t>(request.region.y +
                                  static_cast<std::int64_t>(request.region.h) / 2));
  }
  const std::optional<screen_draw::DrawMode> draw_mode = drawing_mode();
  w.can_draw = draw_mode.has_value();
  const auto [x, y] = toolbar_position(w.region, monitor, 470.0f, 58.0f);
  // countdown alone does not start anything; it only decides what happens once recording is
  // requested, here or by the Record button.
  if (w.auto_start && w.countdown) {
    w.phase = phase::CountingDown{Clock::now()};
  } else if (w.auto_start) {
    spawn_worker(w);
  }
  w.input_devices = vx_capture::video::audio::list_input_devices();
  w.window_size = WindowSize{};
  w.webcam_options_open = false;

  shell::Host host = VX_TRY(shell::Host::create());
  slot->set_close(host.quitter());
  std::optional<RegionBorder> border;
  // The border is optional: if it cannot be opened, the session runs without it.
  if (auto b = RegionBorder::open()) border.emplace(std::move(*b));
  shell::WindowOptions options;
  options.title = "Vantelorix Recorder";
  options.width = 470;
  options.height = 58;
  options.min_width = 300;
  options.min_height = 40;
  options.x = static_cast<int>(x);
  options.y = static_cast<int>(y);
  options.borderless = true;
  options.resizable = false;
  options.always_on_top = true;
  options.skip_taskbar = true;
  shell::WindowId id = 0;
  // Where the window is: the drawing leaves it clear when it lies over the region.
  GRect placed{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), 470, 58};
  std::optional<screen_draw::DrawWindow> drawing;
  // Runs once per frame and refers to this function's locals, which stay alive because host.run is
  // called from here.
  auto update = [&](shell::FrameContext& frame) {
    // Taken before drive_session, so a pause or stop clicked in this frame recolours the border on
    // the next one.
    const bool recording = std::holds_alternative<phase::Recording>(w.phase);
    const bool paused = recording && std::get<phase::Recording>(w.phase).recorder->is_paused();
    if (border) {
      const BorderColor color =
          recording ? (paused ? BorderColor{0xF5, 0xB0, 0x1F} : BorderColor{0xFF, 0x3B, 0x30})
                    : BorderColor{0xFF, 0x8A, 0x1F};
      (void)border->show(w.region, color);
    }
    panel::begin("recorder");
    drive_session(w, frame);
    panel::end();
    // Looked up again because drive_session may have changed the phase and handed the recorder on.
    if (auto* r = std::get_if<phase::Recording>(&w.phase)) {
      if (w.screen_draw && !drawing) {
        vx::Result<screen_draw::DrawWindow> opened =
            screen_draw::DrawWindow::open(w.region, *draw_mode);
        if (opened) {
          drawing.emplace(std::move(*opened));
          // Before anything shows: the grab never sees the blended marks, the recorder draws
          // them. The shaped window stays in the grab, under the recorder's opaque drawing.
          if (drawing->mode() == screen_draw::DrawMode::blended) {
            const std::uint32_t marks = drawing->marks_window();
            r->recorder->set_leave_out(std::span(&marks, 1));
          }
        } else {
          vx::log::warn(kLogTarget, "cannot draw on the screen: {}", opened.error());
          // Turns drawing off after a failure, so the open is not tried again on each frame and
          // the code below never uses a missing window.
          w.screen_draw.reset();
        }
      }
      if (w.screen_draw) {
        const auto now = Clock::now();
        const bool stop = drawing->handle_events(*w.screen_draw, now);
        // The same now serves events and strokes, and the same stroke list goes to the screen and
        // to the recorder, so both show the marks in the same state.
        const auto strokes = screen_draw::stroke_list(*w.screen_draw, now);
        // On screen first: a grab taken after the recorder has dropped a mark no longer sees it.
        if (vx::Status shown = drawing->show(strokes, placed); !shown)
          vx::log::warn(kLogTarget, "cannot show the screen drawing: {}", shown.error());
        r->recorder->set_screen_draw(strokes);
        // The pointer is read on the frames: often while a stroke is drawn, and fading smoothly.
        frame.request_repaint_after(std::chrono::milliseconds(drawing->dragging() ? 16 : 33));
        if (stop) w.screen_draw.reset();
      } else {
        // Clears any strokes the recorder still holds from before drawing was switched off.
        r->recorder->set_screen_draw({});
      }
    } else if (w.screen_draw) {
      w.screen_draw.reset();
    }
    // Covers each way drawing can end: the pen, the overlay's own stop or leaving Recording. The
    // window goes before the exclusion is lifted, so its marks do not slip into a grab in between.
    if (!w.screen_draw && drawing) {
      drawing.reset();
      if (auto* r = std::get_if<phase::Recording>(&w.phase)) r->recorder->set_leave_out({});
    }
    const WindowSize size =
        wanted_size(w.screen_draw.has_value(), w.webcam_options_open,
                    std::holds_alternative<phase::Idle>(w.phase), w.error.has_value());
    // The geometry is set only when the size changes. The top is worked out anew with the real
    // height: with a region from y = 400 to 1000 on a monitor 1080 high, a height of 58 fits below
    // at 1012, but 100 does not and moves the window above to 288.
    if (size != w.window_size) {
      w.window_size = size;
      // The left edge stays where the default width puts it; the window grows to the right.
      const float left = toolbar_position(w.region, monitor, 470.0f, 58.0f).first;
      const float top = toolbar_position(w.region, monitor, size.w, size.h).second;
      host.set_geometry(id, static_cast<int>(left), static_cast<int>(top), static_cast<int>(size.w),
                        static_cast<int>(size.h));
      placed = GRect{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                     static_cast<std::uint32_t>(size.w), static_cast<std::uint32_t>(size.h)};
    }
    // Keeps frames coming without input, which the countdown, the clock, the blinking dot and the
    // polled slots depend on.
    frame.request_repaint_after(std::chrono::milliseconds(100));
  };
  // Returning false from the close callback keeps the window open until the pending work has led
  // to a reply.
  id = VX_TRY(host.open(options, update, [&] {
    const bool close = close_requested(w);
    if (!close) vx::log::info(kLogTarget, "closing once the recording is finished");
    return close;
  }));
  // Fonts and theme belong to the window's ImGui context, so they can be set only once open has
  // returned its id, and must be in place before the loop starts.
  ui::install_fonts(host.context(id));
  host.context(id)->IO.Fonts->SetTexID(nullptr);
  ui::apply_theme_mode(host.context(id), true);
  return host.run();
}

}  // namespace vantelorix::capture::sessions
