// Project archives: written archives are checked by Python's zipfile and `unzip -t`, archives
// made by Python are read back, and damaged files give errors with their context.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/fs.hpp"
#include "base/uuid.hpp"
#include "core/json/document.hpp"
#include "core/png.hpp"
#include "core/project.hpp"
#include "support/tools.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vx_core;

using vx_test::read_text;
using vx_test::run_on_path;
using vx_test::run_tool;
using Tool = vx_test::RunResult;

void write_bytes(const stdfs::path& p, std::span<const std::uint8_t> bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

RgbaImage gradient(std::uint32_t w, std::uint32_t h, std::uint8_t seed) {
  RgbaImage img(w, h);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      img.set_pixel(
          x, y,
          Rgba8{static_cast<std::uint8_t>(x * 7 + seed), static_cast<std::uint8_t>(y * 5),
                static_cast<std::uint8_t>(seed ^ (x + y)), static_cast<std::uint8_t>(255 - x)});
    }
  }
  return img;
}

constexpr std::string_view kAssetId = "fedcba9876543210fedcba9876543210";

// The fixture with every object kind and effect; its stamp, image object and watermark share
// one asset, of the id given as JSON string content.
Document all_kinds_document(std::string_view asset_id = kAssetId) {
  std::string text =
      read_text(stdfs::path(VX_SOURCE_DIR) / "tests/core/data/document_all_kinds.json");
  for (std::size_t at = text.find(kAssetId); at != std::string::npos;
       at = text.find(kAssetId, at + asset_id.size()))
    text.replace(at, kAssetId.size(), asset_id);
  auto parsed = json::parse_document(text);
  EXPECT_TRUE(parsed) << parsed.error().display();
  Document doc = std::move(*parsed);
  doc.base = ImageRef{doc.base.asset, std::make_shared<const RgbaImage>(gradient(40, 30, 1))};
  auto asset = std::make_shared<const RgbaImage>(gradient(9, 7, 99));
  for (Object& o : doc.objects) {
    if (auto* img = std::get_if<ImageObj>(&o.kind)) img->image.image = asset;
    if (auto* st = std::get_if<StampObj>(&o.kind)) {
      if (auto* src = std::get_if<stamp_source::Image>(&st->source)) src->image.image = asset;
    }
  }
  for (Effect& e : doc.effects) {
    if (auto* w = std::get_if<effect::Watermark>(&e)) {
      if (auto* src = std::get_if<watermark_source::Image>(&w->source)) src->image.image = asset;
    }
  }
  return doc;
}

class ProjectArchiveTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = stdfs::temp_directory_path() / ("vx-project-" + vx::uuid_v4_hex());
    stdfs::create_directories(dir_);
  }
  void TearDown() override { stdfs::remove_all(dir_); }

  // Runs Debian's Python (which the tests' tools come from) on a script given as text.
  Tool python(const std::string& script) {
    const stdfs::path file = dir_ / ("script-" + vx::uuid_v4_hex() + ".py");
    std::ofstream(file) << script;
    return run_tool(stdfs::path("/usr/bin/python3"), {file.string()});
  }

  // Copies `from` into `to` through Python's zipfile, replacing or dropping members: `edits`
  // is Python source for a dict from member name to new bytes (None drops the member).
  void rewrite(const stdfs::path& from, const stdfs::path& to, const std::string& edits) {
    copy_members(from, to, "edits = " + edits,
                 "    data = edits.get(info.filename, src.read(info.filename))\n"
                 "    if data is not None: out.writestr(info.filename, data)\n");
  }

  // Copies `from` into `to` as another writer would store other asset ids: every id of `ids`
  // (Python source for a dict from bytes to bytes) replaced in the member names and contents.
  void replace_ids(const stdfs::path& from, const stdfs::path& to, const std::string& ids) {
    copy_members(from, to, "ids = " + ids,
                 "    name, data = info.filename.encode(), src.read(info.filename)\n"
                 "    for old, new in ids.items():\n"
                 "        name, data = name.replace(old, new), data.replace(old, new)\n"
                 "    out.writestr(name.decode(), data)\n");
  }

  // Runs `each` (Python, indented by four) for every member `info` of `from` with the archive
  // `to` open as `out`, after `setup`.
  void copy_members(const stdfs::path& from, const stdfs::path& to, const std::string& setup,
                    const std::string& each) {
    const Tool r = python("import zipfile\n" + setup + "\nsrc = zipfile.ZipFile('" + from.string() +
                          "')\nout = zipfile.ZipFile('" + to.string() +
                          "', 'w', zipfile.ZIP_DEFLATED)\nfor info in src.infolist():\n" + each +
                          "out.close()\n");
    ASSERT_EQ(r.exit_code, 0) << r.all();
  }

  stdfs::path dir_;
};

