// BWActionButtonContainerView: a row's swipe buttons side by side, left to
// right with no gap, each 30 points wider than its title needs.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/Button.h"

class BWActionButtonContainerView : public plat::ui::View {
  PLAT_UI_CLASS(BWActionButtonContainerView)
 public:
  static constexpr double kButtonPadding = 30;

  BWActionButtonContainerView();
  explicit BWActionButtonContainerView(std::vector<std::shared_ptr<plat::ui::Button>> buttons);

  const std::vector<std::shared_ptr<plat::ui::Button>>& actionButtons() const { return buttons_; }
  void setActionButtons(std::vector<std::shared_ptr<plat::ui::Button>> buttons);

  plat::image::Size sizeThatFits(plat::image::Size size) const override;
  void layoutSubviews() override;

 private:
  std::vector<std::shared_ptr<plat::ui::Button>> buttons_;
};
