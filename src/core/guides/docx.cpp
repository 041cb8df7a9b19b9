/*
 * Turns a title and steps into a Word package. The larger XML parts are built as strings first,
 * then write_package runs a callback that adds them and the pictures to the archive one by one.
 * The parts find each other only through matching strings: style ids, relationship ids such as
 * "rIdImg1" and member names such as "media/step1.png", so a change to one of these must be made
 * at both ends. Steps count from 1 in those strings, while the span is indexed from 0.
 */
#include "core/guides/docx.hpp"

#include <fmt/format.h>

#include "core/guides/xml.hpp"

namespace vx_core::guides {

namespace {

// The style must be a w:styleId declared in styles_xml, such as "Heading1", not the w:name shown
// to the user. The properties element has to come before the run. Without xml:space="preserve" a
// reader may drop blanks at the ends of the text.
void styled_paragraph(XmlWriter& x, std::string_view style, std::string_view text) {
  x.open("w:p").open("w:pPr").empty("w:pStyle", {{"w:val", style}}).close();
  x.open("w:r").leaf("w:t", {{"xml:space", "preserve"}}, text).close();
  x.close();
}

// Puts one picture inline in a paragraph of its own. The step number n serves as drawing id, so
// ids differ within the document, and it also picks the relationship "rIdImg{n}" that write_docx
// lists. The size is written twice, as wp:extent for the layout and as a:ext for the shape, and
// both must stay equal.
void picture_paragraph(XmlWriter& x, std::size_t n, EmuSize size) {
  const std::string id = fmt::format("{}", n);
  const std::string cx = fmt::format("{}", size.cx);
  const std::string cy = fmt::format("{}", size.cy);
  x.open("w:p").open("w:r").open("w:drawing");
  x.open("wp:inline", {{"distT", "0"}, {"distB", "0"}, {"distL", "0"}, {"distR", "0"}});
  x.empty("wp:extent", {{"cx", cx}, {"cy", cy}});
  x.empty("wp:docPr", {{"id", id}, {"name", fmt::format("Step {}", n)}});
  x.open("wp:cNvGraphicFramePr").empty("a:graphicFrameLocks", {{"noChangeAspect", "1"}}).close();
  x.open("a:graphic").open("a:graphicData", {{"uri", ns::kPic}}).open("pic:pic");
  x.open("pic:nvPicPr")
      .empty("pic:cNvPr", {{"id", id}, {"name", fmt::format("step{}.png", n)}})
      .empty("pic:cNvPicPr")
      .close();
  // The picture is stretched over the whole shape rectangle, so its proportions on the page come
  // only from the size passed in.
  x.open("pic:blipFill")
      .empty("a:blip", {{"r:embed", fmt::format("rIdImg{}", n)}})
      .open("a:stretch")
      .empty("a:fillRect")
      .close()
      .close();
  x.open("pic:spPr").open("a:xfrm");
  x.empty("a:off", {{"x", "0"}, {"y", "0"}}).empty("a:ext", {{"cx", cx}, {"cy", cy}}).close();
  x.open("a:prstGeom", {{"prst", "rect"}}).empty("a:avLst").close();
  x.close();                          // pic:spPr
  x.close().close().close();          // pic:pic, a:graphicData, a:graphic
  x.close().close().close().close();  // wp:inline, w:drawing, w:r, w:p
}

// Every root namespace here is used by a prefix in the body or in picture_paragraph; a prefix
// without its declaration would make the part malformed. With no steps the body holds just the
// title and the section properties.
std::string document_xml(std::string_view title, std::span<const GuideStep> steps) {
  XmlWriter x;
  x.open("w:document", {{"xmlns:w", ns::kW},
                        {"xmlns:r", ns::kR},
                        {"xmlns:wp", ns::kWp},
                        {"xmlns:a", ns::kA},
                        {"xmlns:pic", ns::kPic}});
  x.open("w:body");
  styled_paragraph(x, "Title", title);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const std::size_t n = i + 1;
    const GuideStep& step = steps[i];
    styled_paragraph(x, "Heading1", heading_text(n, step.caption));
    picture_paragraph(x, n,
                      fit_picture(step.image.width(), step.image.height(), kDocxBoxCx, kDocxBoxCy));
  }
  // Section properties must be the last child of the body. Measures are twentieths of a point,
  // 1440 an inch: 12240 by 15840 is 8.5 by 11 inches. The margins leave 6.5 by 9 inches, so a
  // picture of the full 8 inch box height leaves an inch for its heading.
  x.open("w:sectPr");
  x.empty("w:pgSz", {{"w:w", "12240"}, {"w:h", "15840"}});
  x.empty("w:pgMar", {{"w:top", "1440"},
                      {"w:right", "1440"},
                      {"w:bottom", "1440"},
                      {"w:left", "1440"},
                      {"w:header", "720"},
                      {"w:footer", "720"},
                      {"w:gutter", "0"}});
  // The section, body and document elements are still open here and are left for finish to end.
  return std::move(x).finish();
}

std::string styles_xml() {
  XmlWriter x;
  x.open("w:styles", {{"xmlns:w", ns::kW}});
  x.open("w:docDefaults");
  x.open("w:rPrDefault").open("w:rPr");
  x.empty("w:rFonts", {{"w:ascii", "Calibri"},
                       {"w:hAnsi", "Calibri"},
                       {"w:eastAsia", "Calibri"},
                       {"w:cs", "Calibri"}});
  // Font sizes are in half points, so 22 is 11 points; the title's 48 is 24 points and the
  // heading's 30 is 15. w:szCs repeats the size for complex scripts.
  x.empty("w:sz", {{"w:val", "22"}}).empty("w:szCs", {{"w:val", "22"}});
  x.close().close();
  x.open("w:pPrDefault").open("w:pPr");
  // With the "auto" rule the line value counts 240ths of a line, so 259 is about 1.08 lines. The
  // space after is 160 twentieths of a point, or 8 points.
  x.empty("w:spacing", {{"w:after", "160"}, {"w:line", "259"}, {"w:lineRule", "auto"}});
  x.close().close();
  x.close();  // w:docDefaults

  x.open("w:style", {{"w:type", "paragraph"}, {"w:default", "1"}, {"w:styleId", "Normal"}});
  x.empty("w:name", {{"w:val", "Normal"}}).empty("w:qFormat").close();

  x.open("w:style", {{"w:type", "paragraph"}, {"w:styleId", "Title"}});
  x.empty("w:name", {{"w:val", "Title"}});
  x.empty("w:basedOn", {{"w:val", "Normal"}}).empty("w:next", {{"w:val", "Normal"}});
  x.empty("w:qFormat");
  x.open("w:pPr").empty("w:spacing", {{"w:after", "240"}}).close();
  x.open("w:rPr").empty("w:b").empty("w:sz", {{"w:val", "48"}}).empty("w:szCs", {{"w:val", "48"}});
  x.close().close();

  // Paragraphs cite the id "Heading1", while "heading 1" is the name by which Word knows its
  // built-in style. keepNext holds the heading on the same page as the picture below it, and
  // outline level 0 makes it a top-level entry in the navigation.
  x.open("w:style", {{"w:type", "paragraph"}, {"w:styleId", "Heading1"}});
  x.empty("w:name", {{"w:val", "heading 1"}});
  x.empty("w:basedOn", {{"w:val", "Normal"}}).empty("w:next", {{"w:val", "Normal"}});
  x.empty("w:qFormat");
  x.open("w:pPr").empty("w:keepNext");
  x.empty("w:spacing", {{"w:before", "360"}, {"w:after", "120"}});
  x.empty("w:outlineLvl", {{"w:val", "0"}}).close();
  x.open("w:rPr").empty("w:b").empty("w:color", {{"w:val", "1F3864"}});
  x.empty("w:sz", {{"w:val", "30"}}).empty("w:szCs", {{"w:val", "30"}});
  x.close().close();
  return std::move(x).finish();
}

std::string content_types_xml() {
  XmlWriter x;
  x.open("Types", {{"xmlns", ns::kContentTypes}});
  // The defaults already type the pictures and relationship parts by extension. Overrides are
  // needed for the XML parts below, whose types are more specific than plain application/xml.
  x.fragment(default_content_types());
  x.empty("Override",
          {{"PartName", "/word/document.xml"},
           {"ContentType",
            "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"}});
  x.empty("Override",
          {{"PartName", "/word/styles.xml"},
           {"ContentType",
            "application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"}});
  x.empty("Override",
          {{"PartName", "/docProps/core.xml"},
           {"ContentType", "application/vnd.openxmlformats-package.core-properties+xml"}});
  return std::move(x).finish();
}

}  // namespace

