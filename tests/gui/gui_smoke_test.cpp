// The GUI stack works on this machine: an SDL2 window with an OpenGL 3.3 core context draws a
// Dear ImGui frame whose pixels read back as drawn.

#include <cstdlib>
#include <memory>
#include <vector>

#include <GL/gl.h>
#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <gtest/gtest.h>
#include <imgui.h>

namespace {

// Brings up SDL, a GL context and the two ImGui backends in that order, draws three frames and
// samples the last one. Each frame overwrites the pixel buffer, so the colour checks after the
// loop see only the third. The sample points lie in areas that show one plain colour: the red
// half, the green square and the bare clear colour. Teardown runs in the reverse order of the
// setup, because the ImGui renderer still needs the GL context.
struct Rgb {
  int r, g, b;
};

TEST(GuiStack, SdlOpenGl3ImGuiFrameRendersAndReadsBack) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "GUI tests need an X display (scripts/test.sh)";
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  // SDL applies GL attributes when a window and its context are created, so they have to be set
  // before SDL_CreateWindow.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  constexpr int kW = 320;
  constexpr int kH = 200;
  std::unique_ptr<SDL_Window, decltype(&SDL_DestroyWindow)> window(
      SDL_CreateWindow("vx-gui-smoke", 0, 0, kW, kH, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN),
      &SDL_DestroyWindow);
  ASSERT_TRUE(window) << SDL_GetError();
  // Declared after the window, so on an early return the context is deleted before the window it
  // belongs to.
  std::unique_ptr<void, decltype(&SDL_GL_DeleteContext)> gl(SDL_GL_CreateContext(window.get()),
                                                            &SDL_GL_DeleteContext);
  ASSERT_TRUE(gl) << SDL_GetError();
  ASSERT_EQ(SDL_GL_MakeCurrent(window.get(), gl.get()), 0);

  ImGui::CreateContext();
  // Keeps ImGui from loading or saving window positions in an ini file, which could carry state
  // from one run to the next.
  ImGui::GetIO().IniFilename = nullptr;
  ASSERT_TRUE(ImGui_ImplSDL2_InitForOpenGL(window.get(), gl.get()));
  ASSERT_TRUE(ImGui_ImplOpenGL3_Init("#version 330"));

  int dw = 0;
  int dh = 0;
  std::vector<unsigned char> pixels;
  // A couple of frames: the first builds the font atlas texture.
  for (int frame = 0; frame < 3; ++frame) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) ImGui_ImplSDL2_ProcessEvent(&e);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    ImDrawList* bg = ImGui::GetBackgroundDrawList();
    // Left half red, a green square at the right; rest stays the blue clear colour.
    bg->AddRectFilled(ImVec2(0, 0), ImVec2(kW / 2.0f, kH), IM_COL32(255, 0, 0, 255));
    bg->AddRectFilled(ImVec2(240, 20), ImVec2(300, 80), IM_COL32(0, 255, 0, 255));
    ImGui::SetNextWindowPos(ImVec2(10, 120));
    ImGui::Begin("smoke", nullptr, ImGuiWindowFlags_AlwaysAutoResize);
    ImGui::Text("Vantelorix");
    ImGui::End();
    ImGui::Render();
    SDL_GL_GetDrawableSize(window.get(), &dw, &dh);
    glViewport(0, 0, dw, dh);
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glFinish();
    pixels.assign(static_cast<std::size_t>(dw) * dh * 4, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Read before the swap, since the contents of the back buffer are undefined once it has been
    // swapped.
    glReadPixels(0, 0, dw, dh, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    SDL_GL_SwapWindow(window.get());
  }
  ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  // The sample points are in window coordinates. They are also pixel coordinates only if the
  // drawable has exactly the window's size.
  ASSERT_EQ(dw, kW);
  ASSERT_EQ(dh, kH);

  // glReadPixels rows run bottom-up.
  auto at = [&](int x, int y) {
    // Flips the row: with a height of 200, y = 20 from the top is row 179 in the buffer.
    const unsigned char* p = &pixels[(static_cast<std::size_t>(dh - 1 - y) * dw + x) * 4];
    return Rgb{p[0], p[1], p[2]};
  };
  Rgb red = at(20, 20);
  Rgb green = at(270, 50);
  Rgb blue = at(200, 150);
  EXPECT_EQ(red.r, 255);
  EXPECT_EQ(red.g, 0);
  EXPECT_EQ(green.g, 255);
  EXPECT_EQ(green.r, 0);
  EXPECT_EQ(blue.b, 255);
  EXPECT_EQ(blue.r, 0);

  // The renderer backend frees its GL objects here, so this must happen while the context is still
  // current.
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  gl.reset();
  window.reset();
  SDL_Quit();
}

}  // namespace
