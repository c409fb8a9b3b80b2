/*
 * Places up to two child controllers side by side, divided at one split position. Until the view
 * loads, the controllers wait in the pending pair; viewDidLoad, or a later replacement, turns them
 * into children through showPending, and from then on their position in the child list decides the
 * column. Frames are set in layoutColumns, which is reached from the view's own layout, from
 * changes to the split and alongside a size transition.
 */
#include "platform/ui/SplitViewController.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/ui/Screen.h"

namespace plat::ui {

PLAT_UI_REGISTER_CLASS(SplitViewController, "ViewController");

// The split view's own view: its layout lays the columns out.
class SplitColumnsView : public View {
 public:
  explicit SplitColumnsView(SplitViewController* owner) : View(Screen::main().bounds()), owner_(owner) {}
  void layoutSubviews() override {
    View::layoutSubviews();
    // layoutColumns asks the controller for its view, so it is skipped until that view is loaded.
    if (owner_ && owner_->isViewLoaded()) owner_->layoutColumns();
  }
  SplitViewController* owner_;
};

void SplitViewController::loadView() { setView(std::make_shared<SplitColumnsView>(this)); }

SplitViewController::SplitViewController(ViewControllerRef primary, ViewControllerRef secondary)
    : pendingPrimary_(std::move(primary)), pendingSecondary_(std::move(secondary)) {}

void SplitViewController::setViewControllers(ViewControllerRef primary, ViewControllerRef secondary) {
  if (!isViewLoaded()) {
    pendingPrimary_ = std::move(primary);
    pendingSecondary_ = std::move(secondary);
    return;
  }
  // Loops over a copy, because removeFromParentViewController changes the child list during the
  // loop.
  for (const ViewControllerRef& c : std::vector<ViewControllerRef>(childViewControllers())) {
    c->willMoveToParentViewController(nullptr);
    c->view()->removeFromSuperview();
    c->removeFromParentViewController();
  }
  pendingPrimary_ = std::move(primary);
  pendingSecondary_ = std::move(secondary);
  showPending();
}

void SplitViewController::viewDidLoad() { showPending(); }

void SplitViewController::showPending() {
  // Moving out of the pair leaves both members null, so a later call cannot add the same
  // controllers again.
  for (ViewControllerRef c : {std::move(pendingPrimary_), std::move(pendingSecondary_)}) {
    if (!c) continue;
    addChildViewController(c);
    view()->addSubview(c->view());
    c->didMoveToParentViewController(this);
  }
  layoutColumns();
}

ViewController* SplitViewController::primary() const {
  const auto& c = childViewControllers();
  return c.empty() ? pendingPrimary_.get() : c[0].get();
}

ViewController* SplitViewController::secondary() const {
  const auto& c = childViewControllers();
  return c.size() > 1 ? c[1].get() : pendingSecondary_.get();
}

void SplitViewController::setPrimaryColumnFraction(double fraction) {
  fraction_ = std::clamp(fraction, 0.0, 1.0);
  if (isViewLoaded()) layoutColumns();
}

void SplitViewController::setPrimaryColumnWidth(double points) {
  width_ = points;
  if (isViewLoaded()) layoutColumns();
}

double SplitViewController::split(double width) const {
  // A width of zero or more wins over the fraction but is capped at the view's width; a negative
  // one brings the fraction back, rounded to a whole point, so 1000 at 0.3333 gives 333.
  if (width_ >= 0) return std::min(width_, width);
  return std::round(width * fraction_);
}

void SplitViewController::layoutColumns() {
  const image::Rect b = view()->bounds();
  const double split = this->split(b.size.width);
  const auto& c = childViewControllers();
  if (!c.empty()) c[0]->view()->setFrame(image::makeRect(0, 0, split, b.size.height));
  if (c.size() > 1) c[1]->view()->setFrame(image::makeRect(split, 0, b.size.width - split, b.size.height));
  columnsDidLayout();
}

void SplitViewController::viewWillTransitionToSize(image::Size size, TransitionCoordinator& coordinator) {
  // Unloaded, the columns are laid out when the view loads.
  if (!isViewLoaded()) return;
  ViewController::viewWillTransitionToSize(size, coordinator);
  // The split is worked out from the coming size, not the current bounds, so each child hears the
  // size its own column will have.
  const double split = this->split(size.width);
  const auto& c = childViewControllers();
  if (!c.empty()) c[0]->viewWillTransitionToSize({split, size.height}, coordinator);
  if (c.size() > 1) c[1]->viewWillTransitionToSize({size.width - split, size.height}, coordinator);
  coordinator.animateAlongside([this](TransitionCoordinator&) { layoutColumns(); });
}

std::vector<std::shared_ptr<Responder>> SplitViewController::preferredFocusEnvironments() {
  if (ViewController* p = primary()) return {p->shared_from_this()};
  return ViewController::preferredFocusEnvironments();
}

}  // namespace plat::ui
