// The FTP / SFTP upload dialog in the headless application: what Upload saves, what it hands
// to curl, what it refuses, and that the password reaches no file.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <imgui_internal.h>

#include "app/actions/action.hpp"
#include "app/dialogs/upload_dialog.hpp"
#include "settings/settings.hpp"
#include "support/app_fakes.hpp"
#include "support/sftp_server.hpp"

namespace {

using vantelorix::App;
namespace modal = vantelorix::dialogs::modal;
using namespace std::chrono_literals;

// Runs frames until curl has been run once, for ten seconds at most.
bool curl_ran(vx_test::AppHarness& h) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    h.frame();
    {
      std::lock_guard lock(h.launcher.mutex);
      if (!h.launcher.ran.empty()) return true;
    }
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

// The text the dialog draws in one frame of its own.
std::string drawn_text(App& app, modal::FtpUpload& dialog) {
  std::vector<vantelorix::Action> actions;
  bool open = true;
  ImGui::SetCurrentContext(app.ctx);
  ImGui::NewFrame();
  ImGui::Begin("under-test");
  GImGui->LogBuffer.clear();
  ImGui::LogToBuffer();
  vantelorix::dialogs::body(app.settings, dialog, actions, open);
  std::string log = GImGui->LogBuffer.c_str();
  ImGui::LogFinish();
  ImGui::End();
  ImGui::Render();
  return log;
}

TEST(UploadDialog, UploadSavesTheAddressAndUserAndHandsTheCredentialsToCurl) {
  struct Case {
    const char* url;
    const char* user;
    const char* password;
    const char* saved_url;  // null: nothing saved, nothing uploaded, the dialog stays open
    const char* saved_user;
    const char* target;   // the URL curl gets
    const char* config;   // what curl reads on its standard input; null: nothing
    const char* problem;  // shown in the dialog
  };
  const Case cases[] = {
      {"  sftp://h/up  ", " bob ", "p w", "sftp://h/up/", "bob", "sftp://h/up/Shot.png",
       "user = \"bob:p w\"\n", ""},
      {"ftp://h/up/name.png", "", "", "ftp://h/up/name.png", "", "ftp://h/up/name.png", nullptr,
       ""},
      {"ftps://h/", "", "secret", "ftps://h/", "", "ftps://h/Shot.png", "user = \":secret\"\n", ""},
      {"ftp://h/in", "bob", "", "ftp://h/in/", "bob", "ftp://h/in/Shot.png", "user = \"bob:\"\n",
       ""},
      {"   ", "bob", "pw", nullptr, nullptr, nullptr, nullptr, ""},
      {"sftp://bob:pw@h/up/", "", "", nullptr, nullptr, nullptr, nullptr,
       "the address holds a user name; put it in the User field"},
      {"http://h/up/", "bob", "", nullptr, nullptr, nullptr, nullptr,
       "only ftp://, ftps:// and sftp:// addresses can be uploaded to"},
      {"ftp://h/up/", "bo\x1b b", "pw", nullptr, nullptr, nullptr, nullptr,
       "the user name or password holds a control character"},
  };
  // curl can check an SFTP server's key.
  vx_test::ScratchDir home;
  std::filesystem::create_directories(home / ".ssh");
  std::ofstream(home / ".ssh" / "known_hosts") << "h ssh-ed25519 AAAA\n";
  const vx_test::CurlHome curl_home(home.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    vx_test::AppHarness h({}, [](auto& s) {
      s.file_pattern = "Shot";
      s.ftp_url = "ftp://old/";
      s.ftp_user = "old";
    });
    App& app = h.app();
    app.add_capture(vx_core::Document::create(vx_core::RgbaImage(4, 4, {1, 2, 3, 255})), true);
    app.modal = vantelorix::dialogs::ftp_upload(app.settings);
    auto& dialog = std::get<modal::FtpUpload>(*app.modal);
    EXPECT_EQ(dialog.url, "ftp://old/");
    EXPECT_EQ(dialog.user, "old");
    EXPECT_EQ(dialog.password, "");
    dialog = {c.url, c.user, c.password, ""};
    h.frame();
    h.key(ImGuiKey_Enter);
    const vantelorix::settings::Settings saved = vantelorix::settings::load();
    const std::string file = vx_test::read_text(h.dir() / "settings.json");
    if (c.saved_url == nullptr) {
      ASSERT_TRUE(app.modal);
      EXPECT_EQ(std::get<modal::FtpUpload>(*app.modal).problem, c.problem);
      EXPECT_EQ(saved.ftp_url, "ftp://old/");
      EXPECT_EQ(saved.ftp_user, "old");
      h.frames(3);
      std::lock_guard lock(h.launcher.mutex);
      EXPECT_TRUE(h.launcher.ran.empty());
      continue;
    }
    EXPECT_FALSE(app.modal);
    EXPECT_EQ(app.settings.ftp_url, c.saved_url);
    EXPECT_EQ(saved.ftp_url, c.saved_url);
    EXPECT_EQ(saved.ftp_user, c.saved_user);
    if (*c.password != '\0') {
      EXPECT_EQ(file.find(c.password), std::string::npos);
    }
    ASSERT_TRUE(curl_ran(h));
    std::lock_guard lock(h.launcher.mutex);
    const vx_platform::process::Command& ran = h.launcher.ran[0];
    const auto url = std::find(ran.args.begin(), ran.args.end(), "--url");
    ASSERT_NE(url, ran.args.end());
    EXPECT_EQ(*(url + 1), c.target);
    EXPECT_EQ(ran.input, c.config == nullptr ? std::nullopt : std::optional<std::string>(c.config));
    if (*c.password != '\0') {
      for (const std::string& arg : ran.args) EXPECT_EQ(arg.find(c.password), std::string::npos);
    }
  }
}

// Reopened after an upload, the dialog shows the saved address and user and no password;
// Escape closes it without saving what was typed.
TEST(UploadDialog, ReopensWithoutThePasswordAndEscapeSavesNothing) {
  vx_test::AppHarness h;
  App& app = h.app();
  app.modal = modal::FtpUpload{"sftp://h/a/", "ann", "pw", ""};
  h.frame();
  h.key(ImGuiKey_Enter);
  ASSERT_FALSE(app.modal);
  const modal::FtpUpload reopened = vantelorix::dialogs::ftp_upload(app.settings);
  EXPECT_EQ(reopened.url, "sftp://h/a/");
  EXPECT_EQ(reopened.user, "ann");
  EXPECT_EQ(reopened.password, "");

  app.modal = modal::FtpUpload{"sftp://other/", "zed", "", ""};
  h.frame();
  h.key(ImGuiKey_Escape);
  EXPECT_FALSE(app.modal);
  EXPECT_EQ(vantelorix::settings::load().ftp_url, "sftp://h/a/");
}

// Without a known_hosts key the dialog says so while an SFTP address is typed, before Upload;
// Upload still goes ahead to the worker, which refuses it without running curl.
TEST(UploadDialog, WarnsOfAMissingServerKeyWhileAnSftpAddressIsTyped) {
  vx_test::ScratchDir home;
  const vx_test::CurlHome curl_home(home.path());
  vx_test::AppHarness h;
  App& app = h.app();
  app.add_capture(vx_core::Document::create(vx_core::RgbaImage(4, 4, {1, 2, 3, 255})), true);
  const std::string warning = "SFTP checks the server's key against ~/.ssh/known_hosts";
  modal::FtpUpload dialog{"ftp://h/up/", "bob", "", ""};
  EXPECT_EQ(drawn_text(app, dialog).find(warning), std::string::npos);
  dialog.url = "sftp://h/up/";
  const std::string shown = drawn_text(app, dialog);
  EXPECT_NE(shown.find(warning), std::string::npos) << shown;
  EXPECT_NE(shown.find("Connect to the server once with ssh"), std::string::npos) << shown;

  app.modal = dialog;
  h.frame();
  h.key(ImGuiKey_Enter);
  EXPECT_FALSE(app.modal);
  auto outcome = [&app]() -> std::string {
    for (const auto& toast : app.toasts)
      if (toast.text.starts_with("Upload failed") || toast.text.starts_with("Uploaded"))
        return toast.text;
    return {};
  };
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (outcome().empty() && std::chrono::steady_clock::now() < deadline) {
    h.frame();
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(outcome().starts_with("Upload failed: the server's key cannot be checked"))
      << outcome();
  std::lock_guard lock(h.launcher.mutex);
  EXPECT_TRUE(h.launcher.ran.empty());

  std::filesystem::create_directories(home / ".ssh");
  std::ofstream(home / ".ssh" / "known_hosts") << "h ssh-ed25519 AAAA\n";
  EXPECT_EQ(drawn_text(app, dialog).find(warning), std::string::npos);
}

}  // namespace
