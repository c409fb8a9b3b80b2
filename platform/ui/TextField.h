// plat::ui::TextField: one line of text the user enters, with a placeholder
// while empty, a delegate, and secure entry.
//
// Select on the focused field begins editing (it becomes the window's first
// responder, where typed text goes: insertText); Select again, or Menu,
// ends it. A hidden field that becomes the first responder opens the
// full-screen text entry instead (TextEntryViewController.h), and ends
// editing when the entry closes. A secure field shows one bullet per character, and its text
// never leaves it except through text(): not in the tree dump, not in its
// accessibility value, not in a snapshot. Main thread.
#pragma once

#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Label.h"

namespace plat::ui {

class TextField;
class TextEntryViewController;

// Optional questions and notices; the defaults allow everything.
class TextFieldDelegate {
 public:
  virtual ~TextFieldDelegate() = default;
  virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
  virtual void textFieldDidBeginEditing(TextField&) {}
  // The text about to be added at the end.
  virtual bool textFieldShouldChangeText(TextField&, const std::string& /*text*/) { return true; }
  virtual bool textFieldShouldReturn(TextField&) { return true; }
  virtual void textFieldDidEndEditing(TextField&) {}
};

class TextField : public Control {
  PLAT_UI_CLASS(TextField)
 public:
  static constexpr const char* kBullet = "\u2022";

  explicit TextField(image::Rect frame = {});

  const std::string& text() const { return text_; }
  void setText(const std::string& text);
  const std::string& placeholder() const { return placeholder_; }
  void setPlaceholder(const std::string& placeholder);
  bool isSecureTextEntry() const { return secure_; }
  void setSecureTextEntry(bool secure);
  // Not owned.
  void setDelegate(TextFieldDelegate* delegate) { delegate_ = delegate; }

  bool isEditing() const { return editing_; }
  bool becomeFirstResponder();
  void resignFirstResponder();
  // The full-screen entry closed (TextEntryViewController calls it).
  void endEntry();
  // Typed text, added at the end while editing (the delegate may refuse it).
  bool insertText(const std::string& text);

  bool pressEnded(const Press& press) override;
  void layoutSubviews() override;
  void describe(Value::Dict& out) const override;
  bool builtinIsAccessibilityElement() override { return axElement_.value_or(true); }
  std::string builtinAccessibilityValue() override;

 private:
  void show();
  std::string shown() const;
  std::string text_, placeholder_;
  bool secure_ = false, editing_ = false;
  TextFieldDelegate* delegate_ = nullptr;
  std::shared_ptr<Label> label_;
  std::weak_ptr<TextEntryViewController> entry_;
};

}  // namespace plat::ui
