/*
 * Shows the station icon in a plain view whose layout passes call back into the controller.
 * Loading the view adds the icon's image view, and update() then fills it and asks for a layout,
 * which sets its frame. The station is kept but does not change the picture.
 */
#include "podcasts/Source/QTV/BWTVStationPlaceholderViewController.h"

#include "platform/ui/ImageView.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWImage.h"

PLAT_UI_REGISTER_CLASS(BWTVStationPlaceholderViewController, "ViewController");

namespace {

// The pane's view: each layout pass places the icon.
class StationPlaceholderView : public plat::ui::View {
 public:
  // The controller owns this view, so the way back is weak: a strong one would keep both alive for
  // good.
  explicit StationPlaceholderView(std::weak_ptr<BWTVStationPlaceholderViewController> owner)
      : owner_(std::move(owner)) {}
  void layoutSubviews() override {
    if (auto o = owner_.lock()) o->viewDidLayoutSubviews();
  }

 private:
  std::weak_ptr<BWTVStationPlaceholderViewController> owner_;
};

}  // namespace

BWTVStationPlaceholderViewController::BWTVStationPlaceholderViewController(const BWPlaylist& station) {
  setStation(station);
}

void BWTVStationPlaceholderViewController::setStation(const BWPlaylist& station) {
  station_ = station;
  // update() touches view(), which would load it too early. Before loading, the station is just
  // stored, and viewDidLoad() does the update.
  if (isViewLoaded()) update();
}

const std::shared_ptr<plat::ui::ImageView>& BWTVStationPlaceholderViewController::imageView() {
  if (!imageView_) {
    imageView_ = std::make_shared<plat::ui::ImageView>(nullptr);
    imageView_->setAlpha(kIconAlpha);
  }
  return imageView_;
}

void BWTVStationPlaceholderViewController::loadView() {
  setView(std::make_shared<StationPlaceholderView>(
      std::static_pointer_cast<BWTVStationPlaceholderViewController>(self())));
  view()->addSubview(imageView());
}

void BWTVStationPlaceholderViewController::viewDidLoad() { update(); }

void BWTVStationPlaceholderViewController::update() {
  imageView()->setImage(fetchArtwork(), kIconImageName);
  view()->setNeedsLayout();
}

plat::image::ImageRef BWTVStationPlaceholderViewController::fetchArtwork() {
  auto icon = RWImage::imageNamed(kIconImageName);
  // Without the icon the pane stays empty.
  return icon ? icon->image() : nullptr;
}

void BWTVStationPlaceholderViewController::viewDidLayoutSubviews() {
  imageView()->setFrame(plat::image::makeRect(kIconX, kIconY, kIconSize, kIconSize));
}
