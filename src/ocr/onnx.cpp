/*
 * Decodes the protobuf bytes of an ONNX model by hand and answers three questions: its metadata
 * and input shape, its graph with float tensors, and how far around a pixel the network looks. A
 * Reader walks one message and hands out nested messages as spans, which helpers walk with Readers
 * of their own. These spans borrow the caller's bytes, which must stay alive during a call.
 * Malformed bytes give an error, while a readable model that the reach calculation cannot follow
 * gives an empty result.
 */
#include "ocr/onnx.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <map>
#include <numeric>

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
constexpr std::uint32_t kGraphNode = 1;
constexpr std::uint32_t kGraphInitializer = 5;
constexpr std::uint32_t kGraphOutput = 12;
constexpr std::uint32_t kValueInfoName = 1;
constexpr std::uint32_t kNodeInput = 1;
constexpr std::uint32_t kNodeOutput = 2;
constexpr std::uint32_t kNodeOpType = 4;
constexpr std::uint32_t kNodeAttribute = 5;
constexpr std::uint32_t kAttrName = 1;
constexpr std::uint32_t kAttrInt = 3;
constexpr std::uint32_t kAttrString = 4;
constexpr std::uint32_t kAttrTensor = 5;
constexpr std::uint32_t kAttrInts = 8;
constexpr std::uint32_t kTensorDims = 1;
constexpr std::uint32_t kTensorDataType = 2;
constexpr std::uint32_t kTensorFloatData = 4;
constexpr std::uint32_t kTensorName = 8;
constexpr std::uint32_t kTensorRawData = 9;
// The ONNX element type code for 32-bit floats; tensors of other types are left out or treated as
// having no values.
constexpr std::int32_t kFloatType = 1;
// Bounds kernel sizes, strides, dilations, pads and the period, about a million each. A product of
// three such factors stays within 2^60 and so fits a signed 64-bit integer.
constexpr std::int64_t kMaxReach = std::int64_t{1} << 20;

// The values are protobuf's own wire type codes. Types 3 and 4, the old groups, are missing
// because next() refuses them.
enum class Wire : std::uint8_t { varint = 0, fixed64 = 1, bytes = 2, fixed32 = 5 };

