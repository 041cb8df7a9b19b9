// Uploads through curl: the URL the dialog keeps, the target of a file, the checks that keep
// credentials out of command lines and addresses, and the outcome of one run.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/actions/upload.hpp"
#include "support/app_fakes.hpp"
#include "support/sftp_server.hpp"

namespace vantelorix::upload {
namespace {

TEST(Upload, FolderAndTargetUrls) {
  struct Case {
    const char* typed;
    const char* kept;
    const char* file;
    const char* target;
  };
  const Case cases[] = {
      {"  sftp://h/up  ", "sftp://h/up/", "/t/a b.png", "sftp://h/up/a%20b.png"},
      {"ftp://h/dir/", "ftp://h/dir/", "/t/x.png", "ftp://h/dir/x.png"},
      {"ftp://h/dir/name.png", "ftp://h/dir/name.png", "/t/other.png", "ftp://h/dir/name.png"},
      {"ftp://h", "ftp://h/", "/t/ü~_-.png", "ftp://h/%C3%BC~_-.png"},
      {"ftp://h.example", "ftp://h.example", "/t/x.png", "ftp://h.example"},
      {"   ", "", "/t/x.png", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(folder_url(c.typed), c.kept) << c.typed;
    EXPECT_EQ(target_url(folder_url(c.typed), c.file), c.target) << c.typed;
  }
  EXPECT_EQ(percent_encode("a+b%c/d\"e"), "a%2Bb%25c%2Fd%22e");
}

TEST(Upload, OnlyPlainFtpAndSftpAddresses) {
  struct Case {
    const char* url;
    bool ok;
  };
  const Case cases[] = {
      {"ftp://host/dir/", true},
      {"FTPS://host:2121/x.png", true},
      {"sftp://host/~/up/", true},
      {"http://host/", false},
      {"file:///etc/passwd", false},
      {"scp://host/", false},
      {"host/dir/", false},
      {"ftp:///dir/", false},
      {"ftp://bob:secret@host/", false},
      {"ftp://bob@host/", false},
      {"ftp://host/a b/", false},
      {"ftp://host/a\nb/", false},
      {"ftp://host/a\x7f/", false},
      {"ftp://host/mail@home/", true},  // an "@" in the path names no user
  };
  for (const Case& c : cases) EXPECT_EQ(check_url(c.url).has_value(), c.ok) << c.url;
  // The refusal never repeats the address, which may hold a password.
  vx::Status refused = check_url("ftp://bob:secret@host/");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display().find("secret"), std::string::npos);
}

TEST(Upload, CredentialsBecomeOneQuotedConfigLine) {
  struct Case {
    const char* credentials;
    const char* config;
  };
  const Case cases[] = {
      {"", ""},
      {"bob", "user = \"bob:\"\n"},  // a bare name: curl must not ask for a password
      {"bob:pw", "user = \"bob:pw\"\n"},
      {":pw", "user = \":pw\"\n"},
      {"bob:p\"w\\x:y", "user = \"bob:p\\\"w\\\\x:y\"\n"},
  };
  for (const Case& c : cases) {
    vx::Result<std::string> config = curl_config(c.credentials);
    ASSERT_TRUE(config) << c.credentials;
    EXPECT_EQ(*config, c.config) << c.credentials;
  }
  for (const char* bad : {"bob:p\nw", "bob\r:pw", "bob:pw\x7f", "bob:\tpw"})
    EXPECT_FALSE(curl_config(bad)) << bad;
}

TEST(Upload, RunsCurlWithTheCredentialsOnStandardInputOnly) {
  struct Case {
    const char* credentials;
    vx_test::ScriptedRun result;
    const char* message;
  };
  const Case cases[] = {
      {"bob:secret", {.exit_code = 0}, "Uploaded to sftp://h/up/a%20b.png"},
      {"", {.exit_code = 0}, "Uploaded to sftp://h/up/a%20b.png"},
      {"bob",
       {.exit_code = 67, .err = "  curl: (67) Access denied\n"},
       "Upload failed: curl: (67) Access denied"},
      {"bob", {.exit_code = 7}, "Upload failed: curl ended with exit code: 7"},
      {"bob", {.timed_out = true}, "Upload failed: curl did not finish within 30 minutes"},
      {"bob",
       {.start_error = "No such file or directory"},
       "Upload failed: curl not available: No such file or directory"},
      {"bob:a\nb",
       {.exit_code = 0},
       "Upload failed: the user name or password holds a control character"},
  };
  vx_test::ScratchDir home;
  std::filesystem::create_directories(home / ".ssh");
  std::ofstream(home / ".ssh" / "known_hosts") << "h ssh-ed25519 AAAA\n";
  const vx_test::CurlHome curl_home(home.path());
  for (const Case& c : cases) {
    vx_test::FakeLauncher launcher;
    launcher.runs.push_back(c.result);
    EXPECT_EQ(run_upload(launcher, "/t/a b.png", "sftp://h/up/", c.credentials), c.message)
        << c.credentials;
    if (std::string_view(c.message).starts_with("Upload failed: the user")) {
      EXPECT_TRUE(launcher.ran.empty());
      continue;
    }
    ASSERT_EQ(launcher.ran.size(), 1u);
    const vx_platform::process::Command& ran = launcher.ran[0];
    std::vector<std::string> want = {"--disable",         "--globoff", "--silent",
                                     "--show-error",      "--proto",   "=ftp,ftps,sftp",
                                     "--connect-timeout", "30",        "-T",
                                     "/t/a b.png",        "--url",     "sftp://h/up/a%20b.png"};
    if (*c.credentials != '\0') {
      want.push_back("-K");
      want.push_back("-");
    }
    EXPECT_EQ(ran.program, "curl");
    EXPECT_EQ(ran.args, want);
    for (const std::string& arg : ran.args) EXPECT_EQ(arg.find("secret"), std::string::npos);
    EXPECT_EQ(ran.input.has_value(), *c.credentials != '\0');
    EXPECT_TRUE(ran.new_session);
    EXPECT_EQ(ran.time_limit, std::chrono::milliseconds(kTimeLimit));
  }
  // A refused address never starts curl.
  vx_test::FakeLauncher launcher;
  EXPECT_EQ(run_upload(launcher, "/t/x.png", "http://h/", "bob").rfind("Upload failed: only", 0),
            0u);
  EXPECT_TRUE(launcher.ran.empty());
}

// curl takes any key an SFTP server shows when it has no known_hosts file to check it against:
// such an upload is refused before curl runs, wherever curl would look for the file. FTP
// goes ahead.
TEST(Upload, SftpNeedsAKnownHostsFile) {
  vx_test::ScratchDir empty;
  for (const char* variable : {"CURL_HOME", "XDG_CONFIG_HOME", "HOME", ""}) {
    SCOPED_TRACE(variable);
    vx_test::ScratchDir home;
    const vx_test::CurlHome curl_home(empty.path());
    if (*variable != '\0') {
      std::filesystem::create_directories(home / ".ssh");
      std::ofstream(home / ".ssh" / "known_hosts") << "h ssh-ed25519 AAAA\n";
      ::setenv(variable, home.path().c_str(), 1);
      EXPECT_EQ(known_hosts_file(), home.path() / ".ssh" / "known_hosts");
    } else {
      EXPECT_EQ(known_hosts_file(), std::nullopt);
    }
    vx_test::FakeLauncher launcher;
    launcher.runs.push_back({.exit_code = 0});
    const std::string message = run_upload(launcher, "/t/x.png", "SFTP://h/up/", "bob");
    if (*variable != '\0') {
      EXPECT_EQ(message, "Uploaded to SFTP://h/up/x.png");
      EXPECT_EQ(launcher.ran.size(), 1u);
    } else {
      EXPECT_EQ(message,
                "Upload failed: the server's key cannot be checked: there is no "
                "~/.ssh/known_hosts (connect to the server once with ssh to add it)");
      EXPECT_TRUE(launcher.ran.empty());
      vx_test::FakeLauncher ftp;
      ftp.runs.push_back({.exit_code = 0});
      EXPECT_EQ(run_upload(ftp, "/t/x.png", "ftp://h/up/", "bob"), "Uploaded to ftp://h/up/x.png");
    }
  }
}

// The dialog warns before Upload whenever the SFTP server's key cannot be checked: no
// known_hosts where curl looks, or the one curl reads (the first found) holds no key.
TEST(Upload, SftpKeyWarningBeforeUpload) {
  const std::string missing =
      "SFTP checks the server's key against ~/.ssh/known_hosts, and there is no such file. "
      "Connect to the server once with ssh and accept its key, then upload.";
  struct Case {
    const char* url;
    const char* curl_home;  // known_hosts under CURL_HOME; null: none
    const char* home;       // known_hosts under HOME; null: none
    bool warned;
    bool no_file;
  };
  const Case cases[] = {
      {"sftp://h/up/", nullptr, nullptr, true, true},
      {"  SFTP://h/up/", nullptr, nullptr, true, true},
      {"ftp://h/up/", nullptr, nullptr, false, false},
      {"ftps://h/up/", nullptr, nullptr, false, false},
      {"", nullptr, nullptr, false, false},
      {"sftp://h/up/", nullptr, "h ssh-ed25519 AAAA\n", false, false},
      {"sftp://h/up/", nullptr, "# only a comment\n\n   \n", true, false},
      {"sftp://h/up/", nullptr, "", true, false},
      {"sftp://h/up/", nullptr, "\n  # keys follow\n  h ssh-ed25519 AAAA", false, false},
      {"sftp://h/up/", "", "h ssh-ed25519 AAAA\n", true, false},
      {"sftp://h/up/", "h ssh-ed25519 AAAA\n", "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.url << " " << (c.curl_home ? c.curl_home : "-") << " "
                                      << (c.home ? c.home : "-"));
    vx_test::ScratchDir home, curl;
    const vx_test::CurlHome guard(home.path());
    auto write = [](const std::filesystem::path& folder, const char* text) {
      std::filesystem::create_directories(folder / ".ssh");
      std::ofstream(folder / ".ssh" / "known_hosts") << text;
    };
    if (c.home != nullptr) write(home.path(), c.home);
    if (c.curl_home != nullptr) {
      write(curl.path(), c.curl_home);
      ::setenv("CURL_HOME", curl.path().c_str(), 1);
    }
    const std::string warning = sftp_key_warning(c.url);
    if (!c.warned) {
      EXPECT_EQ(warning, "");
    } else if (c.no_file) {
      EXPECT_EQ(warning, missing);
    } else {
      const std::filesystem::path file =
          (c.curl_home != nullptr ? curl.path() : home.path()) / ".ssh" / "known_hosts";
      EXPECT_EQ(warning, "SFTP checks the server's key against " + file.string() +
                             ", which holds no key. Connect to the server once with ssh and "
                             "accept its key, then upload.");
    }
  }
}

}  // namespace
}  // namespace vantelorix::upload
