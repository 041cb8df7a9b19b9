/*
 * Drives an external ffmpeg-compatible program to re-encode a recording to H.265 and builds the
 * argument lists for that and for adding an audio track. The transcode call resolves the
 * executable and the encoders it lists, then decides once how to treat the audio and tries the
 * listed rows of a fixed table in order, one process per try, until one succeeds. The argument
 * builders start nothing; a single runner puts shared options in front of their lists and turns a
 * bad exit into an error with the program's own message. The folder search and the encoder probe
 * are kept in function statics, so later calls in the process reuse the first answer.
 */
#include "capture/video/hevc.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include <fmt/ranges.h>

#include "base/fd.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "capture/video/mp4.hpp"
#include "platform/process.hpp"

namespace vx_capture::video::ffmpeg {
namespace {

namespace stdfs = std::filesystem;

// The error_code overload keeps a missing or unreadable path from throwing; such a path simply
// counts as no regular file.
bool names_regular_file(const stdfs::path& path) {
  std::error_code ec;
  return stdfs::is_regular_file(path, ec);
}

// The byte length of the Unicode white-space character that `text` starts with, or 0. The text
// is valid UTF-8.
std::size_t leading_space(std::string_view text) {
  if (text.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(text[0]);
  if (b0 == ' ' || (b0 >= '\t' && b0 <= '\r')) return 1;
  if (text.size() >= 2 && b0 == 0xC2) {
    const auto b1 = static_cast<unsigned char>(text[1]);
    // Other characters led by C2 are two bytes long, so none of the three-byte cases below can
    // apply and 0 is final here.
    return b1 == 0x85 || b1 == 0xA0 ? 2 : 0;  // U+0085, U+00A0
  }
  if (text.size() < 3) return 0;
  // U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
  const auto b1 = static_cast<unsigned char>(text[1]), b2 = static_cast<unsigned char>(text[2]);
  const bool space =
      (b0 == 0xE1 && b1 == 0x9A && b2 == 0x80) ||
      (b0 == 0xE2 && b1 == 0x80 && (b2 <= 0x8A || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) ||
      (b0 == 0xE2 && b1 == 0x81 && b2 == 0x9F) || (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80);
  return space ? 3 : 0;
}

// The same at the end of the text.
std::size_t trailing_space(std::string_view text) {
  // Tries the last one, two and three bytes and accepts a suffix only when one space character
  // fills it. Text ending in U+3000 (E3 80 80) gives 0 for "80" and for "80 80", then 3 for the
  // whole character.
  for (std::size_t n = 1; n <= std::min<std::size_t>(3, text.size()); ++n)
    if (leading_space(text.substr(text.size() - n)) == n) return n;
  return 0;
}

// The result is a view into the caller's bytes. The run function passes a temporary string, so the
// view must not be kept past that expression.
std::string_view trim(std::string_view text) {
  while (std::size_t n = leading_space(text)) text.remove_prefix(n);
  while (std::size_t n = trailing_space(text)) text.remove_suffix(n);
  return text;
}

// Paths are handed over absolute: a relative name starting with "-" would read as an option,
// and one with a ":" before any "/" as a protocol.
std::string path_arg(const stdfs::path& path) {
  std::error_code ec;
  // When no absolute form can be made, the path is passed on as given instead of throwing.
  stdfs::path absolute = stdfs::absolute(path, ec);
  return (ec ? path : absolute).string();
}

}  // namespace

std::optional<stdfs::path> find() {
  // The variable names are string views over literals, so data() is null-terminated as getenv
  // needs. This switch is read first and therefore wins over an explicitly chosen executable.
  if (const char* no = std::getenv(kNoFfmpegVariable.data())) {
    std::string_view value = no;
    if (!value.empty() && value != "0") return std::nullopt;
  }
  // Once set, this variable is final: an empty value or a path that is no regular file gives none,
  // without falling back to the search.
  if (const char* chosen = std::getenv(kFfmpegVariable.data())) {
    stdfs::path path = chosen;
    if (!path.empty() && names_regular_file(path)) return path;
    return std::nullopt;
  }
  // A PATH changed after the first arrival here has no effect, while the two variables above are
  // read again on every call.
  static const std::optional<stdfs::path> searched = [] {
    const char* value = std::getenv("PATH");
    return search_path(value ? std::optional<std::string_view>(value) : std::nullopt);
  }();
  return searched;
}

std::optional<stdfs::path> search_path(std::optional<std::string_view> path_value) {
  std::vector<stdfs::path> folders;
  if (path_value) folders = vx_platform::process::path_folders(*path_value);
  for (std::string_view fixed : kFixedFolders) folders.emplace_back(fixed);
  return vx_platform::process::find_in(folders, kExecutableName);
}

// Splits the program's output into white-space tokens and compares whole tokens with the table, so
// a longer word that merely contains an encoder's name does not count. Looping over the table
// outside and the tokens inside gives table order and no duplicates.
std::vector<std::string> list_encoders(const stdfs::path& executable) {
  vx_platform::process::Command command{.program = executable,
                                        .args = {"-hide_banner", "-encoders"},
                                        .out = vx_platform::process::Output::capture,
                                        .err = vx_platform::process::Output::discard};
  auto finished = vx_platform::process::run(command);
  std::string text = finished ? vx::utf8::lossy(finished->out) : std::string();
  std::vector<std::string_view> tokens;
  // The tokens are views into `text`, which must stay unchanged until the table loop is done.
  std::string_view rest = text;
  while (!rest.empty()) {
    while (std::size_t n = leading_space(rest)) rest.remove_prefix(n);
    // Stepping by single bytes cannot match inside a character: the bytes leading_space accepts as
    // a start are ASCII or UTF-8 lead bytes, never continuation bytes. A length of 0 means that
    // nothing was left after the leading space.
    std::size_t n = 0;
    while (n < rest.size() && leading_space(rest.substr(n)) == 0) ++n;
    if (n > 0) tokens.push_back(rest.substr(0, n));
    rest.remove_prefix(n);
  }
  std::vector<std::string> names;
  for (const auto& row : hevc::encoder_table()) {
    for (std::string_view token : tokens) {
      if (token == row.name) {
        names.emplace_back(row.name);
        break;
      }
    }
  }
  return names;
}

std::vector<std::string> available_hevc_encoders(const stdfs::path& executable) {
  static std::once_flag once;
  static std::vector<std::string> names;
  // Concurrent first callers wait here for one probe. A later call with another executable still
  // gets the first one's names.
  std::call_once(once, [&] { names = list_encoders(executable); });
  return names;
}

vx::Status run(const stdfs::path& executable, std::span<const std::string> args) {
  vx_platform::process::Command command{.program = executable,
                                        .out = vx_platform::process::Output::discard,
                                        .err = vx_platform::process::Output::capture};
  // Among these, "-y" overwrites an existing output without asking, "-nostdin" keeps the child off
  // the terminal, and the "error" log level keeps the captured text down to what belongs in the
  // message.
  for (std::string_view lead : kLeadingArgs) command.args.emplace_back(lead);
  command.args.insert(command.args.end(), args.begin(), args.end());
  auto finished = vx_platform::process::run(command);
  if (!finished) return vx::fail(std::move(finished).error().add_context("running ffmpeg"));
  if (finished->success()) return {};
  return vx::fail("ffmpeg exited with {}: {}", vx_platform::process::status_text(*finished),
                  trim(vx::utf8::lossy(finished->err)));
}

// The audio codec arguments of the recorder's AAC: the codec and its bit rate.
constexpr std::string_view kAacAudio[] = {"aac", "-b:a", "160k"};

// The maps take the first video stream of the first input and the first audio stream of the
// second, so sound already in the video file is left out. The picture is copied, not encoded
// again.
std::vector<std::string> mux_audio_args(const stdfs::path& video, const stdfs::path& audio,
                                        const stdfs::path& output) {
  std::vector<std::string> args = {"-i",   path_arg(video), "-i",   path_arg(audio),
                                   "-map", "0:v:0",         "-map", "1:a:0",
                                   "-c:v", "copy",          "-c:a"};
  // The list starts with the codec name, so it has to follow "-c:a" directly.
  args.insert(args.end(), std::begin(kAacAudio), std::end(kAacAudio));
  // apad adds silence without end and "-shortest" stops at the end of the video. Without the
  // first, a short track would cut the picture; without the second, the padding would not stop.
  for (std::string_view tail : {"-af", "apad", "-shortest", "-movflags", "+faststart"})
    args.emplace_back(tail);
  args.push_back(path_arg(output));
  return args;
}

std::vector<std::string> hevc_args(const stdfs::path& input, std::string_view encoder,
                                   std::span<const std::string_view> quality_args,
                                   const stdfs::path& output, AudioCodec audio) {
  // The question mark in "0:a?" makes the audio optional, so a silent recording does not fail.
  std::vector<std::string> args = {"-i",   path_arg(input), "-map", "0:v:0",
                                   "-map", "0:a?",          "-c:v", std::string(encoder)};
  for (std::string_view q : quality_args) args.emplace_back(q);
  // The hvc1 tag is the HEVC sample entry name that QuickTime-based players expect. The closing
  // "-c:a" gets its value from the branch below, so nothing may come between them.
  for (std::string_view tail : {"-pix_fmt", "yuv420p", "-tag:v", "hvc1", "-c:a"})
    args.emplace_back(tail);
  if (audio == AudioCodec::aac) {
    args.insert(args.end(), std::begin(kAacAudio), std::end(kAacAudio));
  } else {
    args.emplace_back("copy");
  }
  for (std::string_view tail : {"-movflags", "+faststart"}) args.emplace_back(tail);
  args.push_back(path_arg(output));
  return args;
}

AudioCodec audio_codec_for(const stdfs::path& input, const stdfs::path& output) {
  // A QuickTime output can hold PCM, so the input need not even be opened.
  if (mp4::is_mov_path(output)) return AudioCodec::copy;
  vx::UniqueFd file(::open(input.c_str(), O_RDONLY | O_CLOEXEC));
  // An input that cannot be opened also gives copy; the ffmpeg run then meets the same file and
  // reports on it.
  if (!file) return AudioCodec::copy;
  auto parsed = mp4::parse(file.get());
  return parsed && parsed->audio && parsed->audio->pcm ? AudioCodec::aac : AudioCodec::copy;
}

}  // namespace vx_capture::video::ffmpeg

namespace vx_capture::video::hevc {
namespace {

namespace stdfs = std::filesystem;

constexpr std::string_view kTarget = "vx_capture::video::hevc";
constexpr std::string_view kNoEncoder = "no H.265 encoder available (install ffmpeg with libx265)";

// Each encoder has its own quality option and scale, so the numbers cannot be compared across
// rows. For hevc_mf a higher value means better quality, for the quantiser-like values of the
// others a lower one does.
constexpr std::string_view kNvencArgs[] = {"-preset", "p5", "-cq", "28"};
constexpr std::string_view kQsvArgs[] = {"-global_quality", "26"};
constexpr std::string_view kAmfArgs[] = {"-rc", "cqp", "-qp_i", "26", "-qp_p", "28"};
constexpr std::string_view kMfArgs[] = {"-rate_control", "quality", "-quality", "70"};
constexpr std::string_view kX265Args[] = {"-preset", "fast",         "-crf",
                                          "26",      "-x265-params", "log-level=error"};

// The spans point at the static arrays above. Names must match ffmpeg's spelling exactly, since
// they are compared with whole tokens. The software encoder stands last, after those that need
// particular hardware.
constexpr HevcEncoder kTable[] = {
    {"hevc_nvenc", kNvencArgs}, {"hevc_qsv", kQsvArgs}, {"hevc_amf", kAmfArgs},
    {"hevc_mf", kMfArgs},       {"libx265", kX265Args},
};

// True when the two paths are one file: equal once made absolute and normalised, or, when both
// exist, the same device and inode (a link or a second name of the input).
bool same_file(const stdfs::path& a, const stdfs::path& b) {
  std::error_code ec;
  stdfs::path abs_a = stdfs::absolute(a, ec).lexically_normal();
  // A failed absolute() returns an empty path. Without this fallback two failures would compare
  // equal and two different files would be taken for one.
  if (ec) abs_a = a.lexically_normal();
  stdfs::path abs_b = stdfs::absolute(b, ec).lexically_normal();
  if (ec) abs_b = b.lexically_normal();
  if (abs_a == abs_b) return true;
  struct stat sa {
  }, sb{};
  // The comparison above does not resolve links, so the inodes decide here. An output that does
  // not exist yet makes stat fail, which means different files.
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace

std::span<const HevcEncoder> encoder_table() {
  return kTable;
}

// The first call may start a process to probe the encoders.
bool hevc_available() {
  auto executable = ffmpeg::find();
  return executable && !ffmpeg::available_hevc_encoders(*executable).empty();
}

vx::Status transcode(const stdfs::path& input, const stdfs::path& output) {
  // transcode_with checks this again; doing it here as well refuses the call before the probe can
  // start a process.
  if (same_file(input, output)) return vx::fail("input and output must differ");
  auto executable = ffmpeg::find();
  if (!executable) return vx::fail(std::string(kNoEncoder));
  return transcode_with(*executable, ffmpeg::available_hevc_encoders(*executable), input, output);
}

vx::Status transcode_with(const stdfs::path& executable, std::span<const std::string> offered,
                          const stdfs::path& input, const stdfs::path& output) {
  // This check is what protects the input from "-y" and from the unlink after a failed try.
  if (same_file(input, output)) return vx::fail("input and output must differ");
  std::vector<std::string> failures;
  // The choice depends on the two files and not on the encoder, so it is made once before the
  // loop.
  const ffmpeg::AudioCodec audio = ffmpeg::audio_codec_for(input, output);
  for (const HevcEncoder& row : kTable) {
    bool listed = false;
    for (const std::string& name : offered) listed = listed || name == row.name;
    // A row that is not offered leaves no failure entry. If all rows are skipped, the list stays
    // empty and the final message is the one about a missing encoder.
    if (!listed) continue;
    auto args = ffmpeg::hevc_args(input, row.name, row.quality_args, output, audio);
    vx::Status status = ffmpeg::run(executable, args);
    if (status) return {};
    std::string why = status.error().display();
    vx::log::warn(kTarget, "HEVC encoder {} failed: {}", row.name, why);
    // The output path is then removed, so the next encoder starts without a partial file and a
    // complete failure leaves nothing there.
    failures.push_back(fmt::format("{}: {}", row.name, why));
    ::unlink(output.c_str());
  }
  if (!failures.empty()) return vx::fail("H.265 encoding failed: {}", fmt::join(failures, "; "));
  return vx::fail(std::string(kNoEncoder));
}

}  // namespace vx_capture::video::hevc
