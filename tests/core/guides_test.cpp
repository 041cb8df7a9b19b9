// Step guides: captions from documents, heading texts, guide kinds, the XML escape, base64, and
// the HTML and Markdown files of a fixed guide read back by real tools.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "core/document.hpp"
#include "core/guides/guide.hpp"
#include "core/guides/step.hpp"
#include "core/guides/xml.hpp"
#include "core/png.hpp"
#include "support/tools.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vx_core;
using namespace vx_core::guides;

// Builds small documents, pictures and step lists in memory, runs them through the guide functions
// and compares the results with exact literals. The path under test goes from a Document to a
// GuideStep, which pairs a caption with a rendered image, and then to write_guide, where the
// target path picks the format and the result lists the files written. The helper here raises red
// by 37 per column and green by 11 per row and stores the seed as blue, so swapped columns, rows
// or steps show up when images are compared. Tests that write files work inside a ScratchDir and
// share no state with one another.
RgbaImage picture(std::uint32_t w, std::uint32_t h, std::uint8_t seed) {
  RgbaImage img(w, h);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      img.set_pixel(x, y,
                    Rgba8{static_cast<std::uint8_t>(x * 37 + seed),
                          static_cast<std::uint8_t>(y * 11), seed, 255});
    }
  }
  return img;
}

Object text_object(std::uint64_t id, std::string text) {
  Object o;
  o.id = id;
  TextObj t;
  t.rect = Rect{1, 1, 2, 2};
  t.text = std::move(text);
  o.kind = std::move(t);
  return o;
}

Object callout_object(std::uint64_t id, std::string text) {
  Object o;
  o.id = id;
  CalloutObj c;
  c.rect = Rect{1, 1, 2, 2};
  c.text = std::move(text);
  o.kind = std::move(c);
  return o;
}

Object shape_object(std::uint64_t id) {
  Object o;
  o.id = id;
  ShapeObj s;
  s.rect = Rect{0, 0, 2, 2};
  o.kind = s;
  return o;
}

// A caption comes from the first object in list order whose text is not blank, then from the
// window title, and is otherwise empty. Object text is trimmed, but the window title comes back
// exactly as stored.
TEST(GuideStepTest, CaptionFromObjectsOrWindowTitle) {
  struct Case {
    const char* name;
    std::vector<Object> objects;
    std::optional<std::string> window_title;
    std::string caption;
  };
  // The bytes C2 A0 are a UTF-8 no-break space, so trimming has to know more than ASCII blanks.
  // Being hidden does not stop an object from giving the caption.
  Object hidden = text_object(3, "\xC2\xA0 Hidden one ");
  hidden.hidden = true;
  const Case cases[] = {
      {"blank text skipped, callout trimmed",
       {text_object(1, "   "), callout_object(2, "  Click Save \t")},
       "Ignored",
       "Click Save"},
      {"bottom object first", {callout_object(1, "first"), text_object(2, "second")}, {}, "first"},
      {"hidden objects count", {shape_object(1), hidden}, {}, "Hidden one"},
      {"window title as stored", {shape_object(1)}, "  Quarterly report ", "  Quarterly report "},
      {"nothing", {text_object(1, "\n")}, {}, ""},
  };
  // The documents differ in their objects and title alone; the 4 by 3 base image plays no part in
  // the expected caption.
  for (const Case& c : cases) {
    Document d = Document::create(RgbaImage(4, 3, Rgba8{9, 9, 9, 255}));
    d.objects = c.objects;
    d.meta.window_title = c.window_title;
    EXPECT_EQ(caption_of(d), c.caption) << c.name;
  }
}

TEST(GuideStepTest, StepHoldsTheRenderedDocument) {
  Document d = Document::create(picture(6, 5, 40));
  d.objects.push_back(text_object(1, " Open the menu "));
  // The result holds either a step or an error, so the ASSERT below must pass before the step is
  // read.
  auto step = step_from_document(d);
  ASSERT_TRUE(step) << step.error().display();
  EXPECT_EQ(step->caption, "Open the menu");
  // With no crop or padding in the document, the rendered image keeps the 6 by 5 size of the
  // picture it was made from.
  EXPECT_EQ(step->image.width(), 6u);
  EXPECT_EQ(step->image.height(), 5u);
}

