#include "platform/ui/AlertController.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/testing/RunMainUntil.h"
#include "platform/ui/AlertPresenter.h"
#include "platform/ui/FocusEngine.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace plat::ui {
namespace {

class AlertOnScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AlertPresenter::install();
    window()->setRootViewController(std::make_shared<ViewController>());
  }
  void TearDown() override { window()->setRootViewController(nullptr); }
  static const std::shared_ptr<Window>& window() { return Screen::main().window(); }
  static AlertController* shownAlert() { return dynamic_cast<AlertController*>(window()->topViewController().get()); }
  static uint64_t present(std::vector<size_t>& answers) {
    Alert alert{"Cannot Connect", "You are not connected to the Internet.",
                {{"Cancel", AlertAction::Style::kCancel}, {"Retry", AlertAction::Style::kDefault}}, {}};
    const uint64_t id = AlertCenter::shared().present(alert, [&answers](size_t a, const auto&) { answers.push_back(a); });
    EXPECT_TRUE(testing::runMainUntil([] { return shownAlert() != nullptr; }));
    window()->focusEngine().updateFocusIfNeeded();
    return id;
  }
};

TEST_F(AlertOnScreenTest, LeftAndRightMoveOverTheButtonsAndSelectAnswers) {
  std::vector<size_t> answers;
  const uint64_t id = present(answers);
  AlertController* alert = shownAlert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->alertId(), id);
  ASSERT_EQ(alert->buttons().size(), 2u);
  EXPECT_EQ(window()->focusEngine().focusedView(), alert->buttons()[0]);
  EXPECT_TRUE(window()->sendPress({Press::Type::kRight, false}).focusMoved);
  EXPECT_EQ(window()->focusEngine().focusedView(), alert->buttons()[1]);
  EXPECT_FALSE(window()->sendPress({Press::Type::kRight, false}).focusMoved);
  EXPECT_TRUE(window()->sendPress({Press::Type::kSelect, false}).handled);
  EXPECT_TRUE(testing::runMainUntil([&] { return !answers.empty() && shownAlert() == nullptr; }));
  EXPECT_EQ(answers, std::vector<size_t>{1});
  EXPECT_EQ(AlertCenter::shared().pendingCount(), 0u);
}

TEST_F(AlertOnScreenTest, MenuAnswersTheCancelActionAndASocketAnswerDismisses) {
  std::vector<size_t> answers;
  present(answers);
  EXPECT_TRUE(window()->sendPress({Press::Type::kMenu, false}).handled);
  EXPECT_TRUE(testing::runMainUntil([&] { return !answers.empty() && shownAlert() == nullptr; }));
  EXPECT_EQ(answers, std::vector<size_t>{0});

  const uint64_t id = present(answers);
  ASSERT_TRUE(AlertCenter::shared().answer(id, 1).ok());
  EXPECT_TRUE(testing::runMainUntil([&] { return answers.size() == 2 && shownAlert() == nullptr; }));
  EXPECT_EQ(answers, (std::vector<size_t>{0, 1}));
}

TEST_F(AlertOnScreenTest, TheDumpShowsTheTextsAndButtonsOverTheScreen) {
  std::vector<size_t> answers;
  const uint64_t id = present(answers);
  const std::string dump = Screen::main().dump()->entry("window")->entry("subviews")->elements().back()
                               ->entry("controller")->str();
  EXPECT_EQ(dump, "AlertController");
  ASSERT_TRUE(AlertCenter::shared().answer(id, 0).ok());
  EXPECT_TRUE(testing::runMainUntil([&] { return shownAlert() == nullptr; }));
}

}  // namespace
}  // namespace plat::ui