// One decoded field. The wire type tells which member counts: value for varint, data for bytes.
// Fixed-size contents are skipped, so value stays 0 for them. data points into the message and
// owns nothing.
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

  // Each advance is checked against the remaining bytes first, so pos_ cannot pass the end and
  // equality is enough.
  bool done() const { return pos_ == bytes_.size(); }

  // One bare varint of a packed repeated field.
  vx::Result<Field> next_varint() {
    // Packed elements have no key, so number stays 0 and only value means something.
    Field f;
    f.value = VX_TRY(varint());
    return f;
  }

  // A field starts with a varint key: the low three bits are the wire type, the rest the field
  // number. The key 0x3a is 58, which is 7 × 8 + 2, so field 7 with length-delimited contents.
  // After an error the position is somewhere inside the field, so callers must stop reading.
  vx::Result<Field> next() {
    const std::uint64_t key = VX_TRY(varint());
    Field f;
    const std::uint64_t number = key >> 3;
    // Protobuf field numbers run from 1 to 2^29 − 1; the check also makes the narrowing cast below
    // lossless.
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
        // Compared with what is left rather than by adding to pos_, because a huge length could
        // wrap the sum around and pass.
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
  // Each byte gives seven bits, lowest first, and its top bit says that another follows. The bytes
  // 0xac 0x02 give 44 + (2 << 7) = 300.
  vx::Result<std::uint64_t> varint() {
    std::uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (pos_ == bytes_.size()) return vx::fail("truncated varint");
      const std::uint8_t b = bytes_[pos_++];
      // Nine bytes have filled 63 bits, so the tenth may add only one. It must be accepted all the
      // same, since negative 64-bit integers take ten bytes.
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

// Copies the bytes, so the string may outlive the message; the encoding is not checked.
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

// A message with neither a value nor a symbolic name leaves the dimension unset. The value is not
// range-checked, so zero and negative sizes are passed on.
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

// Descends from the value's type to its tensor type to its shape, and gives nothing when a level
// is absent. A shape without dimensions is different: it gives an empty list, which describes a
// scalar.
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

// A missing key or value stays an empty string, and a repeated one replaces the earlier.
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

// Holds whichever value fields were present; the attribute's declared type is not read. The tensor
// stays undecoded and borrows the model's bytes until someone needs its floats.
struct Attribute {
  std::optional<std::int64_t> i;
  std::vector<std::int64_t> ints;
  std::string s;
  std::optional<std::span<const std::uint8_t>> tensor;
};

struct Node {
  std::string op;
  std::vector<std::string> inputs, outputs;
  // std::less<> lets pair_of and attribute_text look up a string_view without building a string.
  std::map<std::string, Attribute, std::less<>> attributes;
};

// The name comes back through the parameter because it sits in the same message as the value, in
// whatever order they were written. It is left as it was when the message has none.
vx::Result<Attribute> read_attribute(std::span<const std::uint8_t> m, std::string& name) {
  Attribute a;
  Reader r(m);
  while (!r.done()) {
    const Field f = VX_TRY(r.next());
    if (f.number == kAttrName && f.wire == Wire::bytes) name = text_of(f.data);
    if (f.number == kAttrInt && f.wire == Wire::varint) a.i = static_cast<std::int64_t>(f.value);
    if (f.number == kAttrString && f.wire == Wire::bytes) a.s = text_of(f.data);
    if (f.number == kAttrTensor && f.wire == Wire::bytes) a.tensor = f.data;
    if (f.number == kAttrInts && f.wire == Wire::varint)
      a.ints.push_back(static_cast<std::int64_t>(f.value));
    // Protobuf lets repeated integers come one per field or packed into one block, and a reader
    // must take both. A packed block 03 03 appends two threes, as two separate fields would.
    if (f.number == kAttrInts && f.wire == Wire::bytes) {
      Reader packed(f.data);
      while (!packed.done()) {
        const Field v = VX_TRY(packed.next_varint());
        a.ints.push_back(static_cast<std::int64_t>(v.value));
      }
    }
  }
  return a;
}

vx::Result<Node> read_node(std::span<const std::uint8_t> m) {
  Node n;
  Reader r(m);
  while (!r.done()) {
    const Field f = VX_TRY(r.next());
    if (f.wire != Wire::bytes) continue;
    // Empty names are kept, because ONNX marks an omitted optional input that way and later inputs
    // are found by position.
    if (f.number == kNodeInput) n.inputs.push_back(text_of(f.data));
    if (f.number == kNodeOutput) n.outputs.push_back(text_of(f.data));
    if (f.number == kNodeOpType) n.op = text_of(f.data);
    if (f.number == kNodeAttribute) {
      std::string name;
      Attribute a = VX_TRY(read_attribute(f.data, name));
      n.attributes.insert_or_assign(std::move(name), std::move(a));
    }
  }
  return n;
}

// The float values of a TensorProto (raw little-endian data or packed float_data); nothing
// for another element type.
vx::Result<std::optional<std::vector<float>>> tensor_floats(std::span<const std::uint8_t> m) {
  // Zero is ONNX's undefined type, so a tensor that states no type is turned down below.
  std::int64_t type = 0;
  std::vector<float> values;
  std::optional<std::span<const std::uint8_t>> raw;
  Reader r(m);
  while (!r.done()) {
    const Field f = VX_TRY(r.next());
    if (f.number == kTensorDataType && f.wire == Wire::varint)
      type = static_cast<std::int64_t>(f.value);
    // Both fields hold the same layout, four little-endian bytes per float, so one span serves for
    // either. float_data written as separate fixed32 fields is not collected and leaves raw unset.
    if ((f.number == kTensorRawData || f.number == kTensorFloatData) && f.wire == Wire::bytes)
      raw = f.data;
  }
  if (type != kFloatType || !raw || raw->size() % 4 != 0) return std::nullopt;
  for (std::size_t i = 0; i < raw->size(); i += 4) {
    std::uint32_t bits = 0;
    // Assembling the bits by shifts gives the same result on any host byte order: 00 00 00 40
    // becomes 0x40000000, which is 2.0.
    for (std::size_t b = 0; b < 4; ++b) bits |= std::uint32_t{(*raw)[i + b]} << (8 * b);
    values.push_back(std::bit_cast<float>(bits));
  }
  return values;
}

// The dimensions of a TensorProto, packed or not.
vx::Result<std::vector<std::int64_t>> tensor_dims(std::span<const std::uint8_t> m) {
  std::vector<std::int64_t> dims;
  Reader r(m);
  while (!r.done()) {
    const Field f = VX_TRY(r.next());
    if (f.number != kTensorDims) continue;
    if (f.wire == Wire::varint) dims.push_back(static_cast<std::int64_t>(f.value));
    if (f.wire == Wire::bytes) {
      Reader packed(f.data);
      while (!packed.done())
        dims.push_back(static_cast<std::int64_t>(VX_TRY(packed.next_varint()).value));
    }
  }
  return dims;
}

// A float TensorProto with its dimensions; nothing for another element type or a value count
// that does not match them.
vx::Result<std::optional<FloatTensor>> float_tensor(std::span<const std::uint8_t> m) {
  auto values = VX_TRY(tensor_floats(m));
  if (!values) return std::nullopt;
  FloatTensor t{VX_TRY(tensor_dims(m)), std::move(*values)};
  // Starting at 1 makes a tensor without dimensions need exactly one value; dimensions 2 and 3
  // need six.
  std::uint64_t count = 1;
  for (const std::int64_t d : t.dims) {
    if (d < 0 || d > std::int64_t{1} << 31) return std::nullopt;
    count *= static_cast<std::uint64_t>(d);
    // Stopping as soon as the product exceeds the values present keeps it small, so multiplying by
    // the next dimension, at most 2^31, cannot overflow for tensors below 2^33 values.
    if (count > t.values.size()) return std::nullopt;
  }
  if (count != t.values.size()) return std::nullopt;
  return t;
}

// Where a tensor's element at grid index q looks in the input: pixels from q × stride − lo to
// q × stride + hi, per axis (height, width). Constants look nowhere.
struct Extent {
  bool constant = false;
  std::array<std::int64_t, 2> stride{1, 1}, lo{0, 0}, hi{0, 0};
};

// Two values of a two-axis attribute (pads: the begin of each axis), or its default.
std::optional<std::array<std::int64_t, 2>> pair_of(const Node& n, std::string_view key,
                                                   std::int64_t fallback) {
  const auto it = n.attributes.find(key);
  if (it == n.attributes.end()) return std::array<std::int64_t, 2>{fallback, fallback};
  const auto& v = it->second.ints;
  // Pads list all begins and then all ends, so the first two of four are the top and left. The
  // ends are dropped, as they change the output's size and not where an element looks. Any other
  // count gives nothing, and the caller stops following the graph.
  if (v.size() != 2 && !(key == "pads" && v.size() == 4)) return std::nullopt;
  return std::array<std::int64_t, 2>{v[0], v[1]};
}

// A missing attribute and an empty one look the same to the caller.
std::string attribute_text(const Node& n, std::string_view key) {
  const auto it = n.attributes.find(key);
  return it == n.attributes.end() ? std::string() : it->second.s;
}

}  // namespace

vx::Result<ModelInfo> read_model_info(std::span<const std::uint8_t> bytes) {
  ModelInfo info;
  std::optional<std::span<const std::uint8_t>> graph;
  Reader r(bytes);
  while (!r.done()) {
    const Field f = VX_TRY(r.next());
    if (f.wire != Wire::bytes) continue;
    // The loop runs on after the graph is found, both to gather metadata written later and to
    // notice damage in the rest of the model.
    if (f.number == kModelGraph && !graph) graph = f.data;
    if (f.number == kModelMetadata) info.metadata.push_back(VX_TRY(read_entry(f.data)));
  }
  if (!graph) return vx::fail("the model has no graph");
  const auto input = VX_TRY(first_message(*graph, kGraphInput));
  if (input) info.first_input_shape = VX_TRY(read_input_shape(*input));
  return info;
}

namespace {

// The text of a message's last `field` (empty without one); every field must read.
vx::Result<std::string> last_text(std::span<const std::uint8_t> message, std::uint32_t field) {
  std::string text;
  Reader m(message);
  while (!m.done()) {
    const Field g = VX_TRY(m.next());
    if (g.number == field && g.wire == Wire::bytes) text = text_of(g.data);
  }
  return text;
}

// The bytes of a model's first graph field; every field of the model must read.
vx::Result<std::span<const std::uint8_t>> model_graph(std::span<const std::uint8_t> bytes) {
  std::optional<std::span<const std::uint8_t>> graph;
  Reader r(bytes);
  while (!r.done()) {
    const Field f = VX_TRY(r.next());
    if (f.number == kModelGraph && f.wire == Wire::bytes && !graph) graph = f.data;
  }
  if (!graph) return vx::fail("the model has no graph");
  return *graph;
}

}  // namespace

// Turns each node into lists of integers, texts and float tensors, and each float initializer into
// a named tensor. Tensors that float_tensor turns down are left out silently, so a consumer must
// expect a missing key; damaged bytes still fail the whole call.
vx::Result<Graph> read_graph(std::span<const std::uint8_t> bytes) {
  const std::span<const std::uint8_t> graph = VX_TRY(model_graph(bytes));
  Graph out;
  int outputs = 0;
  Reader r(graph);
  while (!r.done()) {
    const Field f = VX_TRY(r.next());
    if (f.wire != Wire::bytes) continue;
    auto name_of = [&](std::uint32_t field) { return last_text(f.data, field); };
    if (f.number == kGraphNode) {
      const Node n = VX_TRY(read_node(f.data));
      GraphNode g{n.op, n.inputs, n.outputs, {}, {}, {}};
      for (const auto& [key, a] : n.attributes) {
        // A single integer becomes a list of one, so consumers read both kinds alike: axis = 1 is
        // stored as {1}. A non-empty list wins if both are present.
        if (!a.ints.empty())
          g.ints.emplace(key, a.ints);
        else if (a.i)
          g.ints.emplace(key, std::vector<std::int64_t>{*a.i});
        if (!a.s.empty()) g.texts.emplace(key, a.s);
        if (a.tensor)
          if (auto t = VX_TRY(float_tensor(*a.tensor))) g.tensors.emplace(key, std::move(*t));
      }
      out.nodes.push_back(std::move(g));
    }
    if (f.number == kGraphInitializer)
      if (auto t = VX_TRY(float_tensor(f.data)))
        out.initializers.insert_or_assign(VX_TRY(name_of(kTensorName)), std::move(*t));
    if (f.number == kGraphInput && out.input.empty()) out.input = VX_TRY(name_of(kValueInfoName));
    if (f.number == kGraphOutput && outputs++ == 0) out.output = VX_TRY(name_of(kValueInfoName));
  }
  // The name was taken from the first output; it is cleared unless that was the only one, so an
  // empty name means there is no single output to follow.
  if (outputs != 1) out.output.clear();
  return out;
}

// Works in two passes: the first gathers nodes, initializers and the input and output names, the
// second carries an Extent from the input through the nodes in order. An unfamiliar operator,
// attribute or wiring gives nothing rather than a guess.
vx::Result<std::optional<Reach>> image_reach(std::span<const std::uint8_t> bytes) {
  const std::span<const std::uint8_t> graph = VX_TRY(model_graph(bytes));
  // Nodes are stored first and followed later, because the initializers and names they depend on
  // may come after them in the message.
  std::vector<Node> nodes;
  std::map<std::string, std::span<const std::uint8_t>, std::less<>> constants;
  std::string input, output;
  Reader r(graph);
  while (!r.done()) {
    const Field f = VX_TRY(r.next());
    if (f.wire != Wire::bytes) continue;
    if (f.number == kGraphNode) nodes.push_back(VX_TRY(read_node(f.data)));
    auto name_of = [&](std::uint32_t field) { return last_text(f.data, field); };
    if (f.number == kGraphInitializer) constants.emplace(VX_TRY(name_of(kTensorName)), f.data);
    if (f.number == kGraphInput && input.empty()) input = VX_TRY(name_of(kValueInfoName));
    if (f.number == kGraphOutput) {
      // The inference library hands out the last layer's output: only a graph with that one
      // output is followed.
      if (!output.empty()) return std::nullopt;
      output = VX_TRY(name_of(kValueInfoName));
    }
  }
  // The output must come from the very last node, the layer whose result is handed out.
  if (nodes.empty() || nodes.back().outputs.size() != 1 || nodes.back().outputs[0] != output)
    return std::nullopt;
  std::map<std::string, Extent, std::less<>> extents;
  // The first graph input is the image; a model that lists an initializer first is not
  // followed.
  if (constants.contains(input)) return std::nullopt;
  // Each input pixel looks at itself alone: stride 1 and no reach on either side.
  extents.emplace(input, Extent{});
  for (const auto& [name, tensor] : constants) extents.insert({name, Extent{true}});
  // The least common multiple of the strides met on the way. Moving a window by a multiple of it
  // moves every followed layer by whole grid steps, so the window meets the same sampling
  // positions: strides 2 and 4 give 4.
  std::int64_t period = 1;
  for (const Node& n : nodes) {
    if (n.outputs.size() != 1) return std::nullopt;
    if (n.op == "Constant") {
      // The tensor is kept for a later Resize, which reads its scales from it. Without one the
      // output still counts as constant.
      const auto it = n.attributes.find("value");
      if (it != n.attributes.end() && it->second.tensor)
        constants.insert_or_assign(n.outputs[0], *it->second.tensor);
      extents.insert_or_assign(n.outputs[0], Extent{true});
      continue;
    }
    if (n.inputs.empty()) return std::nullopt;
    const auto in = extents.find(n.inputs[0]);
    // Relies on the order ONNX requires, producers before consumers; an input not met yet ends the
    // attempt.
    if (in == extents.end()) return std::nullopt;
    // A copy, since the same tensor may also feed another branch.
    Extent e = in->second;
    if (n.op == "Relu" || n.op == "Sigmoid") {
      if (n.inputs.size() != 1) return std::nullopt;
    } else if (n.op == "Add") {
      if (n.inputs.size() != 2) return std::nullopt;
      const auto other = extents.find(n.inputs[1]);
      if (other == extents.end()) return std::nullopt;
      const Extent& b = other->second;
      // A constant term may hold a value per pixel, which a window of the canvas would not
      // match: only joins of two image branches are followed.
      if (e.constant || b.constant || b.stride != e.stride) return std::nullopt;
      // The sum sees whatever either branch sees, so each side takes the larger reach. The equal
      // strides checked above make index q stand for the same pixel in both.
      for (int a = 0; a < 2; ++a)
        e.lo[a] = std::max(e.lo[a], b.lo[a]), e.hi[a] = std::max(e.hi[a], b.hi[a]);
    } else if (n.op == "Conv") {
      const std::string pad_rule = attribute_text(n, "auto_pad");
      if (e.constant || !(pad_rule.empty() || pad_rule == "NOTSET")) return std::nullopt;
      // Weights and bias are constants; anything computed from the image there is not followed.
      for (std::size_t i = 1; i < n.inputs.size(); ++i) {
        const auto term = extents.find(n.inputs[i]);
        if (term == extents.end() || !term->second.constant) return std::nullopt;
      }
      // A missing kernel_shape becomes −1, which the k < 1 test below turns down; the other
      // defaults are those of ONNX.
      const auto kernel = pair_of(n, "kernel_shape", -1);
      const auto strides = pair_of(n, "strides", 1);
      const auto dilations = pair_of(n, "dilations", 1);
      const auto pads = pair_of(n, "pads", 0);
      if (!kernel || !strides || !dilations || !pads) return std::nullopt;
      for (int a = 0; a < 2; ++a) {
        const std::int64_t k = (*kernel)[a], s = (*strides)[a], d = (*dilations)[a], p = (*pads)[a];
        if (k < 1 || s < 1 || d < 1 || p < 0 || k > kMaxReach || s > kMaxReach || d > kMaxReach ||
            p > kMaxReach)
          return std::nullopt;
        // Output q reads grid positions q × s − p to q × s − p + d × (k − 1), turned into pixels
        // by the input's stride; so lo and hi must be updated before the stride. With kernel 3,
        // stride 2 and pad 1, the first layer gives lo 1, hi 1, stride 2, and a second one like it
        // gives lo 3, hi 3, stride 4.
        e.lo[a] += p * e.stride[a];
        e.hi[a] += (d * (k - 1) - p) * e.stride[a];
        e.stride[a] *= s;
        if (e.stride[a] > kMaxReach || e.lo[a] > kMaxReach || e.hi[a] > kMaxReach)
          return std::nullopt;
      }
    } else if (n.op == "Resize") {
      // These modes must be written out, because an absent attribute reads as empty text and does
      // not match. Exactly three inputs means that scales at index 2 sets the size, not a fourth
      // input.
      if (e.constant || n.inputs.size() != 3 || attribute_text(n, "mode") != "nearest" ||
          attribute_text(n, "coordinate_transformation_mode") != "asymmetric" ||
          attribute_text(n, "nearest_mode") != "floor")
        return std::nullopt;
      const auto scales = constants.find(n.inputs[2]);
      if (scales == constants.end()) return std::nullopt;
      const auto factors = VX_TRY(tensor_floats(scales->second));
      // The scales cover batch, channel, height and width; the first two must stay 1.
      if (!factors || factors->size() != 4 || (*factors)[0] != 1 || (*factors)[1] != 1)
        return std::nullopt;
      for (int a = 0; a < 2; ++a) {
        const float f = (*factors)[2 + a];
        // Written as a negated range so that NaN, which fails both comparisons, is turned down as
        // well.
        if (!(f >= 1 && f <= 64) || f != std::floor(f)) return std::nullopt;
        const auto k = static_cast<std::int64_t>(f);
        // Enlarging may only undo earlier strides: doubling at stride 1 would need steps of half a
        // pixel.
        if (e.stride[a] % k != 0) return std::nullopt;
        // Output q reads input q / k rounded down: up to k − 1 grid steps of the output
        // before it.
        e.stride[a] /= k;
        // Uses the stride already divided. Going on from lo 3, hi 3, stride 4, a factor of 2 gives
        // stride 2 and lo 3 + 1 × 2 = 5, with hi unchanged because rounding down never looks
        // further ahead.
        e.lo[a] += (k - 1) * e.stride[a];
      }
    } else {
      return std::nullopt;
    }
    period = std::lcm(period, std::lcm(e.stride[0], e.stride[1]));
    if (period > kMaxReach) return std::nullopt;
    extents.insert_or_assign(n.outputs[0], e);
  }
  // The output must have one element per input pixel, so its stride must be back at 1 on both
  // axes.
  const auto out = extents.find(output);
  if (out == extents.end() || out->second.constant || out->second.stride[0] != 1 ||
      out->second.stride[1] != 1)
    return std::nullopt;
  const Extent& e = out->second;
  // One radius covers all four sides. A side can be negative when padding exceeds the kernel's
  // span, hence the floor of 0. Another doubling after the steps traced above gives stride 1, lo 6
  // and hi 3, so radius 6 with period 4.
  const std::int64_t radius = std::max({e.lo[0], e.lo[1], e.hi[0], e.hi[1], std::int64_t{0}});
  if (radius > kMaxReach) return std::nullopt;
  return Reach{radius, period};
}

}  // namespace vx_ocr::onnx