TEST(GuideStepTest, HeadingTexts) {
  EXPECT_EQ(heading_text(3, ""), "Step 3");
  // E3 80 80 is the UTF-8 ideographic space. A caption made up of blanks alone counts as empty, so
  // the heading is just the number, with no full stop after it.
  EXPECT_EQ(heading_text(3, " \t\xE3\x80\x80"), "Step 3");
  EXPECT_EQ(heading_text(3, "  Click Save  "), "Step 3. Click Save");
  // Trimming touches the ends alone: the two spaces inside the caption stay.
  EXPECT_EQ(heading_text(12, "a  b"), "Step 12. a  b");
}

TEST(GuideKindTest, KindsFromPaths) {
  // Only the last extension of the last path component counts, in either letter case. So
  // "dir.md/guide" has no extension, and ".md" is a bare dot name without one. No extension or an
  // unknown one falls back to Html.
  const std::pair<const char*, GuideKind> cases[] = {
      {"guide.HTML", GuideKind::Html},
      {"guide.htm", GuideKind::Html},
      {"guide", GuideKind::Html},
      {"guide.txt", GuideKind::Html},
      {".md", GuideKind::Html},
      {"dir.md/guide", GuideKind::Html},
      {"guide.MD", GuideKind::Markdown},
      {"guide.Markdown", GuideKind::Markdown},
      {"a.b/guide.md", GuideKind::Markdown},
      {"guide.DOCX", GuideKind::Word},
      {"guide.pptx", GuideKind::PowerPoint},
      {"guide.docx.html", GuideKind::Html},
  };
  for (const auto& [path, kind] : cases) EXPECT_EQ(guide_kind_from_path(path), kind) << path;
}

