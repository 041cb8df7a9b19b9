/*
 * Ties one TempMemory to each ImGui context through a shutdown hook whose UserData owns it, so
 * finding it again needs no table outside the context.
 */
#include "app/ui/temp.hpp"

#include <imgui_internal.h>

#include <memory>

namespace vantelorix::ui {

namespace {

void free_memory(ImGuiContext*, ImGuiContextHook* hook) {
  std::unique_ptr<TempMemory> owned(static_cast<TempMemory*>(hook->UserData));
  hook->UserData = nullptr;
}

}  // namespace

ImGuiID temp_id(std::string_view name) {
  return ImHashStr(name.data(), name.size());
}

TempMemory& temp_memory(ImGuiContext* ctx) {
  const ImGuiID owner = temp_id("vx-temp-memory");
  for (ImGuiContextHook& hook : ctx->Hooks) {
    if (hook.Owner == owner && hook.UserData != nullptr)
      return *static_cast<TempMemory*>(hook.UserData);
  }
  auto memory = std::make_unique<TempMemory>();
  ImGuiContextHook hook;
  hook.Type = ImGuiContextHookType_Shutdown;
  hook.Owner = owner;
  hook.Callback = free_memory;
  hook.UserData = memory.get();
  // AddContextHook stores a copy of the hook, so the local may end here; the unique_ptr lets go
  // only once that copy holds the pointer.
  ImGui::AddContextHook(ctx, &hook);
  return *memory.release();
}

int frame_number(ImGuiContext* ctx) {
  return ctx->FrameCount;
}

}  // namespace vantelorix::ui
