/*
 * Drives a text field through a real window's focus and press handling, then checks a secure field
 * that sits in no window. The first test needs the window visible and the focus settled before it
 * sends presses; the second looks for the secret in the field's own dump and in its subviews'
 * dumps.
 */
#include "platform/ui/TextField.h"

#include <gtest/gtest.h>

#include "platform/ui/FocusEngine.h"
#include "platform/ui/Window.h"

namespace plat::ui {
namespace {

class Refusing : public TextFieldDelegate {
 public:
  bool textFieldShouldChangeText(TextField&, const std::string& text) override { return text != "x"; }
  void textFieldDidEndEditing(TextField&) override { ++ended; }
  int ended = 0;
};

// Joins the string entries of a view's description as "key=value;" so that a test can search them
// at once; entries of other kinds, such as the boolean "editing", are left out.
std::string dumped(const View& v) {
  Value::Dict d;
  v.describe(d);
  std::string all;
  for (const auto& [k, value] : d)
    if (value->is(Kind::String)) all += k + "=" + value->str() + ";";
  return all;
}

TEST(TextFieldEditing, SelectBeginsEditingTextGoesInAndMenuEnds) {
  auto window = std::make_shared<Window>(image::makeRect(0, 0, 1920, 1080));
  window->makeKeyAndVisible();
  auto field = std::make_shared<TextField>(image::makeRect(100, 100, 600, 66));
  field->setPlaceholder("Name");
  Refusing delegate;
  field->setDelegate(&delegate);
  window->addSubview(field);
  window->focusEngine().updateFocusIfNeeded();
  ASSERT_EQ(window->focusEngine().focusedView(), field);
  EXPECT_FALSE(field->insertText("early"));  // not editing yet
  EXPECT_TRUE(window->sendPress({Press::Type::kSelect, false}).handled);
  EXPECT_TRUE(field->isEditing());
  EXPECT_EQ(window->firstResponder(), field);
  EXPECT_TRUE(field->insertText("Ann"));
  EXPECT_FALSE(field->insertText("x"));  // the delegate refuses it
  EXPECT_EQ(field->text(), "Ann");
  EXPECT_EQ(field->accessibilityValue(), "Ann");
  EXPECT_TRUE(window->sendPress({Press::Type::kMenu, false}).handled);
  EXPECT_FALSE(field->isEditing());
  EXPECT_EQ(window->firstResponder(), nullptr);
  EXPECT_EQ(delegate.ended, 1);
}

TEST(TextFieldSecure, TheTextIsShownAsBulletsAndNeverDumped) {
  TextField field(image::makeRect(0, 0, 400, 66));
  field.setSecureTextEntry(true);
  // Seven bytes but six characters, since the accented letter takes two bytes in UTF-8: a count by
  // bytes would give a seventh bullet.
  field.setText("s3cr\u00e9t");
  EXPECT_EQ(field.text(), "s3cr\u00e9t");
  const std::string bullets = "\u2022\u2022\u2022\u2022\u2022\u2022";
  EXPECT_EQ(field.accessibilityValue(), bullets);  // one per character
  const std::string dump = dumped(field);
  EXPECT_EQ(dump.find("s3cr"), std::string::npos) << dump;
  // The label that displays the field is a subview with a dump of its own.
  for (const auto& sub : field.subviews()) {
    const std::string inner = dumped(*sub);
    EXPECT_EQ(inner.find("s3cr"), std::string::npos) << inner;
  }
  field.setSecureTextEntry(false);
  EXPECT_NE(dumped(field).find("text=s3cr"), std::string::npos);
}

}  // namespace
}  // namespace plat::ui
