// The library on disk: opening, adding captures and recordings, the index file, the deleting
// rules with creation times and a clock set by the test, a corrupt index, and hostile indexes
// whose paths try to leave the library.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/log.hpp"
#include "core/library.hpp"
#include "core/png.hpp"
#include "core/project.hpp"
#include "support/tools.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vx_core;
using namespace vx_core::library;
using vx_test::read_text;

constexpr std::int64_t kDay = 86'400;
// 2026-03-05T15:07:09+01:00, the test's "now".
constexpr DateTime kNow{1772719629, 250'000'000, 3600};

void write_text(const stdfs::path& p, std::string_view text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

class LibraryStore : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_tz_ = tz;
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
    root_ = scratch_ / "lib";
    log_path_ = scratch_ / "log.txt";
    vx::log::install(vx::log::Filter::parse("warn"), vx::log::ColorChoice::never,
                     vx::UniqueFd(::open(log_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)));
  }
  void TearDown() override {
    vx::log::install(vx::log::Filter::default_filter(), vx::log::ColorChoice::never, std::nullopt);
    if (saved_tz_) {
      ::setenv("TZ", saved_tz_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

  Library open() {
    auto library = Library::open(root_, [this] { return now_; });
    EXPECT_TRUE(library) << library.error().display();
    return std::move(library).value();
  }
  std::string log() const { return read_text(log_path_); }

  // An entry whose file (and, with `thumbnail`, thumbnail) exists, created `age` seconds
  // before now.
  LibraryItem stored(std::string id, std::int64_t age, bool thumbnail = true) {
    LibraryItem item;
    item.id = std::move(id);
    item.file = "Captures/2026-03/" + item.id + ".vxproj";
    item.created = {kNow.unix_seconds - age, kNow.nanoseconds, 3600};
    item.modified = item.created;
    item.width = 8;
    item.height = 8;
    stdfs::create_directories(root_ / "Captures/2026-03");
    stdfs::create_directories(root_ / ".thumbnails");
    write_text(root_ / item.file, "file");
    if (thumbnail) write_text(root_ / ".thumbnails" / (item.id + ".png"), "png");
    return item;
  }
  void write_index(const std::vector<LibraryItem>& items) {
    stdfs::create_directories(root_);
    write_text(root_ / "library.json", index_to_text(items).value());
  }
  std::vector<std::string> ids(const Library& library) const {
    std::vector<std::string> out;
    for (const auto& item : library.items()) out.push_back(item.id);
    return out;
  }

  vx_test::ScratchDir scratch_;
  stdfs::path root_;
  stdfs::path log_path_;
  DateTime now_ = kNow;
  std::optional<std::string> saved_tz_;
};

Document capture(std::uint32_t w, std::uint32_t h) {
  RgbaImage image(w, h);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      image.set_pixel(x, y, {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 90, 255});
    }
  }
  Document d = Document::create(std::move(image));
  d.meta.created = {1772719629, 0, 3600};  // March 2026
  d.meta.app_name = "Terminal";
  d.meta.tags = {"a", "b"};
  d.meta.flagged = true;
  return d;
}

TEST_F(LibraryStore, OpeningANewFolder) {
  Library library = open();
  EXPECT_TRUE(stdfs::is_directory(root_ / "Captures"));
  EXPECT_TRUE(stdfs::is_directory(root_ / ".thumbnails"));
  EXPECT_TRUE(library.items().empty());
  EXPECT_FALSE(library.dirty());
  EXPECT_FALSE(stdfs::exists(root_ / "library.json"));

  // A root below a regular file cannot be made.
  write_text(scratch_ / "plain", "x");
  auto refused = Library::open(scratch_ / "plain" / "lib");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().contexts().back(),
            "creating library at " + (scratch_ / "plain" / "lib").string());
}

