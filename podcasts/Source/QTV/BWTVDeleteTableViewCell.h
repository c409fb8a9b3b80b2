// BWTVDeleteTableViewCell: the "Delete Station" row of the TV station
// settings: red with white text while it has the focus, and while it is
// pressed or selected even without the focus; plain again once neither
// holds. Main thread.
#pragma once

#include "platform/ui/TableViewCell.h"

class BWTVDeleteTableViewCell : public plat::ui::TableViewCell {
  PLAT_UI_CLASS(BWTVDeleteTableViewCell)
 public:
  static constexpr plat::image::Color kSystemRed{1, 0.231, 0.188, 1};

  explicit BWTVDeleteTableViewCell(plat::ui::TableViewCellStyle style = plat::ui::TableViewCellStyle::kDefault,
                                   std::string reuseIdentifier = "");

  void updateFocusedState();
  void setFocusedState();
  void setUnfocusedState();
  bool showsFocusedState() const { return red_; }

  void setHighlighted(bool highlighted, bool animated) override;
  void setSelected(bool selected, bool animated) override;
  void didUpdateFocus(const plat::ui::FocusUpdateContext& context,
                      plat::ui::FocusAnimationCoordinator& coordinator) override;

 private:
  bool red_ = false;
  std::optional<plat::image::Color> defaultTextColor_;
};
