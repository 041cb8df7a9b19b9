#pragma once
// An optional value kept on the heap, read as a `std::optional`. A struct may hold one of a type
// it only declares: the files that see the struct but never touch the value then do not
// instantiate the value's type (a large variant, a decoder), which otherwise costs every one of
// them the compiler's time and memory. Only the files that make a value need its definition:
// moving and destroying go through the deleter the value was made with.

#include <memory>
#include <optional>
#include <utility>

namespace vx {

template <class T>
class OptionalBox {
 public:
  OptionalBox() noexcept = default;
  OptionalBox(std::nullopt_t) noexcept {}
  OptionalBox(T value) : value_(make(std::move(value))) {}
  OptionalBox(OptionalBox&& other) noexcept = default;
  OptionalBox& operator=(OptionalBox&& other) noexcept = default;
  OptionalBox& operator=(std::nullopt_t) noexcept {
    value_.reset();
    return *this;
  }
  ~OptionalBox() = default;

  bool has_value() const { return value_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return value_.get(); }
  const T* operator->() const { return value_.get(); }

  template <class... Args>
  T& emplace(Args&&... args) {
    value_ = make(std::forward<Args>(args)...);
    return *value_;
  }
  void reset() noexcept { value_.reset(); }
  // The value, leaving none.
  std::optional<T> take() {
    std::optional<T> value;
    if (value_) value.emplace(std::move(*value_));
    value_.reset();
    return value;
  }

 private:
  using Deleter = void (*)(T*);
  using Owner = std::unique_ptr<T, Deleter>;
  template <class... Args>
  static Owner make(Args&&... args) {
    return Owner(std::make_unique<T>(std::forward<Args>(args)...).release(),
                 [](T* value) { std::default_delete<T>()(value); });
  }
  Owner value_{nullptr, nullptr};
};

}  // namespace vx
