// Recognition results in the running application: Grab Text and Smart Redact open their
// dialogs, and a failed model download shows in the open dialog.

#include "workers_results_fixture.hpp"

namespace vantelorix::workers {
namespace {

using namespace result_tests;

// Trailing \x01 bytes, one or several, ask for the copy and must not show in the title. Blank text
// is replaced by a notice in the dialog, but the clipboard gets the text as recognised: in the
// last case an empty string, which is not the same as no copy.
TEST_F(WorkerResults, GrabTextOpensTheTextResultWithoutTheCopyMark) {
  struct Case {
    const char* title;
    const char* text;
    const char* shown;
    bool copied;
  };
  const Case cases[] = {{"Grab Text\x01", "Total 42\n", "Total 42\n", true},
                        {"Grab Text", " \n\t", "(No text found)", false},
                        {"Grab Text\x01\x01", "", "(No text found)", true}};
  for (const Case& c : cases) {
    // Cleared for each case, or the text copied by the first would still be there in the second,
    // which expects none.
    h.clipboard.text.reset();
    send(worker_result::GrabText{c.title, std::string(c.text)});
    ASSERT_TRUE(h.app().modal) << c.title;
    const auto* dialog = std::get_if<dialogs::modal::TextResult>(&*h.app().modal);
    ASSERT_NE(dialog, nullptr) << c.title;
    EXPECT_EQ(dialog->title, "Grab Text");
    EXPECT_EQ(dialog->text, c.shown);
    EXPECT_EQ(h.clipboard.text, c.copied ? std::optional<std::string>(c.text) : std::nullopt);
    h.app().modal.reset();
  }
}

TEST_F(WorkerResults, SmartRedactOpensOnTheAnalysedTab) {
  // Another tab is made active next, so the result has to find this one by its key and bring it to
  // the front.
  const std::uint64_t key = tab(2).key;
  h.app().active_tab = 0;
  send(worker_result::TextAnalysis{
      text_job::SmartRedact{}, key,
      std::vector{one_line("mail@example.org", Rect{20, 30, 120, 14}), one_line("hello", {})}});
  EXPECT_EQ(h.app().active_tab, 2u);
  ASSERT_TRUE(h.app().modal);
  const auto& dialog = std::get<dialogs::modal::SmartRedact>(*h.app().modal);
  ASSERT_EQ(dialog.findings.size(), 1u);
  EXPECT_EQ(dialog.findings[0].text, "mail@example.org");
  // Opening the dialog lists the findings but adds nothing to the document yet.
  EXPECT_TRUE(tab(2).document.objects.empty());
}

// The new error replaces the old one and the download flag is cleared. With this dialog open there
// is no toast; without it the same kind of failure is shown as one.
TEST_F(WorkerResults, DownloadFailureShowsInTheOpenDialog) {
  h.app().modal = dialogs::modal::TextRecognitionSetup{true, Action{action::GrabText{}}, "old"};
  send(worker_result::ModelDownload{"certificate expired"});
  ASSERT_TRUE(h.app().modal);
  const auto& setup = std::get<dialogs::modal::TextRecognitionSetup>(*h.app().modal);
  EXPECT_FALSE(setup.downloading);
  EXPECT_EQ(setup.error, "certificate expired");
  EXPECT_TRUE(toast_texts(h.app()).empty());
}

}  // namespace
}  // namespace vantelorix::workers
