#pragma once
// "Upload via FTP / SFTP": a folder URL, a user name and a password; Upload remembers the URL
// and the user name in the settings and queues a share to that server. The password lives only
// in this dialog's state and in the upload it starts: there is no safe store for secrets in the
// settings, so it is never written anywhere.

#include <string>
#include <vector>

namespace vantelorix {
struct Action;
}  // namespace vantelorix

namespace vantelorix::settings {
struct Settings;
}

namespace vantelorix::dialogs {

namespace modal {
struct FtpUpload {
  std::string url;
  std::string user;
  std::string password;
  std::string problem;  // why the last Upload was refused; empty when it was not
};
}  // namespace modal

// The dialog as the Share menu opens it: the saved URL and user name, no password.
modal::FtpUpload ftp_upload(const settings::Settings& settings);

void body(settings::Settings& settings, modal::FtpUpload& dialog,
          std::vector<Action>& frame_actions, bool& open);

}  // namespace vantelorix::dialogs
