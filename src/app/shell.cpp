/*
 * Runs several SDL windows in one loop, each with its own ImGui context, while all share one
 * OpenGL context, one font atlas and one renderer. Host::create builds the shared part, Host::open
 * adds windows, and Host::run repeats timers, due frames, sleep and events. An event goes through
 * dispatch into the ImGui context of its window and raises that window's count of pending frames;
 * a window with nothing pending is not redrawn. Input that one ImGui frame could not tell apart is
 * held back until the window has drawn. Code outside the loop reaches it through wakers, which
 * push an SDL user event.
 */
#include "app/shell.hpp"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <bitset>
#include <cmath>
#include <map>
#include <thread>
#include <vector>

#include "app/named_cursors.hpp"
#include "app/quiet_map.hpp"
#include "app/ui/input.hpp"
#include "app/ui/keys.hpp"
#include "app/ui/saved_widths.hpp"
#include "app/ui/temp.hpp"
#include "base/fs.hpp"
#include "base/log.hpp"
#include "base/panic.hpp"
#include "platform/gtk_loop.hpp"

namespace vantelorix::shell {
namespace {

constexpr std::string_view kLogTarget = "vantelorix::shell";

using Clock = std::chrono::steady_clock;

// Codes of the host's user event.
enum WakeCode : Sint32 { kRepaint = 1, kQuit = 2 };

// The X cursor name the frame asked for, if it asked in this frame.
std::optional<std::string> named_cursor(ImGuiContext* ctx) {
  // The stored name does not say which frame it is from, so the flag is checked first; otherwise
  // an old name would go on setting the cursor.
  if (ui::this_frame_value<ui::FrameFlag>(ctx, ui::temp_id(ui::kNamedCursorFrameKey)) == nullptr)
    return std::nullopt;
  const auto& values = ui::temp_memory(ctx).values;
  const auto it = values.find(ui::temp_id(ui::kNamedCursorKey));
  // The map holds values of several types, so get_if gives null for an entry that is not a string,
  // and no cursor is reported.
  const auto* name = it == values.end() ? nullptr : std::get_if<std::string>(&it->second);
  if (name == nullptr) return std::nullopt;
  return *name;
}

// A frame after input: ImGui settles hover and activation one frame after it sees a change.
constexpr int kFramesAfterInput = 2;

// More than the toolkit ever writes for one window; a larger state file is not ours.
constexpr std::uint64_t kMaxStateBytes = 1 << 20;

// Loads the toolkit's settings of the current context from `file`, when there is one.
void load_state(const std::filesystem::path& file) {
  std::error_code ec;
  // With an error code the query does not throw, and a failed one counts as no file. A first start
  // therefore passes here without a warning.
  if (file.empty() || !std::filesystem::exists(file, ec)) return;
  vx::Result<std::vector<std::uint8_t>> bytes = vx::fs::read_file(file, kMaxStateBytes);
  if (!bytes) {
    vx::log::warn(kLogTarget, "the window's saved sizes are not used: {}", bytes.error());
    return;
  }
  ui::load_saved_settings(
      std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

// The locations 0, 1 and 2 are the attribute numbers that init_renderer sets up, so the two must
// change together.
const char* const kVertexShader = R"(#version 330 core
uniform mat4 projection;
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec4 color;
out vec2 frag_uv;
out vec4 frag_color;
void main() {
  frag_uv = uv;
  frag_color = color;
  gl_Position = projection * vec4(position, 0.0, 1.0);
}
)";

// ImGui's RGBA font atlas has white texels with the glyph's coverage as alpha, so text takes the
// vertex colour. An image drawn with white vertices shows its own colours.
const char* const kFragmentShader = R"(#version 330 core
uniform sampler2D tex;
in vec2 frag_uv;
in vec4 frag_color;
layout(location = 0) out vec4 out_color;
void main() { out_color = frag_color * texture(tex, frag_uv); }
)";

// X11 only: left to choose, SDL falls back to its offscreen driver when there is no display,
// and the program would run with a window nobody can see. SDL drops a press that it reads
// within 10 ms of the focus coming in; a click gives its window the focus (see dispatch), so on
// a busy loop the click behind it, or the one that brought the focus, would be lost.
struct SdlVideo {
  bool ok = false;
  SdlVideo() {
    // Both hints have to be set before SDL_Init, which picks the video driver. The override
    // priority makes them win over environment variables of the same name.
    SDL_SetHintWithPriority(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1", SDL_HINT_OVERRIDE);
    ok = SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE) &&
         SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
  }
  ~SdlVideo() {
    if (ok) SDL_Quit();
  }
};

using WindowPtr = std::unique_ptr<SDL_Window, decltype(&SDL_DestroyWindow)>;

// Returns the shader even when compiling failed; the failure shows as text in `log`, which is left
// alone on success so that one string can serve both shaders. The link check in init_renderer also
// catches a failure that left no text.
GLuint compile(GLenum type, const char* source, std::string& log) {
  GLuint shader = glCreateShader(type);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char text[1024] = {};
    glGetShaderInfoLog(shader, sizeof text, nullptr, text);
    log = text;
  }
  return shader;
}

// dispatch stores key states in KeysDown by SDL scancode, and this table tells ImGui at which
// index to find each key it handles itself. The letters are those of its text shortcuts, such as
// Ctrl+C and Ctrl+Z.
void map_keys(ImGuiIO& io) {
  io.KeyMap[ImGuiKey_Tab] = SDL_SCANCODE_TAB;
  io.KeyMap[ImGuiKey_LeftArrow] = SDL_SCANCODE_LEFT;
  io.KeyMap[ImGuiKey_RightArrow] = SDL_SCANCODE_RIGHT;
  io.KeyMap[ImGuiKey_UpArrow] = SDL_SCANCODE_UP;
  io.KeyMap[ImGuiKey_DownArrow] = SDL_SCANCODE_DOWN;
  io.KeyMap[ImGuiKey_PageUp] = SDL_SCANCODE_PAGEUP;
  io.KeyMap[ImGuiKey_PageDown] = SDL_SCANCODE_PAGEDOWN;
  io.KeyMap[ImGuiKey_Home] = SDL_SCANCODE_HOME;
  io.KeyMap[ImGuiKey_End] = SDL_SCANCODE_END;
  io.KeyMap[ImGuiKey_Insert] = SDL_SCANCODE_INSERT;
  io.KeyMap[ImGuiKey_Delete] = SDL_SCANCODE_DELETE;
  io.KeyMap[ImGuiKey_Backspace] = SDL_SCANCODE_BACKSPACE;
  io.KeyMap[ImGuiKey_Space] = SDL_SCANCODE_SPACE;
  io.KeyMap[ImGuiKey_Enter] = SDL_SCANCODE_RETURN;
  io.KeyMap[ImGuiKey_Escape] = SDL_SCANCODE_ESCAPE;
  io.KeyMap[ImGuiKey_KeyPadEnter] = SDL_SCANCODE_KP_ENTER;
  io.KeyMap[ImGuiKey_A] = SDL_SCANCODE_A;
  io.KeyMap[ImGuiKey_C] = SDL_SCANCODE_C;
  io.KeyMap[ImGuiKey_V] = SDL_SCANCODE_V;
  io.KeyMap[ImGuiKey_X] = SDL_SCANCODE_X;
  io.KeyMap[ImGuiKey_Y] = SDL_SCANCODE_Y;
  io.KeyMap[ImGuiKey_Z] = SDL_SCANCODE_Z;
}

const char* clipboard_get(void*) {
  // ImGui does not free the returned text, so the last one is kept until the next call. The first
  // call frees a null pointer, which SDL_free accepts.
  static char* last = nullptr;
  SDL_free(last);
  last = SDL_GetClipboardText();
  return last;
}
void clipboard_set(void*, const char* text) {
  SDL_SetClipboardText(text);
}

}  // namespace

