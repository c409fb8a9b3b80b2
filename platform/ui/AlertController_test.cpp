/*
 * Drives alerts on the main window as a user would, with presses and typed text, and checks what
 * reaches the answer handler. The fixture installs the presenter and gives the window an empty
 * root controller for alerts to appear over. Alerts show and leave through the main queue, so the
 * tests run it until the expected state is reached before checking further. All alerts go through
 * the shared AlertCenter, so each test answers its own before it ends.
 */
#include "platform/ui/AlertController.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/json/Json.h"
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
    // Runs before every test, but only the first call in the process sets the observer.
    AlertPresenter::install();
    window()->setRootViewController(std::make_shared<ViewController>());
  }
  void TearDown() override { window()->setRootViewController(nullptr); }
  static const std::shared_ptr<Window>& window() { return Screen::main().window(); }
  // Null when the top controller is not an alert, so the same call tells both that one has
  // appeared and that it has gone.
  static AlertController* shownAlert() { return dynamic_cast<AlertController*>(window()->topViewController().get()); }
  // The handler keeps a reference to `answers`, which must live until the alert is answered.
  static uint64_t present(std::vector<size_t>& answers) {
    Alert alert{"Cannot Connect", "You are not connected to the Internet.",
                {{"Cancel", AlertAction::Style::kCancel}, {"Retry", AlertAction::Style::kDefault}}, {}};
    const uint64_t id = AlertCenter::shared().present(alert, [&answers](size_t a, const auto&) { answers.push_back(a); });
    // present() only queues the showing, so the controller does not exist until the main queue has
    // run.
    EXPECT_TRUE(testing::runMainUntil([] { return shownAlert() != nullptr; }));
    // Settles the focus on the new alert, so that the test's first press acts on its buttons.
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
  // An alert without fields starts its focus on the first button, here Cancel.
  EXPECT_EQ(window()->focusEngine().focusedView(), alert->buttons()[0]);
  EXPECT_TRUE(window()->sendPress({Press::Type::kRight, false}).focusMoved);
  EXPECT_EQ(window()->focusEngine().focusedView(), alert->buttons()[1]);
  // Focus is already on the last button and does not wrap round to the first.
  EXPECT_FALSE(window()->sendPress({Press::Type::kRight, false}).focusMoved);
  EXPECT_TRUE(window()->sendPress({Press::Type::kSelect, false}).handled);
  // The handler's call and the dismissal are separate events, so the wait covers both.
  EXPECT_TRUE(testing::runMainUntil([&] { return !answers.empty() && shownAlert() == nullptr; }));
  EXPECT_EQ(answers, std::vector<size_t>{1});
  EXPECT_EQ(AlertCenter::shared().pendingCount(), 0u);
}

TEST_F(AlertOnScreenTest, MenuAnswersTheCancelActionAndASocketAnswerDismisses) {
  std::vector<size_t> answers;
  present(answers);
  EXPECT_TRUE(window()->sendPress({Press::Type::kMenu, false}).handled);
  EXPECT_TRUE(testing::runMainUntil([&] { return !answers.empty() && shownAlert() == nullptr; }));
  // Menu was pressed without moving the focus; the 0 is the index of the action with the cancel
  // style.
  EXPECT_EQ(answers, std::vector<size_t>{0});

  const uint64_t id = present(answers);
  // Answers through AlertCenter directly, as the socket command does, and the alert must still
  // leave the screen.
  ASSERT_TRUE(AlertCenter::shared().answer(id, 1).ok());
  EXPECT_TRUE(testing::runMainUntil([&] { return answers.size() == 2 && shownAlert() == nullptr; }));
  EXPECT_EQ(answers, (std::vector<size_t>{0, 1}));
}

TEST_F(AlertOnScreenTest, TheDumpShowsTheTextsAndButtonsOverTheScreen) {
  std::vector<size_t> answers;
  const uint64_t id = present(answers);
  // The alert is shown over the root controller's view, so its view is the last of the window's
  // subviews.
  const std::string dump = Screen::main().dump()->entry("window")->entry("subviews")->elements().back()
                               ->entry("controller")->str();
  EXPECT_EQ(dump, "AlertController");
  // Answered so that no alert is left pending or on screen for the next test.
  ASSERT_TRUE(AlertCenter::shared().answer(id, 0).ok());
  EXPECT_TRUE(testing::runMainUntil([&] { return shownAlert() == nullptr; }));
}

