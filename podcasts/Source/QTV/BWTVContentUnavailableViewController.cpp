/*
 * Holds the picture, texts and button title of an empty state and shows them through an overlay
 * made on demand. Each setter stores its value and then passes it to the overlay if there is one,
 * while emptyOverlay() replays the stored values into a new overlay, so the setters work before
 * and after it exists. loadView() installs a view whose layout pass calls layoutOverlay(), which
 * is why the setters also mark that view for layout.
 */
#include "podcasts/Source/QTV/BWTVContentUnavailableViewController.h"

#include <limits>

#include "platform/ui/Control.h"
#include "platform/ui/Screen.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWGeometry.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWImage.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/QTV/BWTVContentUnavailableView.h"

PLAT_UI_REGISTER_CLASS(BWTVContentUnavailableViewController, "ViewController");

namespace {

// The screen's view: its layout lays the overlay out through the
// controller, which it does not keep alive.
class LayingOutView : public plat::ui::View {
 public:
  LayingOutView(plat::image::Rect frame, std::weak_ptr<plat::ui::ViewController> controller)
      : View(frame), controller_(std::move(controller)) {}
  void layoutSubviews() override {
    // The static cast relies on loadView(), which creates this view with its own controller. Once
    // the controller is gone, layout does nothing here.
    if (auto c = std::static_pointer_cast<BWTVContentUnavailableViewController>(controller_.lock())) c->layoutOverlay();
  }

 private:
  std::weak_ptr<plat::ui::ViewController> controller_;
};

}  // namespace

void BWTVContentUnavailableViewController::setImage(plat::image::ImageRef image) {
  image_ = std::move(image);
  if (!emptyOverlay_) return;
  emptyOverlay_->setImage(image_);
  // New content can change the overlay's height, so the outer view has to size and centre it
  // again. Asking isViewLoaded() first keeps a setter from loading the view.
  if (isViewLoaded()) view()->setNeedsLayout();
}

void BWTVContentUnavailableViewController::setPrimaryText(std::string text) {
  primaryText_ = std::move(text);
  if (!emptyOverlay_) return;
  emptyOverlay_->setTitle(primaryText_);
  if (isViewLoaded()) view()->setNeedsLayout();
}

void BWTVContentUnavailableViewController::setSecondaryText(std::string text) {
  secondaryText_ = std::move(text);
  if (!emptyOverlay_) return;
  emptyOverlay_->setMessage(secondaryText_);
  if (isViewLoaded()) view()->setNeedsLayout();
}

void BWTVContentUnavailableViewController::setButtonTitle(std::optional<std::string> title) {
  buttonTitle_ = std::move(title);
  if (emptyOverlay_) passButtonOn();
}

void BWTVContentUnavailableViewController::passButtonOn() {
  // The controller owns the overlay, which owns the button and its action. A strong pointer in the
  // action would close that circle and keep all of them alive.
  std::weak_ptr<plat::ui::ViewController> weak = self();
  // A missing title is passed as an empty one, which makes the overlay drop its button. The press
  // goes through the virtual buttonPressed(), so a subclass's override runs.
  emptyOverlay_->setButtonTitle(buttonTitle_.value_or(""), this, kButtonAction, [weak](plat::ui::Control& sender) {
    if (auto c = std::static_pointer_cast<BWTVContentUnavailableViewController>(weak.lock())) c->buttonPressed(sender);
  });
  if (isViewLoaded()) view()->setNeedsLayout();
}

void BWTVContentUnavailableViewController::buttonPressed(plat::ui::Control&) {}

const std::shared_ptr<BWTVContentUnavailableView>& BWTVContentUnavailableViewController::emptyOverlay() {
  if (!emptyOverlay_) {
    emptyOverlay_ = std::make_shared<BWTVContentUnavailableView>();
    emptyOverlay_->setImage(image_);
    emptyOverlay_->setTitle(primaryText_);
    emptyOverlay_->setMessage(secondaryText_);
    // A new overlay has no button, so without a title there is nothing to pass on.
    if (buttonTitle_) passButtonOn();
  }
  return emptyOverlay_;
}

void BWTVContentUnavailableViewController::loadView() {
  setView(std::make_shared<LayingOutView>(plat::ui::Screen::main().bounds(), self()));
}

void BWTVContentUnavailableViewController::viewDidLoad() {
  view()->addSubview(emptyOverlay());
  view()->setNeedsLayout();
}

void BWTVContentUnavailableViewController::layoutOverlay() {
  if (!isViewLoaded()) return;
  const plat::image::Size area = view()->bounds().size;
  const auto& overlay = emptyOverlay();
  const plat::image::Size fitted = overlay->sizeThatFits({area.width, std::numeric_limits<double>::max()});
  // The fitted width is the area's own, so x is 0. A fitted height of 428 in an area 1080 high
  // gives y = 326.
  overlay->setFrame({{RWRoundToPixel((area.width - fitted.width) / 2), RWRoundToPixel((area.height - fitted.height) / 2)},
                     fitted});
}

void BWTVContentUnavailableViewController::showState(const char* titleKey, const char* messageKey,
                                                     const char* buttonKey) {
  auto picture = RWImage::imageNamed(kImageName);
  // If the picture cannot be found, the state still shows its texts, with no image.
  setImage(picture ? picture->image() : nullptr);
  setPrimaryText(RWLocalization::string(titleKey));
  setSecondaryText(RWLocalization::string(messageKey));
  setButtonTitle(buttonKey ? std::optional<std::string>(RWLocalization::string(buttonKey)) : std::nullopt);
}
