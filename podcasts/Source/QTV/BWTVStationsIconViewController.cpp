/*
 * Shows one faded image and places it again on every layout pass. loadView() installs a private
 * view that calls back into the controller, viewDidLoad() adds the image to it, and
 * viewWillLayoutSubviews() does the centring. The controller owns the view, so the view refers
 * back only weakly.
 */
#include "podcasts/Source/QTV/BWTVStationsIconViewController.h"

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWGeometry.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWImage.h"

PLAT_UI_REGISTER_CLASS(BWTVStationsIconViewController, "ViewController");

namespace {

// The controller's view: each layout pass places the icon first.
class IconPaneView : public plat::ui::View {
 public:
  explicit IconPaneView(std::weak_ptr<plat::ui::ViewController> controller) : controller_(std::move(controller)) {}
  void layoutSubviews() override {
    // The cast is unchecked and holds because loadView() passes in a controller of this class.
    // Once the controller is gone, a pass does nothing.
    if (auto c = std::static_pointer_cast<BWTVStationsIconViewController>(controller_.lock())) c->viewWillLayoutSubviews();
  }

 private:
  std::weak_ptr<plat::ui::ViewController> controller_;
};

}  // namespace

void BWTVStationsIconViewController::loadView() {
  setView(std::make_shared<IconPaneView>(std::weak_ptr<plat::ui::ViewController>(self())));
}

void BWTVStationsIconViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  auto icon = RWImage::imageNamed(kIconImageName);
  auto imageView = std::make_shared<plat::ui::ImageView>(icon ? icon->image() : nullptr, kIconImageName);
  imageView->setAlpha(kIconAlpha);
  view()->addSubview(imageView);
  setIconImageView(std::move(imageView));
}

void BWTVStationsIconViewController::viewWillLayoutSubviews() {
  auto icon = iconImageView();
  // A layout pass may come before viewDidLoad() has stored the icon.
  if (!icon) return;
  const double width = view()->bounds().size.width;
  // Without a parent the own view stands in for the screen.
  ViewController* parent = parentViewController();
  // isViewLoaded() comes first so that laying out the pane does not itself load the parent's view.
  const double height = parent && parent->isViewLoaded() ? parent->view()->bounds().size.height
                                                          : view()->bounds().size.height;
  icon->setCenter({RWRoundToPixel(width / 2), RWRoundToPixel(height / 2)});
}
