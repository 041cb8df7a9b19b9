/*
 * Supplies what the Word and PowerPoint writers have in common: shared XML parts, picture scaling,
 * and the path into the zip file. A writer calls write_package with a callback; that opens an
 * archive over the temporary file, lets the callback add members through the zip_add functions,
 * and closes the archive. Errors travel back as statuses through the same chain.
 */
#include "core/guides/package.hpp"

#include <time.h>

#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "base/fs.hpp"
#include "base/num.hpp"
#include "core/guides/xml.hpp"
#include "core/png.hpp"

namespace vx_core::guides {

// Ids must be unique within one list, since parts refer to their targets by id alone. Targets are
// written as given, relative to the folder of the part that owns the list.
std::string relationships_xml(const std::vector<Relationship>& relationships) {
  XmlWriter x;
  x.open("Relationships", {{"xmlns", ns::kRelationships}});
  for (const Relationship& r : relationships) {
    x.empty("Relationship", {{"Id", r.id}, {"Type", r.type}, {"Target", r.target}});
  }
  return std::move(x).finish();
}

std::string core_properties_xml(std::string_view title) {
  const ::time_t now = ::time(nullptr);
  // gmtime_r fills this local record instead of a shared static one. Years count from 1900 and
  // months from 0, hence the + 1900 and + 1 below; a tm_year of 124 prints as 2024.
  struct tm utc {};
  ::gmtime_r(&now, &utc);
  const std::string stamp =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  XmlWriter x;
  x.open("cp:coreProperties", {{"xmlns:cp", ns::kCp},
                               {"xmlns:dc", ns::kDc},
                               {"xmlns:dcterms", ns::kDcTerms},
                               {"xmlns:xsi", ns::kXsi}});
  x.leaf("dc:title", {}, title);
  x.leaf("dc:creator", {}, "Vantelorix");
  x.leaf("dcterms:created", {{"xsi:type", "dcterms:W3CDTF"}}, stamp);
  x.leaf("dcterms:modified", {{"xsi:type", "dcterms:W3CDTF"}}, stamp);
  return std::move(x).finish();
}

std::string default_content_types() {
  // Built without a document of its own, because the callers insert it inside their open Types
  // element.
  XmlWriter x(XmlWriter::Start::fragment);
  x.empty("Default", {{"Extension", "rels"},
                      {"ContentType", "application/vnd.openxmlformats-package.relationships+xml"}});
  x.empty("Default", {{"Extension", "xml"}, {"ContentType", "application/xml"}});
  x.empty("Default", {{"Extension", "png"}, {"ContentType", "image/png"}});
  return std::move(x).finish();
}

EmuSize fit_picture(std::uint32_t width, std::uint32_t height, std::int64_t box_cx,
                    std::int64_t box_cy) {
  // Raising a side of 0 to 1 keeps the divisions below from dividing by zero.
  const double w = static_cast<double>(std::max<std::uint32_t>(width, 1)) * kEmuPerPixel;
  const double h = static_cast<double>(std::max<std::uint32_t>(height, 1)) * kEmuPerPixel;
  // The tighter side sets one scale for both, which keeps the proportions; the 1.0 stops
  // enlarging. A 1920 by 1080 picture is 18288000 by 10287000 EMU; in the Word box the scales are
  // 0.325 and about 0.711, so it becomes 5943600 by 3343275.
  const double scale =
      std::min({static_cast<double>(box_cx) / w, static_cast<double>(box_cy) / h, 1.0});
  return {vx::sat_round<std::int64_t>(w * scale), vx::sat_round<std::int64_t>(h * scale)};
}

vx::Status zip_add_entry(zip::Writer& archive, std::string_view name, std::string text) {
  return zip_add_entry(archive, name, std::vector<std::uint8_t>(text.begin(), text.end()));
}

vx::Status zip_add_entry(zip::Writer& archive, std::string_view name,
                         std::vector<std::uint8_t> bytes) {
  // PNG data is already compressed, so deflating it again would cost time for little gain.
  const bool deflate = !name.ends_with(".png");
  return archive.add(name, std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)),
                     deflate);
}

// The encoder function holds a reference to the step, so the step must stay alive until the
// archive has called it. An encoding error comes out through the archive.
vx::Status zip_add_picture(zip::Writer& archive, std::string_view name, const GuideStep& step) {
  return archive.add_made(
      name,
      [&step]() -> vx::Result<std::shared_ptr<const std::vector<std::uint8_t>>> {
        return std::make_shared<const std::vector<std::uint8_t>>(
            VX_TRY(png::encode(step.image, kPackagePngLevel)));
      },
      false);
}

vx::Status write_package(const std::filesystem::path& target,
                         const std::function<vx::Status(zip::Writer&)>& fill) {
  return vx::context(vx::fs::write_atomic(
                         target,
                         [&](int fd) -> vx::Status {
                           // The archive must be closed before this callback reports success, as
                           // closing completes the zip file. A failure in create, fill or close is
                           // returned to write_atomic instead.
                           zip::Writer archive = VX_TRY(zip::Writer::create_into(fd));
                           VX_TRY_VOID(fill(archive));
                           return std::move(archive).close();
                         },
                         vx::fs::kSharedFileMode),
                     "creating {}", target.string());
}

}  // namespace vx_core::guides