// Keeps the shortest delay asked for during a frame: 500 ms and then 100 ms leaves 100 ms, and a
// later 300 ms changes nothing. A negative delay counts as 0, which frame() treats as a repaint at
// once.
void FrameContext::request_repaint_after(std::chrono::milliseconds delay) {
  delay = std::max(delay, std::chrono::milliseconds(0));
  if (!repaint_ || delay < *repaint_) repaint_ = delay;
}

// The source is left with the name 0, so its destructor deletes nothing and the GL texture is
// deleted once.
Texture::Texture(Texture&& other) noexcept
    : name_(std::exchange(other.name_, 0)),
      width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)) {}
// The swap hands the old texture to `other`, whose destructor deletes it; assigning a texture to
// itself changes nothing.
Texture& Texture::operator=(Texture&& other) noexcept {
  std::swap(name_, other.name_);
  std::swap(width_, other.width_);
  std::swap(height_, other.height_);
  return *this;
}
// Needs the shared GL context to be current, so textures have to go before the Host does.
Texture::~Texture() {
  if (name_ != 0) glDeleteTextures(1, &name_);
}
// The GL name itself travels as ImGui's texture id, and render_draw_data casts it back the same
// way.
void* Texture::imgui_id() const {
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(name_));
}

// Lives on the heap behind the Host, so addresses handed out, such as that of the atlas in each
// ImGui context, stay valid when the Host is moved.
struct Host::State {
  struct Window {
    WindowPtr sdl{nullptr, &SDL_DestroyWindow};
    ImGuiContext* imgui = nullptr;
    WindowFrameFn frame;
    CloseRequestFn on_close;
    // Frames still owed to the window. Events raise this with max instead of adding to it, so ten
    // pointer movements ask for two frames, not twenty.
    int frames_pending = kFramesAfterInput;
    int frames_drawn = 0;
    std::string title;
    // When the next frame is due without any event: the earliest of a delayed repaint and a
    // delayed write of the settings. run clears it once the time has come.
    std::optional<Clock::time_point> deadline;
    Clock::time_point last_frame{};
    bool mouse_pressed[5] = {};  // presses seen since the last frame, so quick clicks count
    // Releases held back to the next frame because the pointer moved in this one, so that a
    // drag's last movement is seen while the button is still down.
    bool release_held[5] = {};
    bool moved = false;  // the pointer moved since the last frame
    // A button went down or up since the last frame: the window's later events wait for a
    // frame, so that two quick clicks do not merge into one drag, a click is seen where it
    // happened and keys typed after it reach what it focused.
    bool button_changed = false;
    // Keys (by scancode) that went down or up since the last frame. ImGui reads held keys once
    // a frame, so a key's next change waits for a frame: a tap within one frame is not lost,
    // and the frame sees it with the modifiers held at that moment.
    std::bitset<sizeof(ImGuiIO::KeysDown) / sizeof(bool)> keys_changed;
    NamedCursors named_cursors;
    std::filesystem::path state_file;
    // The body runs before the members are destroyed, so the settings are saved and the ImGui
    // context goes while the SDL window still exists. The context is null when open failed before
    // making it.
    ~Window() {
      if (imgui == nullptr) return;
      // Settings changed since the last write are not lost with the window.
      ImGuiContext* previous = ImGui::GetCurrentContext();
      // save_state works on the current context, which may belong to another window, so it is
      // switched here and put back afterwards.
      ImGui::SetCurrentContext(imgui);
      // A running timer means a change whose delay is not over; the flag means the delay is over
      // but nothing has been written.
      if (imgui->SettingsDirtyTimer > 0.0f || ImGui::GetIO().WantSaveIniSettings) save_state();
      ImGui::SetCurrentContext(previous);
      ImGui::DestroyContext(imgui);
    }
    // Writes the current context's settings to the state file.
    void save_state() {
      ImGuiIO& io = ImGui::GetIO();
      // Both marks are cleared before the path is checked, so a window without a state file does
      // not ask for the same save again in each frame.
      io.WantSaveIniSettings = false;
      imgui->SettingsDirtyTimer = 0.0f;
      if (state_file.empty()) return;
      std::size_t size = 0;
      const char* text = ImGui::SaveIniSettingsToMemory(&size);
      std::error_code ec;
      // An error here is not looked at: without the folder the write below fails, and that is
      // logged.
      std::filesystem::create_directories(state_file.parent_path(), ec);
      if (vx::Status saved = vx::fs::write_atomic(state_file, std::string_view(text, size),
                                                  vx::fs::kPrivateFileMode);
          !saved)
        vx::log::warn(kLogTarget, "the window's sizes are not kept: {}", saved.error());
    }
  };

