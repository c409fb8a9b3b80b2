// plat::ui::AlertView: the older alert interface, shown through AlertCenter
// (and so drawn by AlertPresenter, listed and answered on the socket like
// any alert). Buttons are numbered as it always has: the cancel button
// first when there is one, then the others in order. Its style adds text
// fields: one plain, one secure, or a login and a secure password. The
// delegate hears the button clicked, then that the alert went, on the main
// queue; the fields' texts are readable from then on. Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/AlertCenter.h"

namespace plat::ui {

class AlertView;

class AlertViewDelegate {
 public:
  virtual ~AlertViewDelegate() = default;
  virtual void alertViewClickedButtonAtIndex(AlertView&, int64_t /*index*/) {}
  virtual void alertViewDidDismissWithButtonIndex(AlertView&, int64_t /*index*/) {}
};

class AlertView : public std::enable_shared_from_this<AlertView> {
 public:
  enum class Style { kDefault, kSecureTextInput, kPlainTextInput, kLoginAndPasswordInput };

  // Not owned: the delegate must outlive the alert's answer.
  AlertView(std::string title, std::string message, AlertViewDelegate* delegate, std::string cancelButtonTitle,
            std::vector<std::string> otherButtonTitles);

  AlertViewDelegate* delegate() const { return delegate_; }
  void setDelegate(AlertViewDelegate* delegate) { delegate_ = delegate; }
  void setAlertViewStyle(Style style) { style_ = style; }
  Style alertViewStyle() const { return style_; }
  int64_t cancelButtonIndex() const { return cancel_.empty() ? -1 : 0; }
  int64_t numberOfButtons() const { return int64_t(others_.size()) + (cancel_.empty() ? 0 : 1); }
  // Presents it; the alert keeps itself until answered.
  void show();
  bool isVisible() const { return visible_; }
  // The text of field 0 or 1 once answered ("" before, or for no such field).
  std::string textOfFieldAtIndex(size_t index) const { return index < texts_.size() ? texts_[index] : ""; }

 private:
  std::string title_, message_, cancel_;
  std::vector<std::string> others_;
  AlertViewDelegate* delegate_;
  Style style_ = Style::kDefault;
  bool visible_ = false;
  std::vector<std::string> texts_;
};

}  // namespace plat::ui