TEST_F(ProjectArchiveTest, PeersReadTheArchiveAndItLoadsBackEqual) {
  const Document doc = all_kinds_document();
  const RgbaImage rendered = gradient(600, 300, 3);
  const stdfs::path target = dir_ / "shot.vxproj";
  ASSERT_TRUE(project::save(doc, rendered, target));
  EXPECT_EQ(stdfs::status(target).permissions() & stdfs::perms::others_read, stdfs::perms::none);

  const Tool unzip = run_on_path("unzip", {"-t", target.string()});
  EXPECT_EQ(unzip.exit_code, 0) << unzip.all();
  EXPECT_NE(unzip.all().find("No errors detected"), std::string::npos) << unzip.all();

  // Member order, compression, dates, sizes and the header's exact text.
  const Tool listing =
      python("import zipfile\nz = zipfile.ZipFile('" + target.string() +
             "')\nassert z.testzip() is None\n"
             "for i in z.infolist():\n"
             "    print(i.filename, i.compress_type, i.date_time, i.flag_bits & 1, i.extra)\n"
             "print(repr(z.read('header.json').decode()))\n");
  ASSERT_EQ(listing.exit_code, 0) << listing.all();
  const std::string when = "(1980, 1, 1, 0, 0, 0) 0 b''\n";
  EXPECT_EQ(listing.all(), "header.json 8 " + when + "document.json 8 " + when + "base.png 0 " +
                               when + "assets/fedcba9876543210fedcba9876543210.png 0 " + when +
                               "thumbnail.png 0 " + when +
                               "'{\\n  \"format\": \"vantelorix-project\",\\n  \"version\": 1,\\n  "
                               "\"app_version\": \"1.0.0\"\\n}'\n");

  const Tool thumb = python("import zipfile, struct\nz = zipfile.ZipFile('" + target.string() +
                            "')\nd = z.read('thumbnail.png')\nprint(struct.unpack('>II', "
                            "d[16:24]))\n");
  EXPECT_EQ(thumb.all(), "(256, 128)\n");

  auto loaded = project::load(target);
  ASSERT_TRUE(loaded) << loaded.error().display();
  EXPECT_EQ(*json::document_to_text(*loaded), *json::document_to_text(doc));
  EXPECT_EQ(*loaded->base.image, *doc.base.image);
  EXPECT_EQ(loaded->base.asset, doc.base.asset);
  EXPECT_FALSE(loaded->has_unsaved_changes());
  EXPECT_EQ(loaded->revision, 1u);
  EXPECT_EQ(loaded->dirty, DirtyRegion(DirtyClean{}));
  // The three uses of the one asset share one pixel buffer, holding the saved pixels.
  const std::vector<ImageRef> images = loaded->embedded_images();
  ASSERT_EQ(images.size(), 3u);
  EXPECT_EQ(*images[0].image, *doc.embedded_images()[0].image);
  for (const ImageRef& ref : images) EXPECT_EQ(ref.image.get(), images[0].image.get());
}

TEST_F(ProjectArchiveTest, PlainDocumentHasFourMembersAndSaveReplacesTarget) {
  const stdfs::path out = dir_ / "out";
  stdfs::create_directory(out);
  const stdfs::path target = out / "a.b.vxproj";
  std::ofstream(target) << "old";
  const Document doc = Document::create(gradient(5, 4, 0));
  ASSERT_TRUE(project::save(doc, gradient(5, 4, 0), target));
  const Tool names =
      python("import zipfile\nprint(zipfile.ZipFile('" + target.string() + "').namelist())\n");
  EXPECT_EQ(names.all(), "['header.json', 'document.json', 'base.png', 'thumbnail.png']\n");
  // Only the target is left in the folder: the temporary was renamed over it.
  EXPECT_EQ(std::distance(stdfs::directory_iterator(out), stdfs::directory_iterator()), 1);

  // A document that cannot be written leaves the old file as it was.
  const std::string before = read_text(target);
  Document broken = doc;
  broken.base = ImageRef{"x", std::make_shared<const RgbaImage>()};
  EXPECT_FALSE(project::save(broken, gradient(5, 4, 0), target));
  EXPECT_EQ(read_text(target), before);
  EXPECT_EQ(std::distance(stdfs::directory_iterator(out), stdfs::directory_iterator()), 1);
}

