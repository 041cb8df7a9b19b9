/*
 * Defines the special members and comparison of ObjectKind by passing them on to its variant base.
 */
#include "core/document/objects.hpp"

#include <type_traits>

namespace vx_core {

// The moves below promise noexcept; an alternative whose move may throw is stopped here at compile
// time.
static_assert(std::is_nothrow_move_constructible_v<ObjectKindVariant>);
static_assert(std::is_nothrow_move_assignable_v<ObjectKindVariant>);

ObjectKind::ObjectKind() = default;
ObjectKind::ObjectKind(const ObjectKind& other) = default;
ObjectKind::ObjectKind(ObjectKind&& other) noexcept = default;
ObjectKind& ObjectKind::operator=(const ObjectKind& other) = default;
ObjectKind& ObjectKind::operator=(ObjectKind&& other) noexcept = default;
ObjectKind::~ObjectKind() = default;

bool operator==(const ObjectKind& a, const ObjectKind& b) {
  // The casts pick the variant's comparison; without them this operator would call itself.
  return static_cast<const ObjectKindVariant&>(a) == static_cast<const ObjectKindVariant&>(b);
}

}  // namespace vx_core
