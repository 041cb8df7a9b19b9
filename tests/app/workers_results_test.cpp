// Background results in the running application: they find their tab by its key after tabs
// moved or closed, edit it for Auto Simplify and Edit Text, report through toasts, and clear
// the status line.

#include <fstream>

#include "workers_results_fixture.hpp"

namespace vantelorix::workers {
namespace {

using namespace result_tests;

// A made video enters the library with the size, length and frame its job read back, the UI
// thread reading nothing of the file, and opens as the active tab.
TEST_F(WorkerResults, AMadeVideoEntersTheLibraryWithWhatItsJobReadBack) {
  // The file has to exist but holds no video, so the size and length checked below can come only
  // from the fields of the result.
  const std::filesystem::path made = h.dir() / "made.mp4";
  std::ofstream(made) << "not a video: only the job reads it";
  worker_result::VideoFromImages r;
  r.result = made;
  r.width = 64;
  r.height = 48;
  r.duration = 1.5f;
  r.frame = vx_core::RgbaImage(64, 48, {1, 2, 3, 255});
  send(std::move(r));
  ASSERT_TRUE(h.opens_settled());
  ASSERT_EQ(h.app().library->items().size(), 1u);
  const vx_core::library::LibraryItem& item = h.app().library->items()[0];
  EXPECT_EQ(item.width, 64u);
  EXPECT_EQ(item.height, 48u);
  EXPECT_FLOAT_EQ(item.duration_secs, 1.5f);
  // The thumbnail must have been made from the result's frame, as the file itself has no picture
  // to offer.
  EXPECT_TRUE(std::filesystem::exists(h.app().library->thumbnail_path(item.id)));
  ASSERT_NE(h.app().active_video(), nullptr);
  EXPECT_EQ(h.app().active_video()->library_id, item.id);
  // The video's tab is placed ahead of the three image tabs of the fixture.
  EXPECT_EQ(h.app().active_tab, 0u);
}

TEST_F(WorkerResults, AnalysisLandsOnItsTabAfterTheTabsMoved) {
  // Taken before the tabs move, since the index will no longer point to the same tab.
  const std::uint64_t key = tab(1).key;
  const std::size_t undo_before = tab(1).document.undo_steps.size();
  // The analysed tab moves to the end and another one is closed meanwhile.
  std::rotate(h.app().tabs.begin(), h.app().tabs.begin() + 2, h.app().tabs.end());
  // The rotation turns tabs 0, 1, 2 into 2, 0, 1. Closing the first leaves 0, 1, so the analysed
  // tab ends at index 1 again, now as the last one.
  h.app().close_tab(0);
  ASSERT_EQ(h.app().tabs.size(), 2u);
  ASSERT_EQ(tab(1).key, key);

  h.app().status_line = "Analyzing text\u2026";
  send(worker_result::TextAnalysis{text_job::AutoSimplify{}, key,
                                   std::vector{one_line("total", Rect{10, 20, 100, 20})}});
  EXPECT_TRUE(h.app().status_line.empty());
  EXPECT_TRUE(tab(0).document.objects.empty());
  const std::vector<vx_core::SimplifyObj> added = simplify_objects(tab(1).document);
  ASSERT_EQ(added.size(), 2u);
  EXPECT_EQ(added[0].kind, vx_core::SimplifyKind::block);
  // The block is the line's box grown by 2 on each side: 10 - 2 = 8, 20 - 2 = 18, 100 + 4 = 104
  // and 20 + 4 = 24.
  EXPECT_EQ(added[0].rect, (Rect{8, 18, 104, 24}));
  EXPECT_EQ(added[1].kind, vx_core::SimplifyKind::text_bar);
  // The bar keeps the box's full width and is centred in its height: 11 of 20 leaves 4.5 above and
  // below, so it starts at 20 + 4.5 = 24.5.
  EXPECT_EQ(added[1].rect, (Rect{10, 24.5f, 100, 11}));
  // The ground is even: the block takes its colour, the bar lies a quarter towards it.
  EXPECT_EQ(added[0].color, (vx_core::Color{250, 250, 250, 255}));
  // Both objects belong to a single undo step, so one undo takes the whole simplification back.
  EXPECT_EQ(tab(1).document.undo_steps.size(), undo_before + 1);
  EXPECT_EQ(tab(1).document.undo_steps.back().label, "Auto Simplify");
}

TEST_F(WorkerResults, AnalysisOfAClosedTabIsDroppedWithALogLine) {
  vx_test::LogFile log;
  // Read while the tab still exists; after the close no tab answers to this key.
  const std::uint64_t key = tab(2).key;
  h.app().close_tab(2);
  send(worker_result::TextAnalysis{text_job::AutoSimplify{}, key,
                                   std::vector{one_line("gone", Rect{1, 1, 10, 10})}});
  for (std::size_t i = 0; i < h.app().tabs.size(); ++i)
    EXPECT_TRUE(tab(i).document.objects.empty());
  EXPECT_TRUE(toast_texts(h.app()).empty());
  EXPECT_THAT(log.text(), HasSubstr("text analysis of a tab that was closed meanwhile dropped"));
}

// A result that only clears the status line still keeps frames coming until it shows.
TEST_F(WorkerResults, AResultKeepsFramesComingUntilItShows) {
  const std::uint64_t key = tab(2).key;
  h.app().close_tab(2);
  // First draws until no frame asks for another, so that the repaints checked below are due to the
  // result. If 200 frames in a row ask for one, the test fails instead of looping on.
  int frames = 0;
  while (h.frame().repaint) ASSERT_LT(++frames, 200) << "the idle window never stopped drawing";
  h.app().status_line = "Analyzing text\u2026";
  // Sent directly, because the fixture's send() draws a frame itself and drops its repaint answer.
  ASSERT_TRUE(
      h.app().worker_tx.send(worker_result::TextAnalysis{text_job::AutoSimplify{}, key, {}}));
  EXPECT_TRUE(h.frame().repaint);
  EXPECT_TRUE(h.app().status_line.empty());
  EXPECT_TRUE(h.frame().repaint);
}

TEST_F(WorkerResults, AutoSimplifyWithoutTextLeavesTheHistory) {
  // Finding nothing must leave neither an undo step nor a new revision, or the document would
  // count as changed.
  const std::size_t undo_before = tab(0).document.undo_steps.size();
  const std::uint64_t revision = tab(0).document.revision;
  send(worker_result::TextAnalysis{text_job::AutoSimplify{}, tab(0).key,
                                   std::vector<vx_ocr::OcrLine>{}});
  EXPECT_EQ(tab(0).document.undo_steps.size(), undo_before);
  EXPECT_EQ(tab(0).document.revision, revision);
  EXPECT_EQ(toast_texts(h.app()), std::vector<std::string>{"No text found to simplify"});
}

// Dark strokes on a light ground: the block takes the ground, the bar lies a quarter of the way
// from the text colour towards the ground, per channel and rounded.
TEST(AutoSimplify, TextBarLiesAQuarterFromTheTextTowardsTheGround) {
  // Dark strokes one pixel wide stand in every third column and in rows 25 to 35, all inside the
  // box, so the estimate has both a text colour and a ground to find.
  vx_core::RgbaImage image(200, 100, {240, 236, 230, 255});
  const Rect box{10, 20, 100, 20};
  for (std::uint32_t y = 25; y < 36; ++y)
    for (std::uint32_t x = 12; x < 108; x += 3) image.set_pixel(x, y, {20, 40, 90, 255});
  vx_core::Document doc = vx_core::Document::create(image);
  // The expected colours come from the estimate and not from the colours drawn, so the test holds
  // the mixing to account and not the accuracy of the estimate.
  const vx_ocr::TextStyleEstimate style = vx_ocr::style::estimate_text_style(image, box);
  // With equal colours every mix of them would be the same, and the check of the bar would prove
  // nothing.
  ASSERT_NE(style.text_color, style.background_color);
  ASSERT_TRUE(auto_simplify(doc, {one_line("strokes", box)}));
  ASSERT_EQ(doc.objects.size(), 2u);
  const auto& ground = std::get<vx_core::SimplifyObj>(doc.objects[0].kind);
  const auto& bar = std::get<vx_core::SimplifyObj>(doc.objects[1].kind);
  EXPECT_EQ(ground.color, style.background_color);
  // For t = 20 and b = 240 this gives 20 + 220 / 4 = 75. The bytes are promoted to int before the
  // subtraction, so a ground darker than the text gives a negative step and does not wrap.
  const auto quarter = [](std::uint8_t t, std::uint8_t b) {
    return static_cast<std::uint8_t>(std::lround(t + (b - t) / 4.0));
  };
  const vx_core::Color t = style.text_color, b = style.background_color;
  EXPECT_EQ(bar.color, (vx_core::Color{quarter(t.r, b.r), quarter(t.g, b.g), quarter(t.b, b.b),
                                       quarter(t.a, b.a)}));
}

TEST_F(WorkerResults, EditTextHitsALineWithinThreePixels) {
  const Rect box{50, 40, 60, 12};
  struct Case {
    vx_core::Point at;
    bool hit;
  };
  // The box spans x 50 to 110 and y 40 to 52. Three pixels out still hits, even in both directions
  // at once as at (113, 55); four pixels out misses, to the left at 46 and below at 56.
  const Case cases[] = {{{47, 46}, true}, {{46, 46}, false}, {{113, 55}, true}, {{80, 56}, false}};
  for (const Case& c : cases) {
    vx_core::Document doc =
        vx_core::Document::create(vx_core::RgbaImage(200, 100, {250, 250, 250, 255}));
    const std::optional<std::uint64_t> id = edit_text_at(doc, {one_line("Label", box)}, c.at);
    EXPECT_EQ(id.has_value(), c.hit) << c.at.x << "," << c.at.y;
    if (!id) {
      EXPECT_TRUE(doc.objects.empty());
      continue;
    }
    ASSERT_EQ(doc.objects.size(), 2u);
    // The cover over the old words is the box grown by 2 on each side, and it comes first so that
    // the new text lies above it.
    EXPECT_EQ(std::get<vx_core::SimplifyObj>(doc.objects[0].kind).rect, (Rect{48, 38, 64, 16}));
    const auto& text = std::get<vx_core::TextObj>(doc.objects[1].kind);
    EXPECT_EQ(text.text, "Label");
    // A blank box is estimated below 6 points: the object gets at least 6.
    const float s = text.style.font.size;
    EXPECT_GE(s, 6.0f);
    // The height is 1.3 times the font size, centred on the middle of the line at y = 46 and moved
    // up by 1. At size 6 that gives y = 46 - 3.9 - 1 = 41.1, a height of 7.8 and a width of 60 +
    // 24 = 84.
    EXPECT_EQ(text.rect, (Rect{48, 46 - 0.65f * s - 1, 60 + 4 * s, 1.3f * s}));
    EXPECT_EQ(text.padding, 1.0f);
    EXPECT_EQ(doc.undo_steps.back().label, "Edit Text");
  }
  send(worker_result::TextAnalysis{text_job::EditText{{0, 0}}, tab(0).key,
                                   std::vector{one_line("far", box)}});
  EXPECT_EQ(toast_texts(h.app()), std::vector<std::string>{"No text found at that position"});
  send(worker_result::TextAnalysis{text_job::EditText{{60, 45}}, tab(0).key,
                                   std::vector{one_line("near", box)}});
  // Two objects were added, but the cover stays unselected: the selection holds just the text,
  // which is the last object.
  ASSERT_EQ(tab(0).selected.size(), 1u);
  EXPECT_EQ(tab(0).selected[0], tab(0).document.objects.back().id);
  // The in-place editor is open on the new text, holding the recognised words.
  ASSERT_TRUE(tab(0).text_edit);
  EXPECT_EQ(tab(0).text_edit->object_id, tab(0).document.objects.back().id);
  EXPECT_EQ(tab(0).text_edit->text, "near");
}

// Sends one result after another to the same application and checks its toasts, its clipboard and
// that the status line is cleared, for failures as well as successes.
TEST_F(WorkerResults, ToastsOfTheOtherResults) {
  struct Case {
    WorkerResult result;
    std::vector<std::string> toasts;
    std::optional<std::string> clipboard;
  };
  std::vector<Case> cases;
  cases.push_back({worker_result::GrabText{"Grab Text", std::unexpected(std::string("no model"))},
                   {"Text recognition failed: no model"},
                   std::nullopt});
  // Blank text is still copied exactly as recognised when the title carries the mark, and the
  // toast confirms the copy.
  cases.push_back({worker_result::GrabText{"Grab Text\x01\x01", std::string(" \n ")},
                   {"Recognized text copied to the clipboard"},
                   " \n "});
  cases.push_back({worker_result::TextAnalysis{text_job::SmartRedact{}, 1,
                                               std::unexpected(std::string("engine"))},
                   {"Text recognition failed: engine"},
                   std::nullopt});
  cases.push_back({worker_result::Message{"Converted 2 file(s)"}, {"Converted 2 file(s)"}, {}});
  cases.push_back({worker_result::WebcamPhoto{std::unexpected(std::string("no camera found"))},
                   {"Webcam photo failed: no camera found"},
                   std::nullopt});
  cases.push_back({worker_result::ExportDone{std::filesystem::path("/tmp/a.gif")},
                   {"Saved /tmp/a.gif"},
                   std::nullopt});
  cases.push_back({worker_result::ExportDone{std::unexpected(std::string("disk full"))},
                   {"Export failed: disk full"},
                   std::nullopt});
  cases.push_back({worker_result::VideoFromImages{std::unexpected(std::string("encoder")), "V"},
                   {"Video failed: encoder"},
                   std::nullopt});
  // A download result without an error text means success.
  cases.push_back({worker_result::ModelDownload{}, {"Text recognition is ready"}, std::nullopt});
  cases.push_back({worker_result::ModelDownload{"HTTP 404"}, {"Download failed: HTTP 404"}, {}});
  for (Case& c : cases) {
    // Toasts, clipboard and status are set anew for each case, so what an earlier result left
    // behind cannot satisfy a later check.
    h.app().toasts.clear();
    h.clipboard.text.reset();
    h.app().status_line = "busy";
    // Read before the result is moved into send(), so that the failure messages can name the case.
    const std::size_t index = c.result.index();
    send(std::move(c.result));
    EXPECT_EQ(toast_texts(h.app()), c.toasts) << index;
    EXPECT_EQ(h.clipboard.text, c.clipboard) << index;
    EXPECT_TRUE(h.app().status_line.empty()) << index;
  }
}

// An autosave can finish while another job is running, so unlike the results above it must not
// clear a status line that belongs to that job.
TEST_F(WorkerResults, AutosaveLeavesTheStatusOfTheRunningJob) {
  h.app().status_line = "Recognizing text\u2026";
  send(worker_result::Autosaved{1, 1, "no-such-item", 2, 1, true});
  EXPECT_EQ(h.app().status_line, "Recognizing text\u2026");
}

}  // namespace
}  // namespace vantelorix::workers