vx::Status write_docx(std::string_view title, std::span<const GuideStep> steps,
                      const std::filesystem::path& target) {
  std::string document = document_xml(title, steps);
  std::string styles = styles_xml();
  std::string content_types = content_types_xml();
  // Targets are relative to the folder of word/document.xml: "media/step1.png" here is the member
  // "word/media/step1.png" added below.
  std::vector<Relationship> document_rels{{"rIdStyles", std::string(rel::kStyles), "styles.xml"}};
  for (std::size_t n = 1; n <= steps.size(); ++n) {
    document_rels.push_back(
        {fmt::format("rIdImg{}", n), std::string(rel::kImage), fmt::format("media/step{}.png", n)});
  }
  const std::vector<Relationship> package_rels{
      {"rId1", std::string(rel::kOfficeDocument), "word/document.xml"},
      {"rId2", std::string(rel::kCoreProperties), "docProps/core.xml"}};

  // The callback moves the prepared strings into the archive, so it can be run only once. The
  // first failing member ends it and its error goes back through write_package.
  return write_package(target, [&](zip::Writer& archive) -> vx::Status {
    VX_TRY_VOID(zip_add_entry(archive, "[Content_Types].xml", std::move(content_types)));
    VX_TRY_VOID(zip_add_entry(archive, "_rels/.rels", relationships_xml(package_rels)));
    VX_TRY_VOID(zip_add_entry(archive, "docProps/core.xml", core_properties_xml(title)));
    VX_TRY_VOID(zip_add_entry(archive, "word/document.xml", std::move(document)));
    VX_TRY_VOID(zip_add_entry(archive, "word/styles.xml", std::move(styles)));
    VX_TRY_VOID(
        zip_add_entry(archive, "word/_rels/document.xml.rels", relationships_xml(document_rels)));
    for (std::size_t i = 0; i < steps.size(); ++i) {
      VX_TRY_VOID(zip_add_picture(archive, fmt::format("word/media/step{}.png", i + 1), steps[i]));
    }
    return {};
  });
}

}  // namespace vx_core::guides
