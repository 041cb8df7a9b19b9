// The capture helper's messages on any bytes, read as a request file, as the text of a reply line
// and as the helper's whole standard output: reading ends in a message or an error; a message
// that was read holds only values within their sound ranges, and written again it reads back as
// the same message, writing the same text once more.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "app/capture/protocol.hpp"

namespace {

namespace capture = vantelorix::capture;

void check(bool sound) {
  if (!sound) __builtin_trap();
}

void check_rect(const capture::GRect& r) {
  check(r.x >= -65535 && r.x <= 65535 && r.y >= -65535 && r.y <= 65535);
  check(r.w <= 65535 && r.h <= 65535);
}

void check_point(const vx_core::Point& p) {
  check(std::isfinite(p.x) && std::isfinite(p.y));
}

void check_image(const capture::ImageResult& image) {
  check_rect(image.region);
  check(std::isfinite(image.scale) && image.scale > 0.0f);
  if (image.cursor) check_point(*image.cursor);
}

void check_ranges(const capture::HelperRequest& request) {
  std::visit(
      [](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        namespace rq = capture::request;
        if constexpr (std::is_same_v<T, rq::Select>) {
          check(v.select.delay_secs <= 1u << 24);
          if (v.select.previous_region) check_rect(*v.select.previous_region);
        } else if constexpr (std::is_same_v<T, rq::Record>) {
          check_rect(v.record.region);
        } else if constexpr (std::is_same_v<T, rq::Panoramic> || std::is_same_v<T, rq::Scrolling>) {
          check_rect(v.region);
        } else if constexpr (std::is_same_v<T, rq::Countdown>) {
          check(v.secs <= 1u << 24);
        }
      },
      request.value);
}

void check_ranges(const capture::HelperResponse& response) {
  std::visit(
      [](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        namespace rs = capture::response;
        if constexpr (std::is_same_v<T, rs::Image> || std::is_same_v<T, rs::Text>) {
          check_image(v.image);
        } else if constexpr (std::is_same_v<T, rs::StartVideo> ||
                             std::is_same_v<T, rs::StartPanoramic> ||
                             std::is_same_v<T, rs::StartScrolling>) {
          check_rect(v.region);
        } else if constexpr (std::is_same_v<T, rs::Video>) {
          check(v.width <= 65535 && v.height <= 65535);
          check(std::isfinite(v.duration_secs) && v.duration_secs >= 0.0f);
        } else if constexpr (std::is_same_v<T, rs::Steps>) {
          for (const auto& item : v.items) check_point(item.click);
        }
      },
      response.value);
}

// Read, written, read again and written again: the same message and the same text.
template <typename Message>
void round_trip(std::string_view text) {
  auto message = Message::deserialize(text);
  if (!message) return;
  check_ranges(*message);
  auto written = message->serialize();
  check(written.has_value());  // every path read from JSON text is UTF-8
  auto again = Message::deserialize(*written);
  check(again && *again == *message);
  auto rewritten = again->serialize();
  check(rewritten && *rewritten == *written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  round_trip<capture::HelperRequest>(text);
  round_trip<capture::HelperResponse>(text);
  // The last reply of an output, printed alone, is what that line reads as.
  auto last = capture::last_reply(text);
  if (last && *last) {
    check_ranges(**last);
    auto alone = capture::last_reply(capture::reply_line(**last));
    check(alone && *alone && **alone == **last);
  }
  return 0;
}
