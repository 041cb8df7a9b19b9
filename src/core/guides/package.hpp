#pragma once
// Pieces shared by the Word and PowerPoint guides: namespaces and relationship types of the
// Open Packaging Conventions, relationship and core-properties parts, picture sizes in EMU,
// step images and package members, and writing the finished package to its target.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "core/guides/step.hpp"
#include "core/zip.hpp"

namespace vx_core::guides {

namespace ns {
inline constexpr std::string_view kW =
    "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr std::string_view kR =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view kWp =
    "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
inline constexpr std::string_view kA = "http://schemas.openxmlformats.org/drawingml/2006/main";
inline constexpr std::string_view kPic = "http://schemas.openxmlformats.org/drawingml/2006/picture";
inline constexpr std::string_view kP = "http://schemas.openxmlformats.org/presentationml/2006/main";
inline constexpr std::string_view kCp =
    "http://schemas.openxmlformats.org/package/2006/metadata/core-properties";
inline constexpr std::string_view kDc = "http://purl.org/dc/elements/1.1/";
inline constexpr std::string_view kDcTerms = "http://purl.org/dc/terms/";
inline constexpr std::string_view kXsi = "http://www.w3.org/2001/XMLSchema-instance";
inline constexpr std::string_view kContentTypes =
    "http://schemas.openxmlformats.org/package/2006/content-types";
inline constexpr std::string_view kRelationships =
    "http://schemas.openxmlformats.org/package/2006/relationships";
}  // namespace ns

namespace rel {
inline constexpr std::string_view kOfficeDocument =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
inline constexpr std::string_view kStyles =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
inline constexpr std::string_view kImage =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
inline constexpr std::string_view kSlideMaster =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideMaster";
inline constexpr std::string_view kSlideLayout =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideLayout";
inline constexpr std::string_view kTheme =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme";
inline constexpr std::string_view kSlide =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide";
inline constexpr std::string_view kCoreProperties =
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";
}  // namespace rel

// English Metric Units: 914400 an inch, 9525 a pixel at 96 pixels an inch.
inline constexpr std::int64_t kEmuPerPixel = 9525;

struct Relationship {
  std::string id;
  std::string type;
  std::string target;
};

// A relationships part: one Relationship element per record, in list order.
std::string relationships_xml(const std::vector<Relationship>& relationships);

// "docProps/core.xml" for the title: creator "Vantelorix", created and modified at the current
// time in UTC, whole seconds.
std::string core_properties_xml(std::string_view title);

// The three Default entries every package's content types begin with, after the Types start tag.
std::string default_content_types();

struct EmuSize {
  std::int64_t cx = 0;
  std::int64_t cy = 0;
  friend bool operator==(const EmuSize&, const EmuSize&) = default;
};

// The picture's size in EMU scaled to fit the box, never enlarged; a side of 0 pixels counts as
// 1. Rounded half away from zero.
EmuSize fit_picture(std::uint32_t width, std::uint32_t height, std::int64_t box_cx,
                    std::int64_t box_cy);

// The zlib level of the step pictures in the packages: the PNG encoder's default.
inline constexpr int kPackagePngLevel = 6;

// Adds a member dated 1980-01-01 00:00:00: PNG members (by name) stored, all others deflated.
vx::Status zip_add_entry(zip::Writer& archive, std::string_view name, std::string text);
vx::Status zip_add_entry(zip::Writer& archive, std::string_view name,
                         std::vector<std::uint8_t> bytes);

// Adds the step's picture as a stored PNG member encoded only while the package is written, so
// a package holds one encoded picture at a time.
vx::Status zip_add_picture(zip::Writer& archive, std::string_view name, const GuideStep& step);

// Writes the package through a temporary sibling renamed over the target, the archive streamed
// into it with the members `fill` adds; a failure there is "creating {target}".
vx::Status write_package(const std::filesystem::path& target,
                         const std::function<vx::Status(zip::Writer&)>& fill);

}  // namespace vx_core::guides
