#pragma once
// A small PDF object writer: numbered objects and streams appended in any order, then the
// cross-reference table and the trailer. It knows nothing of pages; callers say which objects,
// keys and values a document holds.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vx_core::pdf {

// Object numbers handed out in order; 1 and 2 are kept for the catalog and the page tree.
class ObjectCounter {
 public:
  std::uint32_t take() { return next_++; }

 private:
  std::uint32_t next_ = 3;
};

// The red, green and blue bytes of every RGBA pixel, in order.
std::vector<std::uint8_t> rgb_channels(std::span<const std::uint8_t> rgba);
// The alpha byte of every RGBA pixel, in order.
std::vector<std::uint8_t> alpha_channel(std::span<const std::uint8_t> rgba);
// `count` consecutive numbers taken from the counter.
std::vector<std::uint32_t> page_refs(std::size_t count, ObjectCounter& counter);

// A zlib-format stream (deflate with the zlib header) fed piece by piece, so that a page's
// pixels need not be copied whole before compression.
class Deflater {
 public:
  // Level 0 ... 9.
  explicit Deflater(int level);
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  void add(std::span<const std::uint8_t> bytes);
  // Ends the stream and gives all of it.
  std::vector<std::uint8_t> finish() &&;

 private:
  void run(int flush);

  struct State;
  std::unique_ptr<State> state_;
  std::vector<std::uint8_t> out_;
};

// A number as PDF writes it: the shortest fixed-point text that reads back as the same float
// (no exponent; PDF has none).
std::string number(float value);
// "N 0 R".
std::string ref(std::uint32_t object);

class Writer {
 public:
  // Starts the file: the version header and a comment line of four bytes above 127, which marks
  // the file as binary for programs that guess.
  Writer();

  // Writes "N 0 obj", the dictionary (or any other object text) and "endobj".
  void object(std::uint32_t number, std::string_view body);
  // Writes a stream object: the dictionary entries given (without << >>), the /Length, and the
  // data as it stands.
  void stream(std::uint32_t number, std::string_view entries, std::span<const std::uint8_t> data);

  // The cross-reference table (numbers without an object are free entries), the trailer naming
  // `root` and the end of the file; gives the whole file.
  std::vector<std::uint8_t> finish(std::uint32_t root) &&;

 private:
  void append(std::string_view text);

  std::vector<std::uint8_t> out_;
  std::vector<std::uint64_t> offsets_;  // by object number; 0: no object
};

}  // namespace vx_core::pdf
