// The MP4/MOV parser on any bytes: the index of the file, the sample tables of its tracks and
// their avcC records end in a result or an error, never a crash, a hang or an allocation the
// bytes cannot justify; every sample they describe is read back and, for H.264, searched for
// an IDR slice and cut into NAL units.

#include <sys/mman.h>
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/fd.hpp"
#include "capture/video/h264.hpp"
#include "capture/video/mp4.hpp"

namespace {

namespace video = vx_capture::video;

// Reads a bounded number of the track's samples, as the reader and the trimmed export do.
void read_samples(int fd, const video::Mp4Track& track) {
  const unsigned nal_length_size = track.avc ? track.avc->nal_length_size : 4;
  std::vector<std::uint8_t> sample;
  std::vector<std::uint8_t> annexb;
  std::size_t n = 0;
  for (const video::Mp4Sample& s : track.samples) {
    if (++n > 64) break;
    if (!video::mp4::read_sample(fd, s.offset, s.size, sample)) continue;
    (void)video::h264::holds_idr_slice(sample, nal_length_size);
    annexb.clear();
    (void)video::h264::avcc_to_annexb(sample, nal_length_size, annexb);
  }
  if (track.pcm) {
    for (const video::PcmChunk& c : track.pcm->chunks) {
      if (++n > 128) break;
      (void)video::mp4::read_sample(fd, c.offset, 64, sample);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vx::UniqueFd fd(::memfd_create("mp4-fuzz", MFD_CLOEXEC));
  if (!fd) __builtin_trap();
  std::span<const std::uint8_t> bytes(data, size);
  for (std::size_t done = 0; done < size;) {
    ssize_t n = ::write(fd.get(), data + done, size - done);
    if (n <= 0) __builtin_trap();
    done += static_cast<std::size_t>(n);
  }
  if (auto file = video::mp4::parse(fd.get())) {
    if (file->video) read_samples(fd.get(), *file->video);
    if (file->audio) read_samples(fd.get(), *file->audio);
  }
  // The same bytes as the body of one track box, as the parser hands each trak over.
  (void)video::mp4::parse_track(bytes, size);
  (void)video::mp4::find_box(bytes, "moov");
  return 0;
}
