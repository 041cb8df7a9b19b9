// Archives streamed into a file with members made only while they are written: the same bytes as
// the archive built in memory with every member up front, one made member alive at a time, and a
// failing member failing the archive with its own message.

#include <fcntl.h>

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/fd.hpp"
#include "core/zip.hpp"
#include "support/tools.hpp"

namespace {

using namespace vx_core;
using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;

struct Entry {
  std::string name;
  Bytes data;
  bool deflate;
};

Bytes noise(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> v(n);
  for (std::uint8_t& b : v) b = static_cast<std::uint8_t>(rng() % 7);
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(v));
}

// Empty, small, larger than libzip's read buffers, stored and deflated, a non-ASCII name.
std::vector<Entry> entries() {
  return {{"a.txt", noise(0, 1), true},
          {"b/c.png", noise(300000, 2), false},
          {"d.xml", noise(70000, 3), true},
          {"é.png", noise(17, 4), false},
          {"e.png", noise(200001, 5), false}};
}

std::vector<std::uint8_t> file_bytes(const vx_test::ScratchDir& dir, const char* name) {
  return vx_test::read_bytes(dir / name);
}

TEST(ZipWriterTest, MadeMembersStreamedToAFileGiveTheBytesOfTheArchiveInMemory) {
  const std::vector<Entry> all = entries();
  zip::Writer memory = zip::Writer::create().value();
  for (const Entry& e : all) ASSERT_TRUE(memory.add(e.name, e.data, e.deflate));
  const std::vector<std::uint8_t> expected = std::move(memory).finish().value();

  vx_test::ScratchDir dir;
  // A file with old content longer than the archive: the archive replaces it whole.
  {
    vx::UniqueFd fd(::open((dir / "out.zip").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600));
    ASSERT_TRUE(fd);
    const std::vector<std::uint8_t> old(expected.size() + 5000, 'x');
    ASSERT_EQ(vx::write_all(fd.get(), old.data(), old.size()), 0);
    zip::Writer streamed = zip::Writer::create_into(fd.get()).value();
    std::vector<std::weak_ptr<const std::vector<std::uint8_t>>> made(all.size());
    std::vector<std::size_t> alive_when_made;
    for (std::size_t i = 0; i < all.size(); ++i) {
      const auto make = [&, i]() -> vx::Result<Bytes> {
        std::size_t alive = 0;
        for (const auto& w : made) alive += !w.expired();
        alive_when_made.push_back(alive);
        // A copy, so only the archive holds it.
        auto bytes = std::make_shared<const std::vector<std::uint8_t>>(*all[i].data);
        made[i] = bytes;
        return bytes;
      };
      ASSERT_TRUE(streamed.add_made(all[i].name, make, all[i].deflate));
    }
    ASSERT_TRUE(std::move(streamed).close());
    EXPECT_EQ(alive_when_made, std::vector<std::size_t>(all.size(), 0));
    for (const auto& w : made) EXPECT_TRUE(w.expired());
  }
  const std::vector<std::uint8_t> got = file_bytes(dir, "out.zip");
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);

  const zip::Reader reader = zip::Reader::open(got).value();
  for (const Entry& e : all) {
    EXPECT_EQ(reader.read_member(e.name, 1 << 20).value(), *e.data) << e.name;
  }
}

TEST(ZipWriterTest, AFailingMadeMemberFailsTheArchiveWithItsMessage) {
  vx_test::ScratchDir dir;
  vx::UniqueFd fd(::open((dir / "bad.zip").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600));
  ASSERT_TRUE(fd);
  zip::Writer w = zip::Writer::create_into(fd.get()).value();
  ASSERT_TRUE(w.add("first.txt", "fine"));
  ASSERT_TRUE(w.add_made(
      "second.png", []() -> vx::Result<Bytes> { return vx::fail("the picture is too large"); },
      false));
  const vx::Status s = std::move(w).close();
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().display().find("the picture is too large"), std::string::npos)
      << s.error().display();
}

}  // namespace
