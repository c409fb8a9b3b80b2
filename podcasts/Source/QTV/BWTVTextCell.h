// BWTVTextCell: the TV's row of a text setting: its title and the text in
// the detail, edited in an alert with one field (showEditTitleUI); the
// edited text goes to the text-changed block. It has no field of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "podcasts/Source/Classes/View Controllers/Settings/BWEditableTextFieldCell.h"

class BWTVTextCell : public BWEditableTextFieldCell {
  PLAT_UI_CLASS(BWTVTextCell)
 public:
  using BWEditableTextFieldCell::BWEditableTextFieldCell;

  void setupCell() override {}
  bool canBecomeFocused() const override { return TableViewCell::canBecomeFocused(); }
  void setTextChangedBlock(std::function<void(const std::string&)> block) { textChangedBlock_ = std::move(block); }
  const std::function<void(const std::string&)>& textChangedBlock() const { return textChangedBlock_; }
  // The alert that edits the text: its field starts with the shown text.
  void showEditTitleUI();
  uint64_t editAlertId() const { return alertId_; }

 private:
  std::function<void(const std::string&)> textChangedBlock_;
  uint64_t alertId_ = 0;
};
