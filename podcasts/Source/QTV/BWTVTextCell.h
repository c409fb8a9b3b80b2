// BWTVTextCell: the TV's row of a text setting: its title and the text in
// the value label, edited through the full-screen text entry that a hidden
// 1 x 1 field of the row opens when it becomes the first responder
// (showEditTitleUI). When the entry ends, the value label shows the field's
// text, then textChangedBlock hears it, whether or not the text changed
// (the settings screen refuses an empty one). Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/TextField.h"
#include "podcasts/Source/Classes/Views/BWTableViewCell.h"

class BWTVTextCell : public BWTableViewCell, public plat::ui::TextFieldDelegate {
  PLAT_UI_CLASS(BWTVTextCell)
 public:
  explicit BWTVTextCell(plat::ui::TableViewCellStyle style = plat::ui::TableViewCellStyle::kValue1,
                        std::string reuseIdentifier = "");
  ~BWTVTextCell() override;

  void setupCell() override;
  void setTextChangedBlock(std::function<void(const std::string&)> block) { textChangedBlock_ = std::move(block); }
  const std::function<void(const std::string&)>& textChangedBlock() const { return textChangedBlock_; }
  const std::shared_ptr<plat::ui::TextField>& hiddenTextField() const { return hiddenTextField_; }
  // Opens the text entry, starting from the shown text.
  void showEditTitleUI();

  void textFieldDidEndEditing(plat::ui::TextField& field) override;

 private:
  std::function<void(const std::string&)> textChangedBlock_;
  std::shared_ptr<plat::ui::TextField> hiddenTextField_;
};
