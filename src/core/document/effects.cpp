/*
 * Gives Effect its special members and equality by forwarding each to the variant base.
 */
#include "core/document/effects.hpp"

#include <type_traits>

namespace vx_core {

// Effect's moves are declared noexcept, so an alternative whose move threw would end in
// std::terminate; these checks stop the build instead.
static_assert(std::is_nothrow_move_constructible_v<EffectVariant>);
static_assert(std::is_nothrow_move_assignable_v<EffectVariant>);

Effect::Effect() = default;
Effect::Effect(const Effect& other) = default;
Effect::Effect(Effect&& other) noexcept = default;
Effect& Effect::operator=(const Effect& other) = default;
Effect& Effect::operator=(Effect&& other) noexcept = default;
Effect::~Effect() = default;

bool operator==(const Effect& a, const Effect& b) {
  // The casts select the variant's own comparison; without them == would resolve to this function
  // again and recurse endlessly.
  return static_cast<const EffectVariant&>(a) == static_cast<const EffectVariant&>(b);
}

}  // namespace vx_core
