// Reading two 1080p H.264 files: a 10-second recording of ours and an 8-second file of ffmpeg's
// default x264 coding (High profile, B-frames, one key frame in 250 frames): every frame in
// order and 100 random seeks through the video reader, beside ffmpeg decoding the same file (to
// RGBA like ours, measured alternately with ours, and to nothing); every frame of ours checked
// against ffmpeg's RGBA frame and against the reader that decodes nothing ahead.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "peer_tools.hpp"
#include "same_output.hpp"
#include "timing.hpp"

#include "capture/video/h264.hpp"
#include "capture/video/mp4.hpp"
#include "capture/video/reader.hpp"

extern char** environ;

namespace {

namespace stdfs = std::filesystem;

constexpr std::uint32_t kWidth = 1920, kHeight = 1080, kFps = 30, kFrames = 300;

// Where this process keeps a clip it made.
stdfs::path clip_path(std::string_view stem) {
  return stdfs::temp_directory_path() / fmt::format("vx-bench-read-{}{}.mp4", stem, ::getpid());
}

// The 10-second 1080p30 file, made once as our recorder makes them: ffmpeg's moving test
// picture as RGBA through our encoder into our MP4 writer, an IDR picture every 2 × fps
// frames (runs of 60 frames between key frames), no B-frames.
const std::optional<stdfs::path>& our_clip() {
  static std::optional<stdfs::path> path = []() -> std::optional<stdfs::path> {
    auto ffmpeg = vx_bench::find_program("ffmpeg");
    if (!ffmpeg) return std::nullopt;
    stdfs::path p = clip_path("");
    std::vector<std::string> args = {
        *ffmpeg,     "-nostdin",
        "-v",        "error",
        "-f",        "lavfi",
        "-i",        fmt::format("testsrc2=size={}x{}:rate={}", kWidth, kHeight, kFps),
        "-frames:v", std::to_string(kFrames),
        "-f",        "rawvideo",
        "-pix_fmt",  "rgba",
        "-"};
    const auto child = vx_bench::start_piped(std::move(args));
    auto enc = vx_capture::video::H264Encoder::create(kWidth, kHeight, kFps);
    auto w = vx_capture::video::Mp4Writer::create(p, kWidth, kHeight, 90000);
    bool ok = child && enc && w;
    std::uint32_t keys = 0;
    for (std::uint32_t i = 0; ok && i < kFrames; ++i) {
      auto frame = vx_core::RgbaImage::for_overwrite(kWidth, kHeight);
      std::span<std::uint8_t> bytes = frame.bytes();
      auto s = vx_bench::read_exactly(*child, bytes.data(), bytes.size())
                   ? enc->encode(frame, std::uint64_t{i} * 1000 / kFps)
                   : vx::fail("ffmpeg gave too few frames");
      ok = s && *s;
      if (!ok) break;
      keys += (*s)->is_key ? 1 : 0;
      if (!w->has_parameter_sets()) w->set_parameter_sets(enc->sps(), enc->pps());
      ok = bool(w->write_video_sample((*s)->data, 90000 / kFps, (*s)->is_key));
    }
    if (child) vx_bench::finish_piped(*child);
    if (!ok || !w->finish(p, false)) return std::nullopt;
    std::printf("clip: %u frames of %ux%u at %u fps, %u IDR pictures, runs of %u frames\n", kFrames,
                kWidth, kHeight, kFps, keys, keys ? kFrames / keys : 0);
    return p;
  }();
  return path;
}

// The 8-second 1080p30 file of another recorder: ffmpeg's moving test picture through x264 at
// its defaults, B-frames and all, one key frame at the start.
const std::optional<stdfs::path>& long_gop_clip() {
  static std::optional<stdfs::path> path = []() -> std::optional<stdfs::path> {
    auto ffmpeg = vx_bench::find_program("ffmpeg");
    if (!ffmpeg) return std::nullopt;
    stdfs::path p = clip_path("x264-");
    if (!vx_bench::run_quietly(
            *ffmpeg, {"-nostdin", "-v", "error", "-f", "lavfi", "-i",
                      fmt::format("testsrc2=s={}x{}:r={}", kWidth, kHeight, kFps), "-t", "8",
                      "-c:v", "libx264", "-y", p.string()}))
      return std::nullopt;
    std::printf("clip x264: 8 s of %ux%u at %u fps, ffmpeg's default libx264 coding\n", kWidth,
                kHeight, kFps);
    return p;
  }();
  return path;
}

// The file of a benchmark's first argument: 0 ours, 1 ffmpeg's.
const std::optional<stdfs::path>& clip(std::int64_t kind) {
  return kind == 0 ? our_clip() : long_gop_clip();
}
const char* kind_name(std::int64_t kind) {
  return kind == 0 ? "ours" : "x264 long GOP";
}

std::map<std::string, double> g_fps;

// Seconds to read every frame of the clip through the video reader, none on failure.
std::optional<double> read_all_frames(
    const stdfs::path& file,
    std::size_t read_ahead = vx_capture::video::VideoReader::kReadAheadBytes,
    std::uint64_t* frames = nullptr) {
  const auto start = std::chrono::steady_clock::now();
  auto r = vx_capture::video::VideoReader::open(file, read_ahead);
  if (!r) return std::nullopt;
  for (std::uint64_t i = 0; i < r->frame_count(); ++i) {
    auto f = r->frame_at(i);
    if (!f) return std::nullopt;
    benchmark::DoNotOptimize(f->bytes().data());
  }
  if (frames) *frames = r->frame_count();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::optional<double> ffmpeg_decode(const stdfs::path& file,
                                    const std::vector<std::string>& output) {
  auto ffmpeg = vx_bench::find_program("ffmpeg");
  if (!ffmpeg) return std::nullopt;
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::string> args = {"-nostdin", "-v", "error", "-i", file.string()};
  args.insert(args.end(), output.begin(), output.end());
  if (!vx_bench::run_quietly(*ffmpeg, args)) return std::nullopt;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const std::vector<std::string> kToRgba = {"-f", "rawvideo", "-pix_fmt", "rgba", "-y", "/dev/null"};

// Every frame to RGBA, ours and ffmpeg's alternately, one of each per iteration; the medians
// give the frame rates and the ratio of the times. Ours with the default budget (a playing
// view), with none, and with the budget an export takes on this machine.
void BM_ReadAllFrames(benchmark::State& state) {
  const auto& file = clip(state.range(0));
  if (!file) return state.SkipWithError("ffmpeg not found or failed");
  std::vector<double> ours, peer, plain, exporting;
  std::uint64_t count = 0;
  for (auto _ : state) {
    const std::optional<double> a =
        read_all_frames(*file, vx_capture::video::VideoReader::kReadAheadBytes, &count);
    if (!a) return state.SkipWithError("the video reader failed");
    const std::optional<double> b = ffmpeg_decode(*file, kToRgba);
    if (!b) return state.SkipWithError("ffmpeg failed");
    const std::optional<double> c = read_all_frames(*file, 0);
    if (!c) return state.SkipWithError("the video reader failed");
    const std::optional<double> d =
        read_all_frames(*file, vx_capture::video::VideoReader::export_read_ahead_bytes());
    if (!d) return state.SkipWithError("the video reader failed");
    ours.push_back(*a);
    peer.push_back(*b);
    plain.push_back(*c);
    exporting.push_back(*d);
    state.SetIterationTime(*a);
  }
  const std::string kind = kind_name(state.range(0));
  const double frames = static_cast<double>(count);
  g_fps[kind + ": ours, nothing decoded ahead"] = frames / vx_bench::median(plain);
  g_fps[kind + ": ours"] = frames / vx_bench::median(ours);
  g_fps[kind + ": ours, export budget"] = frames / vx_bench::median(exporting);
  g_fps[kind + ": ffmpeg rgba"] = frames / vx_bench::median(peer);
  state.counters["ratio"] = vx_bench::median(ours) / vx_bench::median(peer);
  state.counters["ratio_export"] = vx_bench::median(exporting) / vx_bench::median(peer);
}

// The budget of the frames decoded ahead, in MB, against the time to read every frame.
void BM_ReadAllFramesBudget(benchmark::State& state) {
  if (!our_clip()) return state.SkipWithError("ffmpeg not found or failed");
  std::vector<double> times;
  for (auto _ : state) {
    const std::optional<double> a = read_all_frames(*our_clip(), std::size_t(state.range(0)) << 20);
    if (!a) return state.SkipWithError("the video reader failed");
    times.push_back(*a);
    state.SetIterationTime(*a);
  }
  state.counters["fps"] = kFrames / vx_bench::median(times);
}

void BM_Seek100(benchmark::State& state) {
  const auto& file = clip(state.range(0));
  if (!file) return state.SkipWithError("ffmpeg not found or failed");
  auto r = vx_capture::video::VideoReader::open(*file);
  if (!r) return state.SkipWithError(r.error().display().c_str());
  std::mt19937 rng(1);
  for (auto _ : state) {
    for (int k = 0; k < 100; ++k) {
      auto f = r->frame_at(rng() % r->frame_count());
      if (!f) return state.SkipWithError(f.error().display().c_str());
      benchmark::DoNotOptimize(f->bytes().data());
    }
  }
  state.SetItemsProcessed(state.iterations() * 100);
}

void BM_FfmpegNull(benchmark::State& state) {
  if (!our_clip()) return state.SkipWithError("ffmpeg not found or failed");
  std::vector<double> times;
  for (auto _ : state) {
    const std::optional<double> t = ffmpeg_decode(*our_clip(), {"-f", "null", "-"});
    if (!t) return state.SkipWithError("ffmpeg failed");
    times.push_back(*t);
    state.SetIterationTime(*t);
  }
  g_fps["ours: ffmpeg null"] = kFrames / vx_bench::median(times);
}

// The YUV to RGBA conversion alone, on one 1080p picture of random planes: the part of a
// decoded frame's cost that is ours rather than the decoder's.
void BM_PictureToRgba(benchmark::State& state) {
  constexpr std::uint32_t w = 1920, h = 1080;
  std::vector<std::uint8_t> y(std::size_t{w} * h), u(std::size_t{w / 2} * (h / 2)), v(u.size());
  std::mt19937 rng(7);
  for (auto* plane : {&y, &u, &v})
    for (auto& b : *plane) b = static_cast<std::uint8_t>(rng());
  const vx_capture::video::DecodedPicture pic{y.data(), u.data(), v.data(), w, w / 2, w, h};
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto rgba = vx_capture::video::h264::picture_to_rgba(pic);
    if (!rgba) return state.SkipWithError(rgba.error().display().c_str());
    benchmark::DoNotOptimize(rgba->bytes().data());
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  g_fps["conversion"] = double(state.iterations()) / seconds;
}

// Every frame of ours beside ffmpeg's RGBA frame, read from its output pipe one at a time:
// ffmpeg's own YUV to RGBA arithmetic differs from ours by up to two levels. Ours with the
// default and the export budget must give the bytes of the reader that decodes nothing ahead.
void BM_SameOutput(benchmark::State& state) {
  const auto& file = clip(state.range(0));
  if (!file) return state.SkipWithError("ffmpeg not found or failed");
  auto ffmpeg = vx_bench::find_program("ffmpeg");
  auto r = vx_capture::video::VideoReader::open(*file);
  auto plain = vx_capture::video::VideoReader::open(*file, 0);
  auto exporting = vx_capture::video::VideoReader::open(
      *file, vx_capture::video::VideoReader::export_read_ahead_bytes());
  if (!r || !plain || !exporting || !ffmpeg) return state.SkipWithError("the video reader failed");
  for (auto _ : state) {
    std::vector<std::string> args = {*ffmpeg, "-nostdin", "-v",       "error", "-i", file->string(),
                                     "-f",    "rawvideo", "-pix_fmt", "rgba",  "-"};
    const auto child = vx_bench::start_piped(std::move(args));
    std::vector<std::uint8_t> peer(std::size_t{r->width()} * r->height() * 4);
    std::uint64_t frames = 0, beyond = 0, bytes = 0, identical = 0, identical_export = 0;
    int max_diff = 0;
    const vx_bench::Tolerance tol{2, 0.1};
    for (std::uint64_t i = 0; child && i < r->frame_count(); ++i) {
      const bool got = vx_bench::read_exactly(*child, peer.data(), peer.size());
      auto f = r->frame_at(i);
      auto one = plain->frame_at(i);
      auto e = exporting->frame_at(i);
      if (!got || !f || !one || !e) break;
      identical += f->bytes().size() == one->bytes().size() &&
                   std::equal(f->bytes().begin(), f->bytes().end(), one->bytes().begin());
      identical_export += e->bytes().size() == one->bytes().size() &&
                          std::equal(e->bytes().begin(), e->bytes().end(), one->bytes().begin());
      const vx_bench::Agreement a = vx_bench::compare_bytes(f->bytes(), peer, {tol.levels, 100});
      max_diff = std::max(max_diff, a.max_diff);
      beyond += static_cast<std::uint64_t>(a.beyond_pct / 100 * static_cast<double>(peer.size()));
      bytes += peer.size();
      ++frames;
    }
    if (child) vx_bench::finish_piped(*child);
    const double pct =
        bytes ? 100.0 * static_cast<double>(beyond) / static_cast<double>(bytes) : 100;
    const bool same = frames == r->frame_count() && identical == frames &&
                      identical_export == frames && pct <= tol.allowed_pct;
    state.counters["same_output"] = same ? 1.0 : 0.0;
    state.counters["max_diff"] = max_diff;
    state.counters["beyond_pct"] = pct;
    std::printf(
        "%s, same output decode %ux%u: %s (%llu of %llu frames, largest difference %d, %.3f %% of "
        "bytes beyond %d where %.3f %% may be)\n",
        kind_name(state.range(0)), r->width(), r->height(), same ? "yes" : "NO",
        static_cast<unsigned long long>(frames), static_cast<unsigned long long>(r->frame_count()),
        max_diff, pct, tol.levels, tol.allowed_pct);
    std::printf(
        "same bytes as the reader that decodes nothing ahead: %llu of %llu frames with the "
        "default budget, %llu with the export budget\n",
        static_cast<unsigned long long>(identical), static_cast<unsigned long long>(frames),
        static_cast<unsigned long long>(identical_export));
  }
}

BENCHMARK(BM_ReadAllFrames)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5)
    ->Arg(0)
    ->Arg(1);
BENCHMARK(BM_ReadAllFramesBudget)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3)
    ->Arg(128)
    ->Arg(256)
    ->Arg(512)
    ->Arg(1024);
BENCHMARK(BM_SameOutput)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(0)->Arg(1);
BENCHMARK(BM_PictureToRgba)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Seek100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Arg(0)->Arg(1);
BENCHMARK(BM_FfmpegNull)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Only the clips the benchmarks run made: asking for one would make it.
  for (const char* stem : {"", "x264-"}) {
    std::error_code ec;
    stdfs::remove(clip_path(stem), ec);
  }
  // The ratio of the times, ours over the peer's, as the other rows give it.
  for (std::int64_t k : {0, 1}) {
    const std::string kind = kind_name(k);
    const double ours = g_fps[kind + ": ours"], peer = g_fps[kind + ": ffmpeg rgba"];
    const double plain = g_fps[kind + ": ours, nothing decoded ahead"];
    const double exporting = g_fps[kind + ": ours, export budget"];
    if (plain > 0)
      std::printf("%s 1920x1080 decode: ours, nothing decoded ahead %.1f fps\n", kind.c_str(),
                  plain);
    if (exporting > 0 && peer > 0)
      std::printf(
          "%s 1920x1080 decode: ours with the export budget (%zu MB) %.1f fps, ffmpeg rgba %.1f "
          "fps, time ours / peer = %.2f\n",
          kind.c_str(), vx_capture::video::VideoReader::export_read_ahead_bytes() >> 20, exporting,
          peer, peer / exporting);
    if (ours > 0 && peer > 0)
      std::printf(
          "%s 1920x1080 decode: ours (to RGBA, a playing view's budget) %.1f fps, ffmpeg rgba "
          "%.1f fps, time ours / peer = %.2f\n",
          kind.c_str(), ours, peer, peer / ours);
  }
  const double ours = g_fps["ours: ours"], null_fps = g_fps["ours: ffmpeg null"];
  if (ours > 0 && null_fps > 0)
    std::printf(
        "1920x1080 decode: ours (to RGBA) %.1f fps, ffmpeg null %.1f fps, time ours / "
        "peer = %.2f\n",
        ours, null_fps, null_fps / ours);
  if (g_fps["conversion"] > 0)
    std::printf("1920x1080 YUV to RGBA alone: %.2f ms a frame (%.1f%% of ours decoding a frame)\n",
                1000 / g_fps["conversion"], ours > 0 ? 100 * ours / g_fps["conversion"] : 0.0);
  return 0;
}