  // Declared first and so destroyed last: SDL_Quit has to wait until the windows, cursors and GL
  // context are gone.
  std::unique_ptr<SdlVideo> video;
  // A hidden window that holds the shared GL context, so that it outlives every real window.
  WindowPtr context_window{nullptr, &SDL_DestroyWindow};
  SDL_GLContext gl = nullptr;
  // Each context is created with this atlas and does not own it, so the atlas must outlive the
  // windows; the destructor clears them first.
  ImFontAtlas atlas;
  GLuint font_texture = 0;
  GLuint program = 0;
  GLint projection_location = -1;
  GLuint vao = 0, vbo = 0, ebo = 0;
  Uint32 event_type = 0;
  Clock::time_point start = Clock::now();
  // The entries are stable in memory, so a window opened from a frame callback does not move the
  // one being drawn.
  std::map<WindowId, std::unique_ptr<Window>> windows;
  struct Timer {
    Clock::duration interval;
    Clock::time_point due;
    // Returns whether the windows need a frame; the timer goes on running either way.
    std::function<bool()> tick;
  };
  std::vector<Timer> timers;
  bool quit = false;
  // Indexed by ImGui's cursor number. Entry 0, the arrow, stands in for a shape the system could
  // not supply.
  SDL_Cursor* cursors[ImGuiMouseCursor_COUNT] = {};

  ~State() {
    // The order matters. The windows go first, while the atlas and the GL context still exist for
    // their ImGui contexts and for textures their callbacks may hold. The GL objects follow with
    // the context current on the hidden window, then the context, then that window.
    windows.clear();
    for (SDL_Cursor* cursor : cursors) {
      if (cursor != nullptr) SDL_FreeCursor(cursor);
    }
    if (gl != nullptr) {
      SDL_GL_MakeCurrent(context_window.get(), gl);
      if (font_texture != 0) glDeleteTextures(1, &font_texture);
      if (program != 0) glDeleteProgram(program);
      if (vao != 0) glDeleteVertexArrays(1, &vao);
      if (vbo != 0) glDeleteBuffers(1, &vbo);
      if (ebo != 0) glDeleteBuffers(1, &ebo);
      SDL_GL_DeleteContext(gl);
    }
    context_window.reset();
  }

  double now_seconds(Clock::time_point t) const {
    return std::chrono::duration<double>(t - start).count();
  }

