#include "app/shell.hpp"

#include <memory>

#include <GL/gl.h>
#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include "base/log.hpp"

namespace vantelorix::shell {
namespace {

constexpr std::string_view kLogTarget = "vantelorix::shell";

// X11 only: left to choose, SDL falls back to its offscreen driver when there is no display,
// and the program would run with a window nobody can see.
struct SdlVideo {
  bool ok = SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE) &&
            SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER | SDL_INIT_EVENTS) == 0;
  ~SdlVideo() { SDL_Quit(); }
};
using WindowPtr = std::unique_ptr<SDL_Window, decltype(&SDL_DestroyWindow)>;
using GlContextPtr = std::unique_ptr<void, decltype(&SDL_GL_DeleteContext)>;

struct ImGuiSession {
  explicit ImGuiSession(SDL_Window* window, SDL_GLContext gl) {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::StyleColorsLight();
    sdl = ImGui_ImplSDL2_InitForOpenGL(window, gl);
    opengl = sdl && ImGui_ImplOpenGL3_Init("#version 330");
  }
  ~ImGuiSession() {
    if (opengl) ImGui_ImplOpenGL3_Shutdown();
    if (sdl) ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
  }
  bool sdl = false;
  bool opengl = false;
};

}  // namespace

vx::Status run(const WindowOptions& options, const FrameFn& frame) {
  SdlVideo video;
  if (!video.ok) return vx::fail("initialising SDL: {}", SDL_GetError());
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                 (options.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN);
  WindowPtr window(SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                    SDL_WINDOWPOS_CENTERED, options.width, options.height, flags),
                   &SDL_DestroyWindow);
  if (!window) return vx::fail("creating the main window: {}", SDL_GetError());
  SDL_SetWindowMinimumSize(window.get(), options.min_width, options.min_height);
  GlContextPtr gl(SDL_GL_CreateContext(window.get()), &SDL_GL_DeleteContext);
  if (!gl) return vx::fail("creating an OpenGL 3.3 context: {}", SDL_GetError());
  SDL_GL_MakeCurrent(window.get(), gl.get());
  SDL_GL_SetSwapInterval(1);

  ImGuiSession imgui(window.get(), gl.get());
  if (!imgui.opengl) return vx::fail("initialising the GUI renderer");
  vx::log::info(kLogTarget, "main window open");

  bool running = true;
  while (running) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      ImGui_ImplSDL2_ProcessEvent(&event);
      if (event.type == SDL_QUIT) running = false;
      if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE &&
          event.window.windowID == SDL_GetWindowID(window.get())) {
        running = false;
      }
    }
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    if (!frame()) running = false;
    ImGui::Render();
    int w = 0;
    int h = 0;
    SDL_GL_GetDrawableSize(window.get(), &w, &h);
    glViewport(0, 0, w, h);
    glClearColor(0.96f, 0.96f, 0.97f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    SDL_GL_SwapWindow(window.get());
  }
  return {};
}

}  // namespace vantelorix::shell
