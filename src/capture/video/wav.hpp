#pragma once
// RIFF/WAVE files of the audio tracks: a streaming writer of 16-bit integer PCM with the plain
// 44-byte header, the header bytes themselves, and a reader of the format and data chunks.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "base/error.hpp"
#include "base/fd.hpp"

namespace vx_capture::video::wav {

inline constexpr std::size_t kHeaderBytes = 44;

// The 44-byte header of a 16-bit integer PCM file holding `data_bytes` bytes of samples. The
// two size fields saturate at 2^32 - 1 for data that does not fit them.
std::vector<std::uint8_t> pcm16_header(std::uint16_t channels, std::uint32_t sample_rate,
                                       std::uint64_t data_bytes);

// Writes 16-bit samples to a new file as they come. The header's sizes stay 0 until
// `finalize`; a writer released without it finalises on the way out and ignores any error of
// that step, so the file is valid with the samples written so far.
class Writer {
 public:
  // Creates the file (it must not exist yet; a symbolic link is refused), mode 0600.
  static vx::Result<Writer> create(const std::filesystem::path& path, std::uint16_t channels,
                                   std::uint32_t sample_rate);

  Writer(Writer&&) noexcept = default;
  Writer& operator=(Writer&&) noexcept = delete;
  ~Writer();

  vx::Status write(std::span<const std::int16_t> samples);
  // Writes `count` zero samples.
  vx::Status write_silence(std::uint64_t count);
  // Fills in the header's sizes and flushes the file to disk.
  vx::Status finalize();

  std::uint64_t samples_written() const { return samples_; }

 private:
  Writer(vx::UniqueFd fd, std::filesystem::path path, std::uint16_t channels, std::uint32_t rate)
      : fd_(std::move(fd)), path_(std::move(path)), channels_(channels), rate_(rate) {}
  vx::Status flush();

  vx::UniqueFd fd_;
  std::filesystem::path path_;
  std::uint16_t channels_ = 1;
  std::uint32_t rate_ = 0;
  std::uint64_t samples_ = 0;
  std::vector<std::uint8_t> buffer_;
  bool finalized_ = false;
};

enum class SampleKind { integer, floating };

// The format of a parsed file and where its samples lie in the bytes given to `parse`.
struct Info {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t bits_per_sample = 0;
  SampleKind kind = SampleKind::integer;
  std::size_t data_offset = 0;
  // Whole samples only; a data chunk reaching past the end of the file is cut there.
  std::size_t data_bytes = 0;
};

// Reads the "fmt " and "data" chunks of a RIFF/WAVE file held in memory. Format tags 1 (PCM)
// and 3 (IEEE float) are known, and the extensible tag with either of their sub-formats.
vx::Result<Info> parse(std::span<const std::uint8_t> bytes);

// The samples of a 16-bit integer file, interleaved by channel (little-endian in the file).
std::vector<std::int16_t> pcm16_samples(std::span<const std::uint8_t> bytes, const Info& info);

}  // namespace vx_capture::video::wav
