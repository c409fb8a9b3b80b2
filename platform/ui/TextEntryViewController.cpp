/*
 * Shows a visible copy of a target text field and brings the ways of ending it together in
 * finish(). The visible field has this controller as its delegate: Return sets returned_, and the
 * end of editing then passes that flag to finish(), while Menu calls finish(false) directly. The
 * target is held weakly, so it is locked before use and may be gone by then.
 */
#include "platform/ui/TextEntryViewController.h"

#include "platform/ui/Font.h"
#include "platform/ui/Press.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace plat::ui {

PLAT_UI_REGISTER_CLASS(TextEntryViewController, "ViewController");

TextEntryViewController::TextEntryViewController(const std::shared_ptr<TextField>& target) : target_(target) {
  setModalPresentationStyle(ModalPresentationStyle::kOverFullScreen);
}

std::shared_ptr<TextEntryViewController> TextEntryViewController::presentFor(const std::shared_ptr<TextField>& target) {
  Window* window = target ? target->window() : nullptr;
  auto top = window ? window->topViewController() : nullptr;
  if (!top) return nullptr;
  auto entry = ViewController::make<TextEntryViewController>(target);
  // A weak capture keeps the callback from extending the entry's life; an entry gone or finished
  // by then takes no typing.
  std::weak_ptr<TextEntryViewController> weak = entry;
  top->present(entry, false, [weak] {
    // Typing goes to the visible field from here on.
    if (auto e = weak.lock(); e && !e->finished_) e->entryField()->becomeFirstResponder();
  });
  return entry;
}

void TextEntryViewController::loadView() {
  const image::Rect screen = Screen::main().bounds();
  auto backdrop = std::make_shared<View>(screen);
  backdrop->setBackgroundColor(image::Color{0.08, 0.08, 0.09, 1});
  setView(backdrop);
  auto target = target_.lock();
  // On a 1920 by 1080 screen x is 460 and y is 360, which puts the prompt at 270 to 330, 30 above
  // the field.
  const double x = (screen.size.width - kFieldWidth) / 2;
  const double y = screen.size.height / 3;
  prompt_ = std::make_shared<Label>(image::makeRect(x, y - 90, kFieldWidth, 60));
  prompt_->setFont(Font::preferred(TextStyle::kHeadline));
  prompt_->setTextColor({1, 1, 1, 1});
  prompt_->setTextAlignment(TextAlignment::kCenter);
  prompt_->setText(target ? target->placeholder() : "");
  backdrop->addSubview(prompt_);
  field_ = std::make_shared<TextField>(image::makeRect(x, y, kFieldWidth, kFieldHeight));
  if (target) {
    field_->setPlaceholder(target->placeholder());
    field_->setSecureTextEntry(target->isSecureTextEntry());
    field_->setText(target->text());
  }
  field_->layer()->setCornerRadius(8);
  field_->setDelegate(this);
  backdrop->addSubview(field_);
}

const std::shared_ptr<TextField>& TextEntryViewController::entryField() {
  view();
  return field_;
}

std::vector<std::shared_ptr<Responder>> TextEntryViewController::preferredFocusEnvironments() {
  return {entryField()};
}

bool TextEntryViewController::textFieldShouldReturn(TextField&) {
  // Must be set before editing ends, because textFieldDidEndEditing() reads it; an end without
  // Return leaves it false and drops the typed text.
  returned_ = true;
  return true;
}

void TextEntryViewController::textFieldDidEndEditing(TextField&) { finish(returned_); }

bool TextEntryViewController::pressEnded(const Press& press) {
  // Select on a field not being edited starts it again (the field handles
  // that); Menu here ends the entry unchanged.
  if (press.type != Press::Type::kMenu) return false;
  finish(false);
  return true;
}

void TextEntryViewController::finish(bool keep) {
  if (finished_) return;
  // Set before resigning below, which can call back through textFieldDidEndEditing(); that nested
  // call returns at once, so the outer keep decides.
  finished_ = true;
  // Holds the controller alive to the end of this function, as dismissing can release the
  // presenter's reference.
  auto self = shared_from_this();
  if (field_ && field_->isEditing()) field_->resignFirstResponder();
  auto target = target_.lock();
  // The text goes over before endEntry(), so whoever hears of the end reads the kept text.
  if (target && keep) target->setText(field_->text());
  if (presentingViewController()) dismiss(false);
  if (target) target->endEntry();
}

}  // namespace plat::ui
