/*
 * Holds the entered text and puts it on screen through one child label, so the setters and
 * insertText() finish in show(), which chooses between placeholder, plain text and bullets.
 * Presses and callers lead into becomeFirstResponder() and resignFirstResponder(), which flip
 * editing_ and then tell the delegate before the control's action listeners. While entry_ points
 * to a live full-screen entry, ending goes through that entry and comes back by endEntry().
 */
#include "platform/ui/TextField.h"

#include "platform/ui/Font.h"
#include "platform/ui/Press.h"
#include "platform/ui/TextEntryViewController.h"
#include "platform/ui/Window.h"

namespace plat::ui {

PLAT_UI_REGISTER_CLASS(TextField, "Control");

namespace {

constexpr double kInset = 16;

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a two-byte "é" adds 1,
// while a letter with a separate combining accent adds 2.
size_t characters(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

TextField::TextField(image::Rect frame) : Control(frame) {
  label_ = std::make_shared<Label>();
  label_->setFont(Font::preferred(TextStyle::kBody));
  label_->setUserInteractionEnabled(false);
  addSubview(label_);
  setBackgroundColor(image::Color{1, 1, 1, 0.9});
  show();
}

std::string TextField::shown() const {
  if (!secure_) return text_;
  std::string bullets;
  for (size_t i = characters(text_); i > 0; --i) bullets += kBullet;
  return bullets;
}

void TextField::show() {
  const bool empty = text_.empty();
  // The placeholder bypasses shown(), so a secure field still displays it in plain letters.
  label_->setText(empty ? placeholder_ : shown());
  label_->setTextColor(empty ? image::Color{0.5, 0.5, 0.5, 1} : image::Color{0, 0, 0, 1});
}

void TextField::setText(const std::string& text) {
  if (text == text_) return;
  text_ = text;
  show();
}

void TextField::setPlaceholder(const std::string& placeholder) {
  placeholder_ = placeholder;
  show();
}

void TextField::setSecureTextEntry(bool secure) {
  secure_ = secure;
  show();
}

bool TextField::becomeFirstResponder() {
  if (editing_) return true;
  if (delegate_ && !delegate_->textFieldShouldBeginEditing(*this)) return false;
  if (isHidden()) {
    // Nothing to type into on screen: the full-screen entry takes the typing.
    auto entry = TextEntryViewController::presentFor(std::static_pointer_cast<TextField>(self()));
    if (!entry) return false;
    entry_ = entry;
    editing_ = true;
    if (delegate_) delegate_->textFieldDidBeginEditing(*this);
    sendActions(controlevent::kEditingDidBegin);
    return true;
  }
  // Set before the window is told, so a call back into this method returns at once.
  editing_ = true;
  if (Window* w = window()) w->setFirstResponder(self());
  if (delegate_) delegate_->textFieldDidBeginEditing(*this);
  sendActions(controlevent::kEditingDidBegin);
  return true;
}

void TextField::endEntry() {
  // Cleared first: resignFirstResponder() would otherwise find the entry alive and ask it to
  // finish again instead of ending the edit.
  entry_.reset();
  resignFirstResponder();
}

void TextField::resignFirstResponder() {
  if (!editing_) return;
  // An open entry closes first, keeping the text as it was.
  if (auto entry = entry_.lock()) {
    entry_.reset();
    // editing_ is left set here; the end notices go out when the closing entry calls endEntry().
    entry->finish(false);
    return;
  }
  editing_ = false;
  if (Window* w = window(); w && w->firstResponder().get() == this) w->setFirstResponder(nullptr);
  if (delegate_) delegate_->textFieldDidEndEditing(*this);
  sendActions(controlevent::kEditingDidEnd);
}

bool TextField::insertText(const std::string& text) {
  // While the full-screen entry is open, its field takes the typing.
  if (!editing_ || !entry_.expired()) return false;
  // The delegate is asked about the addition alone, before text_ changes; setText() neither asks
  // it nor sends an action.
  if (delegate_ && !delegate_->textFieldShouldChangeText(*this, text)) return false;
  text_ += text;
  show();
  sendActions(controlevent::kEditingChanged);
  return true;
}

bool TextField::pressEnded(const Press& press) {
  if (!isEnabled()) return false;
  if (press.type == Press::Type::kSelect) {
    if (!editing_) return becomeFirstResponder();
    // A refusal from the delegate keeps the editing going, yet the press counts as handled.
    if (!delegate_ || delegate_->textFieldShouldReturn(*this)) resignFirstResponder();
    return true;
  }
  if (press.type == Press::Type::kMenu && editing_) {
    resignFirstResponder();
    return true;
  }
  return false;
}

void TextField::layoutSubviews() {
  const image::Rect b = bounds();
  // A field 600 wide gives a label 568 wide; below 32 the label's width is held at 0.
  label_->setFrame(image::makeRect(kInset, 0, std::max(0.0, b.size.width - 2 * kInset), b.size.height));
}

void TextField::describe(Value::Dict& out) const {
  View::describe(out);
  // Text that is no UTF-8 is shown empty rather than dropped.
  auto text = [](const std::string& s) {
    ValueRef v = Value::string(s);
    return v ? v : Value::string("");
  };
  out["placeholder"] = text(placeholder_);
  out["editing"] = Value::boolean(editing_);
  if (secure_)
    out["secure"] = Value::boolean(true);
  else
    out["text"] = text(text_);
}

std::string TextField::builtinAccessibilityValue() {
  if (axValue_) return *axValue_;
  return text_.empty() ? placeholder_ : shown();
}

}  // namespace plat::ui
