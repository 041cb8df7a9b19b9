// Word and PowerPoint guides: package members and their options as Python's zipfile reads them,
// parts that xmllint finds well-formed whatever the captions hold, picture placement, and
// LibreOffice turning the packages into PDFs with the right pages and texts.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "core/guides/docx.hpp"
#include "core/guides/package.hpp"
#include "core/guides/pptx.hpp"
#include "core/png.hpp"
#include "core/zip.hpp"
#include "support/tools.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vx_core;
using namespace vx_core::guides;

// The seed sets blue and offsets red, so pictures with different seeds differ even at equal size.
// Red and green wrap at 256, which repeats the pattern in large pictures.
RgbaImage picture(std::uint32_t w, std::uint32_t h, std::uint8_t seed) {
  RgbaImage img(w, h);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      img.set_pixel(
          x, y,
          Rgba8{static_cast<std::uint8_t>(x + seed), static_cast<std::uint8_t>(y), seed, 255});
    }
  }
  return img;
}

struct Member {
  std::string name;
  // The default matches neither method, so a member that was not filled in fails the option check.
  int compress_type = -1;  // 0 stored, 8 deflated
  std::string date_time;
  std::string data;
};

// Every member in archive order, listed by Python's zipfile and read by our reader.
std::vector<Member> members_of(const stdfs::path& file) {
  // Python prints one line a member, with the fields split by a bar, which keeps the blank inside
  // the date from being taken for a separator.
  const vx_test::RunResult r = vx_test::run_on_path(
      "python3", {"-c",
                  "import sys, zipfile\n"
                  "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                  "    print(i.filename, i.compress_type, '%d-%d-%d %d:%d:%d' % i.date_time, "
                  "sep='|')\n",
                  file.string()});
  // The function returns a value, so the fatal assertions cannot be used here; failures are
  // recorded and the listing goes on as far as it can.
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::vector<std::uint8_t> bytes = vx_test::read_bytes(file);
  auto archive = zip::Reader::open(bytes);
  EXPECT_TRUE(archive) << archive.error().display();
  std::vector<Member> out;
  std::size_t start = 0;
  // An archive that does not open gives an empty list, which then fails the callers' comparisons
  // of names or counts.
  while (archive && start < r.out.size()) {
    const std::size_t end = r.out.find('\n', start);
    const std::string line = r.out.substr(start, end - start);
    start = end + 1;
    // For "word/styles.xml|8|1980-1-1 0:0:0" the bars are at 15 and 17, giving the name, the
    // number 8 and the rest as the date.
    const std::size_t a = line.find('|');
    const std::size_t b = line.find('|', a + 1);
    Member m{line.substr(0, a), std::stoi(line.substr(a + 1, b - a - 1)), line.substr(b + 1), {}};
    // The second argument is 2^30, far more than a part of these test guides needs.
    auto data = archive->read_member(m.name, std::uint64_t{1} << 30);
    EXPECT_TRUE(data) << m.name;
    // A member that cannot be read is still listed, with empty data, so the order of names can be
    // checked regardless.
    if (data) m.data.assign(data->begin(), data->end());
    out.push_back(std::move(m));
  }
  return out;
}

std::vector<std::string> names_of(const std::vector<Member>& members) {
  std::vector<std::string> names;
  for (const Member& m : members) names.push_back(m.name);
  return names;
}

// The result refers into the caller's list, so the list has to outlive it; passing a temporary
// would leave a dangling reference. The fallback is static for the same reason, and lets the test
// continue after the recorded failure.
const Member& member(const std::vector<Member>& members, const std::string& name) {
  for (const Member& m : members) {
    if (m.name == name) return m;
  }
  static const Member none;
  ADD_FAILURE() << "no member " << name;
  return none;
}

// xmllint over every XML part (all members but the pictures), each one line after the
// declaration whatever the captions hold.
void expect_well_formed(const std::vector<Member>& members, const stdfs::path& scratch) {
  std::vector<std::string> args{"--noout"};
  std::size_t i = 0;
  for (const Member& m : members) {
    if (m.name.ends_with(".png")) continue;
    // Parts are numbered because member names contain slashes. A later call with the same
    // directory overwrites the files from part0 onwards.
    const stdfs::path file = scratch / ("part" + std::to_string(i++) + ".xml");
    // The temporary stream closes at the end of the statement, before xmllint is started on the
    // file.
    std::ofstream(file, std::ios::binary) << m.data;
    args.push_back(file.string());
    EXPECT_TRUE(
        m.data.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<"))
        << m.name;
    // The declaration is 55 characters long with its line break at index 55, so the search for
    // another one starts at 56.
    EXPECT_EQ(m.data.find('\n', 56), std::string::npos) << m.name << " is more than one line";
  }
  const vx_test::RunResult r = vx_test::run_on_path("xmllint", args);
  EXPECT_EQ(r.exit_code, 0) << r.all();
}

void expect_member_options(const std::vector<Member>& members) {
  for (const Member& m : members) {
    // PNG data is already compressed, so pictures are stored and only the XML parts are deflated.
    EXPECT_EQ(m.compress_type, m.name.ends_with(".png") ? 0 : 8) << m.name;
    // 1980-01-01 is the earliest date a ZIP entry can hold. Using it for every member keeps the
    // clock out of the archive entries.
    EXPECT_EQ(m.date_time, "1980-1-1 0:0:0") << m.name;
  }
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // The search resumes one character after each hit, so overlapping matches would be counted too;
  // the tag searched for here cannot overlap itself.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(GuidePackageTest, PictureSizesInEmu) {
  struct Case {
    std::uint32_t w, h;
    EmuSize docx;
    EmuBox pptx;
  };
  // A pixel is 9525 EMU, and pictures are shrunk to fit but not enlarged. 1920x1080 is limited by
  // width in Word: 5943600 * 1080 / 1920 = 3343275. On a slide it is limited by height: 5440680 *
  // 1920 / 1080 = 9672320, centred at (12192000 - 9672320) / 2 = 1259840. A side of 0 counts as
  // one pixel. Scaled sides round to nearest, 17830.8 to 17831, while the centring drops the half
  // of 6091237.5.
  const Case cases[] = {
      {1920, 1080, {5943600, 3343275}, {1259840, 1143000, 9672320, 5440680}},
      {100, 50, {952500, 476250}, {5619750, 1143000, 952500, 476250}},
      {800, 3000, {1950720, 7315200}, {5370576, 1143000, 1450848, 5440680}},
      {0, 10, {9525, 95250}, {6091237, 1143000, 9525, 95250}},
      {1, 1, {9525, 9525}, {6091237, 1143000, 9525, 9525}},
      {1000, 3, {5943600, 17831}, {1333500, 1143000, 9525000, 28575}},
      {1500, 5, {5943600, 19812}, {365760, 1143000, 11460480, 38202}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fit_picture(c.w, c.h, kDocxBoxCx, kDocxBoxCy), c.docx) << c.w << "x" << c.h;
    EXPECT_EQ(pptx_picture_box(c.w, c.h), c.pptx) << c.w << "x" << c.h;
  }
}

// Captions and titles that carry everything that could break a part.
const char* const kHostile[] = {
    "Click <Save> & \"go\" 'now'",
    "form\ffeed and bell\x07 and nul",
    "invalid \xFF\xFE bytes \xC3 and \xED\xA0\x80 surrogate",
    "]]> <!-- --> <?pi?> &amp; &#0;",
    "line\nfeed\r\ttab \xEF\xBF\xBF",
};

TEST(GuideDocxTest, MembersPartsAndOptions) {
  vx_test::ScratchDir dir;
  std::vector<GuideStep> steps;
  for (std::size_t i = 0; i < std::size(kHostile); ++i) {
    // The widths run from 4 to 8, so no two steps share a picture.
    steps.push_back(GuideStep{picture(4 + static_cast<std::uint32_t>(i), 3, 20), kHostile[i]});
  }
  // A caption of blanks only must be treated like an empty one, and this large picture is the one
  // whose scaled size is checked below.
  steps.push_back(GuideStep{picture(1920, 1080, 1), "   "});
  const stdfs::path target = dir / "guide.docx";
  ASSERT_TRUE(write_docx("Title & <more>\x01", steps, target));
  const std::vector<Member> members = members_of(target);

  // The lists are compared as a whole, so the order inside the archive is part of the check: fixed
  // parts first, then the pictures in step order.
  std::vector<std::string> expected{"[Content_Types].xml", "_rels/.rels",
                                    "docProps/core.xml",   "word/document.xml",
                                    "word/styles.xml",     "word/_rels/document.xml.rels"};
  for (std::size_t n = 1; n <= steps.size(); ++n) {
    expected.push_back("word/media/step" + std::to_string(n) + ".png");
  }
  EXPECT_EQ(names_of(members), expected);
  expect_member_options(members);
  expect_well_formed(members, dir.path());

  const std::string& document = member(members, "word/document.xml").data;
  // The control character at the end of the title is dropped, since XML 1.0 has no way to write
  // it, not even as a reference.
  EXPECT_NE(document.find("<w:pStyle w:val=\"Title\"/></w:pPr><w:r><w:t xml:space=\"preserve\">"
                          "Title &amp; &lt;more&gt;</w:t>"),
            std::string::npos);
  // Double quotes are escaped but apostrophes stay as they are, so a change to the escaping shows
  // up here even if the XML remains valid.
  EXPECT_NE(document.find(">Step 1. Click &lt;Save&gt; &amp; &quot;go&quot; 'now'</w:t>"),
            std::string::npos);
  // The form feed and the bell vanish without a blank in their place, so "form" and "feed" join
  // up.
  EXPECT_NE(document.find(">Step 2. form"
                          "feed and bell and nul</w:t>"),
            std::string::npos);
  // Without a caption the text ends at the number, with no full stop after it.
  EXPECT_NE(document.find(">Step 6</w:t>"), std::string::npos);
  // An XML reader gets the line breaks of a caption back as they were, carriage return included.
  const stdfs::path document_file = dir / "document.xml";
  std::ofstream(document_file, std::ios::binary) << document;
  const vx_test::RunResult texts = vx_test::run_on_path(
      "python3", {"-c",
                  "import sys, xml.dom.minidom as m\n"
                  "for t in m.parse(sys.argv[1]).getElementsByTagName('w:t'):\n"
                  "    print(ascii(t.firstChild.data if t.firstChild else ''))\n",
                  document_file.string()});
  // XML readers turn a raw carriage return into a line feed, so it comes back only if it was
  // written as a character reference. U+FFFF is not allowed in XML and is dropped, which leaves
  // the blank before the closing quote. Python's ascii prints the control characters as visible
  // escapes.
  EXPECT_NE(texts.out.find("'Step 5. line\\nfeed\\r\\ttab '"), std::string::npos) << texts.all();
  // The extent is the fitted size of a 1920x1080 picture, and the id is the step number, which
  // keeps drawing ids unique within the document.
  EXPECT_NE(document.find("<wp:extent cx=\"5943600\" cy=\"3343275\"/><wp:docPr id=\"6\" "
                          "name=\"Step 6\"/>"),
            std::string::npos);
  EXPECT_NE(document.find("<pic:cNvPr id=\"6\" name=\"step6.png\"/><pic:cNvPicPr/></pic:nvPicPr>"
                          "<pic:blipFill><a:blip r:embed=\"rIdImg6\"/>"),
            std::string::npos);
  EXPECT_EQ(count(document, "<w:drawing>"), steps.size());
  // Page sizes are in twentieths of a point: 12240 less two margins of 1440 leaves 9360, or 6.5
  // inches. That is the 5943600 EMU to which wide pictures are limited, so margins and picture box
  // have to change together.
  EXPECT_TRUE(document.ends_with(
      "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
      "w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" w:footer=\"720\" "
      "w:gutter=\"0\"/></w:sectPr></w:body></w:document>"));

  const std::string& core = member(members, "docProps/core.xml").data;
  EXPECT_NE(core.find("<dc:title>Title &amp; &lt;more&gt;</dc:title><dc:creator>Vantelorix"),
            std::string::npos);
  // The back reference requires the created and modified times to be the same text, so the clock
  // has to be read once for both.
  EXPECT_TRUE(std::regex_search(
      core, std::regex("<dcterms:created xsi:type=\"dcterms:W3CDTF\">(\\d{4}-\\d\\d-\\d\\dT\\d\\d:"
                       "\\d\\d:\\d\\dZ)</dcterms:created><dcterms:modified xsi:type=\"dcterms:"
                       "W3CDTF\">\\1</dcterms:modified>")))
      << core;

  // Both calls return a reference to the same member, so the two iterators belong to one string.
  // PNG is lossless, which allows the exact comparison with the sixth step.
  auto image =
      png::decode(std::vector<std::uint8_t>(member(members, "word/media/step6.png").data.begin(),
                                            member(members, "word/media/step6.png").data.end()));
  ASSERT_TRUE(image);
  EXPECT_EQ(*image, steps[5].image);
}

TEST(GuideDocxTest, NoStepsAndRepeatableOutput) {
  vx_test::ScratchDir dir;
  ASSERT_TRUE(write_docx("", {}, dir / "empty.docx"));
  const std::vector<Member> members = members_of(dir / "empty.docx");
  // These are the fixed parts alone; an empty guide adds no media.
  EXPECT_EQ(members.size(), 6u);
  // The whole part is compared, so with no steps the style sheet must be the only relationship
  // left.
  EXPECT_EQ(member(members, "word/_rels/document.xml.rels").data,
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships "
            "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
            "Id=\"rIdStyles\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
            "relationships/styles\" Target=\"styles.xml\"/></Relationships>");
  // An empty title still produces its paragraph, with an empty text run, and the section settings
  // follow it directly.
  EXPECT_NE(member(members, "word/document.xml")
                .data.find("<w:body><w:p><w:pPr><w:pStyle w:val=\"Title\"/></w:pPr><w:r><w:t "
                           "xml:space=\"preserve\"></w:t></w:r></w:p><w:sectPr>"),
            std::string::npos);

  // The same guide written twice differs only in the times of the core properties.
  const std::vector<GuideStep> steps{GuideStep{picture(5, 4, 9), "a"},
                                     GuideStep{picture(3, 7, 90), "b"}};
  ASSERT_TRUE(write_docx("T", steps, dir / "one.docx"));
  ASSERT_TRUE(write_docx("T", steps, dir / "two.docx"));
  const std::vector<Member> one = members_of(dir / "one.docx");
  const std::vector<Member> two = members_of(dir / "two.docx");
  expect_well_formed(one, dir.path());
  ASSERT_EQ(names_of(one), names_of(two));
  for (std::size_t i = 0; i < one.size(); ++i) {
    // The two writes may fall into different seconds, so this part is left out of the comparison.
    if (one[i].name == "docProps/core.xml") continue;
    EXPECT_EQ(one[i].data, two[i].data) << one[i].name;
  }
  // Picture relationships come last and are named after their step, which is how the blip in the
  // document finds its file.
  EXPECT_NE(member(one, "word/_rels/document.xml.rels")
                .data.find("<Relationship Id=\"rIdImg2\" Type=\"http://schemas.openxmlformats.org/"
                           "officeDocument/2006/relationships/image\" Target=\"media/step2.png\"/>"
                           "</Relationships>"),
            std::string::npos);
}

TEST(GuidePptxTest, SlidesMembersAndParts) {
  vx_test::ScratchDir dir;
  std::vector<GuideStep> steps;
  for (std::size_t i = 0; i < std::size(kHostile); ++i) {
    // Here the heights vary, from 2 to 6, so each slide gets a picture of its own.
    steps.push_back(GuideStep{picture(6, 2 + static_cast<std::uint32_t>(i), 50), kHostile[i]});
  }
  const stdfs::path target = dir / "guide.pptx";
  ASSERT_TRUE(write_pptx("A & <B>", steps, target));
  const std::vector<Member> members = members_of(target);
  std::vector<std::string> expected{"[Content_Types].xml",
                                    "_rels/.rels",
                                    "docProps/core.xml",
                                    "ppt/presentation.xml",
                                    "ppt/_rels/presentation.xml.rels",
                                    "ppt/slideMasters/slideMaster1.xml",
                                    "ppt/slideMasters/_rels/slideMaster1.xml.rels",
                                    "ppt/slideLayouts/slideLayout1.xml",
                                    "ppt/slideLayouts/_rels/slideLayout1.xml.rels",
                                    "ppt/theme/theme1.xml",
                                    "ppt/slides/slide1.xml",
                                    "ppt/slides/_rels/slide1.xml.rels"};
  // The title takes slide 1, so step n is on slide n + 1 while its picture keeps the number n.
  // With five steps that makes 12 + 5 * 3 = 27 members.
  for (std::size_t n = 1; n <= steps.size(); ++n) {
    expected.push_back("ppt/slides/slide" + std::to_string(n + 1) + ".xml");
    expected.push_back("ppt/slides/_rels/slide" + std::to_string(n + 1) + ".xml.rels");
    expected.push_back("ppt/media/step" + std::to_string(n) + ".png");
  }
  EXPECT_EQ(names_of(members), expected);
  expect_member_options(members);
  expect_well_formed(members, dir.path());

  const std::string& title = member(members, "ppt/slides/slide1.xml").data;
  EXPECT_NE(title.find("<a:t>A &amp; &lt;B&gt;</a:t>"), std::string::npos);
  EXPECT_NE(title.find("<a:t>5 steps</a:t>"), std::string::npos);
  EXPECT_NE(
      member(members, "docProps/core.xml").data.find("<dc:title>A &amp; &lt;B&gt;</dc:title>"),
      std::string::npos);
  const std::string& slide2 = member(members, "ppt/slides/slide2.xml").data;
  // The size is in hundredths of a point, so 2800 is 28 points. The caption goes through the same
  // escaping as in the Word guide.
  EXPECT_NE(slide2.find("<a:rPr lang=\"en-US\" sz=\"2800\" b=\"1\" dirty=\"0\"><a:solidFill>"
                        "<a:srgbClr val=\"1D2128\"/></a:solidFill></a:rPr><a:t>Step 1. Click "
                        "&lt;Save&gt; &amp; &quot;go&quot; 'now'</a:t>"),
            std::string::npos);
  EXPECT_NE(slide2.find("<p:cNvPr id=\"3\" name=\"Step 1\"/>"), std::string::npos);
  const std::string& theme = member(members, "ppt/theme/theme1.xml").data;
  EXPECT_NE(theme.find("<a:accent1><a:srgbClr val=\"4472C4\"/></a:accent1><a:accent2><a:srgbClr "
                       "val=\"ED7D31\"/></a:accent2><a:accent3><a:srgbClr val=\"A5A5A5\"/>"
                       "</a:accent3><a:accent4><a:srgbClr val=\"FFC000\"/></a:accent4><a:accent5>"
                       "<a:srgbClr val=\"5B9BD5\"/></a:accent5><a:accent6><a:srgbClr "
                       "val=\"70AD47\"/></a:accent6><a:hlink>"),
            std::string::npos);
}

TEST(GuidePptxTest, NoStepAndOneStep) {
  vx_test::ScratchDir dir;
  ASSERT_TRUE(write_pptx("T", {}, dir / "none.pptx"));
  const std::vector<Member> none = members_of(dir / "none.pptx");
  // Twelve members are the fixed parts including the title slide, which exists even when there are
  // no steps.
  EXPECT_EQ(none.size(), 12u);
  const std::string& p0 = member(none, "ppt/presentation.xml").data;
  // Slide ids have to start at 256 in this format. The title slide takes 256 and rId3, and each
  // step adds one to both, so the first step gets 257 and rId4 below.
  EXPECT_NE(p0.find("<p:sldIdLst><p:sldId id=\"256\" r:id=\"rId3\"/></p:sldIdLst>"),
            std::string::npos);
  EXPECT_NE(member(none, "ppt/slides/slide1.xml").data.find("<a:t>0 steps</a:t>"),
            std::string::npos);

  ASSERT_TRUE(write_pptx("T", std::vector<GuideStep>{GuideStep{picture(100, 50, 1), ""}},
                         dir / "one.pptx"));
  const std::vector<Member> one = members_of(dir / "one.pptx");
  expect_well_formed(one, dir.path());
  EXPECT_NE(member(one, "ppt/presentation.xml")
                .data.find("<p:sldIdLst><p:sldId id=\"256\" r:id=\"rId3\"/><p:sldId id=\"257\" "
                           "r:id=\"rId4\"/></p:sldIdLst>"),
            std::string::npos);
  // One step takes the singular, while zero takes the plural above.
  EXPECT_NE(member(one, "ppt/slides/slide1.xml").data.find("<a:t>1 step</a:t>"), std::string::npos);
  const std::string& slide = member(one, "ppt/slides/slide2.xml").data;
  EXPECT_NE(slide.find("<a:t>Step 1</a:t>"), std::string::npos);
  // At 100 by 50 pixels the picture keeps its natural size, and only its position is computed:
  // (12192000 - 952500) / 2 = 5619750.
  EXPECT_NE(slide.find("<a:off x=\"5619750\" y=\"1143000\"/><a:ext cx=\"952500\" cy=\"476250\"/>"),
            std::string::npos);
  EXPECT_NE(
      member(one, "ppt/slides/_rels/slide2.xml.rels")
          .data.find("<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/"
                     "officeDocument/2006/relationships/image\" Target=\"../media/step1.png\"/>"),
      std::string::npos);
  // The id given here must be the one in the slide list of the presentation part, or the slide
  // could not be found.
  EXPECT_NE(member(one, "ppt/_rels/presentation.xml.rels")
                .data.find("Id=\"rId4\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
                           "2006/relationships/slide\" Target=\"slides/slide2.xml\"/>"),
            std::string::npos);
}

TEST(GuidePackageTest, UnwritableTargetIsNotCreated) {
  vx_test::ScratchDir dir;
  // The parent directory does not exist, so creating the file has to fail, and the writer must not
  // create the directory on its own.
  const stdfs::path target = dir / "missing" / "g.docx";
  // Both writers have the same signature, which lets one loop cover them through function
  // pointers.
  for (auto write : {&write_docx, &write_pptx}) {
    auto status = write("T", std::vector<GuideStep>{GuideStep{picture(2, 2, 1), "a"}}, target);
    ASSERT_FALSE(status);
    // Searching backwards from position 0 can match only at the start, so this tests that the
    // message begins with the path; the system's own wording after it is left open.
    EXPECT_EQ(status.error().display().rfind("creating " + target.string() + ": ", 0), 0u)
        << status.error().display();
  }
  // A step the encoder refuses fails the whole package and leaves an existing file alone.
  std::ofstream(dir / "keep.docx") << "old";
  // An empty picture cannot be encoded. The old content survives only if the target is not
  // truncated before every step has been encoded.
  EXPECT_FALSE(
      write_docx("T", std::vector<GuideStep>{GuideStep{RgbaImage(), "a"}}, dir / "keep.docx"));
  EXPECT_EQ(vx_test::read_text(dir / "keep.docx"), "old");
}

// A PDF's page count and text, as poppler reads them.
struct Converted {
  // Stays at -1 when pdfinfo prints no page count, so the caller's comparison fails instead of the
  // number conversion throwing.
  int pages = -1;
  std::string text;
};

Converted read_pdf(const stdfs::path& pdf) {
  Converted out;
  const vx_test::RunResult info = vx_test::run_on_path("pdfinfo", {pdf.string()});
  std::smatch m;
  if (std::regex_search(info.out, m, std::regex("Pages:\\s+(\\d+)"))) out.pages = std::stoi(m[1]);
  // The dash makes pdftotext write to standard output, where the text is captured without another
  // file.
  out.text = vx_test::run_on_path("pdftotext", {pdf.string(), "-"}).out;
  return out;
}

// One LibreOffice run, with a profile of its own, converts both packages: it starts slowly.
TEST(GuideOfficeTest, LibreOfficeConvertsBothGuides) {
  // This is the one test here that skips when its tool is absent, instead of failing.
  if (!vx_test::find_tool("soffice")) GTEST_SKIP() << "LibreOffice is not installed";
  vx_test::ScratchDir dir;
  // Tall pictures fill a page each, so the page count is fixed.
  const std::vector<GuideStep> steps{GuideStep{picture(400, 1500, 10), "  Open the File menu "},
                                     GuideStep{picture(400, 1500, 80), "Choose Save & <Export>"},
                                     GuideStep{picture(300, 200, 160), ""}};
  ASSERT_TRUE(write_docx("Saving a report", steps, dir / "word.docx"));
  ASSERT_TRUE(write_pptx("Saving a report", steps, dir / "slides.pptx"));
  const stdfs::path out = dir / "pdf";
  // A private profile directory keeps this run apart from a LibreOffice that is already open for
  // the user, and from its settings.
  const vx_test::RunResult r = vx_test::run_on_path(
      "soffice", {"-env:UserInstallation=file://" + (dir / "profile").string(), "--headless",
                  "--norestore", "--convert-to", "pdf", "--outdir", out.string(),
                  (dir / "word.docx").string(), (dir / "slides.pptx").string()});
  // Success is judged by the two output files, not by the exit code; the tool's output is shown if
  // either is absent.
  ASSERT_TRUE(stdfs::exists(out / "word.pdf") && stdfs::exists(out / "slides.pdf")) << r.all();

  const Converted word = read_pdf(out / "word.pdf");
  EXPECT_EQ(word.pages, 4);  // the title, then one page a step
  // The first caption was given with blanks around it, so finding this text also shows that
  // captions are trimmed. The markup characters must come back as plain ones after the round trip.
  for (const char* text : {"Saving a report", "Step 1. Open the File menu",
                           "Step 2. Choose Save & <Export>", "Step 3"}) {
    EXPECT_NE(word.text.find(text), std::string::npos) << text << "\n" << word.text;
  }
  const Converted slides = read_pdf(out / "slides.pdf");
  // One title slide and three steps; unlike in the Word guide, the number does not depend on the
  // picture sizes.
  EXPECT_EQ(slides.pages, 4);
  for (const char* text : {"Saving a report", "3 steps", "Step 1. Open the File menu",
                           "Step 2. Choose Save & <Export>", "Step 3"}) {
    EXPECT_NE(slides.text.find(text), std::string::npos) << text << "\n" << slides.text;
  }
}

}  // namespace
