// The recognition gate in the running application: while the models are missing it opens the
// download dialog, queues the command once they arrive, and keeps a Grab Text image as a
// capture.

#include "workers_results_fixture.hpp"

namespace vantelorix::workers {
namespace {

using namespace result_tests;

TEST_F(WorkerResults, GateOpensTheDialogAndItQueuesTheCommandOnceModelsArrive) {
  const std::function<Action()> commands[] = {[] { return action::GrabText{}; },
                                              [] { return action::SmartRedact{}; },
                                              [] { return action::AutoSimplify{}; }};
  for (const auto& command : commands) {
    h.app().modal.reset();
    const std::size_t index = command().index();
    h.app().handle_action(command());
    ASSERT_TRUE(h.app().modal) << index;
    const auto* setup = std::get_if<dialogs::modal::TextRecognitionSetup>(&*h.app().modal);
    ASSERT_NE(setup, nullptr) << index;
    ASSERT_TRUE(setup->pending);
    EXPECT_EQ(setup->pending->index(), index);
    EXPECT_TRUE(h.app().status_line.empty());
  }
  // Edit Text is remembered as choosing its tool again; the click itself is not kept.
  start_text_analysis(h.app(), text_job::EditText{{3, 4}});
  const auto& setup = std::get<dialogs::modal::TextRecognitionSetup>(*h.app().modal);
  ASSERT_TRUE(setup.pending);
  EXPECT_EQ(std::get<action::SelectTool>(*setup.pending).tool, vx_core::Tool::edit_text);

  // While the dialog downloads, models that appear close it and run the pending command.
  std::get<dialogs::modal::TextRecognitionSetup>(*h.app().modal).downloading = true;
  h.frame();
  ASSERT_TRUE(h.app().modal);
  const std::filesystem::path folder = models / "none";
  std::filesystem::create_directories(folder);
  for (std::string_view name : {vx_ocr::models::kDetectionModel, vx_ocr::models::kRecognitionModel})
    std::ofstream(folder / name) << std::string(70'000, 'm');
  h.app().tool = vx_core::Tool::arrow;
  h.frame();
  EXPECT_FALSE(h.app().modal);
  EXPECT_EQ(h.app().tool, vx_core::Tool::edit_text);
}

TEST_F(WorkerResults, GrabTextWithoutModelsKeepsTheImageAsACapture) {
  const std::size_t tabs = h.app().tabs.size();
  start_grab_text(h.app(), vx_core::RgbaImage(30, 20, {0, 0, 0, 255}), "Grab Text", true);
  ASSERT_EQ(h.app().tabs.size(), tabs + 1);
  editor::EditorTab* kept = h.app().active_editor();
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->document.base.width(), 30u);
  EXPECT_TRUE(kept->library_id.has_value());
  ASSERT_TRUE(h.app().modal);
  EXPECT_TRUE(std::holds_alternative<dialogs::modal::TextRecognitionSetup>(*h.app().modal));
}

}  // namespace
}  // namespace vantelorix::workers
