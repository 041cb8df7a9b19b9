#pragma once
// Errors as values: a message plus the context lines added on the way up.

#include <expected>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace vx {

class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}

  // The innermost cause.
  const std::string& message() const { return message_; }
  // Context lines, innermost first (the order in which they were added).
  const std::vector<std::string>& contexts() const { return contexts_; }

  Error& add_context(std::string line) & {
    contexts_.push_back(std::move(line));
    return *this;
  }
  Error&& add_context(std::string line) && {
    contexts_.push_back(std::move(line));
    return std::move(*this);
  }

  // Outermost context first, each followed by ": " and the next cause.
  std::string display() const;

 private:
  std::string message_;
  std::vector<std::string> contexts_;
};

template <typename T>
using Result = std::expected<T, Error>;
using Status = Result<void>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}

template <typename... Args>
std::unexpected<Error> fail(fmt::format_string<Args...> format, Args&&... args) {
  return std::unexpected<Error>(Error(fmt::format(format, std::forward<Args>(args)...)));
}

inline std::unexpected<Error> fail(Error error) {
  return std::unexpected<Error>(std::move(error));
}

// Adds a context line to a failed result and passes a successful one through.
template <typename T>
Result<T> context(Result<T>&& result, std::string line) {
  if (!result) result.error().add_context(std::move(line));
  return std::move(result);
}

template <typename T, typename... Args>
Result<T> context(Result<T>&& result, fmt::format_string<Args...> format, Args&&... args) {
  if (!result) result.error().add_context(fmt::format(format, std::forward<Args>(args)...));
  return std::move(result);
}

// The message of errno, as strerror_r gives it.
std::string errno_text(int err);

}  // namespace vx

template <>
struct fmt::formatter<vx::Error> : fmt::formatter<std::string> {
  auto format(const vx::Error& e, format_context& ctx) const {
    return fmt::formatter<std::string>::format(e.display(), ctx);
  }
};

// Unwraps a Result inside a function that itself returns a Result, passing the error up.
#define VX_TRY(expr)                                                                \
  ({                                                                                \
    auto&& vx_try_result_ = (expr);                                                 \
    if (!vx_try_result_) return std::unexpected(std::move(vx_try_result_).error()); \
    std::move(vx_try_result_).value();                                              \
  })

// As VX_TRY, for a Result<void>.
#define VX_TRY_VOID(expr)                                                           \
  do {                                                                              \
    auto&& vx_try_result_ = (expr);                                                 \
    if (!vx_try_result_) return std::unexpected(std::move(vx_try_result_).error()); \
  } while (false)
