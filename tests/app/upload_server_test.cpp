// Real uploads through the system's curl to servers on the loopback interface: over FTP the
// file lands under its own name in the folder, however odd the name, and refused logins come back
// as curl's error, without curl ever waiting for a password; over SFTP the file lands only when the
// server's key is the one known_hosts names.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/actions/upload.hpp"
#include "app/services_linux.hpp"
#include "support/ftp_server.hpp"
#include "support/sftp_server.hpp"
#include "support/tools.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

class FtpUpload : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vx_test::FtpServer::available()) GTEST_SKIP() << "python3-pyftpdlib is not installed";
    if (!vx_test::find_tool("curl")) GTEST_SKIP() << "curl is not installed";
    stdfs::create_directories(dir_ / "root/up");
    server_.emplace(dir_ / "root", "ann", "s3 cr\"et:x");
    ASSERT_NE(server_->port(), 0) << "the FTP server did not start";
    folder_ = server_->url() + "up/";
  }

  vx_test::ScratchDir dir_;
  std::optional<vx_test::FtpServer> server_;
  std::string folder_;
  vantelorix::services::SystemLauncher launcher_;
};

TEST_F(FtpUpload, TheFileLandsUnderItsOwnNameAndBadLoginsFail) {
  const stdfs::path file = dir_ / "shot é 1.png";
  std::ofstream(file, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n body \0 bytes", 21);
  EXPECT_EQ(vantelorix::upload::run_upload(launcher_, file, folder_, "ann:s3 cr\"et:x"),
            "Uploaded to " + folder_ + "shot%20%C3%A9%201.png");
  EXPECT_EQ(vx_test::read_bytes(dir_ / "root/up/shot é 1.png"), vx_test::read_bytes(file));

  // A name in the URL's last part is the target file itself.
  EXPECT_EQ(
      vantelorix::upload::run_upload(launcher_, file, folder_ + "named.png", "ann:s3 cr\"et:x"),
      "Uploaded to " + folder_ + "named.png");
  EXPECT_EQ(vx_test::read_bytes(dir_ / "root/up/named.png"), vx_test::read_bytes(file));

  // Names curl would otherwise expand as globs, or read as a query, a fragment or standard
  // input, land as they are; a relative path is the file in the working folder.
  const struct {
    const char* name;
    const char* encoded;
  } odd[] = {{"Doc [1] {x}.png", "Doc%20%5B1%5D%20%7Bx%7D.png"},
             {"a,b {a,b} #1?.png", "a%2Cb%20%7Ba%2Cb%7D%20%231%3F.png"},
             {"-", "-"}};
  for (const auto& c : odd) {
    std::ofstream(dir_ / c.name, std::ios::binary) << "bytes of " << c.name;
    const stdfs::path previous = stdfs::current_path();
    stdfs::current_path(dir_.path());
    const std::string message =
        vantelorix::upload::run_upload(launcher_, c.name, folder_, "ann:s3 cr\"et:x");
    stdfs::current_path(previous);
    EXPECT_EQ(message, "Uploaded to " + folder_ + c.encoded) << c.name;
    EXPECT_EQ(vx_test::read_bytes(dir_ / "root/up" / c.name), vx_test::read_bytes(dir_ / c.name))
        << c.name;
  }
  EXPECT_EQ(vx_test::folder_names(dir_ / "root/up"),
            (std::vector<std::string>{"-", "Doc [1] {x}.png", "a,b {a,b} #1?.png", "named.png",
                                      "shot é 1.png"}));

  // A wrong password, a user without one (sent empty, never asked for) and no user at all.
  for (const char* credentials : {"ann:wrong", "ann", ""}) {
    const std::string message = vantelorix::upload::run_upload(launcher_, dir_ / "shot é 1.png",
                                                               folder_ + "x.png", credentials);
    EXPECT_TRUE(message.starts_with("Upload failed: curl: (67)")) << credentials << ": " << message;
    EXPECT_FALSE(stdfs::exists(dir_ / "root/up/x.png"));
  }
}

class SftpUpload : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vx_test::find_tool("curl")) GTEST_SKIP() << "curl is not installed";
    if (!vx_test::find_tool("ssh-keygen")) GTEST_SKIP() << "ssh-keygen is not installed";
    server_.emplace();
    if (server_->port() == 0) GTEST_SKIP() << "no SFTP server to upload to: " << server_->error();
    stdfs::create_directories(dir_ / "up");
  }

  vx_test::ScratchDir dir_;
  std::optional<vx_test::SftpServer> server_;
  vantelorix::services::SystemLauncher launcher_;
};

TEST_F(SftpUpload, LandsOnlyWhenTheServersKeyIsKnown) {
  const stdfs::path file = dir_ / "shot é 1.png";
  std::ofstream(file, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n body \0 bytes", 21);
  const std::string folder = server_->url(dir_ / "up");
  const vx_test::CurlHome home(server_->home());
  // A user without a password logs in with the key curl finds in the home folder.
  const std::string user = vx_test::SftpServer::user();
  EXPECT_EQ(vantelorix::upload::run_upload(launcher_, file, folder, user),
            "Uploaded to " + folder + "shot%20%C3%A9%201.png");
  EXPECT_EQ(vx_test::read_bytes(dir_ / "up/shot é 1.png"), vx_test::read_bytes(file));

  // Another key in known_hosts, or no known_hosts at all: nothing is sent.
  server_->write_known_hosts(server_->other_key());
  std::string message = vantelorix::upload::run_upload(launcher_, file, folder + "x.png", user);
  EXPECT_TRUE(message.starts_with("Upload failed: curl: (60)")) << message;
  stdfs::remove(server_->home() / ".ssh" / "known_hosts");
  message = vantelorix::upload::run_upload(launcher_, file, folder + "x.png", user);
  EXPECT_TRUE(message.starts_with("Upload failed: the server's key cannot be checked")) << message;
  EXPECT_FALSE(stdfs::exists(dir_ / "up/x.png"));
}

}  // namespace