TEST_F(LibraryStore, AddingACapture) {
  Library library = open();
  const Document doc = capture(400, 200);
  auto id = library.add_capture(doc);
  ASSERT_TRUE(id) << id.error().display();
  EXPECT_EQ(id->size(), 32u);
  EXPECT_EQ(id->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ((*id)[12], '4');

  const std::string relative = "Captures/2026-03/" + *id + ".vxproj";
  ASSERT_EQ(library.items().size(), 1u);
  const LibraryItem& item = library.items()[0];
  EXPECT_EQ(item.file, relative);
  EXPECT_EQ(item.kind, ItemKind::image);
  EXPECT_EQ(item.created, doc.meta.created);
  EXPECT_EQ(item.modified, kNow);
  EXPECT_EQ(item.app_name, "Terminal");
  EXPECT_EQ(item.tags, doc.meta.tags);
  EXPECT_TRUE(item.flagged);
  EXPECT_FALSE(item.pinned || item.trashed || item.name);
  EXPECT_EQ(item.width, 400u);
  EXPECT_EQ(item.height, 200u);
  EXPECT_FALSE(library.dirty());

  auto loaded = project::load(root_ / relative);
  ASSERT_TRUE(loaded) << loaded.error().display();
  EXPECT_EQ(loaded->base.width(), 400u);
  auto thumb = png::read_file(library.thumbnail_path(*id));
  ASSERT_TRUE(thumb) << thumb.error().display();
  EXPECT_EQ(thumb->width(), 320u);
  EXPECT_EQ(thumb->height(), 160u);
  EXPECT_EQ(library.thumbnail_path(*id), root_ / ".thumbnails" / (*id + ".png"));

  const std::string text = read_text(root_ / "library.json");
  EXPECT_EQ(text, index_to_text(library.items()).value());
  EXPECT_NE(text.find("\n    \"file\": \"" + relative + "\",\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n    \"modified\": \"2026-03-05T15:07:09.250+01:00\",\n"),
            std::string::npos);
  // No temporary is left beside the index or the project.
  for (const auto& e : stdfs::directory_iterator(root_)) {
    EXPECT_FALSE(e.path().filename().native().ends_with(".tmp")) << e.path();
  }

  Library again = open();
  EXPECT_EQ(std::vector<LibraryItem>(again.items().begin(), again.items().end()),
            std::vector<LibraryItem>(library.items().begin(), library.items().end()));
  EXPECT_FALSE(again.dirty());
  EXPECT_EQ(again.find(*id), &again.items()[0]);
  EXPECT_EQ(again.find(id->substr(1)), nullptr);

  // Small captures keep their size in the thumbnail.
  auto small = library.add_capture(capture(30, 7));
  ASSERT_TRUE(small);
  EXPECT_EQ(png::read_file(library.thumbnail_path(*small))->width(), 30u);
}

TEST_F(LibraryStore, AddingFailures) {
  Library library = open();
  // The month folder cannot be made: nothing is added.
  stdfs::remove_all(root_ / "Captures");
  write_text(root_ / "Captures", "not a folder");
  EXPECT_FALSE(library.add_capture(capture(4, 4)));
  EXPECT_FALSE(library.add_video(scratch_ / "none.mp4", ItemKind::video, capture(1, 1).meta, 4, 4,
                                 1.0f, nullptr));
  EXPECT_TRUE(library.items().empty());

  // The index cannot be written: the entry stays and the index stays out of date.
  stdfs::remove(root_ / "Captures");
  stdfs::create_directories(root_ / "library.json");
  auto id = library.add_capture(capture(4, 4));
  EXPECT_FALSE(id);
  ASSERT_EQ(library.items().size(), 1u);
  EXPECT_TRUE(library.dirty());
  stdfs::remove(root_ / "library.json");
  ASSERT_TRUE(library.save_index());
  EXPECT_FALSE(library.dirty());
  EXPECT_EQ(parse_index(read_text(root_ / "library.json"))->size(), 1u);

  // A thumbnail that cannot be written is logged and the add succeeds.
  stdfs::remove_all(root_ / ".thumbnails");
  ASSERT_TRUE(library.add_capture(capture(4, 4)));
  EXPECT_NE(log().find("thumbnail save failed: "), std::string::npos) << log();
}

TEST_F(LibraryStore, AddingRecordings) {
  Library library = open();
  CaptureMetadata meta = capture(1, 1).meta;
  meta.capture_type = CaptureType::video;
  const struct {
    std::string name;
    std::string extension;
  } cases[] = {{"clip.MOV", "MOV"},
               {"clip", "mp4"},
               {".mov", "mp4"},
               {"a.b.webm", "webm"},
               {"clip.\xff", "mp4"}};
  for (const auto& c : cases) {
    const stdfs::path source = scratch_ / c.name;
    write_text(source, "recording " + c.name);
    const RgbaImage frame(640, 480);
    auto id = library.add_video(source, ItemKind::video, meta, 640, 480, 2.5f, &frame);
    ASSERT_TRUE(id) << id.error().display();
    const LibraryItem& item = *library.find(*id);
    EXPECT_EQ(item.file, "Captures/2026-03/" + *id + "." + c.extension) << c.name;
    EXPECT_EQ(read_text(root_ / item.file), "recording " + c.name);
    EXPECT_FALSE(stdfs::exists(source));
    EXPECT_EQ(item.duration_secs, 2.5f);
    EXPECT_EQ(png::read_file(library.thumbnail_path(*id))->width(), 320u);
  }

  // Without a frame there is no thumbnail; a length that is not finite is stored as 0.
  write_text(scratch_ / "anim.gif", "GIF89a");
  auto gif =
      library.add_video(scratch_ / "anim.gif", ItemKind::gif, meta, 5, 5, std::nanf(""), nullptr);
  ASSERT_TRUE(gif);
  EXPECT_EQ(library.find(*gif)->kind, ItemKind::gif);
  EXPECT_EQ(library.find(*gif)->duration_secs, 0.0f);
  EXPECT_FALSE(stdfs::exists(library.thumbnail_path(*gif)));
  EXPECT_TRUE(parse_index(read_text(root_ / "library.json")));

  // From another file system the recording is copied and its source removed.
  struct stat here {
  }, shm{};
  if (::stat(scratch_.path().c_str(), &here) == 0 && ::stat("/dev/shm", &shm) == 0 &&
      here.st_dev != shm.st_dev) {
    const stdfs::path source = fmt::format("/dev/shm/vx-library-test-{}.mp4", ::getpid());
    write_text(source, "far away");
    auto far = library.add_video(source, ItemKind::video, meta, 1, 1, 1.0f, nullptr);
    ASSERT_TRUE(far) << far.error().display();
    EXPECT_EQ(read_text(root_ / library.find(*far)->file), "far away");
    EXPECT_FALSE(stdfs::exists(source));
  }
}

// A "Captures" folder that is a link to a place outside the library: adding refuses to write
// there and says why, the recording stays at its source, and nothing lands outside.
TEST_F(LibraryStore, AddingRefusesToWriteThroughALinkLeavingTheLibrary) {
  const stdfs::path outside = scratch_ / "outside";
  stdfs::create_directories(outside);
  stdfs::create_directories(root_);
  stdfs::create_directory_symlink(outside, root_ / "Captures");
  Library library = open();
  const std::string refused = "a symbolic link leads it out of the library at " + root_.string();

  auto image = library.add_capture(capture(4, 4));
  ASSERT_FALSE(image);
  EXPECT_NE(image.error().display().find(refused), std::string::npos) << image.error().display();
  const stdfs::path source = scratch_ / "clip.mp4";
  write_text(source, "recording");
  auto video = library.add_video(source, ItemKind::video, capture(1, 1).meta, 4, 4, 1.0f, nullptr);
  ASSERT_FALSE(video);
  EXPECT_NE(video.error().display().find(refused), std::string::npos) << video.error().display();
  EXPECT_NE(video.error().display().find("the recording stays at " + source.string()),
            std::string::npos);
  EXPECT_EQ(read_text(source), "recording");
  EXPECT_TRUE(library.items().empty());
  EXPECT_FALSE(library.dirty());
  EXPECT_TRUE(stdfs::is_empty(outside));  // not even a month folder

  // The index is not written through such a link either.
  stdfs::create_symlink(outside / "library.json", root_ / "library.json");
  auto index = library.save_index();
  ASSERT_FALSE(index);
  EXPECT_NE(index.error().display().find(refused), std::string::npos);
  EXPECT_TRUE(stdfs::is_empty(outside));

  // A link that stays inside the library is written through, and the entry survives reopening.
  stdfs::remove(root_ / "library.json");
  stdfs::remove(root_ / "Captures");
  stdfs::create_directories(root_ / "store");
  stdfs::create_directory_symlink("store", root_ / "Captures");
  auto inside = library.add_capture(capture(4, 4));
  ASSERT_TRUE(inside) << inside.error().display();
  EXPECT_TRUE(stdfs::exists(root_ / "store/2026-03" / (*inside + ".vxproj")));
  EXPECT_EQ(ids(open()), std::vector<std::string>{*inside});
}

TEST_F(LibraryStore, OpeningDropsEntriesWhoseFileIsGone) {
  std::vector<LibraryItem> items = {stored("a", 0), stored("b", 0), stored("c", 0), stored("d", 0)};
  stdfs::remove(root_ / items[1].file);
  write_index(items);
  Library library = open();
  EXPECT_EQ(ids(library), (std::vector<std::string>{"a", "c", "d"}));
  EXPECT_TRUE(library.dirty());
  // The thumbnail of the dropped entry is not touched.
  EXPECT_TRUE(stdfs::exists(root_ / ".thumbnails/b.png"));
}

TEST_F(LibraryStore, CleanUpByAge) {
  std::vector<LibraryItem> items = {
      stored("30d1s", 30 * kDay + 1),  stored("29d23h", 29 * kDay + 23 * 3600),
      stored("exactly30d", 30 * kDay), stored("flagged", 400 * kDay),
      stored("pinned", 400 * kDay),    stored("trashed", 31 * kDay, false),
      stored("future", -kDay),         stored("at_cutoff", 30 * kDay),
  };
  items[3].flagged = true;
  items[4].pinned = true;
  items[5].trashed = kNow;
  // A nanosecond before the cut-off counts as before it.
  items[2].created.nanoseconds -= 1;
  write_index(items);

  Library library = open();
  EXPECT_EQ(collect_pinned(library.items()).size(), 1u);
  EXPECT_EQ(library.delete_older_than(30), 3u);
  EXPECT_EQ(ids(library),
            (std::vector<std::string>{"29d23h", "flagged", "pinned", "future", "at_cutoff"}));
  EXPECT_TRUE(library.dirty());
  for (const char* gone : {"30d1s", "exactly30d", "trashed"}) {
    EXPECT_FALSE(stdfs::exists(root_ / "Captures/2026-03" / (std::string(gone) + ".vxproj")));
    EXPECT_FALSE(stdfs::exists(root_ / ".thumbnails" / (std::string(gone) + ".png")));
  }
  EXPECT_TRUE(stdfs::exists(root_ / "Captures/2026-03/29d23h.vxproj"));
  EXPECT_TRUE(stdfs::exists(root_ / ".thumbnails/29d23h.png"));

  // 0 days: everything made before now that is neither flagged nor pinned.
  EXPECT_EQ(library.delete_older_than(0), 2u);
  EXPECT_EQ(ids(library), (std::vector<std::string>{"flagged", "pinned", "future"}));
  // Days beyond any calendar still choose nothing wrongly.
  EXPECT_EQ(library.delete_older_than(4294967295u), 0u);
  EXPECT_EQ(library.items().size(), 3u);
}

TEST_F(LibraryStore, TrashAndRemoval) {
  write_index({stored("keep", 0), stored("old", 0), stored("nothumb", 0, false)});
  Library library = open();
  ASSERT_FALSE(library.dirty());

  // An empty trash and an unknown id change nothing but the flag.
  library.empty_trash();
  EXPECT_TRUE(library.dirty());
  ASSERT_TRUE(library.save_index());
  const std::string unknown[] = {"missing", "kee"};
  library.remove_items(unknown);
  EXPECT_TRUE(library.dirty());
  EXPECT_EQ(library.items().size(), 3u);

  ASSERT_TRUE(library.update("old", [&](LibraryItem& item) { item.trashed = library.now(); }));
  EXPECT_FALSE(library.update("nope", [](LibraryItem&) {}));
  EXPECT_EQ(collect_trashed_ids(library.items()), std::vector<std::string>{"old"});
  // Pinned entries in the trash are not offered in the sidebar.
  for (const char* id : {"nothumb", "old", "keep"}) {
    library.update(id, [](LibraryItem& item) { item.pinned = true; });
  }
  const auto pinned = collect_pinned(library.items());
  ASSERT_EQ(pinned.size(), 2u);
  EXPECT_EQ(pinned[0]->id, "keep");
  EXPECT_EQ(pinned[1]->id, "nothumb");
  library.empty_trash();
  EXPECT_EQ(ids(library), (std::vector<std::string>{"keep", "nothumb"}));
  EXPECT_FALSE(stdfs::exists(root_ / "Captures/2026-03/old.vxproj"));
  EXPECT_FALSE(stdfs::exists(root_ / ".thumbnails/old.png"));

  const std::string chosen[] = {"nothumb"};
  library.remove_items(chosen);
  EXPECT_EQ(ids(library), std::vector<std::string>{"keep"});
  EXPECT_FALSE(stdfs::exists(root_ / "Captures/2026-03/nothumb.vxproj"));
}

// The bulk form changes the first entry of each id once, whatever the order of the ids or
// their repeats, and skips ids with no entry without marking the index out of date, telling
// how many ids it skipped.
TEST_F(LibraryStore, UpdateEachChangesEveryNamedEntryOnce) {
  write_index({stored("a", 0), stored("b", 0), stored("c", 0), stored("d", 0)});
  Library library = open();
  const std::string chosen[] = {"d", "missing", "a", "d", "b", "missing"};
  EXPECT_EQ(library.update_each(chosen, [](LibraryItem& item) { item.width += 1; }), 1u);
  std::vector<std::uint32_t> widths;
  for (const LibraryItem& item : library.items()) widths.push_back(item.width);
  EXPECT_EQ(widths, (std::vector<std::uint32_t>{9, 9, 8, 9}));
  EXPECT_TRUE(library.dirty());

  ASSERT_TRUE(library.save_index());
  const std::uint64_t revision = library.revision();
  const std::string unknown[] = {"missing", "A"};
  EXPECT_EQ(library.update_each(unknown, [](LibraryItem& item) { item.width = 0; }), 2u);
  EXPECT_FALSE(library.dirty());
  EXPECT_EQ(library.revision(), revision);
}

// Enough ids for probes to run into one another, a repeat, and an empty selection.
TEST(IdLookup, EachIdIsTakenOnce) {
  std::vector<std::string> ids;
  for (int i = 0; i < 300; ++i) ids.push_back(std::to_string(i * 7));
  ids.push_back("0");
  IdLookup lookup(ids);
  EXPECT_EQ(lookup.left(), 300u);
  EXPECT_FALSE(lookup.take("1"));
  EXPECT_FALSE(lookup.take(""));
  for (int i = 299; i >= 0; --i) EXPECT_TRUE(lookup.take(std::to_string(i * 7))) << i;
  EXPECT_FALSE(lookup.take("0"));
  EXPECT_EQ(lookup.left(), 0u);
  IdLookup none(std::span<const std::string>{});
  EXPECT_FALSE(none.take(""));
  EXPECT_EQ(none.left(), 0u);
}

TEST_F(LibraryStore, CorruptIndexIsKeptAside) {
  stdfs::create_directories(root_);
  const std::string bad = "[{\"id\": \"a\",";
  write_text(root_ / "library.json", bad);
  Library library = open();
  EXPECT_TRUE(library.items().empty());
  EXPECT_FALSE(library.dirty());
  EXPECT_NE(log().find("library index corrupt (EOF while parsing a value at line 1 column 12); "
                       "starting fresh"),
            std::string::npos)
      << log();

  std::vector<stdfs::path> aside;
  for (const auto& e : stdfs::directory_iterator(root_)) {
    if (e.path().filename().native().starts_with("library.json.bad-")) aside.push_back(e.path());
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_text(aside[0]), bad);
  EXPECT_NE(log().find(aside[0].string()), std::string::npos);

  ASSERT_TRUE(library.add_capture(capture(2, 2)));
  EXPECT_EQ(read_text(aside[0]), bad);
  EXPECT_EQ(parse_index(read_text(root_ / "library.json"))->size(), 1u);

  // An index that is there but cannot be read fails the opening, and stays.
  stdfs::remove(root_ / "library.json");
  stdfs::create_directories(root_ / "library.json");
  EXPECT_FALSE(Library::open(root_));
  EXPECT_TRUE(stdfs::is_directory(root_ / "library.json"));
}

TEST_F(LibraryStore, HostilePathsStayInside) {
  const stdfs::path outside = scratch_ / "outside";
  stdfs::create_directories(outside / "dir");
  write_text(outside / "victim", "precious");
  write_text(outside / "dir" / "victim", "precious");
  write_text(outside / "victim.png", "precious");
  stdfs::create_directories(root_ / "Captures");
  stdfs::create_symlink(outside / "dir", root_ / "Captures" / "link");
  stdfs::create_symlink(outside / "victim", root_ / "Captures" / "filelink");

  std::vector<LibraryItem> items;
  for (const std::string& file :
       {(outside / "victim").string(), std::string("../outside/victim"),
        std::string("Captures/../../outside/victim"), std::string("Captures/link/victim"),
        std::string("Captures/filelink"), std::string("Captures//x"), std::string(""),
        std::string("./library.json")}) {
    LibraryItem item = stored("h" + std::to_string(items.size()), 0);
    item.file = file;
    items.push_back(item);
  }
  // A sound file but an id that would put its thumbnail outside.
  LibraryItem sneaky = stored("ok", 0);
  sneaky.id = "../../outside/victim";
  items.push_back(sneaky);
  write_index(items);

  Library library = open();
  ASSERT_EQ(ids(library), std::vector<std::string>{"../../outside/victim"});
  EXPECT_TRUE(library.dirty());
  EXPECT_NE(log().find("names a file outside the library"), std::string::npos);

  // Deleting goes through the same checks.
  IdSet all;
  for (const auto& item : items) all.insert(item.id);
  const stdfs::path real_root = stdfs::canonical(root_);
  for (const auto& item : items) EXPECT_FALSE(delete_item_files(all, root_, real_root, item));
  for (std::size_t i = 0; i + 1 < items.size(); ++i) {
    EXPECT_FALSE(library.item_path(items[i])) << items[i].file;
  }

  library.write_thumbnail(sneaky.id, RgbaImage(2, 2));
  const std::string everything[] = {sneaky.id};
  library.remove_items(everything);
  EXPECT_TRUE(library.items().empty());
  EXPECT_FALSE(stdfs::exists(root_ / "Captures/2026-03/ok.vxproj"));
  for (const auto& p : {outside / "victim", outside / "dir" / "victim", outside / "victim.png"}) {
    EXPECT_EQ(read_text(p), "precious") << p;
  }
  EXPECT_TRUE(stdfs::is_symlink(root_ / "Captures" / "filelink"));

  // A link that stays inside the library is followed.
  stdfs::create_symlink(root_ / "Captures" / "2026-03", root_ / "Captures" / "inner");
  LibraryItem inner = stored("in", 0);
  inner.file = "Captures/inner/in.vxproj";
  EXPECT_EQ(library.item_path(inner), root_ / inner.file);
}

TEST_F(LibraryStore, LinksAreFollowedEvenWhereTheyLeadNowhere) {
  // A link whose target does not exist (yet) still says where a write or an open would land.
  const stdfs::path outside = scratch_ / "outside";
  Library library = open();
  stdfs::create_directories(outside);
  stdfs::create_directories(root_ / "Captures" / "2026-03");
  const struct {
    std::string link;    // below the root
    stdfs::path target;  // as stored in the link
    std::string file;    // the entry's file
    bool inside;
  } cases[] = {
      {"Captures/gone", outside / "none", "Captures/gone/x.vxproj", false},
      {"Captures/gonefile", outside / "none.vxproj", "Captures/gonefile", false},
      {"Captures/relgone", "../../outside/none", "Captures/relgone/x.vxproj", false},
      {"Captures/chain", "gone", "Captures/chain/x.vxproj", false},
      {"Captures/upin", "../Captures/2026-04", "Captures/upin/x.vxproj", true},
      {"Captures/later", root_ / "Captures" / "2026-05", "Captures/later/x.vxproj", true},
      {"Captures/loop", "loop", "Captures/loop/x", false},
  };
  for (const auto& c : cases) stdfs::create_symlink(c.target, root_ / c.link);
  for (const auto& c : cases) {
    LibraryItem item;
    item.id = "x";
    item.file = c.file;
    EXPECT_EQ(library.item_path(item).has_value(), c.inside) << c.file;
  }

  // A thumbnail planted as a link to a file outside that does not exist yet is not written.
  stdfs::create_symlink(outside / "planted.png", root_ / ".thumbnails" / "t.png");
  library.write_thumbnail("t", RgbaImage(2, 2));
  EXPECT_FALSE(stdfs::exists(outside / "planted.png"));
  EXPECT_NE(log().find("thumbnail save failed: "), std::string::npos) << log();
}

TEST_F(LibraryStore, QueriesAreKeptPerRevision) {
  std::vector<LibraryItem> items = {stored("a", 2 * kDay), stored("b", 0), stored("c", kDay)};
  items[0].app_name = "Firefox";
  items[2].app_name = "firefox";
  write_index(items);
  Library library = open();

  LibraryFilter filter;
  filter.search = "FireFox";
  const auto* first = &library.query(filter, LibrarySort::newest_first);
  EXPECT_EQ(first->size(), 2u);
  EXPECT_EQ((*first)[0]->id, "c");
  EXPECT_EQ(&library.query(filter, LibrarySort::newest_first), first);
  EXPECT_EQ(library.query(filter, LibrarySort::oldest_first)[0]->id, "a");

  // A change of an entry is seen by the next query with the same filter and order.
  library.update("b", [](LibraryItem& item) { item.window_title = "firefox docs"; });
  EXPECT_EQ(library.query(filter, LibrarySort::oldest_first).size(), 3u);

  // Date buckets follow the clock.
  filter.search.clear();
  filter.date = DateFilter::of(DateFilter::Bucket::today);
  EXPECT_EQ(library.query(filter, LibrarySort::newest_first).size(), 1u);
  now_.unix_seconds += kDay;
  EXPECT_EQ(library.query(filter, LibrarySort::newest_first).size(), 0u);
  filter.date = DateFilter::of(DateFilter::Bucket::yesterday);
  EXPECT_EQ(library.query(filter, LibrarySort::newest_first).size(), 1u);

  EXPECT_EQ(library.app_names(), (Counts{{"Firefox", 1}, {"firefox", 1}}));
}

}  // namespace