TEST_F(ProjectArchiveTest, HeaderVersionsAndForms) {
  const stdfs::path good = dir_ / "good.vxproj";
  ASSERT_TRUE(project::save(all_kinds_document(), gradient(4, 4, 0), good));
  struct Case {
    const char* header;
    const char* error;  // nullptr: loads
  };
  const Case cases[] = {
      {R"({"format": "vantelorix-project", "version": 0, "app_version": "0.1"})", nullptr},
      {R"({"format": "something else", "version": 1, "app_version": "1.0.0", "x": [1]})", nullptr},
      {R"(["vantelorix-project", 1, "1.0.0"])", nullptr},
      {R"({"format": "vantelorix-project", "version": 2, "app_version": "2.1.0"})",
       "project was created by a newer Vantelorix (2.1.0), format v2"},
      {R"({"format": "vantelorix-project", "version": 1})",
       "missing field `app_version` at line 1 column 46"},
      {R"({"format": "vantelorix-project", "version": 1, "app_version": "1"} x)",
       "trailing characters at line 1 column 68"},
  };
  for (const Case& c : cases) {
    const stdfs::path p = dir_ / "edited.vxproj";
    rewrite(good, p, std::string("{'header.json': r'''") + c.header + "'''}");
    auto loaded = project::load(p);
    if (c.error == nullptr) {
      EXPECT_TRUE(loaded) << c.header << ": " << loaded.error().display();
    } else {
      ASSERT_FALSE(loaded) << c.header;
      EXPECT_EQ(loaded.error().display(), c.error);
    }
  }
}

TEST_F(ProjectArchiveTest, MissingMembers) {
  const stdfs::path good = dir_ / "good.vxproj";
  ASSERT_TRUE(project::save(all_kinds_document(), gradient(4, 4, 0), good));
  const stdfs::path p = dir_ / "edited.vxproj";

  rewrite(good, p, "{'thumbnail.png': None}");
  EXPECT_TRUE(project::load(p));

  const std::string member = "assets/fedcba9876543210fedcba9876543210.png";
  const std::pair<std::string, std::string> missing[] = {
      {"header.json", "missing header.json"},
      {"document.json", "missing document.json"},
      {"base.png", "missing base.png"},
      {member, "missing " + member},
  };
  for (const auto& [name, context] : missing) {
    rewrite(good, p, "{'" + name + "': None}");
    auto loaded = project::load(p);
    ASSERT_FALSE(loaded) << name;
    ASSERT_FALSE(loaded.error().contexts().empty());
    EXPECT_EQ(loaded.error().contexts().back(), context);
  }

  rewrite(good, p, "{'" + member + "': b'not a png'}");
  auto bad_png = project::load(p);
  ASSERT_FALSE(bad_png);
  EXPECT_EQ(bad_png.error().contexts().back(), "reading " + member);
}

TEST_F(ProjectArchiveTest, DamagedFilesGiveErrorsWithContext) {
  const stdfs::path good = dir_ / "good.vxproj";
  ASSERT_TRUE(project::save(all_kinds_document(), gradient(64, 64, 0), good));
  const std::string bytes = read_text(good);
  const auto as_bytes = [](const std::string& s) {
    return std::vector<std::uint8_t>(s.begin(), s.end());
  };

  // Not an archive at all: "not a Vantelorix project".
  const std::vector<std::uint8_t> png = *png::encode(gradient(3, 3, 0));
  const std::vector<std::vector<std::uint8_t>> not_archives = {
      {}, as_bytes("hello, world\n"), png, as_bytes(bytes.substr(0, bytes.size() - 10))};
  for (const auto& input : not_archives) {
    auto loaded = project::read_archive(input);
    ASSERT_FALSE(loaded) << input.size();
    EXPECT_EQ(loaded.error().contexts().back(), "not a Vantelorix project") << input.size();
  }
  std::ofstream(dir_ / "empty.vxproj");
  auto empty = project::load(dir_ / "empty.vxproj");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().display(), "not a Vantelorix project: the file is empty");
  auto absent = project::load(dir_ / "absent.vxproj");
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().contexts().back(), "reading " + (dir_ / "absent.vxproj").string());

  // Every cut and a flipped byte at many offsets: an error or (where the flip hit slack) a
  // document, never a crash.
  for (std::size_t cut = 0; cut < bytes.size(); cut += 97) {
    EXPECT_FALSE(project::read_archive(as_bytes(bytes.substr(0, cut)))) << cut;
  }
  for (std::size_t at = 0; at < bytes.size(); at += 13) {
    std::string damaged = bytes;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x5a);
    auto loaded = project::read_archive(as_bytes(damaged));
    if (!loaded) {
      EXPECT_FALSE(loaded.error().display().empty());
    }
  }

  // A member whose data was changed behind its checksum.
  const std::size_t base_at = bytes.find("IDAT");
  ASSERT_NE(base_at, std::string::npos);
  std::string crc = bytes;
  crc[base_at + 8] = static_cast<char>(crc[base_at + 8] ^ 1);
  auto bad_crc = project::read_archive(as_bytes(crc));
  ASSERT_FALSE(bad_crc);
  EXPECT_EQ(bad_crc.error().display(), "reading base.png: CRC error");
}

