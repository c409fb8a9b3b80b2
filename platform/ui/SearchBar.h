// plat::ui::SearchBar: a search field with an optional "Cancel" button to
// its right. The delegate hears each change of the text, the field's return
// (the search) and the cancel button's press; what a cancel does to the
// text is the delegate's. Main thread.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/TextField.h"

namespace plat::ui {

class SearchBar;

class SearchBarDelegate {
 public:
  virtual ~SearchBarDelegate() = default;
  virtual void searchBarTextDidChange(SearchBar&, const std::string& /*text*/) {}
  virtual void searchBarSearchButtonClicked(SearchBar&) {}
  virtual void searchBarCancelButtonClicked(SearchBar&) {}
};

class SearchBar : public View, private TextFieldDelegate {
  PLAT_UI_CLASS(SearchBar)
 public:
  static constexpr double kCancelWidth = 200, kGap = 20;

  explicit SearchBar(image::Rect frame = {});

  const std::string& text() const { return field_->text(); }
  void setText(const std::string& text) { field_->setText(text); }
  void setPlaceholder(const std::string& placeholder) { field_->setPlaceholder(placeholder); }
  bool showsCancelButton() const { return !cancel_->isHidden(); }
  void setShowsCancelButton(bool shows);
  // Not owned.
  void setDelegate(SearchBarDelegate* delegate) { delegate_ = delegate; }
  const std::shared_ptr<TextField>& searchField() const { return field_; }
  const std::shared_ptr<Button>& cancelButton() const { return cancel_; }

  void layoutSubviews() override;

 private:
  bool textFieldShouldReturn(TextField&) override;
  std::shared_ptr<TextField> field_;
  std::shared_ptr<Button> cancel_;
  SearchBarDelegate* delegate_ = nullptr;
};

}  // namespace plat::ui