  // Builds the one program and vertex layout used for all windows. A single vertex array is enough
  // because they are drawn by the same GL context; vertex arrays are not shared between contexts.
  vx::Status init_renderer() {
    std::string log;
    GLuint vs = compile(GL_VERTEX_SHADER, kVertexShader, log);
    GLuint fs = compile(GL_FRAGMENT_SHADER, kFragmentShader, log);
    program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // Attached shaders are only marked for deletion here and go together with the program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    // What has been made so far stays in the State, whose destructor deletes it when create gives
    // up.
    if (!log.empty() || !linked) return vx::fail("compiling the GUI shaders: {}", log);
    projection_location = glGetUniformLocation(program, "projection");
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &vbo);
    glGenBuffers(1, &ebo);
    glBindVertexArray(vao);
    // The buffer has to be bound before the attribute pointers are set, because each pointer
    // remembers the array buffer bound at that moment. The element buffer's binding belongs to the
    // vertex array itself.
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert),
                          reinterpret_cast<void*>(offsetof(ImDrawVert, pos)));
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert),
                          reinterpret_cast<void*>(offsetof(ImDrawVert, uv)));
    // The colour's four bytes are normalised: 255 reaches the shader as 1.0 and 128 as about 0.5.
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(ImDrawVert),
                          reinterpret_cast<void*>(offsetof(ImDrawVert, col)));
    glBindVertexArray(0);
    return {};
  }

  // The atlas as it is now; a frame's code that rebuilds it clears its texture id, and the
  // next frame uploads it again.
  void upload_fonts() {
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &w, &h);
    // A rebuilt atlas goes into the same GL texture, so no old one is left behind.
    if (font_texture == 0) glGenTextures(1, &font_texture);
    glBindTexture(GL_TEXTURE_2D, font_texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // The atlas rows have no gaps. Unpack settings belong to the shared context and keep what
    // other uploads set, so they are set again here.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    atlas.SetTexID(reinterpret_cast<void*>(static_cast<std::uintptr_t>(font_texture)));
  }

  void render_draw_data(const ImDrawData* data, int fb_width, int fb_height) {
    // The frame's code runs in the same GL context, so the state needed for drawing is set anew
    // here instead of being relied on.
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    // ImGui's colours and textures are straight alpha.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_SCISSOR_TEST);
    glViewport(0, 0, fb_width, fb_height);
    const float l = data->DisplayPos.x, r = data->DisplayPos.x + data->DisplaySize.x;
    const float t = data->DisplayPos.y, b = data->DisplayPos.y + data->DisplaySize.y;
    // An orthographic projection, stored column by column, that takes the left edge to -1, the
    // right to 1 and the top to 1, since ImGui's y grows downwards. On a display 800 wide that
    // starts at 0, x = 200 gives 200 × 2 / 800 - 1 = -0.5.
    const float projection[16] = {
        2.0f / (r - l),    0, 0, 0, 0, 2.0f / (t - b), 0, 0, 0, 0, -1, 0, (r + l) / (l - r),
        (t + b) / (b - t), 0, 1};
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "tex"), 0);
    glUniformMatrix4fv(projection_location, 1, GL_FALSE, projection);
    glBindVertexArray(vao);
    glActiveTexture(GL_TEXTURE0);
    const ImVec2 clip_offset = data->DisplayPos;
    const ImVec2 clip_scale = data->FramebufferScale;
    for (int n = 0; n < data->CmdListsCount; ++n) {
      const ImDrawList* list = data->CmdLists[n];
      glBindBuffer(GL_ARRAY_BUFFER, vbo);
      // Each list replaces the whole contents of both buffers, so the offsets in its commands
      // count from the start of the list.
      glBufferData(GL_ARRAY_BUFFER,
                   static_cast<GLsizeiptr>(list->VtxBuffer.Size) * sizeof(ImDrawVert),
                   list->VtxBuffer.Data, GL_STREAM_DRAW);
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo);
      glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                   static_cast<GLsizeiptr>(list->IdxBuffer.Size) * sizeof(ImDrawIdx),
                   list->IdxBuffer.Data, GL_STREAM_DRAW);
      for (const ImDrawCmd& cmd : list->CmdBuffer) {
        if (cmd.UserCallback != nullptr) {
          // ImDrawCallback_ResetRenderState is a marker value and not a function, so it must not
          // be called.
          if (cmd.UserCallback != ImDrawCallback_ResetRenderState) cmd.UserCallback(list, &cmd);
          continue;
        }
        // ClipRect holds left, top, right and bottom in display coordinates. Taking off the
        // display's origin and scaling gives framebuffer pixels: with a scale of 2, an edge at 10
        // lands at 20.
        const float x0 = (cmd.ClipRect.x - clip_offset.x) * clip_scale.x;
        const float y0 = (cmd.ClipRect.y - clip_offset.y) * clip_scale.y;
        const float x1 = (cmd.ClipRect.z - clip_offset.x) * clip_scale.x;
        const float y1 = (cmd.ClipRect.w - clip_offset.y) * clip_scale.y;
        // Nothing would show in an empty rectangle, and glScissor rejects a negative size.
        if (x1 <= x0 || y1 <= y0) continue;
        // GL counts rows from the bottom, so the lower edge becomes the start: with a framebuffer
        // 600 high and y1 = 150, the box begins at row 450.
        glScissor(static_cast<GLint>(x0), static_cast<GLint>(fb_height - y1),
                  static_cast<GLsizei>(x1 - x0), static_cast<GLsizei>(y1 - y0));
        glBindTexture(GL_TEXTURE_2D,
                      static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(cmd.GetTexID())));
        // IdxOffset counts indices while GL wants bytes, hence the multiplication. VtxOffset is
        // added to each index, which lets 16-bit indices reach past the first 65,536 vertices of a
        // list; open promises this with RendererHasVtxOffset.
        glDrawElementsBaseVertex(
            GL_TRIANGLES, static_cast<GLsizei>(cmd.ElemCount),
            sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
            reinterpret_cast<void*>(static_cast<std::uintptr_t>(cmd.IdxOffset * sizeof(ImDrawIdx))),
            static_cast<GLint>(cmd.VtxOffset));
      }
    }
    // glClear obeys the scissor box, so the test is turned off again for the next frame's clear to
    // cover the whole window.
    glDisable(GL_SCISSOR_TEST);
    glBindVertexArray(0);
  }

  // The shared context stays current on the hidden window, so textures can go at any time.
  void erase(WindowId id) {
    // This destroys the Window with its ImGui context and callbacks, so a pointer or reference to
    // it must not be used afterwards.
    windows.erase(id);
    SDL_GL_MakeCurrent(context_window.get(), gl);
  }

  Window* find(WindowId id) {
    auto it = windows.find(id);
    return it == windows.end() ? nullptr : it->second.get();
  }

  // Feeds one event to the ImGui context of its window; false for one that has to wait until
  // the window has drawn a frame.
  bool dispatch(const SDL_Event& e) {
    if (e.type == SDL_QUIT) {
      quit = true;
      return true;
    }
    if (e.type == event_type) {
      if (e.user.code == kQuit) quit = true;
      // The waker stores the window's id as a number in the pointer field; 0 stands for all
      // windows.
      WindowId target = static_cast<WindowId>(reinterpret_cast<std::uintptr_t>(e.user.data1));
      for (auto& [id, w] : windows) {
        if (target == 0 || target == id) w->frames_pending = std::max(w->frames_pending, 1);
      }
      return true;
    }
    WindowId id = 0;
    switch (e.type) {
      case SDL_WINDOWEVENT:
        id = e.window.windowID;
        break;
      case SDL_MOUSEMOTION:
        id = e.motion.windowID;
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        id = e.button.windowID;
        break;
      case SDL_MOUSEWHEEL:
        id = e.wheel.windowID;
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        id = e.key.windowID;
        break;
      case SDL_TEXTINPUT:
        id = e.text.windowID;
        break;
      case SDL_DROPFILE:
        id = e.drop.windowID;
        break;
      default:
        return true;
    }
    Window* w = find(id);
    // Events can still be queued for a window that has been erased. The name of a dropped file
    // belongs to the receiver of the event, so it is freed even then.
    if (w == nullptr) {
      if (e.type == SDL_DROPFILE) SDL_free(e.drop.file);
      return true;
    }
    // run keeps the refused event and reads no further until the next pass, so the events behind
    // it, those of other windows too, stay in order.
    if (w->button_changed) return false;
    ImGui::SetCurrentContext(w->imgui);
    ImGuiIO& io = ImGui::GetIO();
    if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
      const int scancode = e.key.keysym.scancode;
      // Only a second change waits. A press sets the key's bit; its release in the same frame
      // differs from KeysDown and is refused until frame() clears the bits. A repeated KEYDOWN of
      // a held key matches KeysDown and passes.
      if (scancode >= 0 && scancode < static_cast<int>(w->keys_changed.size()) &&
          w->keys_changed[static_cast<std::size_t>(scancode)] &&
          io.KeysDown[scancode] != (e.type == SDL_KEYDOWN))
        return false;
    }
    w->frames_pending = std::max(w->frames_pending, kFramesAfterInput);
    switch (e.type) {
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
          // A window without a callback closes at once, and a callback that returns false keeps
          // it. After erase `w` points to nothing, so no code after this switch may use it.
          if (!w->on_close || w->on_close()) erase(id);
        } else if (e.window.event == SDL_WINDOWEVENT_LEAVE) {
          // ImGui reads this position as no mouse at all, so nothing stays hovered once the
          // pointer has left.
          io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
          io.AddFocusEvent(true);
        } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
          io.AddFocusEvent(false);
        }
        break;
      case SDL_MOUSEMOTION:
        io.MousePos = ImVec2(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y));
        w->moved = true;
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        // SDL counts left, middle, right from 1, while ImGui counts left, right, middle from 0.
        // Other buttons become -1 and are ignored.
        int button = e.button.button == SDL_BUTTON_LEFT     ? 0
                     : e.button.button == SDL_BUTTON_RIGHT  ? 1
                     : e.button.button == SDL_BUTTON_MIDDLE ? 2
                     : e.button.button == SDL_BUTTON_X1     ? 3
                     : e.button.button == SDL_BUTTON_X2     ? 4
                                                            : -1;
        if (button < 0) break;
        w->button_changed = true;
        const ImVec2 at(static_cast<float>(e.button.x), static_cast<float>(e.button.y));
        // Say the button went down at (10, 10), that was drawn, and the pointer then moves to (50,
        // 10) and lets go there. The next frame still sees the button down at x = 50, and frame()
        // lets go of it afterwards for the frame after that.
        if (e.type == SDL_MOUSEBUTTONUP && io.MouseDown[button] &&
            (w->moved || at.x != io.MousePos.x || at.y != io.MousePos.y)) {
          io.MousePos = at;
          w->release_held[button] = true;
          break;
        }
        io.MousePos = at;
        if (e.type == SDL_MOUSEBUTTONDOWN) {
          // Without a window manager a click does not move the keyboard focus: the window
          // mapped last would keep it, and the shortcuts of the clicked one would not work.
          if (SDL_GetKeyboardFocus() != w->sdl.get()) SDL_SetWindowInputFocus(w->sdl.get());
          w->mouse_pressed[button] = true;
          // A new press overrules a release still held back; otherwise frame() would let go of the
          // button again.
          w->release_held[button] = false;
        }
        io.MouseDown[button] = e.type == SDL_MOUSEBUTTONDOWN;
        break;
      }
      case SDL_MOUSEWHEEL:
        // Several wheel events can arrive before a frame, so they are added up; ImGui clears the
        // sum at the end of its frame.
        io.MouseWheel += static_cast<float>(e.wheel.y);
        io.MouseWheelH += static_cast<float>(e.wheel.x);
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        const int scancode = e.key.keysym.scancode;
        const bool down = e.type == SDL_KEYDOWN;
        if (scancode >= 0 && scancode < static_cast<int>(IM_ARRAYSIZE(io.KeysDown))) {
          // Compared before the new state is stored, so a key repeat does not count as a change.
          if (io.KeysDown[scancode] != down)
            w->keys_changed.set(static_cast<std::size_t>(scancode));
          io.KeysDown[scancode] = down;
        }
        const Uint16 mod = e.key.keysym.mod;
        // The modifiers are taken from the event and not from the queue's later state, so they
        // match the moment this key moved.
        io.KeyShift = (mod & KMOD_SHIFT) != 0;
        io.KeyCtrl = (mod & KMOD_CTRL) != 0;
        io.KeyAlt = (mod & KMOD_ALT) != 0;
        io.KeySuper = (mod & KMOD_GUI) != 0;
        if (e.type == SDL_KEYDOWN) ui::add_key_down(w->imgui, ui::key_down(e.key));
        break;
      }
      case SDL_TEXTINPUT:
        io.AddInputCharactersUTF8(e.text.text);
        break;
      case SDL_DROPFILE:
        if (e.drop.file != nullptr) {
          ui::add_dropped_file(w->imgui, e.drop.file);
          SDL_free(e.drop.file);
        }
        break;
      default:
        break;
    }
    return true;
  }

  // Draws one window: size and time go into ImGui, the callback builds the widgets, the draw data
  // goes to the screen, and then held releases are applied and the next deadline is set. run has
  // already taken this frame off frames_pending, so what is set here counts for later frames.
  void frame(WindowId id, Window& w, Clock::time_point now) {
    // The one GL context is bound to each window in turn, which sends the drawing below to this
    // window.
    SDL_GL_MakeCurrent(w.sdl.get(), gl);
    ImGui::SetCurrentContext(w.imgui);
    ImGuiIO& io = ImGui::GetIO();
    int width = 0, height = 0, fb_width = 0, fb_height = 0;
    SDL_GetWindowSize(w.sdl.get(), &width, &height);
    SDL_GL_GetDrawableSize(w.sdl.get(), &fb_width, &fb_height);
    io.DisplaySize = ImVec2(static_cast<float>(width), static_cast<float>(height));
    // A window without a size keeps its old scale, which avoids a division by zero. Otherwise 1600
    // pixels for a width of 800 give a scale of 2.
    if (width > 0 && height > 0) {
      io.DisplayFramebufferScale =
          ImVec2(static_cast<float>(fb_width) / width, static_cast<float>(fb_height) / height);
    }
    double delta = std::chrono::duration<double>(now - w.last_frame).count();
    // ImGui needs a time step above zero, which the lower bound ensures. The upper bound keeps a
    // window that has slept for an hour from jumping ahead by that hour.
    io.DeltaTime = static_cast<float>(std::clamp(delta, 1e-4, 1.0));
    w.last_frame = now;
    // A press and its release between two frames still make a click.
    bool release_after[5] = {};
    for (int b = 0; b < 5; ++b) {
      // The button is shown as down for this frame only; release_after lets go of it once the
      // frame is drawn.
      if (w.mouse_pressed[b] && !io.MouseDown[b]) {
        io.MouseDown[b] = true;
        release_after[b] = true;
      }
      w.mouse_pressed[b] = false;
    }

    // This has to come before NewFrame, which needs a built atlas; fetching the pixels also builds
    // one that is not built yet.
    if (atlas.TexID == nullptr) upload_fonts();
    ImGui::NewFrame();
    FrameContext context(id, now_seconds(now));
    w.frame(context);
    ImGui::Render();
    glViewport(0, 0, fb_width, fb_height);
    // Behind everything, the window fill of the look the frame's code has set.
    const ImVec4 fill = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    glClearColor(fill.x, fill.y, fill.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    render_draw_data(ImGui::GetDrawData(), fb_width, fb_height);
    SDL_GL_SwapWindow(w.sdl.get());
    // ImGui lays new windows out over the first frames; after them what is on screen is what
    // the frame code asked for (tests and scripts wait for this line).
    const bool shown = (SDL_GetWindowFlags(w.sdl.get()) & SDL_WINDOW_SHOWN) != 0;
    // The count grows only while the window is shown and passes this value once, so the line is
    // logged once for a window.
    if (shown && ++w.frames_drawn == kFramesAfterInput)
      vx::log::debug(kLogTarget, "window \"{}\" shows its first frames", w.title);

    // The frame has now seen all input up to here, so the events that dispatch refused can pass.
    w.moved = false;
    w.button_changed = false;
    w.keys_changed.reset();
    for (int b = 0; b < 5; ++b) {
      if (release_after[b] || w.release_held[b]) {
        io.MouseDown[b] = false;
        w.release_held[b] = false;
        // As many frames as for any input: what the release does (a popup closed) shows.
        w.frames_pending = std::max(w.frames_pending, kFramesAfterInput);
      }
    }
    // The pointer's shape follows what ImGui asks for in the window under it.
    if (SDL_GetMouseFocus() == w.sdl.get()) {
      const ImGuiMouseCursor cursor = ImGui::GetMouseCursor();
      const std::optional<std::string> named = named_cursor(w.imgui);
      const bool named_shown =
          named && !io.MouseDrawCursor && w.named_cursors.show(w.sdl.get(), *named);
      if (!named_shown && w.named_cursors.active()) {
        // SDL sets its own current cursor again.
        w.named_cursors.forget();
        // Without this the named shape could stay on screen: the test below compares with SDL's
        // own current cursor and sees no change when the same shape is wanted again.
        SDL_SetCursor(nullptr);
      }
      if (named_shown) {
        SDL_ShowCursor(SDL_ENABLE);
      } else if (cursor == ImGuiMouseCursor_None || io.MouseDrawCursor) {
        SDL_ShowCursor(SDL_DISABLE);
      } else {
        SDL_Cursor* shape = cursors[cursor] != nullptr ? cursors[cursor] : cursors[0];
        if (shape != nullptr && SDL_GetCursor() != shape) SDL_SetCursor(shape);
        SDL_ShowCursor(SDL_ENABLE);
      }
    }
    if (io.WantSaveIniSettings) w.save_state();
    // A change of the settings is written after the toolkit's delay, by a frame that comes for it
    // when nothing else repaints.
    if (w.imgui->SettingsDirtyTimer > 0.0f) {
      // Rounded up to a whole millisecond, so that the frame does not come just before the delay
      // is over.
      const Clock::time_point due =
          now + std::chrono::ceil<std::chrono::milliseconds>(
                    std::chrono::duration<float>(w.imgui->SettingsDirtyTimer));
      if (!w.deadline || due < *w.deadline) w.deadline = due;
    }
    if (context.repaint_) {
      Clock::time_point due = now + *context.repaint_;
      // No delay becomes a pending frame instead of a deadline, so run polls for events and does
      // not sleep.
      if (*context.repaint_ == std::chrono::milliseconds(0)) {
        w.frames_pending = std::max(w.frames_pending, 1);
      } else if (!w.deadline || due < *w.deadline) {
        w.deadline = due;
      }
    }
    // Closing waits until the end because everything above still uses `w`. Frame code therefore
    // closes its own window through the FrameContext and not through Host::close.
    if (context.close_) erase(id);
  }
};

