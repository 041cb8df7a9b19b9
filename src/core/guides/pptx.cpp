/*
 * Builds a PowerPoint package with one title slide followed by one slide per step. Shapes are made
 * as XML fragments, joined as strings and wrapped by slide_xml; write_pptx then prepares the
 * relationship lists and adds the parts to the archive through write_package. Two numberings run
 * side by side: step k uses picture "step{k}.png" but sits on slide k + 1, because the title takes
 * slide 1. Relationship ids are plain strings repeated in the part that uses them and in its list,
 * so both sides must change together.
 */
#include "core/guides/pptx.hpp"

#include <array>

#include <fmt/format.h>

#include "core/guides/xml.hpp"

namespace vx_core::guides {

namespace {

// Sizes and places are in EMU, 914400 an inch. The caption box ends at 228600 + 822960 = 1051560,
// which leaves 91440 above the picture's top at 1143000. A picture of full height ends at 1143000
// + 5440680 = 6583680.
constexpr std::int64_t kPictureBoxCx = 11460480;
constexpr std::int64_t kPictureBoxCy = 5440680;
constexpr std::int64_t kPictureY = 1143000;

// The title box ends at 2285568 + 1371600 = 3657168, just above the subtitle's top at 3657600, so
// the two do not overlap.
constexpr EmuBox kTitleBox{365760, 2285568, 11460480, 1371600};
constexpr EmuBox kSubtitleBox{365760, 3657600, 11460480, 640080};
constexpr EmuBox kCaptionBox{365760, 228600, 11460480, 822960};

std::string num(std::int64_t v) {
  return fmt::format("{}", v);
}

// Writes the offset before the extent, the order the schema asks for. The caller must have the
// shape properties element open, with this as its first child.
void xfrm(XmlWriter& x, EmuBox box) {
  x.open("a:xfrm")
      .empty("a:off", {{"x", num(box.x)}, {"y", num(box.y)}})
      .empty("a:ext", {{"cx", num(box.cx)}, {"cy", num(box.cy)}})
      .close();
}

void rect_geometry(XmlWriter& x) {
  x.open("a:prstGeom", {{"prst", "rect"}}).empty("a:avLst").close();
}

// The constant group shape properties every shape tree begins with.
void group_properties(XmlWriter& x) {
  // The group takes shape id 1, so the shapes of a slide start at id 2. The zero offsets and
  // extents apply no shift or scaling to the shapes inside.
  x.open("p:nvGrpSpPr")
      .empty("p:cNvPr", {{"id", "1"}, {"name", ""}})
      .empty("p:cNvGrpSpPr")
      .empty("p:nvPr")
      .close();
  x.open("p:grpSpPr").open("a:xfrm");
  x.empty("a:off", {{"x", "0"}, {"y", "0"}}).empty("a:ext", {{"cx", "0"}, {"cy", "0"}});
  x.empty("a:chOff", {{"x", "0"}, {"y", "0"}}).empty("a:chExt", {{"cx", "0"}, {"cy", "0"}});
  x.close().close();
}

// Leaves the root element open for the caller. The three prefixes declared here also serve the
// fragments inserted later, which carry no declarations of their own.
void open_presentation_root(XmlWriter& x, std::string_view name) {
  x.open(name, {{"xmlns:a", ns::kA}, {"xmlns:r", ns::kR}, {"xmlns:p", ns::kP}});
}

// A slide whose shape tree holds the group properties and then the shapes.
std::string slide_xml(std::string_view shapes) {
  // The shapes must be finished markup, as pptx_text_box and picture_xml return it, since they go
  // in as a fragment and not as text.
  XmlWriter x;
  open_presentation_root(x, "p:sld");
  x.open("p:cSld").open("p:spTree");
  group_properties(x);
  x.fragment(shapes);
  // Closes the shape tree and the slide data, because the colour map override is their sibling
  // under the root.
  x.close().close();
  x.open("p:clrMapOvr").empty("a:masterClrMapping").close();
  return std::move(x).finish();
}

// Shape id 3 follows the caption's 2. The relationship "rId2" can be the same for all steps
// because each slide has its own relationship list, where write_pptx gives that id to the step's
// picture.
std::string picture_xml(std::size_t n, EmuBox box) {
  XmlWriter x(XmlWriter::Start::fragment);
  x.open("p:pic");
  x.open("p:nvPicPr")
      .empty("p:cNvPr", {{"id", "3"}, {"name", fmt::format("Step {}", n)}})
      .open("p:cNvPicPr")
      .empty("a:picLocks", {{"noChangeAspect", "1"}})
      .close()
      .empty("p:nvPr")
      .close();
  // The picture fills the box whole, so the box must already have the picture's proportions, as
  // pptx_picture_box gives it.
  x.open("p:blipFill")
      .empty("a:blip", {{"r:embed", "rId2"}})
      .open("a:stretch")
      .empty("a:fillRect")
      .close()
      .close();
  x.open("p:spPr");
  xfrm(x, box);
  rect_geometry(x);
  // A thin grey outline, 9525 EMU or one pixel at 96 pixels an inch wide, drawn around the
  // picture. The elements still open are left to finish.
  x.open("a:ln", {{"w", "9525"}}).open("a:solidFill").empty("a:srgbClr", {{"val", "D0D4DA"}});
  return std::move(x).finish();
}

// The count includes the title slide, so the caller passes the number of steps plus one.
std::string presentation_xml(std::size_t slides) {
  XmlWriter x;
  x.open("p:presentation",
         {{"xmlns:a", ns::kA}, {"xmlns:r", ns::kR}, {"xmlns:p", ns::kP}, {"saveSubsetFonts", "1"}});
  // Master ids start at 2147483648 in this format. The layout's id in slide_master_xml is the next
  // number, since master and layout ids must not repeat each other.
  x.open("p:sldMasterIdLst")
      .empty("p:sldMasterId", {{"id", "2147483648"}, {"r:id", "rId1"}})
      .close();
  x.open("p:sldIdLst");
  for (std::size_t i = 1; i <= slides; ++i) {
    // Slide ids may not be below 256, hence 255 + i with i from 1. The relationships "rId1" and
    // "rId2" belong to the master and the theme, so slide 1 is "rId3". The order of these entries
    // is the order of the show.
    x.empty("p:sldId", {{"id", num(static_cast<std::int64_t>(255 + i))},
                        {"r:id", fmt::format("rId{}", i + 2)}});
  }
  x.close();
  x.empty("p:sldSz", {{"cx", num(kSlideCx)}, {"cy", num(kSlideCy)}});
  x.empty("p:notesSz", {{"cx", "6858000"}, {"cy", "9144000"}});
  return std::move(x).finish();
}

// The master holds no placeholders, just an empty shape tree. Slides therefore carry their own
// text boxes with explicit position, size and colour.
std::string slide_master_xml() {
  XmlWriter x;
  open_presentation_root(x, "p:sldMaster");
  x.open("p:cSld");
  // Index 1001 selects the first entry of the theme's background fill list. That fill takes its
  // colour from bg1, which the colour map below ties to lt1, white in pptx_theme_xml.
  x.open("p:bg")
      .open("p:bgRef", {{"idx", "1001"}})
      .empty("a:schemeClr", {{"val", "bg1"}})
      .close()
      .close();
  x.open("p:spTree");
  group_properties(x);
  x.close().close();
  x.empty("p:clrMap", {{"bg1", "lt1"},
                       {"tx1", "dk1"},
                       {"bg2", "lt2"},
                       {"tx2", "dk2"},
                       {"accent1", "accent1"},
                       {"accent2", "accent2"},
                       {"accent3", "accent3"},
                       {"accent4", "accent4"},
                       {"accent5", "accent5"},
                       {"accent6", "accent6"},
                       {"hlink", "hlink"},
                       {"folHlink", "folHlink"}});
  // "rId1" is looked up in the master's own relationship list, where write_pptx makes it the
  // layout.
  x.open("p:sldLayoutIdLst")
      .empty("p:sldLayoutId", {{"id", "2147483649"}, {"r:id", "rId1"}})
      .close();
  return std::move(x).finish();
}

// One blank layout serves all slides, the title slide too. The format needs a layout between a
// slide and its master, even if it adds no shapes.
std::string slide_layout_xml() {
  XmlWriter x;
  x.open("p:sldLayout", {{"xmlns:a", ns::kA},
                         {"xmlns:r", ns::kR},
                         {"xmlns:p", ns::kP},
                         {"type", "blank"},
                         {"preserve", "1"}});
  x.open("p:cSld", {{"name", "Blank"}}).open("p:spTree");
  group_properties(x);
  x.close().close();
  x.open("p:clrMapOvr").empty("a:masterClrMapping").close();
  return std::move(x).finish();
}

// Index 0 is accent 1, which pptx_theme_xml writes itself before calling append_accents for the
// rest.
constexpr std::array<std::string_view, 6> kAccents = {"4472C4", "ED7D31", "A5A5A5",
                                                      "FFC000", "5B9BD5", "70AD47"};

void colour(XmlWriter& x, std::string_view name, std::string_view rgb) {
  x.open(name).empty("a:srgbClr", {{"val", rgb}}).close();
}

// The accent colours 2 to 6, after accent 1.
void append_accents(XmlWriter& x) {
  // The element number is one more than the index: i = 1 writes "a:accent2" with "ED7D31".
  for (std::size_t i = 1; i < kAccents.size(); ++i) {
    colour(x, fmt::format("a:accent{}", i + 1), kAccents[i]);
  }
}

void solid_fill(XmlWriter& x) {
  x.open("a:solidFill").empty("a:schemeClr", {{"val", "phClr"}}).close();
}

void font(XmlWriter& x, std::string_view name, std::string_view typeface) {
  x.open(name)
      .empty("a:latin", {{"typeface", typeface}})
      .empty("a:ea", {{"typeface", ""}})
      .empty("a:cs", {{"typeface", ""}})
      .close();
}

// The count includes the title slide and must match the slides that write_pptx adds. Pictures and
// relationship parts need no entry here, as the defaults type them by extension.
std::string content_types_xml(std::size_t slides) {
  XmlWriter x;
  x.open("Types", {{"xmlns", ns::kContentTypes}});
  x.fragment(default_content_types());
  const auto override_ = [&](std::string_view part, std::string_view type) {
    x.empty("Override", {{"PartName", part}, {"ContentType", type}});
  };
  override_("/ppt/presentation.xml",
            "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml");
  override_("/ppt/slideMasters/slideMaster1.xml",
            "application/vnd.openxmlformats-officedocument.presentationml.slideMaster+xml");
  override_("/ppt/slideLayouts/slideLayout1.xml",
            "application/vnd.openxmlformats-officedocument.presentationml.slideLayout+xml");
  override_("/ppt/theme/theme1.xml", "application/vnd.openxmlformats-officedocument.theme+xml");
  override_("/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml");
  for (std::size_t i = 1; i <= slides; ++i) {
    override_(fmt::format("/ppt/slides/slide{}.xml", i),
              "application/vnd.openxmlformats-officedocument.presentationml.slide+xml");
  }
  return std::move(x).finish();
}

// The type arrives as a view of a constant, while Relationship owns its strings, so the type is
// copied and the other two are moved.
Relationship relationship(std::string id, std::string_view type, std::string target) {
  return {std::move(id), std::string(type), std::move(target)};
}

}  // namespace

// Centres the picture across the slide, while its top stays at a fixed height. A 1920 by 1080
// picture is bound by the box height: it becomes 9672320 by 5440680, and its left edge is half of
// what remains of the slide's width.
EmuBox pptx_picture_box(std::uint32_t width, std::uint32_t height) {
  const EmuSize size = fit_picture(width, height, kPictureBoxCx, kPictureBoxCy);
  return {(kSlideCx - size.cx) / 2, kPictureY, size.cx, size.cy};
}

// Makes one text box with a single paragraph and a single run. The id must be unique on its slide
// and not 1, which the group has. The alignment is written as given, so it must be a value the
// format knows, such as "l" or "ctr".
std::string pptx_text_box(std::uint32_t id, std::string_view name, EmuBox box,
                          std::string_view text, std::uint32_t size_points, bool bold,
                          std::string_view align) {
  XmlWriter x(XmlWriter::Start::fragment);
  x.open("p:sp");
  x.open("p:nvSpPr")
      .empty("p:cNvPr", {{"id", num(id)}, {"name", name}})
      .empty("p:cNvSpPr", {{"txBox", "1"}})
      .empty("p:nvPr")
      .close();
  x.open("p:spPr");
  xfrm(x, box);
  rect_geometry(x);
  x.empty("a:noFill").close();
  x.open("p:txBody");
  // Text is centred vertically and wraps at the box width; normAutofit lets PowerPoint shrink text
  // that is too long for the box.
  x.open("a:bodyPr", {{"wrap", "square"}, {"rtlCol", "0"}, {"anchor", "ctr"}})
      .empty("a:normAutofit")
      .close();
  x.empty("a:lstStyle");
  x.open("a:p").empty("a:pPr", {{"algn", align}}).open("a:r");
  // Font sizes are in hundredths of a point, so 28 points is written as 2800. The product is taken
  // in 64 bits, so a large size does not wrap.
  x.open("a:rPr", {{"lang", "en-US"},
                   {"sz", num(std::int64_t{size_points} * 100)},
                   {"b", bold ? "1" : "0"},
                   {"dirty", "0"}});
  // The two closes end the fill and the run properties, so that the text element becomes their
  // sibling within the run.
  x.open("a:solidFill").empty("a:srgbClr", {{"val", "1D2128"}}).close().close();
  x.leaf("a:t", {}, text);
  return std::move(x).finish();
}

// Returns one slide per step in step order. Only the pictures' dimensions are read here; the
// encoding waits until write_pptx adds the picture members.
std::vector<std::string> pptx_step_slides(std::span<const GuideStep> steps) {
  std::vector<std::string> slides;
  slides.reserve(steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const std::size_t n = i + 1;
    const GuideStep& step = steps[i];
    const EmuBox box = pptx_picture_box(step.image.width(), step.image.height());
    // The caption comes first in the shape tree with id 2, and the picture follows with id 3.
    // Later shapes are drawn on top of earlier ones.
    const std::string caption =
        pptx_text_box(2, "Caption", kCaptionBox, heading_text(n, step.caption), 28, true, "l");
    slides.push_back(slide_xml(caption + picture_xml(n, box)));
  }
  return slides;
}

// The order of the elements is fixed by the schema: within the colours dark and light pairs, then
// the accents, then the two link colours; after them the fonts and the format lists.
std::string pptx_theme_xml() {
  XmlWriter x;
  x.open("a:theme", {{"xmlns:a", ns::kA}, {"name", "Vantelorix"}});
  x.open("a:themeElements");
  x.open("a:clrScheme", {{"name", "Vantelorix"}});
  colour(x, "a:dk1", "000000");
  colour(x, "a:lt1", "FFFFFF");
  colour(x, "a:dk2", "44546A");
  colour(x, "a:lt2", "E7E6E6");
  colour(x, "a:accent1", kAccents[0]);
  append_accents(x);
  colour(x, "a:hlink", "0563C1");
  colour(x, "a:folHlink", "954F72");
  x.close();
  x.open("a:fontScheme", {{"name", "Vantelorix"}});
  font(x, "a:majorFont", "Calibri Light");
  font(x, "a:minorFont", "Calibri");
  x.close();
  x.open("a:fmtScheme", {{"name", "Vantelorix"}});
  x.open("a:fillStyleLst");
  // The format asks for at least three entries in each of the four style lists, hence the loops
  // that repeat the same plain entry.
  for (int i = 0; i < 3; ++i) solid_fill(x);
  x.close();
  x.open("a:lnStyleLst");
  for (int i = 0; i < 3; ++i) {
    x.open("a:ln", {{"w", "6350"}});
    solid_fill(x);
    x.close();
  }
  x.close();
  x.open("a:effectStyleLst");
  for (int i = 0; i < 3; ++i) x.open("a:effectStyle").empty("a:effectLst").close();
  x.close();
  x.open("a:bgFillStyleLst");
  for (int i = 0; i < 3; ++i) solid_fill(x);
  return std::move(x).finish();
}

vx::Status write_pptx(std::string_view title, std::span<const GuideStep> steps,
                      const std::filesystem::path& target) {
  const std::size_t n = steps.size();
  // Gives "1 step", but "0 steps" and "3 steps". Without steps the presentation is the title slide
  // alone.
  const std::string subtitle = fmt::format("{} step{}", n, n == 1 ? "" : "s");
  std::string title_slide =
      slide_xml(pptx_text_box(2, "Title", kTitleBox, title, 44, true, "ctr") +
                pptx_text_box(3, "Subtitle", kSubtitleBox, subtitle, 20, false, "ctr"));
  std::vector<std::string> step_slides = pptx_step_slides(steps);

  std::vector<Relationship> presentation_rels{
      relationship("rId1", rel::kSlideMaster, "slideMasters/slideMaster1.xml"),
      relationship("rId2", rel::kTheme, "theme/theme1.xml")};
  // These ids must agree with presentation_xml, which also uses i + 2. With 3 steps, "rId3" to
  // "rId6" lead to slide1.xml to slide4.xml.
  for (std::size_t i = 1; i <= n + 1; ++i) {
    presentation_rels.push_back(relationship(fmt::format("rId{}", i + 2), rel::kSlide,
                                             fmt::format("slides/slide{}.xml", i)));
  }
  std::string presentation = presentation_xml(n + 1);
  std::string master = slide_master_xml();
  std::string layout = slide_layout_xml();
  std::string content_types = content_types_xml(n + 1);
  std::string package_rels =
      relationships_xml({relationship("rId1", rel::kOfficeDocument, "ppt/presentation.xml"),
                         relationship("rId2", rel::kCoreProperties, "docProps/core.xml")});
  // Targets are relative to the folder of the owning part, so from ppt/slideMasters the path first
  // goes up one level. Master and layout refer to each other, each through "rId1" of its own list.
  std::string master_rels = relationships_xml(
      {relationship("rId1", rel::kSlideLayout, "../slideLayouts/slideLayout1.xml"),
       relationship("rId2", rel::kTheme, "../theme/theme1.xml")});
  std::string layout_rels = relationships_xml(
      {relationship("rId1", rel::kSlideMaster, "../slideMasters/slideMaster1.xml")});
  // Shared by the title slide and all step slides, where the layout is "rId1".
  const Relationship to_layout =
      relationship("rId1", rel::kSlideLayout, "../slideLayouts/slideLayout1.xml");
  std::string title_slide_rels = relationships_xml({to_layout});

  // The prepared strings are moved out as they are added, so this callback can run only once. It
  // works on locals by reference, which is sound as write_package is given it for the length of
  // this call.
  return write_package(target, [&](zip::Writer& archive) -> vx::Status {
    VX_TRY_VOID(zip_add_entry(archive, "[Content_Types].xml", std::move(content_types)));
    VX_TRY_VOID(zip_add_entry(archive, "_rels/.rels", std::move(package_rels)));
    VX_TRY_VOID(zip_add_entry(archive, "docProps/core.xml", core_properties_xml(title)));
    VX_TRY_VOID(zip_add_entry(archive, "ppt/presentation.xml", std::move(presentation)));
    VX_TRY_VOID(zip_add_entry(archive, "ppt/_rels/presentation.xml.rels",
                              relationships_xml(presentation_rels)));
    VX_TRY_VOID(zip_add_entry(archive, "ppt/slideMasters/slideMaster1.xml", std::move(master)));
    VX_TRY_VOID(zip_add_entry(archive, "ppt/slideMasters/_rels/slideMaster1.xml.rels",
                              std::move(master_rels)));
    VX_TRY_VOID(zip_add_entry(archive, "ppt/slideLayouts/slideLayout1.xml", std::move(layout)));
    VX_TRY_VOID(zip_add_entry(archive, "ppt/slideLayouts/_rels/slideLayout1.xml.rels",
                              std::move(layout_rels)));
    VX_TRY_VOID(zip_add_entry(archive, "ppt/theme/theme1.xml", pptx_theme_xml()));
    VX_TRY_VOID(zip_add_entry(archive, "ppt/slides/slide1.xml", std::move(title_slide)));
    VX_TRY_VOID(
        zip_add_entry(archive, "ppt/slides/_rels/slide1.xml.rels", std::move(title_slide_rels)));
    // In the first pass i is 0: the slide is slide2.xml and its picture step1.png. Slide,
    // relationship list and picture are added together, and "rId2" in the list is the id that
    // picture_xml embeds.
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t step = i + 1;
      VX_TRY_VOID(zip_add_entry(archive, fmt::format("ppt/slides/slide{}.xml", step + 1),
                                std::move(step_slides[i])));
      VX_TRY_VOID(zip_add_entry(
          archive, fmt::format("ppt/slides/_rels/slide{}.xml.rels", step + 1),
          relationships_xml({to_layout, relationship("rId2", rel::kImage,
                                                     fmt::format("../media/step{}.png", step))})));
      VX_TRY_VOID(zip_add_picture(archive, fmt::format("ppt/media/step{}.png", step), steps[i]));
    }
    return {};
  });
}

}  // namespace vx_core::guides