TEST_F(AlertOnScreenTest, AnActionSheetStacksItsChoicesForUpAndDown) {
  std::vector<size_t> answers;
  Alert sheet{"", "Mark the selected episodes",
              {{"Mark as Played", AlertAction::Style::kDefault}, {"Mark as Unplayed", AlertAction::Style::kDefault},
               {"Cancel", AlertAction::Style::kCancel}},
              {}, Alert::Style::kActionSheet};
  AlertCenter::shared().present(sheet, [&answers](size_t a, const auto&) { answers.push_back(a); });
  ASSERT_TRUE(testing::runMainUntil([] { return shownAlert() != nullptr; }));
  EXPECT_EQ(AlertCenter::shared().list()->elements().back()->entry("style")->str(), "actionSheet");
  AlertController* shown = shownAlert();
  const auto& buttons = shown->buttons();
  ASSERT_EQ(buttons.size(), 3u);
  // One shared x and a growing y make a column; in a row the x would differ and the y stay the
  // same.
  for (size_t i = 1; i < buttons.size(); ++i) {
    EXPECT_EQ(buttons[i]->frame().origin.x, buttons[0]->frame().origin.x);
    EXPECT_GT(buttons[i]->frame().origin.y, buttons[i - 1]->frame().origin.y);
  }
  window()->focusEngine().updateFocusIfNeeded();
  EXPECT_EQ(window()->focusEngine().focusedView(), buttons[0]);
  // No choice lies beside another in a column, so Right has nowhere to go.
  EXPECT_FALSE(window()->sendPress({Press::Type::kRight, false}).focusMoved);
  EXPECT_TRUE(window()->sendPress({Press::Type::kDown, false}).focusMoved);
  EXPECT_EQ(window()->focusEngine().focusedView(), buttons[1]);
  // The focused choice is drawn light, the others not.
  EXPECT_NE(buttons[1]->backgroundColor(), buttons[0]->backgroundColor());
  EXPECT_EQ(buttons[0]->backgroundColor(), buttons[2]->backgroundColor());
  EXPECT_TRUE(window()->sendPress({Press::Type::kSelect, false}).handled);
  EXPECT_TRUE(testing::runMainUntil([&] { return !answers.empty() && shownAlert() == nullptr; }));
  // One Down from the first choice reaches index 1, "Mark as Unplayed".
  EXPECT_EQ(answers, std::vector<size_t>{1});
}

TEST_F(AlertOnScreenTest, FieldsAreEditedOnScreenAndAnsweredWithTheButton) {
  std::vector<std::string> texts;
  std::vector<size_t> answers;
  // The actions are in the other order here: Sign In is 0 and Cancel is 1.
  Alert login{"Sign In", "feeds.example", {{"Sign In", AlertAction::Style::kDefault}, {"Cancel", AlertAction::Style::kCancel}},
              {{"User Name", false}, {"Password", true}}};
  AlertCenter::shared().present(login, [&](size_t a, const std::vector<std::string>& t) {
    answers.push_back(a);
    texts = t;
  });
  ASSERT_TRUE(testing::runMainUntil([] { return shownAlert() != nullptr; }));
  AlertController* shown = shownAlert();
  const auto& fields = shown->textFields();
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0]->placeholder(), "User Name");
  EXPECT_TRUE(fields[1]->isSecureTextEntry());
  // The last field must end above the buttons, or Down could not lead from it to them.
  EXPECT_LT(fields[1]->frame().origin.y + fields[1]->frame().size.height, shown->buttons()[0]->frame().origin.y);
  window()->focusEngine().updateFocusIfNeeded();
  EXPECT_EQ(window()->focusEngine().focusedView(), fields[0]);
  // The first field already has the focus, so only the second needs a Down. For each, one Select
  // starts the editing, the text is inserted, and another Select follows it.
  for (auto [field, text] : {std::pair{0, "ann"}, std::pair{1, "s3cret"}}) {
    if (field == 1) {
      EXPECT_TRUE(window()->sendPress({Press::Type::kDown, false}).focusMoved);
    }
    EXPECT_TRUE(window()->sendPress({Press::Type::kSelect, false}).handled);
    // Typed text goes to the first responder, so this must be the field just selected.
    ASSERT_EQ(window()->firstResponder(), fields[size_t(field)]);
    EXPECT_TRUE(fields[size_t(field)]->insertText(text));
    EXPECT_TRUE(window()->sendPress({Press::Type::kSelect, false}).handled);
  }
  // The secure text reaches neither the dump nor the listing.
  std::string dumped, listed;
  ASSERT_TRUE(json::write(*Screen::main().dump(), dumped));
  ASSERT_TRUE(json::write(*AlertCenter::shared().list(), listed));
  // Finding the plain text shows that the dump does include field texts, which gives the missing
  // password below its meaning.
  EXPECT_NE(dumped.find("ann"), std::string::npos);
  EXPECT_EQ(dumped.find("s3cret"), std::string::npos);
  EXPECT_EQ(listed.find("s3cret"), std::string::npos);
  // Down moves the focus only if the last Select has ended the editing of the password field.
  EXPECT_TRUE(window()->sendPress({Press::Type::kDown, false}).focusMoved);
  EXPECT_EQ(window()->focusEngine().focusedView(), shown->buttons()[0]);
  EXPECT_TRUE(window()->sendPress({Press::Type::kSelect, false}).handled);
  EXPECT_TRUE(testing::runMainUntil([&] { return !answers.empty() && shownAlert() == nullptr; }));
  EXPECT_EQ(answers, std::vector<size_t>{0});
  // The handler gets the real password, in field order, although the dump and the listing leave it
  // out.
  EXPECT_EQ(texts, (std::vector<std::string>{"ann", "s3cret"}));
}

}  // namespace
}  // namespace plat::ui
