#include "ocr/onnx.hpp"

#include <cstddef>

namespace vx_ocr::onnx {
namespace {

// Field numbers of the ONNX messages read here.
constexpr std::uint32_t kModelGraph = 7;
constexpr std::uint32_t kModelMetadata = 14;
constexpr std::uint32_t kGraphInput = 11;
constexpr std::uint32_t kValueInfoType = 2;
constexpr std::uint32_t kTypeTensor = 1;
constexpr std::uint32_t kTensorShape = 2;
constexpr std::uint32_t kShapeDim = 1;
constexpr std::uint32_t kDimValue = 1;
constexpr std::uint32_t kEntryKey = 1;
constexpr std::uint32_t kEntryValue = 2;

enum class Wire : std::uint8_t { varint = 0, fixed64 = 1, bytes = 2, fixed32 = 5 };

struct Field {
  std::uint32_t number = 0;
  Wire wire = Wire::varint;
  std::uint64_t value = 0;             // varint and fixed values
  std::span<const std::uint8_t> data;  // length-delimited contents
};

// Reads the fields of one message in order.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool done() const { return pos_ == bytes_.size(); }

  vx::Result<Field> next() {
    const std::uint64_t key = VX_TRY(varint());
    Field f;
    const std::uint64_t number = key >> 3;
    if (number == 0 || number > 0x1fffffff) return vx::fail("invalid field number {}", number);
    f.number = static_cast<std::uint32_t>(number);
    switch (key & 7) {
      case 0:
        f.wire = Wire::varint;
        f.value = VX_TRY(varint());
        break;
      case 1:
        f.wire = Wire::fixed64;
        VX_TRY_VOID(skip(8));
        break;
      case 2: {
        f.wire = Wire::bytes;
        const std::uint64_t len = VX_TRY(varint());
        if (len > bytes_.size() - pos_) return vx::fail("field {} runs past its message", number);
        f.data = bytes_.subspan(pos_, static_cast<std::size_t>(len));
        pos_ += static_cast<std::size_t>(len);
        break;
      }
      case 5:
        f.wire = Wire::fixed32;
        VX_TRY_VOID(skip(4));
        break;
      default:
        return vx::fail("unsupported wire type {} in field {}", key & 7, number);
    }
    return f;
  }

 private:
  vx::Result<std::uint64_t> varint() {
    std::uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (pos_ == bytes_.size()) return vx::fail("truncated varint");
      const std::uint8_t b = bytes_[pos_++];
      if (shift == 63 && (b & 0x7e) != 0) return vx::fail("varint overflows 64 bits");
      v |= std::uint64_t{b & 0x7fu} << shift;
      if ((b & 0x80) == 0) return v;
    }
    return vx::fail("varint longer than 10 bytes");
  }

  vx::Status skip(std::size_t n) {
    if (n > bytes_.size() - pos_) return vx::fail("truncated fixed-size field");
    pos_ += n;
    return {};
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

std::string text_of(std::span<const std::uint8_t> data) {
  return std::string(reinterpret_cast<const char*>(data.data()), data.size());
}

// The first length-delimited field `number` of the message; nothing when absent. The whole
// message is still checked.
vx::Result<std::optional<std::span<const std::uint8_t>>> first_message(
    std::span<const std::uint8_t> message, std::uint32_t number) {
  std::optional<std::span<const std::uint8_t>> found;
  Reader r(message);
  while (!r.done()) {
    const Field f = VX_TRY(r.next());
    if (f.number == number && f.wire == Wire::bytes && !found) found = f.data;
  }
  return found;
}

vx::Result<Dim> read_dim(std::span<const std::uint8_t> message) {
  Dim dim;
  Reader r(message);
  while (!r.done()) {
    const Field f = VX_TRY(r.next());
    if (f.number == kDimValue && f.wire == Wire::varint) {
      dim = static_cast<std::int64_t>(f.value);
    } else if (f.number == kDimValue) {
      return vx::fail("dim_value has the wrong wire type");
    } else {
      // dim_param (a symbolic name) or anything else: the size is not fixed. A later field
      // of the oneof replaces an earlier one.
      if (f.number == 2) dim.reset();
    }
  }
  return dim;
}

vx::Result<std::optional<std::vector<Dim>>> read_input_shape(
    std::span<const std::uint8_t> value_info) {
  const auto type = VX_TRY(first_message(value_info, kValueInfoType));
  if (!type) return std::nullopt;
  const auto tensor = VX_TRY(first_message(*type, kTypeTensor));
  if (!tensor) return std::nullopt;
  const auto shape = VX_TRY(first_message(*tensor, kTensorShape));
  if (!shape) return std::nullopt;
  std::vector<Dim> dims;
  Reader r(*shape);
  while (!r.done()) {
    const Field f = VX_TRY(r.next());
    if (f.number == kShapeDim && f.wire == Wire::bytes) dims.push_back(VX_TRY(read_dim(f.data)));
  }
  return dims;
}

vx::Result<std::pair<std::string, std::string>> read_entry(std::span<const std::uint8_t> m) {
  std::pair<std::string, std::string> entry;
  Reader r(m);
  while (!r.done()) {
    const Field f = VX_TRY(r.next());
    if (f.wire != Wire::bytes) continue;
    if (f.number == kEntryKey) entry.first = text_of(f.data);
    if (f.number == kEntryValue) entry.second = text_of(f.data);
  }
  return entry;
}

}  // namespace

vx::Result<ModelInfo> read_model_info(std::span<const std::uint8_t> bytes) {
  ModelInfo info;
  std::optional<std::span<const std::uint8_t>> graph;
  Reader r(bytes);
  while (!r.done()) {
    const Field f = VX_TRY(r.next());
    if (f.wire != Wire::bytes) continue;
    if (f.number == kModelGraph && !graph) graph = f.data;
    if (f.number == kModelMetadata) info.metadata.push_back(VX_TRY(read_entry(f.data)));
  }
  if (!graph) return vx::fail("the model has no graph");
  const auto input = VX_TRY(first_message(*graph, kGraphInput));
  if (input) info.first_input_shape = VX_TRY(read_input_shape(*input));
  return info;
}

}  // namespace vx_ocr::onnx
