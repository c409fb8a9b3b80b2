// BWEditableTextFieldCell: the row of a text setting: a text field filling
// the content between the side margins (the platform's field draws in its
// own font and colour). The cell is the
// field's delegate and passes each call on to its own delegate (answering
// true where that delegate is absent); an edit that ends reports the text
// to textChanged first. Its setup replaces the base's: no selected
// background, no separator. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/TextField.h"
#include "podcasts/Source/Classes/Views/BWTableViewCell.h"

class BWEditableTextFieldCell : public BWTableViewCell, public plat::ui::TextFieldDelegate {
  PLAT_UI_CLASS(BWEditableTextFieldCell)
 public:
  static constexpr double kSideMargin = 15;
  using BWTableViewCell::BWTableViewCell;

  void setupCell() override;
  void layoutSubviews() override;
  // The field takes the focus and the edits, never the cell.
  bool canBecomeFocused() const override { return false; }

  const std::shared_ptr<plat::ui::TextField>& textField() const { return textField_; }
  const std::function<void(const std::string&)>& textChanged() const { return textChanged_; }
  void setTextChanged(std::function<void(const std::string&)> block) { textChanged_ = std::move(block); }
  plat::ui::TextFieldDelegate* delegate() const { return delegate_; }
  void setDelegate(plat::ui::TextFieldDelegate* delegate) { delegate_ = delegate; }

  bool textFieldShouldBeginEditing(plat::ui::TextField& field) override;
  void textFieldDidBeginEditing(plat::ui::TextField& field) override;
  bool textFieldShouldChangeText(plat::ui::TextField& field, const std::string& text) override;
  bool textFieldShouldReturn(plat::ui::TextField& field) override;
  void textFieldDidEndEditing(plat::ui::TextField& field) override;

 private:
  std::shared_ptr<plat::ui::TextField> textField_;
  std::function<void(const std::string&)> textChanged_;
  plat::ui::TextFieldDelegate* delegate_ = nullptr;
};
