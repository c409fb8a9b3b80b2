// BWTVStationsPlusButtonView: the lift of the plus tile that ends the
// stations: a 150-point plus image in the middle of a square tile, swapped
// for its focused variant while focused, with a round shadow under the
// image whatever the tile's size. Main thread.
#pragma once

#include <memory>

#include "platform/ui/FloatingContentView.h"
#include "platform/ui/ImageView.h"

class BWTVStationsPlusButtonView : public plat::ui::FloatingContentView {
  PLAT_UI_CLASS(BWTVStationsPlusButtonView)
 public:
  static constexpr const char* kDefaultImageName = "addStationButton_default";
  static constexpr const char* kFocusedImageName = "addStationButton_focused";
  static constexpr double kPlusSide = 150;

  explicit BWTVStationsPlusButtonView(plat::image::Rect frame = {});

  const std::shared_ptr<plat::ui::ImageView>& plusButtonImageView() const { return plusButtonImageView_; }

  // The state, and the plus image for it inside the coordinator's animations
  // (at once without a coordinator).
  void setControlStateWithAnimationCoordinator(unsigned state, plat::ui::FocusAnimationCoordinator* coordinator);

  void layoutSubviews() override;
  plat::ui::LayerPathRef shadowPathForSize(plat::image::Size size, double radius) const override;

 private:
  void addPlusImage();
  void setupFocus();
  void showPlusImageForState(unsigned state);

  std::shared_ptr<plat::ui::ImageView> plusButtonImageView_;
};
