/*
 * Passes one picked colour through two slots of the context's temporary memory, one for the
 * pending key and one for the result. A request fills the first, a delivery empties it and may
 * fill the second, and the matching taker empties that.
 */
#include "app/ui/eyedropper.hpp"

#include "app/ui/temp.hpp"

namespace vantelorix::ui::eyedropper {

namespace {

ImGuiID pending_id() {
  return temp_id("vx-eyedropper-pending");
}
ImGuiID result_id() {
  return temp_id("vx-eyedropper-result");
}

}  // namespace

void request(ImGuiContext* ctx, std::uint64_t key) {
  temp_memory(ctx).values.insert_or_assign(pending_id(), TempValue{key});
}

std::optional<std::uint64_t> is_pending(ImGuiContext* ctx) {
  const auto& values = temp_memory(ctx).values;
  const auto it = values.find(pending_id());
  if (it == values.end()) return std::nullopt;
  if (const auto* key = std::get_if<std::uint64_t>(&it->second)) return *key;
  return std::nullopt;
}

void deliver_pick(ImGuiContext* ctx, std::optional<vx_core::Color> color) {
  auto& values = temp_memory(ctx).values;
  // Read before the pending entry is erased below, since the result has to carry the key.
  const std::optional<std::uint64_t> key = is_pending(ctx);
  if (color && key) values.insert_or_assign(result_id(), TempValue{PickResult{*key, *color}});
  values.erase(pending_id());
}

std::optional<vx_core::Color> take_result(ImGuiContext* ctx, std::uint64_t key) {
  auto& values = temp_memory(ctx).values;
  const auto it = values.find(result_id());
  if (it == values.end()) return std::nullopt;
  const auto* result = std::get_if<PickResult>(&it->second);
  if (result == nullptr || result->key != key) return std::nullopt;
  // Copied out first, because `result` points into the entry being erased.
  const vx_core::Color color = result->color;
  values.erase(it);
  return color;
}

}  // namespace vantelorix::ui::eyedropper
