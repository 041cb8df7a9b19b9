/*
 * Prepares and runs one upload through the curl program. Typed text becomes a folder URL, and
 * run_upload then checks the URL, looks for a known_hosts file when it is an SFTP one, turns the
 * credentials into a configuration for curl's standard input, and appends the file's name to get
 * the target. The order matters: curl is not launched until these checks have passed. The
 * credentials never enter the argument list. No state is kept between calls, and a failed step
 * ends as the message that run_upload gives back.
 */
#include "app/actions/upload.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "base/utf8.hpp"
#include "platform/process.hpp"

namespace vantelorix::upload {
namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

bool is_control(char c) {
  // A plain char may be signed: without the cast, the bytes of UTF-8 text from 0x80 up would be
  // negative, fall below 0x20 and count as control characters.
  const auto u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7f;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string folder_url(std::string_view typed) {
  std::string url(trim(typed));
  if (url.empty() || url.ends_with('/')) return url;
  const std::size_t slash = url.rfind('/');
  const std::string_view last =
      slash == std::string::npos ? std::string_view(url) : std::string_view(url).substr(slash + 1);
  if (last.find('.') == std::string_view::npos) url += '/';
  return url;
}

std::string percent_encode(std::string_view name) {
  std::string out;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    // isalnum follows the C locale in force and may accept bytes from 0x80 up, so the second test
    // keeps those out: "é" in UTF-8 comes out as "%C3%A9" under each locale.
    if (std::isalnum(u) != 0 && u < 0x80) {
      out += c;
    } else if (c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      out += fmt::format("%{:02X}", u);
    }
  }
  return out;
}

std::string target_url(std::string_view url, const std::filesystem::path& file) {
  std::string target(url);
  if (!target.empty() && target.ends_with('/'))
    target += percent_encode(vx::utf8::lossy(file.filename().string()));
  return target;
}

vx::Status check_url(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  const std::string scheme =
      scheme_end == std::string_view::npos ? std::string() : lower(url.substr(0, scheme_end));
  // An address without "://" left the scheme empty and is refused here, so scheme_end is a real
  // position when the code below adds 3 to it.
  if (scheme != "ftp" && scheme != "ftps" && scheme != "sftp")
    return vx::fail("only ftp://, ftps:// and sftp:// addresses can be uploaded to");
  if (std::ranges::any_of(url, [](char c) { return c == ' ' || is_control(c); }))
    return vx::fail("the address holds a space or a control character");
  const std::string_view rest = url.substr(scheme_end + 3);
  const std::string_view authority = rest.substr(0, rest.find('/'));
  if (authority.find('@') != std::string_view::npos)
    return vx::fail("the address holds a user name; put it in the User field");
  if (authority.empty()) return vx::fail("the address has no server name");
  return {};
}

std::optional<std::filesystem::path> known_hosts_file() {
  for (const char* variable : {"CURL_HOME", "XDG_CONFIG_HOME", "HOME"}) {
    const char* folder = std::getenv(variable);
    if (folder == nullptr || *folder == '\0') continue;
    std::filesystem::path file = std::filesystem::path(folder) / ".ssh" / "known_hosts";
    std::error_code ec;
    if (std::filesystem::is_regular_file(file, ec)) return file;
  }
  return std::nullopt;
}

std::string sftp_key_warning(std::string_view url) {
  if (lower(trim(url).substr(0, 7)) != "sftp://") return {};
  constexpr std::string_view kAdvice =
      "Connect to the server once with ssh and accept its key, then upload.";
  const std::optional<std::filesystem::path> file = known_hosts_file();
  if (!file) {
    return fmt::format(
        "SFTP checks the server's key against ~/.ssh/known_hosts, and there is no such file. {}",
        kAdvice);
  }
  std::ifstream in(*file);
  std::string line;
  // One line that is neither blank nor a comment ends the search without a warning. A file that
  // cannot be opened yields no line and so reaches the message below.
  while (std::getline(in, line)) {
    const std::string_view entry = trim(line);
    if (!entry.empty() && entry.front() != '#') return {};
  }
  return fmt::format("SFTP checks the server's key against {}, which holds no key. {}",
                     vx::utf8::lossy(file->string()), kAdvice);
}

vx::Result<std::string> curl_config(std::string_view credentials) {
  if (credentials.empty()) return std::string();
  // A line break in a password would end the quoted value and let the rest be read as another curl
  // option, so control characters are refused rather than escaped.
  if (std::ranges::any_of(credentials, is_control))
    return vx::fail("the user name or password holds a control character");
  std::string value(credentials);
  if (value.find(':') == std::string::npos) value += ':';
  std::string line = "user = \"";
  for (const char c : value) {
    // Inside the quotes curl reads a backslash as an escape, so the password a"b is written as
    // a\"b and comes back unchanged.
    if (c == '\\' || c == '"') line += '\\';
    line += c;
  }
  line += "\"\n";
  return line;
}

std::vector<std::string> curl_args(const std::filesystem::path& file, std::string_view url,
                                   bool with_config) {
  // --disable must come first: no .curlrc of the user's changes what is sent where. --globoff
  // keeps "[]" and "{}" in the file's name and URL as they are, and an absolute path keeps a
  // file named "-" or "." from being read as standard input.
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(file, ec);
  std::vector<std::string> args = {"--disable",
                                   "--globoff",
                                   "--silent",
                                   "--show-error",
                                   "--proto",
                                   "=ftp,ftps,sftp",
                                   "--connect-timeout",
                                   std::to_string(kConnectTimeout.count()),
                                   "-T",
                                   ec ? file.string() : absolute.string(),
                                   "--url",
                                   std::string(url)};
  // This flag has to agree with whether the command gets any input: run_upload derives both from
  // the same empty or filled configuration.
  if (with_config) {
    args.push_back("-K");
    args.push_back("-");
  }
  return args;
}

std::string run_upload(services::Launcher& launcher, const std::filesystem::path& file,
                       std::string_view url, std::string_view credentials) {
  // VX_TRY leaves only this lambda, so the failures meet in one place after it, where they get the
  // "Upload failed" wording.
  auto attempt = [&]() -> vx::Result<std::string> {
    VX_TRY_VOID(check_url(url));
    if (lower(url.substr(0, 7)) == "sftp://" && !known_hosts_file())
      return vx::fail(
          "the server's key cannot be checked: there is no ~/.ssh/known_hosts (connect to the "
          "server once with ssh to add it)");
    const std::string config = VX_TRY(curl_config(credentials));
    const std::string target = target_url(url, file);
    vx_platform::process::Command command{
        .program = "curl",
        .args = curl_args(file, target, !config.empty()),
        .out = vx_platform::process::Output::capture,
        .err = vx_platform::process::Output::capture,
        .input = config.empty() ? std::nullopt : std::optional<std::string>(config),
        .new_session = true,
        .time_limit = kTimeLimit};
    vx::Result<vx_platform::process::Finished> finished = launcher.run(std::move(command));
    if (!finished) return vx::fail(std::move(finished.error()).add_context("curl not available"));
    // Asked before success(), so that a transfer stopped by the time limit is told as such and not
    // as a failure of curl's own.
    if (finished->timed_out)
      return vx::fail("curl did not finish within {} minutes", kTimeLimit.count());
    if (!finished->success())
      return vx::fail(vx_platform::process::failure_text(*finished, "curl"));
    return target;
  };
  vx::Result<std::string> done = attempt();
  if (!done) return fmt::format("Upload failed: {}", done.error().display());
  return fmt::format("Uploaded to {}", *done);
}

}  // namespace vantelorix::upload