Host::Host(std::unique_ptr<State> state) : state_(std::move(state)) {}
Host::Host(Host&&) noexcept = default;
Host& Host::operator=(Host&&) noexcept = default;
// Defined here, where State is a complete type, as unique_ptr needs for deleting it.
Host::~Host() = default;

vx::Result<Host> Host::create(HostOptions options) {
  // An early return below leaves a partly built State, whose destructor frees only what has been
  // made.
  auto state = std::make_unique<State>();
  // The atlas is filled while SDL and the GL context start; nothing reads it before the join.
  std::thread font_builder;
  if (options.fonts)
    font_builder = std::thread([&fonts = options.fonts, &atlas = state->atlas] {
      vx::panic::prepare_thread();
      fonts(atlas);
    });
  // Declared after `state` and so destroyed before it: on each return, failed or not, the thread
  // is joined while the atlas and the font function it refers to still exist. A caller that gets a
  // Host gets a finished atlas.
  struct Join {
    std::thread& thread;
    ~Join() {
      if (thread.joinable()) thread.join();
    }
  } join{font_builder};
  state->video = std::make_unique<SdlVideo>();
  if (!state->video->ok) return vx::fail("initialising SDL: {}", SDL_GetError());
  if (options.gtk) vx_platform::gtk_loop::begin();
  // The attributes apply to what is created after them, so they come before the hidden window as
  // well as before the context.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  state->context_window.reset(
      SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN));
  if (!state->context_window) return vx::fail("creating the GL window: {}", SDL_GetError());
  state->gl = SDL_GL_CreateContext(state->context_window.get());
  if (state->gl == nullptr) return vx::fail("creating an OpenGL 3.3 context: {}", SDL_GetError());
  SDL_GL_MakeCurrent(state->context_window.get(), state->gl);
  VX_TRY_VOID(state->init_renderer());
  // Listed in the order of ImGui's cursor numbers, since frame() uses such a number as the index.
  const SDL_SystemCursor shapes[ImGuiMouseCursor_COUNT] = {
      SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_IBEAM,  SDL_SYSTEM_CURSOR_SIZEALL,
      SDL_SYSTEM_CURSOR_SIZENS,   SDL_SYSTEM_CURSOR_SIZEWE, SDL_SYSTEM_CURSOR_SIZENESW,
      SDL_SYSTEM_CURSOR_SIZENWSE, SDL_SYSTEM_CURSOR_HAND,   SDL_SYSTEM_CURSOR_NO};
  for (int i = 0; i < ImGuiMouseCursor_COUNT; ++i)
    state->cursors[i] = SDL_CreateSystemCursor(shapes[i]);
  // One event type serves all wakers and quitters of this host; the event's code and window id
  // tell them apart.
  state->event_type = SDL_RegisterEvents(1);
  if (state->event_type == static_cast<Uint32>(-1)) return vx::fail("no SDL user event left");
  return Host(std::move(state));
}

