#include "app/util.hpp"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "platform/dbus_session.hpp"
#include "support/tools.hpp"

namespace {

using namespace vantelorix::util;

TEST(Util, FormatSizeTable) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {1048575, "1024.0 KB"},
      {1048576, "1.0 MB"},
      {1073741823, "1024.0 MB"},
      {1073741824, "1.00 GB"},
      {5905580032, "5.50 GB"},
      {UINT64_MAX, "17179869184.00 GB"},
  };
  for (auto [n, text] : cases) EXPECT_EQ(format_size(n), text) << n;
}

TEST(Util, AppDisplayNameTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Program Files\\Paint\\mspaint.exe", "mspaint"},
      {"/usr/bin/gimp", "gimp"},
      {"a.exe.exe", "a"},
      {"x.app.exe", "x.app"},
      {"/Applications/Preview.app", "Preview"},
      {"tools/", "tools"},
      {"..", ".."},
      {"", ""},
  };
  for (auto [path, name] : cases) EXPECT_EQ(app_display_name(path), name) << path;
}

TEST(Util, PremultiplyRoundsEachChannel) {
  EXPECT_EQ(premultiply(0x80C86432u), 0x80643219u);  // (200, 100, 50) at 128
  EXPECT_EQ(premultiply(0x00FFFFFFu), 0u);
  EXPECT_EQ(premultiply(0xFF123456u), 0xFF123456u);
  EXPECT_EQ(premultiply(0x01FFFFFFu), 0x01010101u);
  EXPECT_EQ(premultiply(0xFE00FF01u), 0xFE00FE01u);
  // Every value against the rounded quotient.
  for (std::uint32_t a = 1; a < 255; a += 7) {
    for (std::uint32_t v = 0; v < 256; ++v) {
      std::uint32_t expected = (v * a * 2 + 255) / 510;
      ASSERT_EQ(premultiply(a << 24 | v << 8) >> 8 & 0xFF, expected) << a << " " << v;
    }
  }
}

TEST(Util, ListHelpersKeepTheOrderOfTheRest) {
  std::vector<std::string> programs = {"gimp", "krita", "gimp", "inkscape"};
  remove_from_list(programs, "gimp");
  EXPECT_EQ(programs, (std::vector<std::string>{"krita", "inkscape"}));
  EXPECT_TRUE(paths_equal("/home/a//b.png", "\\home\\a\\b.png"));
  EXPECT_FALSE(paths_equal("/home/a/B.png", "/home/a/b.png"));
  EXPECT_FALSE(paths_equal("home/a", "/home/a"));
  EXPECT_TRUE(contains_dot("shot.png"));
  EXPECT_FALSE(contains_dot("folder"));
}

TEST(Util, TempFileNamesAreFreshUuidsInOurPrivateFolder) {
  auto a = temp_file("png");
  auto b = temp_file("png");
  ASSERT_TRUE(a && b) << (a ? b.error() : a.error()).display();
  EXPECT_NE(*a, *b);
  EXPECT_FALSE(std::filesystem::exists(*a));
  const std::regex uuid(
      "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.png");
  EXPECT_TRUE(std::regex_match(a->filename().string(), uuid)) << *a;
  struct stat st {};
  ASSERT_EQ(::stat(a->parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(a->parent_path(), *app_temp_dir());
}

TEST(Util, ErrorContextsComeFirstThenTheCause) {
  namespace ec = vantelorix::util::error_context;
  const std::pair<vx::Error, const char*> cases[] = {
      {ec::opening(vx::Error("gone"), "/v/a.mp4"), "opening /v/a.mp4: gone"},
      {ec::opening_export(vx::Error("gone"), "/v/b.mp4"), "opening /v/b.mp4: gone"},
      {ec::replacing(vx::Error("busy"), "/v/a.mp4"), "replacing /v/a.mp4: busy"},
      {ec::starting(vx::Error("No such file or directory"), "gimp"),
       "starting gimp: No such file or directory"},
      {ec::starting_helper(vx::Error("denied"), "/usr/bin/vantelorix"),
       "starting the capture helper (/usr/bin/vantelorix): denied"},
      {ec::model_dir(vx::Error("read-only"), "/m"),
       "cannot create OCR model directory /m: read-only"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.display(), text);
  // A context on an error that already has one goes outside it.
  EXPECT_EQ(ec::starting(ec::opening(vx::Error("x"), "/a"), "p").display(),
            "starting p: opening /a: x");
}

// A stub xdg-open on PATH writes its arguments beside itself; reveal talks to a fake file
// manager on a private session bus, and opens the folder when no file manager is there.
class OpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vx_test::dbus::private_session_bus();
    stub_ = dir_ / "xdg-open";
    std::ofstream(stub_) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$0.args.tmp\"\n"
                            "mv \"$0.args.tmp\" \"$0.args\"\n";
    std::filesystem::permissions(stub_, std::filesystem::perms::owner_all);
    old_path_ = std::getenv("PATH");
    ::setenv("PATH", (dir_.path().string() + ":" + old_path_).c_str(), 1);
  }
  void TearDown() override { ::setenv("PATH", old_path_.c_str(), 1); }

  // The arguments the stub was started with ("count\nargs..."), once it has written them.
  std::string stub_args() {
    std::filesystem::path out = stub_.string() + ".args";
    for (int i = 0; i < 500 && !std::filesystem::exists(out); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string text = vx_test::read_text(out);
    std::filesystem::remove(out);
    return text;
  }

  vx_test::ScratchDir dir_;
  std::filesystem::path stub_;
  std::string old_path_;
};

TEST_F(OpenTest, OpenPathHandsOneArgumentToXdgOpen) {
  open_path("https://example.org/a b?c=d");
  EXPECT_EQ(stub_args(), "1\nhttps://example.org/a b?c=d\n");
  open_path("--help");
  EXPECT_EQ(stub_args(), "1\n./--help\n");
}

TEST_F(OpenTest, RevealAsksTheFileManagerAndFallsBackToTheFolder) {
  const std::string xml =
      "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
      "<arg type='as' direction='in'/><arg type='s' direction='in'/></method></interface></node>";
  {
    std::mutex m;
    std::vector<std::string> shown;
    vx_test::dbus::FakeService manager(
        xml, "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        [&](const std::string&, const std::string& method, GVariant* params) -> GVariant* {
          EXPECT_EQ(method, "ShowItems");
          GVariantIter* iter = nullptr;
          const gchar* startup = nullptr;
          g_variant_get(params, "(as&s)", &iter, &startup);
          const gchar* uri = nullptr;
          std::lock_guard lock(m);
          while (g_variant_iter_next(iter, "&s", &uri)) shown.push_back(uri);
          g_variant_iter_free(iter);
          return nullptr;
        });
    ASSERT_TRUE(reveal_file(dir_ / "my shot.png"));
    std::lock_guard lock(m);
    EXPECT_EQ(shown, std::vector<std::string>{"file://" + dir_.path().string() + "/my%20shot.png"});
  }
  // Nobody owns the name any more: the folder opens.
  ASSERT_TRUE(reveal_file(dir_ / "my shot.png"));
  EXPECT_EQ(stub_args(), "1\n" + dir_.path().string() + "\n");
  // Without xdg-open either, the start error comes back.
  ::setenv("PATH", "/nonexistent", 1);
  vx::Status failed = reveal_file(dir_ / "my shot.png");
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().display().find("xdg-open is not on PATH"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(stub_.string() + ".args"));
}

}  // namespace
