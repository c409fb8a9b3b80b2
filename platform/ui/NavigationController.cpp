/*
 * Keeps a stack of child controllers and swaps their views inside its own. Push and pop both go
 * through show(), which exchanges the views and pairs the appearance calls, while the callers
 * change the child list around it. A root given at construction waits in pendingRoot_ until the
 * view loads, and is then pushed like the others.
 */
#include "platform/ui/NavigationController.h"

#include "platform/ui/FocusEngine.h"
#include "platform/ui/Press.h"
#include "platform/ui/Window.h"

namespace plat::ui {

PLAT_UI_REGISTER_CLASS(NavigationController, "ViewController");

NavigationController::NavigationController(ViewControllerRef root) : pendingRoot_(std::move(root)) {}

// Before the view has loaded the stack is empty and the waiting root is the answer; null when
// there is none.
ViewController* NavigationController::topViewController() const {
  const auto& stack = childViewControllers();
  if (!stack.empty()) return stack.back().get();
  return pendingRoot_.get();
}

void NavigationController::viewDidLoad() {
  // The root joins once this controller is owned (children point back at it).
  if (ViewControllerRef root = std::move(pendingRoot_)) pushViewController(root, false);
}

void NavigationController::show(const ViewControllerRef& incoming, const ViewControllerRef& outgoing, bool) {
  // The views change at once: the stack's moves are not animated here.
  const ViewRef& container = view();
  // Appearance calls are passed on just while this controller is itself on screen or coming on;
  // otherwise the views are exchanged silently.
  const bool visible = container->window() && (appearance() == Appearance::kAppeared ||
                                               appearance() == Appearance::kAppearing ||
                                               appearance() == Appearance::kAppearingAnimated);
  if (outgoing && visible) outgoing->beginAppearanceTransition(false, false);
  if (incoming) {
    const ViewRef& v = incoming->view();
    v->setFrame(container->bounds());
    v->setAutoresizingMask(autoresizing::kFlexibleWidth | autoresizing::kFlexibleHeight);
    container->addSubview(v);
    if (visible) incoming->beginAppearanceTransition(true, false);
  }
  // Asking for view() could load a view merely to remove it, hence the check.
  if (outgoing && outgoing->isViewLoaded()) outgoing->view()->removeFromSuperview();
  // Both transitions end after the view exchange, the old top's first, so the end calls find the
  // hierarchy in its final shape.
  if (outgoing && visible) outgoing->endAppearanceTransition();
  if (incoming && visible) incoming->endAppearanceTransition();
  if (Window* w = container->window()) w->focusEngine().setNeedsFocusUpdate(this);
}

void NavigationController::pushViewController(const ViewControllerRef& controller, bool animated) {
  if (!controller) return;
  view();  // loading pushes the root given at construction
  // A controller already on the stack is left where it is: pushing it again does nothing.
  for (const auto& c : childViewControllers())
    if (c == controller) return;
  // Taken before the new child is added, as back() would then be the new one.
  ViewControllerRef outgoing = childViewControllers().empty() ? nullptr : childViewControllers().back();
  addChildViewController(controller);
  show(controller, outgoing, animated);
  controller->didMoveToParentViewController(this);
}

ViewControllerRef NavigationController::popViewController(bool animated) {
  const auto& stack = childViewControllers();
  if (stack.size() < 2) return nullptr;
  // A reference of its own: the stack's entry goes below, and the controller must live on to be
  // returned.
  ViewControllerRef outgoing = stack.back();
  ViewControllerRef incoming = stack[stack.size() - 2];
  outgoing->willMoveToParentViewController(nullptr);
  show(incoming, outgoing, animated);
  outgoing->removeFromParentViewController();
  return outgoing;
}

// Pops one at a time, so controllers in between are shown briefly: with root, A and B, A is shown
// and then removed before the root appears.
void NavigationController::popToRootViewController(bool animated) {
  while (childViewControllers().size() > 1) popViewController(animated);
}

std::vector<std::shared_ptr<Responder>> NavigationController::preferredFocusEnvironments() {
  if (ViewController* top = topViewController()) return {top->shared_from_this()};
  return ViewController::preferredFocusEnvironments();
}

bool NavigationController::pressEnded(const Press& press) {
  // With just the root left, Menu goes on to the base class.
  if (press.type == Press::Type::kMenu && childViewControllers().size() > 1) {
    popViewController(true);
    return true;
  }
  return ViewController::pressEnded(press);
}

}  // namespace plat::ui
