/*
 * Checks, without needing a camera, that list_devices passes over entries that are no capture
 * devices and that Device::open refuses them with an error telling the path or the step that
 * failed. A scratch folder takes the place of the device folder.
 */
#include "platform/v4l2.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "support/tools.hpp"

namespace vx_platform::v4l2 {
namespace {

TEST(V4l2, NodesThatAreNoCaptureDevicesAreNotListed) {
  vx_test::ScratchDir dir;
  auto none = list_devices(dir.path());
  ASSERT_TRUE(none) << none.error().display();
  EXPECT_TRUE(none->empty());
  // A folder that does not exist means no devices, not an error.
  auto missing = list_devices(dir / "absent");
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->empty());

  // Plain files and a character device without V4L2 behind "videoN" names, and names that
  // only look like them.
  for (const char* name : {"video0", "video12", "videoX", "video", "video1a"}) {
    std::ofstream(dir / name) << "not a device";
  }
  // /dev/null is a real character device, so opening it works and only the V4L2 query can turn it
  // down.
  std::filesystem::create_symlink("/dev/null", dir / "video3");
  auto listed = list_devices(dir.path());
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->empty());

  auto plain = Device::open(dir / "video0");
  ASSERT_FALSE(plain);
  EXPECT_NE(plain.error().display().find((dir / "video0").string()), std::string::npos);
  auto null = Device::open(dir / "video3");
  ASSERT_FALSE(null);
  EXPECT_NE(null.error().display().find("querying the device"), std::string::npos)
      << null.error().display();
  EXPECT_FALSE(Device::open(dir / "absent"));
}

}  // namespace
}  // namespace vx_platform::v4l2