// The window enters the map only when it is complete. A failure on the way destroys it with the
// local pointer, and the loop never sees it.
vx::Result<WindowId> Host::open(const WindowOptions& options, WindowFrameFn frame,
                                CloseRequestFn on_close) {
  State& s = *state_;
  // A window that leaves the focus alone maps once it is set up, by show_without_focus.
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI |
                 (options.hidden || !options.take_focus ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN);
  if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (options.borderless) flags |= SDL_WINDOW_BORDERLESS;
  if (options.always_on_top) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
  if (options.skip_taskbar) flags |= SDL_WINDOW_SKIP_TASKBAR;
  auto window = std::make_unique<State::Window>();
  window->sdl.reset(SDL_CreateWindow(
      options.title.c_str(), options.x.value_or(SDL_WINDOWPOS_CENTERED),
      options.y.value_or(SDL_WINDOWPOS_CENTERED), options.width, options.height, flags));
  if (!window->sdl)
    return vx::fail("creating the window \"{}\": {}", options.title, SDL_GetError());
  SDL_SetWindowMinimumSize(window->sdl.get(), options.min_width, options.min_height);
  if (options.icon && !options.icon->empty()) {
    const vx_core::RgbaImage& icon = *options.icon;
    // The surface borrows the image's pixels and is only read, hence the cast. SDL_SetWindowIcon
    // keeps its own copy, so the surface can go right away.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<std::uint8_t*>(icon.bytes().data()), static_cast<int>(icon.width()),
        static_cast<int>(icon.height()), 32, static_cast<int>(icon.stride()),
        SDL_PIXELFORMAT_RGBA32);
    if (surface != nullptr) {
      SDL_SetWindowIcon(window->sdl.get(), surface);
      SDL_FreeSurface(surface);
    }
  }
  if (SDL_GL_MakeCurrent(window->sdl.get(), s.gl) != 0)
    return vx::fail("drawing into the window \"{}\": {}", options.title, SDL_GetError());
  // Asks for swaps that wait for the display's refresh, which paces a window that repaints all the
  // time.
  SDL_GL_SetSwapInterval(1);
  // open may be called from another window's frame, whose context has to be current again when
  // this returns.
  ImGuiContext* previous = ImGui::GetCurrentContext();
  window->imgui = ImGui::CreateContext(&s.atlas);
  ImGui::SetCurrentContext(window->imgui);
  ImGuiIO& io = ImGui::GetIO();
  // Without a file name ImGui does not write its settings itself but raises WantSaveIniSettings,
  // which frame() answers with save_state.
  io.IniFilename = nullptr;
  window->state_file = options.state_file;
  // Loaded before the first frame, so the saved sizes are there when the widgets are first laid
  // out.
  load_state(options.state_file);
  io.BackendPlatformName = "vantelorix-sdl";
  io.BackendRendererName = "vantelorix-gl3";
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset | ImGuiBackendFlags_HasMouseCursors;
  io.GetClipboardTextFn = clipboard_get;
  io.SetClipboardTextFn = clipboard_set;
  map_keys(io);
  ImGui::SetCurrentContext(previous);
  window->frame = std::move(frame);
  window->on_close = std::move(on_close);
  window->last_frame = Clock::now();
  window->title = options.title;
  if (!options.hidden && !options.take_focus) show_without_focus(window->sdl.get());
  // SDL's own id serves as the WindowId, so dispatch finds the window straight from an event.
  WindowId id = SDL_GetWindowID(window->sdl.get());
  s.windows[id] = std::move(window);
  return id;
}