// Members that inflate far beyond what they may hold, each a few hundred kilobytes in the
// archive: a base picture of 4 x 4 pixels followed by 160 MB of zeros, and a document of 160 MB
// of blanks. Each is refused at its bound (what the picture's header allows, the text limit),
// never inflated whole.
TEST_F(ProjectArchiveTest, MembersInflateNoFurtherThanWhatTheyHold) {
  const stdfs::path good = dir_ / "good.vxproj";
  ASSERT_TRUE(project::save(Document::create(gradient(4, 4, 0)), gradient(4, 4, 0), good));
  const std::vector<std::uint8_t> base = *png::encode(gradient(4, 4, 0));
  write_bytes(dir_ / "base.png", base);
  struct Case {
    const char* member;
    std::string data;  // Python
    std::uint64_t limit;
    std::size_t room;
  };
  const Case cases[] = {
      {"base.png", "open('" + (dir_ / "base.png").string() + "', 'rb').read() + bytes(160 << 20)",
       *png::largest_file_bytes(base), std::size_t{64} << 20},
      {"document.json", "b' ' * (160 << 20)", project::kMaxDocumentBytes, std::size_t{128} << 20},
  };
  for (const Case& c : cases) {
    const stdfs::path honest = dir_ / "honest.vxproj", lying = dir_ / "lying.vxproj";
    rewrite(good, honest, std::string("{'") + c.member + "': " + c.data + "}");
    // The same archive with the member's stated size set to 100 bytes in both of its headers:
    // only inflating tells that it is larger.
    const Tool patched =
        python("d = bytearray(open('" + honest.string() +
               "', 'rb').read())\n"
               "name = b'" +
               c.member +
               "'\n"
               "for sig, size_at, name_at in ((b'PK\\3\\4', 22, 30), (b'PK\\1\\2', 24, 46)):\n"
               "    i = d.find(sig)\n"
               "    while i >= 0:\n"
               "        if d[i + name_at:i + name_at + len(name)] == name:\n"
               "            d[i + size_at:i + size_at + 4] = (100).to_bytes(4, 'little')\n"
               "        i = d.find(sig, i + 1)\n"
               "open('" +
               lying.string() + "', 'wb').write(d)\n");
    ASSERT_EQ(patched.exit_code, 0) << patched.all();
    for (const stdfs::path& p : {honest, lying}) {
      EXPECT_LT(stdfs::file_size(p), 1u << 20) << c.member;
      ASSERT_TRUE(vx_test::within_memory(c.room, [&] { (void)project::load(p); }))
          << c.member << " " << p.filename();
      auto loaded = project::load(p);
      ASSERT_FALSE(loaded) << c.member;
      EXPECT_EQ(loaded.error().display(),
                fmt::format("reading {}: larger than {} bytes", c.member, c.limit))
          << p.filename();
    }
  }
}

// Only plain names go into an archive: an asset id that would make its member name a path is
// refused when saving. An archive of another writer holding such a name still loads, its asset
// under a new plain id, and saves again.
// A document whose text is more than opening reads is refused at saving, so no project is
// written that cannot be opened again; the file already there stays.
TEST_F(ProjectArchiveTest, DocumentsTooLargeToOpenAgainAreNotSaved) {
  const stdfs::path target = dir_ / "large.vxproj";
  Document doc = Document::create(gradient(4, 4, 0));
  ASSERT_TRUE(project::save(doc, gradient(4, 4, 0), target));
  const std::string before = read_text(target);
  PenObj pen;
  pen.points.reserve(4'000'000);
  for (std::uint32_t i = 0; i < 4'000'000; ++i)
    pen.points.push_back({static_cast<float>(i % 4096) + 0.25f, static_cast<float>(i / 4096)});
  Object object;
  object.kind = std::move(pen);
  ASSERT_TRUE(doc.add_object(std::move(object)));
  const std::size_t text_bytes = json::document_to_text(doc).value().size();
  ASSERT_GT(text_bytes, project::kMaxDocumentBytes);
  auto saved = project::save(doc, gradient(4, 4, 0), target);
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().display().find("more than"), std::string::npos)
      << saved.error().display();
  EXPECT_EQ(read_text(target), before);
}

