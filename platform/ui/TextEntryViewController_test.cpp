/*
 * Drives the text entry through a hidden field in the main screen's window, with a recording
 * delegate to observe the result. The fixture installs a root controller holding the field, open()
 * makes the field first responder and waits for the entry to appear, and the tests then end it by
 * a press or by resigning. Presentation and dismissal are awaited with runMainUntil(), so checks
 * on the top controller come after those waits.
 */
#include "platform/ui/TextEntryViewController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/RunMainUntil.h"
#include "platform/ui/FocusEngine.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace plat::ui {
namespace {

class Recorder : public TextFieldDelegate {
 public:
  void textFieldDidBeginEditing(TextField&) override { ++began; }
  // Copies the text at the moment of the callback, so a text handed over too late would show up as
  // the old one.
  void textFieldDidEndEditing(TextField& f) override { ended.push_back(f.text()); }
  int began = 0;
  std::vector<std::string> ended;
};

class TextEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto root = std::make_shared<ViewController>();
    window()->setRootViewController(root);
    hidden = std::make_shared<TextField>(image::makeRect(0, 0, 1, 1));
    hidden->setHidden(true);
    hidden->setPlaceholder("Name");
    hidden->setText("Morning");
    hidden->setDelegate(&recorder);
    root->view()->addSubview(hidden);
  }
  void TearDown() override {
    // recorder is declared after hidden and so is destroyed first; the field must not keep a
    // pointer to it. Clearing it here also keeps the resign below from being recorded.
    hidden->setDelegate(nullptr);
    // An entry still open goes with its presenter's stack.
    hidden->resignFirstResponder();
    EXPECT_TRUE(testing::runMainUntil([] { return entry() == nullptr; }));
    window()->setRootViewController(nullptr);
  }
  static const std::shared_ptr<Window>& window() { return Screen::main().window(); }
  // Null when the top controller is of another type or absent. The raw pointer owns nothing, so
  // tests fetch it anew instead of keeping it across a dismissal.
  static TextEntryViewController* entry() {
    return dynamic_cast<TextEntryViewController*>(window()->topViewController().get());
  }
  // A failed ASSERT leaves only this helper, not the calling test, which is why callers check
  // entry() again before using it.
  void open() {
    ASSERT_TRUE(hidden->becomeFirstResponder());
    ASSERT_TRUE(testing::runMainUntil([] { return entry() != nullptr; }));
    // Brings focus up to date now, so focusedView() can be checked straight after open().
    window()->focusEngine().updateFocusIfNeeded();
  }
  std::shared_ptr<TextField> hidden;
  Recorder recorder;
};

TEST_F(TextEntryTest, OpensWithThePlaceholderAndTheTextAndTakesTheTyping) {
  open();
  ASSERT_TRUE(entry());
  const auto& field = entry()->entryField();
  EXPECT_EQ(field->placeholder(), "Name");
  EXPECT_EQ(field->text(), "Morning");
  EXPECT_EQ(window()->firstResponder(), field);
  EXPECT_EQ(window()->focusEngine().focusedView(), field);
  EXPECT_TRUE(hidden->isEditing());
  EXPECT_EQ(recorder.began, 1);
  // The hidden field takes no typing of its own.
  EXPECT_FALSE(hidden->insertText("x"));
  EXPECT_EQ(field->frame().size.width, TextEntryViewController::kFieldWidth);
}

TEST_F(TextEntryTest, SelectKeepsTheTypedTextAndMenuLeavesTheTextAsItWas) {
  struct Case {
    Press::Type end;
    std::string typed, kept;
  };
  // Select after typing " run" gives "Morning run", Menu after the same typing gives "Morning",
  // and Select with nothing typed still ends editing with "Morning".
  for (const Case& c : {Case{Press::Type::kSelect, " run", "Morning run"}, Case{Press::Type::kMenu, " run", "Morning"},
                        Case{Press::Type::kSelect, "", "Morning"}}) {
    SCOPED_TRACE(c.kept);
    // The first case leaves "Morning run" behind, and the recorder gathers ends across cases, so
    // both are reset before opening.
    hidden->setText("Morning");
    recorder.ended.clear();
    open();
    ASSERT_TRUE(entry());
    if (!c.typed.empty()) {
      EXPECT_TRUE(entry()->entryField()->insertText(c.typed));
    }
    EXPECT_TRUE(window()->sendPress({c.end, false}).handled);
    EXPECT_TRUE(testing::runMainUntil([] { return entry() == nullptr; }));
    EXPECT_FALSE(hidden->isEditing());
    // The delegate hears of the end once, with the text kept.
    EXPECT_EQ(recorder.ended, std::vector<std::string>{c.kept});
    EXPECT_EQ(hidden->text(), c.kept);
    EXPECT_EQ(window()->firstResponder(), nullptr);
  }
}

TEST_F(TextEntryTest, ResigningTheHiddenFieldClosesTheEntryUnchanged) {
  open();
  ASSERT_TRUE(entry());
  // The visible field now differs from the hidden one, so a wrongly kept text would be recorded as
  // "Morning!".
  entry()->entryField()->insertText("!");
  hidden->resignFirstResponder();
  EXPECT_TRUE(testing::runMainUntil([] { return entry() == nullptr; }));
  EXPECT_EQ(recorder.ended, std::vector<std::string>{"Morning"});
  EXPECT_FALSE(hidden->isEditing());
}

// Without a window presentFor() has nothing to present over and returns null, so the field has to
// refuse first responder rather than stay editing with no entry.
TEST(TextEntryOutsideAWindow, AHiddenFieldInNoWindowDoesNotBeginEditing) {
  auto field = std::make_shared<TextField>(image::makeRect(0, 0, 1, 1));
  field->setHidden(true);
  EXPECT_FALSE(field->becomeFirstResponder());
  EXPECT_FALSE(field->isEditing());
}

}  // namespace
}  // namespace plat::ui