void Host::close(WindowId window) {
  state_->erase(window);
}

void Host::show(WindowId window, bool take_focus) {
  if (State::Window* w = state_->find(window)) {
    if (take_focus) {
      SDL_ShowWindow(w->sdl.get());
      SDL_RaiseWindow(w->sdl.get());
    } else {
      show_without_focus(w->sdl.get());
    }
    // The loop may be asleep with nothing pending for this window, so frames are ordered for its
    // new appearance.
    w->frames_pending = std::max(w->frames_pending, kFramesAfterInput);
  }
}

void Host::set_geometry(WindowId window, int x, int y, int width, int height) {
  if (State::Window* w = state_->find(window)) {
    SDL_SetWindowSize(w->sdl.get(), width, height);
    SDL_SetWindowPosition(w->sdl.get(), x, y);
  }
}

void Host::raise(WindowId window) {
  if (State::Window* w = state_->find(window)) {
    SDL_RestoreWindow(w->sdl.get());
    SDL_RaiseWindow(w->sdl.get());
    // Without a window manager to honour the raise, the focus is set directly; a window that
    // is not mapped yet ignores it.
    SDL_SetWindowInputFocus(w->sdl.get());
  }
}

bool Host::has_focus(WindowId window) const {
  State::Window* w = state_->find(window);
  // The null check comes first because SDL_GetKeyboardFocus itself gives null when no window of
  // the program has the focus.
  return w != nullptr && SDL_GetKeyboardFocus() == w->sdl.get();
}

bool Host::is_minimized(WindowId window) const {
  State::Window* w = state_->find(window);
  return w != nullptr && (SDL_GetWindowFlags(w->sdl.get()) & SDL_WINDOW_MINIMIZED) != 0;
}

void Host::hide(WindowId window) {
  if (State::Window* w = state_->find(window)) SDL_HideWindow(w->sdl.get());
}

ImGuiContext* Host::context(WindowId window) const {
  State::Window* w = state_->find(window);
  return w != nullptr ? w->imgui : nullptr;
}

std::optional<std::array<int, 4>> Host::display_bounds(WindowId window) const {
  State::Window* w = state_->find(window);
  if (w == nullptr) return std::nullopt;
  const int index = SDL_GetWindowDisplayIndex(w->sdl.get());
  SDL_Rect r;
  if (index < 0 || SDL_GetDisplayBounds(index, &r) != 0) return std::nullopt;
  // Position first, then size; HostWindows::main_monitor unpacks the four numbers in this order.
  return std::array<int, 4>{r.x, r.y, r.w, r.h};
}

