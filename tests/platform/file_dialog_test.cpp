// The name typed in a save chooser is made to fit the filter chosen there.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_dialog.hpp"

namespace vx_platform::file_dialog {
namespace {

TEST(FileDialogTest, TypedNameGetsTheChosenFiltersExtension) {
  const std::vector<Filter> filters = {
      {"PNG", {"png"}}, {"JPEG", {"jpg", "jpeg"}}, {"Project", {"vxproj"}}, {"Any", {}}};
  struct Case {
    std::string typed;
    std::size_t filter;
    std::string expected;
  };
  const Case cases[] = {
      {"/d/shot", 0, "/d/shot.png"},
      {"/d/shot", 1, "/d/shot.jpg"},
      {"/d/shot.png", 0, "/d/shot.png"},
      {"/d/shot.PNG", 0, "/d/shot.PNG"},
      {"/d/shot.jpeg", 1, "/d/shot.jpeg"},
      {"/d/shot.png", 1, "/d/shot.png"},  // a typed extension names the format
      {"/d/x.vxproj", 0, "/d/x.vxproj"},
      {"/d/Capture.png", 1, "/d/Capture.jpg"},  // the suggested name, left as it was
      {"/d/Capture.PNG", 2, "/d/Capture.PNG"},  // typed over the suggestion
      {"/d/v1.2", 0, "/d/v1.2.png"},            // not a type: the dot is part of the name
      {"/d/archive.tar", 2, "/d/archive.tar.vxproj"},
      {"/d/shot", 3, "/d/shot"},  // a filter without extensions
      {"/d/shot", 9, "/d/shot"},  // no such filter
  };
  for (const Case& c : cases)
    EXPECT_EQ(with_filter_extension(c.typed, filters, c.filter, "Capture.png"),
              std::filesystem::path(c.expected))
        << c.typed << " with filter " << c.filter;
  EXPECT_EQ(with_filter_extension("/d/shot", {}, 0), std::filesystem::path("/d/shot"));
}

}  // namespace
}  // namespace vx_platform::file_dialog
