/*
 * Turns a title, button titles and a text input style into an Alert, presents it through the
 * shared AlertCenter and reports the answer to the delegate.
 */
#include "platform/ui/AlertView.h"

namespace plat::ui {

AlertView::AlertView(std::string title, std::string message, AlertViewDelegate* delegate,
                     std::string cancelButtonTitle, std::vector<std::string> otherButtonTitles)
    : title_(std::move(title)),
      message_(std::move(message)),
      cancel_(std::move(cancelButtonTitle)),
      others_(std::move(otherButtonTitles)),
      delegate_(delegate) {}

void AlertView::show() {
  if (visible_) return;
  Alert alert{title_, message_, {}, {}};
  // A cancel title takes index 0 and moves the others to 1 and up; without one they start at 0.
  // The delegate receives these indexes.
  if (!cancel_.empty()) alert.actions.push_back({cancel_, AlertAction::Style::kCancel});
  for (const auto& t : others_) alert.actions.push_back({t, AlertAction::Style::kDefault});
  switch (style_) {
    case Style::kSecureTextInput: alert.textFields.push_back({"Password", true}); break;
    case Style::kPlainTextInput: alert.textFields.push_back({"", false}); break;
    case Style::kLoginAndPasswordInput:
      alert.textFields.push_back({"Login", false});
      alert.textFields.push_back({"Password", true});
      break;
    case Style::kDefault: break;
  }
  visible_ = true;
  // Kept by the pending answer until it comes.
  auto self = shared_from_this();
  AlertCenter::shared().present(std::move(alert), [self](size_t action, const std::vector<std::string>& texts) {
    self->texts_ = texts;
    // Cleared before the delegate is called, so the delegate can call show() again from either
    // callback.
    self->visible_ = false;
    if (self->delegate_) self->delegate_->alertViewClickedButtonAtIndex(*self, int64_t(action));
    // The delegate is tested again, as the first callback may have changed it.
    if (self->delegate_) self->delegate_->alertViewDidDismissWithButtonIndex(*self, int64_t(action));
  });
}

}  // namespace plat::ui
