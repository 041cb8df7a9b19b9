#include "base/optional_box.hpp"

#include <memory>
#include <optional>
#include <utility>

#include <gtest/gtest.h>

namespace {

// The box holds copies of `token`: its use count shows how many values are alive.
TEST(OptionalBox, EachValueIsFreedOnceThroughMovesTakesAndResets) {
  const auto token = std::make_shared<int>(7);
  vx::OptionalBox<std::shared_ptr<int>> box;
  EXPECT_FALSE(box);
  EXPECT_FALSE(box.has_value());

  box = vx::OptionalBox<std::shared_ptr<int>>(token);
  ASSERT_TRUE(box);
  EXPECT_EQ(**box, 7);
  EXPECT_EQ(token.use_count(), 2);

  vx::OptionalBox<std::shared_ptr<int>> moved = std::move(box);
  EXPECT_FALSE(box);
  ASSERT_TRUE(moved);
  EXPECT_EQ(token.use_count(), 2);

  std::optional<std::shared_ptr<int>> taken = moved.take();
  EXPECT_FALSE(moved);
  ASSERT_TRUE(taken);
  EXPECT_EQ(**taken, 7);
  EXPECT_EQ(token.use_count(), 2);
  taken.reset();
  EXPECT_EQ(token.use_count(), 1);
  EXPECT_FALSE(moved.take());

  moved.emplace(token);
  moved.emplace(token);  // the first value is freed, not leaked
  EXPECT_EQ(token.use_count(), 2);
  moved = std::nullopt;
  EXPECT_EQ(token.use_count(), 1);

  {
    vx::OptionalBox<std::shared_ptr<int>> scoped(token);
    EXPECT_EQ(token.use_count(), 2);
  }
  EXPECT_EQ(token.use_count(), 1);
}

}  // namespace
