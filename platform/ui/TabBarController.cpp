/*
 * Shows one child controller at a time under a row of tab buttons. Controllers given before the
 * view loads wait in pending_ and are installed by viewDidLoad; later lists replace the children
 * directly, and the buttons are then made anew. selected_ indexes both the children and tabs_, so
 * those two lists must keep the same order. When focus lands on another tab, the delegate is asked
 * first, then the selection changes by the same path a direct call takes.
 */
#include "platform/ui/TabBarController.h"

#include <algorithm>

#include "platform/ui/FocusEngine.h"
#include "platform/ui/FocusUpdateContext.h"
#include "platform/ui/Window.h"

namespace plat::ui {

PLAT_UI_REGISTER_CLASS(TabBarController, "ViewController");

namespace {
constexpr double kTabWidth = 240, kTabHeight = 66, kTabGap = 20;

// Decides whether appearance calls must be passed on to children. The load check comes first
// because view() would itself load the view.
bool shownNow(ViewController& c) {
  const auto a = c.appearance();
  return c.isViewLoaded() && c.view()->window() &&
         (a == ViewController::Appearance::kAppeared || a == ViewController::Appearance::kAppearing ||
          a == ViewController::Appearance::kAppearingAnimated);
}
}  // namespace

TabBarController::TabBarController(std::vector<ViewControllerRef> controllers) : pending_(std::move(controllers)) {}

void TabBarController::viewDidLoad() {
  const image::Rect b = view()->bounds();
  bar_ = std::make_shared<View>(image::makeRect(0, 0, b.size.width, kBarHeight));
  content_ = std::make_shared<View>(image::makeRect(0, kBarHeight, b.size.width, b.size.height - kBarHeight));
  view()->addSubview(content_);
  view()->addSubview(bar_);
  if (!pending_.empty()) setViewControllers(std::move(pending_));
}

const std::vector<std::shared_ptr<Button>>& TabBarController::tabButtons() {
  // Called for its side effect: loading the view runs viewDidLoad, which builds the buttons.
  view();
  return tabs_;
}

ViewController* TabBarController::selectedViewController() const {
  const auto& c = childViewControllers();
  return selected_ < c.size() ? c[selected_].get() : nullptr;
}

void TabBarController::setViewControllers(std::vector<ViewControllerRef> controllers) {
  if (!isViewLoaded()) {
    pending_ = std::move(controllers);
    return;
  }
  const bool shown = shownNow(*this);
  // The outgoing view is handled before the children change, as selectedViewController reads the
  // child list.
  if (ViewController* old = selectedViewController()) {
    if (shown) old->beginAppearanceTransition(false, false);
    old->view()->removeFromSuperview();
    if (shown) old->endAppearanceTransition();
  }
  // Loops over a copy, since removeFromParentViewController changes the list being walked.
  for (auto c : std::vector<ViewControllerRef>(childViewControllers())) {
    c->willMoveToParentViewController(nullptr);
    c->removeFromParentViewController();
  }
  for (const auto& c : controllers) {
    addChildViewController(c);
    c->didMoveToParentViewController(this);
  }
  // Keeps the position, not the controller: with index 4 selected, a new list of three selects
  // index 2.
  selected_ = controllers.empty() ? 0 : std::min(selected_, controllers.size() - 1);
  rebuild();
  if (ViewController* now = selectedViewController()) {
    now->view()->setFrame(content_->bounds());
    content_->addSubview(now->view());
    if (shown) {
      now->beginAppearanceTransition(true, false);
      now->endAppearanceTransition();
    }
  }
}

void TabBarController::rebuild() {
  for (const auto& t : tabs_) t->removeFromSuperview();
  tabs_.clear();
  const auto& c = childViewControllers();
  // Three tabs take 3 * 240 + 2 * 20 = 760, so on a 1920 wide bar the first starts at 580. The
  // size check stops size() - 1 from wrapping round when there are no controllers.
  const double total = double(c.size()) * kTabWidth + double(c.size() > 0 ? c.size() - 1 : 0) * kTabGap;
  double x = (bar_->bounds().size.width - total) / 2;
  for (size_t i = 0; i < c.size(); ++i) {
    auto tab = std::make_shared<Button>(image::makeRect(x, (kBarHeight - kTabHeight) / 2, kTabWidth, kTabHeight));
    const std::string& title = c[i]->tabBarItem().title().empty() ? c[i]->title() : c[i]->tabBarItem().title();
    tab->setTitle(title, controlstate::kNormal);
    tab->setAccessibilityLabel(title);
    tab->setSelected(i == selected_);
    bar_->addSubview(tab);
    tabs_.push_back(tab);
    x += kTabWidth + kTabGap;
  }
}

void TabBarController::setSelectedIndex(size_t index) {
  const auto& c = childViewControllers();
  if (index >= c.size() || index == selected_ || !isViewLoaded()) {
    // Before loading, the index is just noted; setViewControllers clamps it when the waiting list
    // is installed.
    if (!isViewLoaded() && index < pending_.size()) selected_ = index;
    return;
  }
  const bool shown = shownNow(*this);
  // Strong references hold both controllers through the appearance callbacks.
  ViewControllerRef old = c[selected_], now = c[index];
  if (shown) old->beginAppearanceTransition(false, false);
  now->view()->setFrame(content_->bounds());
  content_->addSubview(now->view());
  if (shown) now->beginAppearanceTransition(true, false);
  old->view()->removeFromSuperview();
  if (shown) {
    old->endAppearanceTransition();
    now->endAppearanceTransition();
  }
  // Changed after the transitions, so callbacks made during them still read the old index.
  selected_ = index;
  for (size_t i = 0; i < tabs_.size(); ++i) tabs_[i]->setSelected(i == selected_);
}

std::vector<std::shared_ptr<Responder>> TabBarController::preferredFocusEnvironments() {
  // The selected screen first; a screen with nothing to focus leaves it on
  // its tab, so the bar stays reachable.
  std::vector<std::shared_ptr<Responder>> preferred;
  if (ViewController* s = selectedViewController()) preferred.push_back(s->shared_from_this());
  if (selected_ < tabs_.size()) preferred.push_back(tabs_[selected_]);
  if (preferred.empty()) return ViewController::preferredFocusEnvironments();
  return preferred;
}

void TabBarController::didUpdateFocus(const FocusUpdateContext& context, FocusAnimationCoordinator& coordinator) {
  ViewController::didUpdateFocus(context, coordinator);
  for (size_t i = 0; i < tabs_.size(); ++i) {
    if (context.nextFocusedView != tabs_[i] || i == selected_ || i >= childViewControllers().size()) continue;
    // Held by reference count, so it outlives a delegate or appearance callback that replaces the
    // children.
    ViewControllerRef chosen = childViewControllers()[i];
    if (delegate_ && !delegate_->shouldSelectViewController(*this, *chosen)) return;
    setSelectedIndex(i);
    if (delegate_) delegate_->didSelectViewController(*this, *chosen);
  }
}

}  // namespace plat::ui
