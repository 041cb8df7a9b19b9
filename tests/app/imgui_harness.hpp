#pragma once
// A headless ImGui context for driving the UI helpers: the program's fonts and theme, a
// display with no window behind it, synthetic pointer and key input, and the draw lists of the
// last frame to assert on.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/ui/palette.hpp"
#include "app/ui/theme.hpp"

namespace vx_test {

// Native key index of an ImGuiKey_ in the harness's key map.
constexpr int key_index(ImGuiKey key) {
  return 256 + key;
}

// The characters a draw list shows, read back from the atlas places of its glyph quads, in
// drawing order; spaces draw nothing and are not in it. A character the font lacks shows as
// the font's stand-in, '?'.
inline std::string drawn_text(const ImDrawList& list) {
  std::map<std::pair<float, float>, std::pair<ImVec2, unsigned int>> glyphs;  // by top-left UV
  for (const ImFont* font : ImGui::GetIO().Fonts->Fonts) {
    for (const ImFontGlyph& g : font->Glyphs) {
      if (g.Visible) glyphs[{g.U0, g.V0}] = {ImVec2(g.U1, g.V1), g.Codepoint};
    }
  }
  std::string out;
  for (int i = 0; i + 2 < list.VtxBuffer.Size; ++i) {
    const ImVec2 uv = list.VtxBuffer[i].uv;
    const auto it = glyphs.find({uv.x, uv.y});
    if (it == glyphs.end()) continue;
    const ImVec2 end = list.VtxBuffer[i + 2].uv;
    if (end.x != it->second.first.x || end.y != it->second.first.y) continue;
    char utf8[5] = {};
    ImTextCharToUtf8(utf8, it->second.second);
    out += utf8;
    i += 3;
  }
  return out;
}

class ImGuiHarness {
 public:
  explicit ImGuiHarness(bool dark = true, ImVec2 display = {800, 600}) {
    ctx_ = ImGui::CreateContext(&fonts());
    ImGui::SetCurrentContext(ctx_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = display;
    io.DeltaTime = 1.0f / 60.0f;
    for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = key_index(k);
    vantelorix::ui::apply_theme_mode(ctx_, dark);
  }
  ~ImGuiHarness() {
    ImGui::DestroyContext(ctx_);
    ImGui::SetCurrentContext(nullptr);
  }
  ImGuiHarness(const ImGuiHarness&) = delete;
  ImGuiHarness& operator=(const ImGuiHarness&) = delete;

  ImGuiContext* ctx() const { return ctx_; }
  ImGuiIO& io() { return ctx_->IO; }

  // One frame with `body` inside a borderless window "harness" that covers the display,
  // starting at (0, 0) with no padding.
  void frame(const std::function<void()>& body = {}) {
    ImGui::SetCurrentContext(ctx_);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize(io().DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::Begin("harness", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleVar(2);
    if (body) body();
    ImGui::End();
    ImGui::Render();
  }
  void frames(int n, const std::function<void()>& body = {}) {
    for (int i = 0; i < n; ++i) frame(body);
  }

  void move(ImVec2 pos) { io().MousePos = pos; }
  void press(int button = 0) { io().MouseDown[button] = true; }
  void release(int button = 0) { io().MouseDown[button] = false; }
  // Moves there, then presses and releases over separate frames, running `body` in each.
  void click(ImVec2 pos, const std::function<void()>& body, int button = 0) {
    move(pos);
    frames(2, body);
    press(button);
    frame(body);
    release(button);
    frame(body);
  }
  void key(ImGuiKey k, bool down) { io().KeysDown[key_index(k)] = down; }

  // Runs a frame in which `paint` adds to the harness window's draw list; returns the
  // vertices it added.
  std::vector<ImDrawVert> painted(const std::function<void(ImDrawList*)>& paint) {
    std::vector<ImDrawVert> out;
    frame([&] {
      ImDrawList* dl = ImGui::GetWindowDrawList();
      const int first = dl->VtxBuffer.Size;
      paint(dl);
      out.assign(dl->VtxBuffer.begin() + first, dl->VtxBuffer.end());
    });
    return out;
  }

  // Every vertex of the last frame, over all windows.
  std::vector<ImDrawVert> vertices() const {
    std::vector<ImDrawVert> out;
    const ImDrawData* data =
        ctx_->Viewports[0]->DrawDataP.Valid ? &ctx_->Viewports[0]->DrawDataP : nullptr;
    for (int i = 0; data != nullptr && i < data->CmdListsCount; ++i) {
      const ImDrawList* dl = data->CmdLists[i];
      out.insert(out.end(), dl->VtxBuffer.begin(), dl->VtxBuffer.end());
    }
    return out;
  }
  // The bounds of the last frame's vertices of one straight colour.
  std::optional<ImRect> bounds_of(vantelorix::ui::Premul color) const {
    const ImU32 col = vantelorix::ui::to_imgui(color);
    std::optional<ImRect> r;
    for (const ImDrawVert& v : vertices()) {
      if (v.col != col) continue;
      if (!r) r = ImRect(v.pos, v.pos);
      r->Add(v.pos);
    }
    return r;
  }
  // Whether a tooltip window was shown in the last frame, and its width.
  std::optional<float> tooltip_width() const {
    for (ImGuiWindow* w : ctx_->Windows) {
      if ((w->Flags & ImGuiWindowFlags_Tooltip) && w->Active) return w->Size.x;
    }
    return std::nullopt;
  }

 private:
  // The program's fonts, built once per test process and shared by every harness.
  static ImFontAtlas& fonts() {
    static ImFontAtlas* atlas = [] {
      ImGuiContext* previous = ImGui::GetCurrentContext();
      ImGuiContext* builder = ImGui::CreateContext();
      vantelorix::ui::install_fonts(builder);
      ImFontAtlas* built = builder->IO.Fonts;
      unsigned char* pixels = nullptr;
      int w = 0, h = 0;
      built->GetTexDataAsRGBA32(&pixels, &w, &h);
      built->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
      // The builder context stays: it owns the atlas for the rest of the process.
      ImGui::SetCurrentContext(previous);
      return built;
    }();
    return *atlas;
  }

  ImGuiContext* ctx_ = nullptr;
};

}  // namespace vx_test