TEST_F(ProjectArchiveTest, AssetIdsThatAreNotPlainNames) {
  const stdfs::path target = dir_ / "ids.vxproj";
  const std::string longest(200, 'a');
  for (std::string_view id : {std::string_view("A-z_09"), std::string_view(longest)}) {
    ASSERT_TRUE(project::save(all_kinds_document(id), gradient(4, 4, 0), target)) << id;
    EXPECT_TRUE(project::load(target)) << id;
  }
  struct Refused {
    const char* json;  // as JSON string content
    const char* id;
  };
  const std::string too_long(201, 'a');
  const Refused refused[] = {
      {"../../x", "../../x"},
      {"a/b", "a/b"},
      {"a\\\\b", "a\\b"},
      {"..", ".."},
      {"", ""},
      {"x.y", "x.y"},
      {"x y", "x y"},
      {"\\u00e9", "\u00e9"},
      {too_long.c_str(), too_long.c_str()},
  };
  for (const Refused& r : refused) {
    auto saved = project::save(all_kinds_document(r.json), gradient(4, 4, 0), target);
    ASSERT_FALSE(saved) << r.id;
    EXPECT_EQ(saved.error().display(),
              fmt::format("asset id \"{}\" cannot name an archive member", r.id));
  }

  // Another writer's archive whose asset member leads out of its folder.
  ASSERT_TRUE(project::save(all_kinds_document(), gradient(4, 4, 0), target));
  const stdfs::path foreign = dir_ / "foreign.vxproj";
  replace_ids(target, foreign, "{b'" + std::string(kAssetId) + "': b'../../x'}");
  auto loaded = project::load(foreign);
  ASSERT_TRUE(loaded) << loaded.error().display();
  const std::vector<ImageRef> images = loaded->embedded_images();
  ASSERT_EQ(images.size(), 3u);
  EXPECT_EQ(images[0].asset.size(), 32u);
  EXPECT_EQ(images[0].asset.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(*images[0].image, gradient(9, 7, 99));
  for (const ImageRef& ref : images) EXPECT_EQ(ref.image.get(), images[0].image.get());
  ASSERT_TRUE(project::save(*loaded, gradient(4, 4, 0), target));
  const Tool names =
      python("import zipfile\nprint(zipfile.ZipFile('" + target.string() + "').namelist())\n");
  EXPECT_EQ(names.all(), "['header.json', 'document.json', 'base.png', 'assets/" + images[0].asset +
                             ".png', 'thumbnail.png']\n");
}

// Each id that is not a plain name gets its own new id on loading, and every reference to it
// follows: the image object and the stamp that share one such id keep sharing it, the
// watermark's other such id becomes a different one.
TEST_F(ProjectArchiveTest, RenamedAssetIdsKeepWhichReferencesShareAPicture) {
  Document doc = all_kinds_document();
  constexpr std::string_view kOtherId = "00112233445566778899aabbccddeeff";
  for (Effect& e : doc.effects) {
    if (auto* w = std::get_if<effect::Watermark>(&e)) {
      if (auto* src = std::get_if<watermark_source::Image>(&w->source))
        src->image =
            ImageRef{std::string(kOtherId), std::make_shared<const RgbaImage>(gradient(5, 3, 42))};
    }
  }
  const stdfs::path target = dir_ / "ids.vxproj", foreign = dir_ / "foreign.vxproj";
  ASSERT_TRUE(project::save(doc, gradient(4, 4, 0), target));
  replace_ids(
      target, foreign,
      "{b'" + std::string(kAssetId) + "': b'../../x', b'" + std::string(kOtherId) + "': b'y.z'}");

  auto loaded = project::load(foreign);
  ASSERT_TRUE(loaded) << loaded.error().display();
  const std::vector<ImageRef> images = loaded->embedded_images();
  ASSERT_EQ(images.size(), 3u);  // image object, stamp, watermark
  for (const ImageRef& ref : images) {
    EXPECT_EQ(ref.asset.size(), 32u) << ref.asset;
    EXPECT_EQ(ref.asset.find_first_not_of("0123456789abcdef"), std::string::npos) << ref.asset;
  }
  EXPECT_EQ(images[1].asset, images[0].asset);
  EXPECT_EQ(images[1].image.get(), images[0].image.get());
  EXPECT_NE(images[2].asset, images[0].asset);
  EXPECT_EQ(*images[0].image, gradient(9, 7, 99));
  EXPECT_EQ(*images[2].image, gradient(5, 3, 42));

  // Saved and loaded again, the new ids stand as they are.
  ASSERT_TRUE(project::save(*loaded, gradient(4, 4, 0), target));
  auto again = project::load(target);
  ASSERT_TRUE(again) << again.error().display();
  const std::vector<ImageRef> reread = again->embedded_images();
  ASSERT_EQ(reread.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(reread[i].asset, images[i].asset) << i;
  EXPECT_EQ(*reread[2].image, gradient(5, 3, 42));
}

TEST_F(ProjectArchiveTest, CachedPngBytesAreReusedWhileThePixelsLive) {
  // An archive whose base was encoded differently from ours (zlib level 1).
  const Document doc = Document::create(gradient(50, 40, 2));
  const stdfs::path p = dir_ / "p.vxproj";
  ASSERT_TRUE(project::save(doc, gradient(5, 5, 0), p));
  const std::vector<std::uint8_t> level1 = *png::encode(*doc.base.image, 1);
  ASSERT_NE(level1, *png::encode(*doc.base.image));
  write_bytes(dir_ / "level1.png", level1);
  const stdfs::path q = dir_ / "q.vxproj";
  rewrite(p, q, "{'base.png': open('" + (dir_ / "level1.png").string() + "', 'rb').read()}");

  project::PngCache cache;
  Document loaded = *project::load(q, &cache);
  EXPECT_EQ(cache.size(), 1u);
  loaded.objects.push_back(Object{});  // an edit that leaves the base as it is
  const stdfs::path r = dir_ / "r.vxproj";
  ASSERT_TRUE(project::save(loaded, gradient(5, 5, 0), r, &cache));
  const Tool same = python("import zipfile\nprint(zipfile.ZipFile('" + r.string() +
                           "').read('base.png') == open('" + (dir_ / "level1.png").string() +
                           "', 'rb').read())\n");
  EXPECT_EQ(same.all(), "True\n");

  // New pixels under the same asset id are encoded afresh, never taken from the cache, even
  // while the old pixels live on (as an undo step keeps them).
  const ImageRef before_edit = loaded.base;
  loaded.base =
      ImageRef{loaded.base.asset, std::make_shared<const RgbaImage>(gradient(50, 40, 77))};
  ASSERT_TRUE(project::save(loaded, gradient(5, 5, 0), r, &cache));
  EXPECT_EQ(*project::load(r)->base.image, gradient(50, 40, 77));
}

TEST(ProjectThumbnailTest, SizesFitTheLongestSide) {
  struct Case {
    std::uint32_t w, h, tw, th;
  };
  const Case cases[] = {{1920, 1080, 256, 144}, {1366, 768, 256, 144}, {3000, 1, 256, 1},
                        {100, 50, 100, 50},     {1, 3000, 1, 256},     {512, 512, 256, 256}};
  for (const Case& c : cases) {
    const RgbaImage t = project::render_thumbnail(RgbaImage(c.w, c.h, Rgba8{1, 2, 3, 4}), 256);
    EXPECT_EQ(t.width(), c.tw) << c.w << "x" << c.h;
    EXPECT_EQ(t.height(), c.th) << c.w << "x" << c.h;
    EXPECT_EQ(t.pixel(0, 0), (Rgba8{1, 2, 3, 4}));
  }
  // Area averaging: each thumbnail pixel is the mean of the source pixels that fall into it.
  RgbaImage checker(512, 2);
  for (std::uint32_t x = 0; x < 512; ++x) {
    checker.set_pixel(x, 0, x % 2 ? Rgba8{200, 0, 0, 255} : Rgba8{100, 0, 0, 255});
    checker.set_pixel(x, 1, x % 2 ? Rgba8{200, 0, 0, 255} : Rgba8{100, 0, 0, 255});
  }
  const RgbaImage t = project::render_thumbnail(checker, 256);
  ASSERT_EQ(t.width(), 256u);
  ASSERT_EQ(t.height(), 1u);
  EXPECT_EQ(t.pixel(10, 0), (Rgba8{150, 0, 0, 255}));
}

}  // namespace
