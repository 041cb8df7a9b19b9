#pragma once
// Uploads to an FTP or SFTP server through the system's curl: the folder URL the dialog keeps,
// the target URL of a file, the checks that keep credentials out of URLs, command lines, logs
// and toasts, and the upload itself, run on a worker's thread.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/services.hpp"
#include "base/error.hpp"

namespace vantelorix::upload {

// curl gets this long to connect, and this long for the whole transfer.
inline constexpr std::chrono::seconds kConnectTimeout{30};
inline constexpr std::chrono::minutes kTimeLimit{30};

// The URL as the dialog stores it: trimmed, and with "/" appended when its last part has no
// dot (it names a folder). Empty when nothing is left.
std::string folder_url(std::string_view typed);

// Every byte of `name` except ASCII letters, digits and "-._~" as "%XX".
std::string percent_encode(std::string_view name);

// The URL a file goes to: a URL ending in "/" gets the file's percent-encoded name.
std::string target_url(std::string_view url, const std::filesystem::path& file);

// Only ftp://, ftps:// and sftp:// URLs with a host, without spaces or control characters and
// without a user name or password of their own (those belong in their fields).
vx::Status check_url(std::string_view url);

// The known_hosts file curl checks an SFTP server's key against: the first ".ssh/known_hosts"
// that exists under CURL_HOME, XDG_CONFIG_HOME or HOME. Without one curl would take whatever
// key the server shows, so an SFTP upload is refused then.
std::optional<std::filesystem::path> known_hosts_file();

// What stands in the way of checking the key of the SFTP server at `url`, for the upload
// dialog to say before Upload is pressed: curl finds no known_hosts file, or the one it reads
// holds no key, so the upload would be refused. Empty for other addresses and when there is a
// key to check against.
std::string sftp_key_warning(std::string_view url);

// The configuration curl reads from its standard input: the credentials as its "user" value,
// quoted, with a ":" added to a bare user name so that curl never asks for a password. Empty
// without credentials; refused when they hold a control character.
vx::Result<std::string> curl_config(std::string_view credentials);

// curl's arguments for one upload; "-K -" when it reads a configuration from standard input.
std::vector<std::string> curl_args(const std::filesystem::path& file, std::string_view url,
                                   bool with_config);

// Runs one upload to its end and gives the message to show: "Uploaded to {}" or "Upload
// failed: {}". Blocks: called on a worker's thread.
std::string run_upload(services::Launcher& launcher, const std::filesystem::path& file,
                       std::string_view url, std::string_view credentials);

}  // namespace vantelorix::upload