TEST(GuideTextTest, XmlEscape) {
  // Line feeds and carriage returns become character references while tabs stay. Other control
  // characters below 0x20 and the non-characters U+FFFE and U+FFFF are dropped, but 0x7F is kept.
  // Each byte that is not valid UTF-8 becomes one U+FFFD, so the three-byte surrogate ED A0 80
  // gives three. The NUL is appended as a char because a C string literal would end at it.
  const std::pair<std::string, std::string> cases[] = {
      {"a<b>&\"c'", "a&lt;b&gt;&amp;&quot;c'"},
      {"line\nfeed\ttab\rcr\r\n", "line&#10;feed\ttab&#13;cr&#13;&#10;"},
      {std::string("form\ffeed\x01\x1F") + '\0' + "end", "formfeedend"},
      {"bad \xFF byte \xC3", "bad \xEF\xBF\xBD byte \xEF\xBF\xBD"},
      {"surrogate \xED\xA0\x80.", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD."},
      {"non-characters \xEF\xBF\xBE\xEF\xBF\xBF.", "non-characters ."},
      {"\xC3\xA9\xF0\x9F\x98\x80\x7F", "\xC3\xA9\xF0\x9F\x98\x80\x7F"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(xml_escape(in), out) << in;
}

TEST(GuideTextTest, HtmlEscapeKeepsApostrophe) {
  EXPECT_EQ(html_escape("<a & \"b\" 'c'>"), "&lt;a &amp; &quot;b&quot; 'c'&gt;");
  // Text that already looks like an entity is escaped again, so the reader sees the characters as
  // typed.
  EXPECT_EQ(html_escape("&lt;"), "&amp;lt;");
}

TEST(GuideTextTest, Base64Rfc4648Vectors) {
  // The lengths 0 to 6 cover each padding case. The last two rows reach the two symbols of the
  // alphabet that are not letters or digits: FB EF BE splits into four groups of 111110, which is
  // 62 or "+", and FF FF FF into four groups of 63, "/".
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xFB\xEF\xBE", "++++"},
      {"\xFF\xFF\xFF", "////"},
  };
  for (const auto& [in, out] : cases) {
    const std::vector<std::uint8_t> bytes(in.begin(), in.end());
    EXPECT_EQ(base64_encode(bytes), out) << in;
  }
}

TEST(GuideTextTest, MarkdownStems) {
  // A file named ".md" is all stem, so nothing is cut from it. A path that ends in a slash has no
  // file name and gets "guide" instead. A byte that is not valid UTF-8 becomes U+FFFD.
  const std::pair<const char*, std::string> cases[] = {
      {"dir/my guide.md", "my guide"},
      {"a.b.markdown", "a.b"},
      {"plain", "plain"},
      {"dir/.md", ".md"},
      {"dir/", "guide"},
      {"bad\xFFname.md", "bad\xEF\xBF\xBDname"},
  };
  for (const auto& [path, stem] : cases) EXPECT_EQ(markdown_stem(path), stem) << path;
}

// Two steps: the second has an empty caption and a caption with characters HTML escapes.
std::vector<GuideStep> two_steps() {
  // The sizes differ, 3 by 2 and 2 by 4, so the width attributes in the page tell the two steps
  // apart.
  return {GuideStep{picture(3, 2, 10), "Open <the> menu & \"File\" 'now'"},
          GuideStep{picture(2, 4, 200), ""}};
}

// Decodes with the base64 program rather than project code, so an encoder mistake cannot be
// cancelled out by a matching decoder mistake.
std::vector<std::uint8_t> base64_decode_with_peer(const std::string& text) {
  const vx_test::RunResult r = vx_test::run_tool(
      *vx_test::find_tool("base64"), {"-d"}, std::vector<std::uint8_t>(text.begin(), text.end()));
  // ASSERT macros return without a value and so cannot be used in a function that returns a
  // vector. After a failed run the caller still gets whatever output there was.
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return std::vector<std::uint8_t>(r.out.begin(), r.out.end());
}

TEST(GuideHtmlTest, FixedTwoStepPage) {
  vx_test::ScratchDir dir;
  const std::vector<GuideStep> steps = two_steps();
  const stdfs::path target = dir / "Step Guide.html";
  auto written = write_guide("Setup \"quick\" <guide>", steps, target);
  ASSERT_TRUE(written) << written.error().display();
  // An HTML guide is a single file, since the pictures are embedded in the page.
  EXPECT_EQ(*written, std::vector<stdfs::path>{target});

  const std::string page = vx_test::read_text(target);
  // The pictures come back from the page's base64 through a real decoder.
  const std::regex data_uri("base64,([A-Za-z0-9+/=]+)\"");
  std::vector<std::string> data;
  // Capture group 1 is the base64 text between "base64," and the closing quote, collected in page
  // order, so data[0] belongs to step 1.
  for (auto it = std::sregex_iterator(page.begin(), page.end(), data_uri);
       it != std::sregex_iterator(); ++it) {
    data.push_back((*it)[1].str());
  }
  // The count must hold before going on, because data[0] and data[1] are indexed below.
  ASSERT_EQ(data.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    auto decoded = png::decode(base64_decode_with_peer(data[i]));
    ASSERT_TRUE(decoded) << decoded.error().display();
    EXPECT_EQ(*decoded, steps[i].image) << i;
  }

  // The picture data is spliced in from the page itself, having been decoded and compared above,
  // so the PNG encoder may change its bytes without breaking this text. The rest is pinned
  // character by character, so a change to the style or markup must be made here too. The second
  // step has an empty caption, which leaves just the number badge in its heading.
  const std::string expected =
      "<!doctype html>\n"
      "<html lang=\"en\">\n"
      "<head>\n"
      "<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>Setup &quot;quick&quot; &lt;guide&gt;</title>\n"
      "<style>\n"
      "body { font: 16px/1.5 -apple-system, BlinkMacSystemFont, \"Segoe UI\", Inter, sans-serif; "
      "margin: 0; background: #f4f5f7; color: #1d2128; }\n"
      "main { max-width: 1000px; margin: 0 auto; padding: 32px 16px 64px; }\n"
      "h1 { font-size: 28px; margin: 0 0 24px; }\n"
      ".step { background: #fff; border-radius: 10px; box-shadow: 0 1px 4px rgba(0,0,0,.12); "
      "padding: 16px 20px 20px; margin-bottom: 24px; }\n"
      ".step h2 { font-size: 18px; margin: 0 0 12px; display: flex; align-items: center; gap: "
      "10px; }\n"
      ".n { display: inline-grid; place-items: center; width: 28px; height: 28px; border-radius: "
      "50%; background: #e8392d; color: #fff; font-size: 15px; flex: none; }\n"
      "img { max-width: 100%; height: auto; border: 1px solid #dde0e5; border-radius: 6px; }\n"
      "</style>\n"
      "</head>\n"
      "<body>\n"
      "<main>\n"
      "<h1>Setup &quot;quick&quot; &lt;guide&gt;</h1>\n"
      "<section class=\"step\">\n"
      "  <h2><span class=\"n\">1</span>Open &lt;the&gt; menu &amp; &quot;File&quot; 'now'</h2>\n"
      "  <img alt=\"Step 1\" width=\"3\" src=\"data:image/png;base64," +
      data[0] +
      "\">\n"
      "</section>\n"
      "<section class=\"step\">\n"
      "  <h2><span class=\"n\">2</span></h2>\n"
      "  <img alt=\"Step 2\" width=\"2\" src=\"data:image/png;base64," +
      data[1] +
      "\">\n"
      "</section>\n"
      "</main>\n"
      "</body>\n"
      "</html>\n";
  EXPECT_EQ(page, expected);
}

TEST(GuideHtmlTest, NoStepsAndFailures) {
  vx_test::ScratchDir dir;
  // A target without an extension is written as HTML under exactly that name; no suffix is added.
  auto written = write_guide("Empty", {}, dir / "guide");
  ASSERT_TRUE(written) << written.error().display();
  const std::string page = vx_test::read_text(dir / "guide");
  EXPECT_NE(page.find("<h1>Empty</h1>\n</main>\n</body>\n</html>\n"), std::string::npos);
  EXPECT_EQ(page.find("<section"), std::string::npos);

  // An image the encoder refuses ends the work before anything is written.
  const std::vector<GuideStep> bad{GuideStep{picture(2, 2, 1), "a"}, GuideStep{RgbaImage(), "b"}};
  // The first step is a good picture and the second an empty image, so the refusal comes after one
  // step could already have been handled.
  EXPECT_FALSE(write_guide("T", bad, dir / "bad.html"));
  EXPECT_FALSE(stdfs::exists(dir / "bad.html"));

  // Missing parent folders are not created; the write fails instead.
  auto missing = write_guide("T", two_steps(), dir / "no" / "such" / "g.html");
  ASSERT_FALSE(missing);
  // rfind with position 0 can match only at the start, so this checks a prefix and leaves the
  // system's own wording open.
  EXPECT_EQ(missing.error().display().rfind("writing " + (dir / "no/such/g.html").string(), 0), 0u)
      << missing.error().display();
}

TEST(GuideMarkdownTest, FixedTwoStepFile) {
  vx_test::ScratchDir dir;
  const stdfs::path target = dir / "my guide.md";
  auto written = write_guide("  Setup guide \n", two_steps(), target);
  ASSERT_TRUE(written) << written.error().display();
  const stdfs::path folder = dir / "my guide_images";
  // Pictures come first in step order and the Markdown file last; other tests here index the list
  // by that order.
  EXPECT_EQ(*written,
            (std::vector<stdfs::path>{folder / "step-01.png", folder / "step-02.png", target}));
  // The title is trimmed, and the folder's space is written as %20 in the links while the folder
  // on disk keeps it. An empty caption gives "Step 2" after the number, and the caption's <, & and
  // quotes stay unescaped.
  EXPECT_EQ(vx_test::read_text(target),
            "# Setup guide\n\n"
            "## 1. Open <the> menu & \"File\" 'now'\n\n"
            "![Step 1](my%20guide_images/step-01.png)\n\n"
            "## 2. Step 2\n\n"
            "![Step 2](my%20guide_images/step-02.png)\n\n");
  // A second call builds equal pictures, because their pixels depend on size and seed alone.
  const std::vector<GuideStep> steps = two_steps();
  for (std::size_t i = 0; i < 2; ++i) {
    auto back = png::read_file((*written)[i]);
    ASSERT_TRUE(back) << back.error().display();
    EXPECT_EQ(*back, steps[i].image);
  }
}

// Undoes percent-encoding as a browser does before it opens a relative file URL.
std::string percent_decode(const std::string& url) {
  std::string out;
  for (std::size_t i = 0; i < url.size(); ++i) {
    // Two characters must follow the percent sign: "%20" at the very end still decodes, while a
    // cut-off "%2" is copied as it stands.
    if (url[i] == '%' && i + 2 < url.size()) {
      out += static_cast<char>(std::stoi(url.substr(i + 1, 2), nullptr, 16));
      // Together with the loop's own increment this steps over all three characters of the escape.
      i += 2;
    } else {
      out += url[i];
    }
  }
  return out;
}

TEST(GuideMarkdownTest, LinksResolveForAwkwardNames) {
  if (!vx_test::find_tool("cmark")) GTEST_SKIP() << "cmark is not installed";
  // Each name holds something with a meaning in Markdown or in a URL: a space or an unpaired
  // bracket can end a link target, "#" starts a fragment, "%" starts an escape and "&amp;" reads
  // as an entity. The last name adds a character outside ASCII.
  const char* names[] = {"my guide", "notes (draft)", "close)",
                         "open(",    "issue #4",      "100% done",
                         "a&amp;b",  "[x] <y> `z`",   "caf\xC3\xA9 guide"};
  for (const char* name : names) {
    vx_test::ScratchDir dir;
    const stdfs::path target = dir / (std::string(name) + ".md");
    auto written = write_guide(name, two_steps(), target);
    ASSERT_TRUE(written) << name << ": " << written.error().display();
    // The reference CommonMark reader turns the file into HTML; every image source it finds must
    // name a picture we wrote.
    const vx_test::RunResult r = vx_test::run_on_path("cmark", {target.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::regex img("<img src=\"([^\"]*)\" alt=\"Step ([0-9]+)\"");
    std::vector<stdfs::path> found;
    for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), img);
         it != std::sregex_iterator(); ++it) {
      // Links are relative to the folder of the Markdown file, so they are resolved against the
      // scratch folder before being compared with the written paths.
      found.push_back(dir.path() / percent_decode((*it)[1].str()));
    }
    // A link that the reader does not accept stays plain text and yields no image, so a wrong
    // count here points to broken escaping; the output is printed to show it.
    ASSERT_EQ(found.size(), 2u) << name << "\n" << r.out;
    EXPECT_EQ(found[0], (*written)[0]) << name;
    EXPECT_EQ(found[1], (*written)[1]) << name;
    EXPECT_TRUE(stdfs::is_regular_file(found[0])) << name;
  }
}

TEST(GuideMarkdownTest, TwelveStepsAndNoSteps) {
  vx_test::ScratchDir dir;
  std::vector<GuideStep> steps(12, GuideStep{picture(2, 2, 3), "x"});
  auto written = write_guide("Twelve", steps, dir / "g.markdown");
  ASSERT_TRUE(written) << written.error().display();
  // Twelve pictures and the Markdown file itself, which sits at index 12.
  ASSERT_EQ(written->size(), 13u);
  EXPECT_EQ((*written)[0].filename(), "step-01.png");
  EXPECT_EQ((*written)[11].filename(), "step-12.png");
  EXPECT_EQ((*written)[12], dir / "g.markdown");

  // Step numbers are padded to two digits but not cut to them, so step 100, at index 99, is named
  // step-100.
  steps.resize(100, GuideStep{picture(1, 1, 5), ""});
  auto hundred = write_guide("Hundred", steps, dir / "h.md");
  ASSERT_TRUE(hundred) << hundred.error().display();
  EXPECT_EQ((*hundred)[99].filename(), "step-100.png");

  // Line breaks inside a title or caption stay on its one line.
  const std::vector<GuideStep> broken{GuideStep{picture(2, 2, 4), "Open\nthe\r\nmenu\rnow"}};
  // The pair \r\n turns into one space, not two, while a lone \n or \r gives one each. The title
  // is trimmed as well.
  ASSERT_TRUE(write_guide(" Two\nlines ", broken, dir / "b.md"));
  EXPECT_EQ(vx_test::read_text(dir / "b.md"),
            "# Two lines\n\n## 1. Open the menu now\n\n![Step 1](b_images/step-01.png)\n\n");

  auto none = write_guide("  Nothing ", {}, dir / "n.md");
  ASSERT_TRUE(none) << none.error().display();
  EXPECT_EQ(*none, std::vector<stdfs::path>{dir / "n.md"});
  EXPECT_EQ(vx_test::read_text(dir / "n.md"), "# Nothing\n\n");
  // The picture folder is made even when there are no steps to fill it.
  EXPECT_TRUE(stdfs::is_directory(dir / "n_images"));
  EXPECT_TRUE(stdfs::is_empty(dir / "n_images"));
}

TEST(GuideMarkdownTest, FailuresNameTheirPaths) {
  vx_test::ScratchDir dir;
  // A file where the picture folder should be.
  { std::ofstream(dir / "f_images") << "x"; }
  auto folder = write_guide("T", two_steps(), dir / "f.md");
  ASSERT_FALSE(folder);
  // The message names the action and the path, then a colon; the reason that follows is not
  // pinned.
  EXPECT_EQ(folder.error().display().rfind("creating " + (dir / "f_images").string() + ": ", 0), 0u)
      << folder.error().display();

  // A folder where the second picture should be: the first picture stays.
  stdfs::create_directories(dir / "p_images" / "step-02.png");
  auto picture_fails = write_guide("T", two_steps(), dir / "p.md");
  ASSERT_FALSE(picture_fails);
  // The picture folder already exists here, and that is no error: the failure comes from the
  // second picture.
  EXPECT_EQ(picture_fails.error().display().rfind(
                "writing " + (dir / "p_images" / "step-02.png").string() + ": ", 0),
            0u)
      << picture_fails.error().display();
  EXPECT_TRUE(stdfs::is_regular_file(dir / "p_images" / "step-01.png"));
  // The Markdown file is written after the pictures, so a failed picture leaves no guide with dead
  // links.
  EXPECT_FALSE(stdfs::exists(dir / "p.md"));
}

}  // namespace
