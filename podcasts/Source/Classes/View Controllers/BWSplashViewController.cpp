/*
 * Shows a white screen holding an empty controller inside navigation and tab bar controllers, and
 * fades in a spinner with a message if it is still visible after a delay. Appearing schedules
 * reveal on the main queue; reveal creates the two views once and places them. They are placed
 * again on each layout pass of the root view, so the layout code must cope with their not existing
 * yet.
 */
#include "podcasts/Source/Classes/View Controllers/BWSplashViewController.h"

#include <algorithm>

#include "platform/device/Hardware.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/ViewAnimation.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWGeometry.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/Classes/Extensions/FontBWAdditions.h"

PLAT_UI_REGISTER_CLASS(BWSplashViewController, "ViewController");

namespace {

using plat::image::Rect;

// The splash's own view: after each layout pass it places the shell and the
// indicator and label.
class SplashView : public plat::ui::View {
 public:
  explicit SplashView(BWSplashViewController* owner) : owner_(owner) {}
  void layoutSubviews() override {
    // Only the tab bar controller's view is a direct subview. The spinner and label sit deeper, in
    // the view of vc_, so they are not stretched here.
    for (const auto& sub : subviews()) sub->setFrame(bounds());
    owner_->layoutSpinnerAndLabel();
  }

 private:
  // A plain pointer back: the controller owns this view, and a shared one would form a cycle.
  BWSplashViewController* owner_;
};

const plat::image::Color kDimmed{0, 0, 0, 0.4};

}  // namespace

void BWSplashViewController::loadView() {
  auto root = std::make_shared<SplashView>(this);
  root->setFrame(Rect{{0, 0}, {plat::device::mainScreenWidth(), plat::device::mainScreenHeight()}});
  root->setBackgroundColor(plat::image::Color{1, 1, 1, 1});
  setView(root);
}

void BWSplashViewController::viewDidLoad() {
  const auto& root = view();
  vc_ = std::make_shared<plat::ui::ViewController>();
  auto nav = std::make_shared<plat::ui::NavigationController>(vc_);
  tabs_ = std::make_shared<plat::ui::TabBarController>(std::vector<plat::ui::ViewControllerRef>{nav});
  addChildViewController(tabs_);
  tabs_->view()->setFrame(root->bounds());
  root->addSubview(tabs_->view());
  // Containment goes in order: child added, its view inserted, then the child told that the move
  // is done.
  tabs_->didMoveToParentViewController(this);
}

void BWSplashViewController::viewWillAppear(bool) {
  visible_ = true;
  // The task keeps the splash until it has run.
  auto keep = std::static_pointer_cast<BWSplashViewController>(self());
  plat::SerialQueue::main()->after(std::chrono::milliseconds(int64_t(kRevealDelaySeconds * 1000)),
                                   [keep] { keep->reveal(); });
}

// The pending task is not cancelled; it runs and finds this flag cleared.
void BWSplashViewController::viewWillDisappear(bool) { visible_ = false; }

void BWSplashViewController::reveal() {
  // A splash that has gone shows nothing. One that appeared twice has two tasks, and the second
  // finds the spinner already made.
  if (!visible_ || spinner_) return;
  spinner_ = std::make_shared<plat::ui::ActivityIndicatorView>(plat::ui::ActivityIndicatorView::Style::kLarge);
  spinner_->setColor(kDimmed);
  spinner_->startAnimating();
  label_ = std::make_shared<plat::ui::Label>(Rect{});
  label_->setFont(FontBWAdditions::bw_preferredFontForTextStyle("body"));
  label_->setTextColor(kDimmed);
  label_->setTextAlignment(plat::ui::TextAlignment::kCenter);
  // Zero means no limit on lines, so a long translation wraps.
  label_->setNumberOfLines(0);
  label_->setBackgroundColor(plat::image::Color{0, 0, 0, 0});
  label_->setText(RWLocalization::string("UPDATING_LIBRARY"));
  const auto& content = vc_->view();
  content->addSubview(spinner_);
  content->addSubview(label_);
  view()->setNeedsLayout();
  view()->layoutIfNeeded();
  // The pass above already did this from the root's layoutSubviews, when the deeper view of vc_
  // may not have had its final bounds.
  layoutSpinnerAndLabel();
  // Set outside the animation, so that the fade has 0 to start from.
  spinner_->setAlpha(0);
  label_->setAlpha(0);
  // Local copies let the animation block share ownership of the two views without holding the
  // controller.
  auto spinner = spinner_;
  auto label = label_;
  plat::ui::ViewAnimation::animate(kFadeSeconds, [spinner, label] {
    spinner->setAlpha(1);
    label->setAlpha(1);
  });
}

void BWSplashViewController::layoutSpinnerAndLabel() {
  // Layout passes before reveal end here.
  if (!spinner_ || !label_ || !vc_) return;
  const double scale = plat::device::mainScreenScale();
  const Rect b = vc_->view()->bounds();
  Rect area;
  if (vc_->traitCollection().horizontalSizeClass == plat::ui::SizeClass::kCompact)
    area = Rect{{b.origin.x + kCompactInset, b.origin.y}, {b.size.width - 2 * kCompactInset, b.size.height}};
  else
    area = RWRectCenteredXInRectScale(Rect{b.origin, {kColumnWidth, b.size.height}}, b, scale);
  const plat::image::Size spinnerSize = spinner_->frame().size;
  const plat::image::Size needed =
      label_->sizeThatFits({area.size.width, area.size.height - spinnerSize.height - kSpacing});
  // The width is capped at the area's, while the measured height is kept as it is.
  const plat::image::Size labelSize{std::min(needed.width, area.size.width), needed.height};
  const double groupHeight = labelSize.height + kSpacing + spinnerSize.height;
  // Spinner, gap and label are centred as one block: a group 100 high in an area 1000 high starts
  // 450 below the area's top.
  const Rect group = RWRectCenteredYInRectScale(Rect{area.origin, {area.size.width, groupHeight}}, area, scale);
  Rect spinnerFrame =
      RWRectCenteredXInRectScale(Rect{{area.origin.x, group.origin.y}, spinnerSize}, area, scale);
  spinner_->setFrame(spinnerFrame);
  // Each view is centred across the area by its own width; the label's top is the spinner's bottom
  // plus the gap.
  Rect labelFrame = RWRectCenteredXInRectScale(
      Rect{{area.origin.x, spinnerFrame.origin.y + spinnerFrame.size.height + kSpacing}, labelSize}, area, scale);
  label_->setFrame(labelFrame);
}