std::size_t Host::window_count() const {
  return state_->windows.size();
}

// The function captures two numbers and not the Host, so moving the Host does not affect it. It
// may be called from other threads, since SDL_PushEvent allows that, and the event ends the loop's
// wait.
std::function<void()> Host::waker(WindowId window) const {
  Uint32 type = state_->event_type;
  return [type, window] {
    SDL_Event e{};
    e.type = type;
    e.user.code = kRepaint;
    e.user.data1 = reinterpret_cast<void*>(static_cast<std::uintptr_t>(window));
    SDL_PushEvent(&e);
  };
}

std::function<void()> Host::quitter() const {
  Uint32 type = state_->event_type;
  return [type] {
    SDL_Event e{};
    e.type = type;
    e.user.code = kQuit;
    SDL_PushEvent(&e);
  };
}

void Host::every(std::chrono::milliseconds interval, std::function<bool()> tick) {
  // The first tick comes after one full interval, not at once.
  state_->timers.push_back({interval, Clock::now() + interval, std::move(tick)});
}

// Each pass runs the timers, draws the windows that are due, works out how long it may sleep and
// then dispatches the queued events. It ends when the last window is closed or a quit arrives. A
// quit leaves the windows open, and a later call starts with the flag cleared.
vx::Status Host::run() {
  State& s = *state_;
  s.quit = false;
  // An event held back until its window has drawn a frame.
  std::optional<SDL_Event> waiting;
  while (!s.windows.empty() && !s.quit) {
    Clock::time_point now = Clock::now();
    for (State::Timer& timer : s.timers) {
      if (timer.due > now) continue;
      // Counted from now and not from the old time, so missed ticks are not made up: with an
      // interval of 100 ms, a loop held up until 350 ms ticks once and is next due at 450 ms.
      timer.due = now + timer.interval;
      if (!timer.tick()) continue;
      for (auto& [id, w] : s.windows) w->frames_pending = std::max(w->frames_pending, 1);
    }
    // The ids are collected first because a frame can close windows, which would upset a walk
    // through the map. The lookup below skips those that have gone.
    std::vector<WindowId> due;
    for (auto& [id, w] : s.windows) {
      if (w->deadline && *w->deadline <= now) {
        w->deadline.reset();
        w->frames_pending = std::max(w->frames_pending, 1);
      }
      if (w->frames_pending > 0) due.push_back(id);
    }
    for (WindowId id : due) {
      State::Window* w = s.find(id);
      if (w == nullptr) continue;
      // Taken off before drawing, because the frame can ask for more or can erase the window.
      --w->frames_pending;
      s.frame(id, *w, now);
    }
    // The frames may have closed the last window, and a wait for events could then last forever.
    if (s.windows.empty()) break;

    // Sleep until an event, a wake or the earliest repaint that is due.
    std::optional<Clock::time_point> next;
    bool busy = false;
    for (auto& [id, w] : s.windows) {
      if (w->frames_pending > 0) busy = true;
      if (w->deadline && (!next || *w->deadline < *next)) next = w->deadline;
    }
    for (const State::Timer& timer : s.timers) {
      if (!next || timer.due < *next) next = timer.due;
    }
    SDL_Event e;
    int got = 0;
    if (waiting) {
      // Its window had frames pending and has drawn above, so the held event can go in now, ahead
      // of the newer ones in the queue.
      e = *std::exchange(waiting, std::nullopt);
      got = 1;
    } else if (busy) {
      // A window still has frames to draw, so this only looks for events and does not sleep.
      got = SDL_PollEvent(&e);
    } else if (next) {
      // Rounded up, so the loop does not wake a fraction too early and spin until the deadline. A
      // time already past becomes 0, and the upper bound, about 12 days, fits an int.
      auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
      got = SDL_WaitEventTimeout(&e, static_cast<int>(std::clamp<long long>(wait, 0, 1 << 30)));
    } else {
      got = SDL_WaitEvent(&e);
    }
    // The queue is emptied before the next drawing, so a burst of pointer movement costs one frame
    // and not one for each event.
    while (got) {
      if (!s.dispatch(e)) {
        waiting = e;
        break;
      }
      got = SDL_PollEvent(&e);
    }
  }
  return {};
}

// Needs the shared context to be current, on whichever window; that holds between frames as well
// as inside a frame callback.
vx::Result<Texture> Host::upload_texture(const vx_core::RgbaImage& image, TextureFilter filter) {
  if (image.empty()) return vx::fail("an empty image makes no texture");
  GLint limit = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
  if (image.width() > static_cast<std::uint32_t>(limit) ||
      image.height() > static_cast<std::uint32_t>(limit))
    return vx::fail("{}×{} is beyond the texture limit of {}", image.width(), image.height(),
                    limit);
  Texture texture;
  glGenTextures(1, &texture.name_);
  glBindTexture(GL_TEXTURE_2D, texture.name_);
  const GLint sampling = filter == TextureFilter::nearest ? GL_NEAREST : GL_LINEAR;
  // The minifying filter has to be set: GL's default one expects mipmaps, and without them the
  // texture would count as incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, sampling);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, sampling);
  // Keeps linear filtering at an edge from mixing in pixels of the opposite side.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(image.width()),
               static_cast<GLsizei>(image.height()), 0, GL_RGBA, GL_UNSIGNED_BYTE,
               image.bytes().data());
  texture.width_ = image.width();
  texture.height_ = image.height();
  return texture;
}

vx::Result<Texture> Host::upload_pixmap(const vx_core::Pixmap& pixmap) {
  return upload_texture(vx_core::raster::pixmap_to_image(pixmap));
}

vx::Status run(const WindowOptions& options, const FrameFn& frame) {
  Host host = VX_TRY(Host::create());
  // The callback can hold `frame` by reference because the host ends within this call. Each frame
  // asks for the next one, and a false result closes the window, which also ends the loop.
  VX_TRY(host.open(options, [&frame](FrameContext& context) {
    if (!frame()) context.close();
    context.request_repaint();
  }));
  vx::log::info(kLogTarget, "main window open");
  return host.run();
}

}  // namespace vantelorix::shell
