/*
 * Shows a plus image in a square tile that reacts to focus. The constructor makes the image first
 * and then sets the focus look; the same image view is kept from then on. A state change records
 * the state and swaps the picture, inside the coordinator's animations if there is one. Layout
 * recentres the image, and the shadow path is taken from its frame.
 */
#include "podcasts/Source/QTV/BWTVStationsPlusButtonView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Control.h"
#include "platform/ui/FocusAnimationCoordinator.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWImage.h"

PLAT_UI_REGISTER_CLASS(BWTVStationsPlusButtonView, "FloatingContentView");

namespace {

// A name with no image gives null, and the callers pass that on to setImage().
plat::image::ImageRef named(const char* name) {
  auto image = RWImage::imageNamed(name);
  return image ? image->image() : nullptr;
}

}  // namespace

BWTVStationsPlusButtonView::BWTVStationsPlusButtonView(plat::image::Rect frame) : FloatingContentView(frame) {
  addPlusImage();
  setupFocus();
}

void BWTVStationsPlusButtonView::addPlusImage() {
  plusButtonImageView_ = std::make_shared<plat::ui::ImageView>(plat::image::Rect{{0, 0}, {kPlusSide, kPlusSide}});
  plusButtonImageView_->setImage(named(kDefaultImageName), kDefaultImageName);
  contentView()->addSubview(plusButtonImageView_);
  layoutIfNeeded();
}

void BWTVStationsPlusButtonView::setupFocus() {
  setFocusedSizeIncrease(100);
  setContentOpaque(true);
  setCornerRadius(0);
  setShadow({10, 0.4, 10, {0, 0}});
  setUnfocusedShadow({10, 0.1, 0, {0, 0}});
  // With no colour for these four states, no filled square is set behind the round plus.
  for (unsigned state : {plat::ui::controlstate::kNormal, plat::ui::controlstate::kFocused,
                         plat::ui::controlstate::kHighlighted, plat::ui::controlstate::kSelected})
    setBackgroundColorForState(std::nullopt, state);
  setMotion({0, 8});
}

void BWTVStationsPlusButtonView::setControlStateWithAnimationCoordinator(
    unsigned state, plat::ui::FocusAnimationCoordinator* coordinator) {
  // The state changes at once, even when the picture waits for the coordinator.
  setControlState(state);
  if (!coordinator) {
    showPlusImageForState(state);
    return;
  }
  // The block may run after the tile is gone, so it holds it weakly. It keeps its own copy of the
  // state it was made for.
  std::weak_ptr<BWTVStationsPlusButtonView> weak = std::static_pointer_cast<BWTVStationsPlusButtonView>(self());
  coordinator->addCoordinatedAnimations([weak, state] {
    if (auto view = weak.lock()) view->showPlusImageForState(state);
  });
}

void BWTVStationsPlusButtonView::showPlusImageForState(unsigned state) {
  // An equality test, not a bit test: any value other than exactly kFocused gets the default
  // picture.
  const char* name = state == plat::ui::controlstate::kFocused ? kFocusedImageName : kDefaultImageName;
  plusButtonImageView_->setImage(named(name), name);
}

void BWTVStationsPlusButtonView::layoutSubviews() {
  FloatingContentView::layoutSubviews();
  // The width serves both axes because the tile is square. Halves round up: a width of 301 gives
  // 150.5, then 151.
  const double middle = std::ceil(contentView()->bounds().size.width / 2);
  plusButtonImageView_->setCenter({middle, middle});
}

plat::ui::LayerPathRef BWTVStationsPlusButtonView::shadowPathForSize(plat::image::Size, double) const {
  // The round plus, whatever is asked: an oval in the image's frame.
  if (!plusButtonImageView_) return nullptr;
  // For the 150 x 150 image the radius is 150 / 2 = 75, which makes a circle.
  const plat::image::Rect f = plusButtonImageView_->frame();
  return std::make_shared<const plat::ui::LayerPath>(
      plat::ui::LayerPath{f, std::min(f.size.width, f.size.height) / 2});
}
