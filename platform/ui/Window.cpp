/*
 * Shows one root controller's view behind the window's other subviews and routes presses and
 * touches into the tree. Appearance calls reach the root only while the window is key and not
 * hidden, so making the window key and swapping the root each compare against that state. A press
 * is settled within one call, while a touch keeps its target, recognizers and cancelled flag in
 * members from its began phase to its end.
 */
#include "platform/ui/Window.h"

#include "platform/ui/FocusEngine.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ViewController.h"

namespace plat::ui {

PLAT_UI_REGISTER_CLASS(Window, "View");

Window::Window(image::Rect frame) : View(frame), focus_(std::make_unique<FocusEngine>(*this)) {}

// Defined here because the header just forward-declares FocusEngine, and unique_ptr needs the full
// type to delete it.
Window::~Window() = default;

void Window::makeKeyAndVisible() {
  // Read before the flags change, so a repeated call does not send the root a second appearance.
  const bool was = key_ && !isHidden();
  key_ = true;
  setHidden(false);
  if (!was && root_) {
    root_->beginAppearanceTransition(true, false);
    root_->endAppearanceTransition();
  }
  focus_->setNeedsFocusUpdate();
}

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
  if (controller == root_) return;
  const bool shown = key_ && !isHidden();
  // The new root is stored before the old one's callbacks run, so code they call already sees the
  // new root.
  std::shared_ptr<ViewController> old = std::move(root_);
  root_ = std::move(controller);
  if (old) {
    if (shown) old->beginAppearanceTransition(false, false);
    // The check avoids loading a view merely to remove it.
    if (old->isViewLoaded()) old->view()->removeFromSuperview();
    if (shown) old->endAppearanceTransition();
  }
  if (root_) {
    const ViewRef& v = root_->view();
    v->setFrame(bounds());
    v->setAutoresizingMask(autoresizing::kFlexibleWidth | autoresizing::kFlexibleHeight);
    insertSubview(v, 0);
    if (shown) {
      root_->beginAppearanceTransition(true, false);
      root_->endAppearanceTransition();
    }
  }
  focus_->setNeedsFocusUpdate();
}

std::shared_ptr<ViewController> Window::topViewController() const {
  if (!root_) return nullptr;
  ViewController* c = root_.get();
  while (c->presentedViewController()) c = c->presentedViewController();
  return c->self();
}

std::vector<std::shared_ptr<Responder>> Window::preferredFocusEnvironments() {
  if (auto top = topViewController()) return {top};
  return {};
}

Window::PressResult Window::sendPress(const Press& press) {
  PressResult result;
  focus_->updateFocusIfNeeded();
  // Recognizers go first, from the focused view outwards, so one can take an arrow before focus
  // moves. The list is copied because a handler may change it during the loop.
  for (View* v = focus_->focusedView().get(); v; v = v->superview())
    for (const auto& g : std::vector<std::shared_ptr<GestureRecognizer>>(v->gestureRecognizers()))
      if (g->isEnabled() && g->press(press)) {
        result.handled = true;
        return result;
      }
  // A direction ends here even when focus could not move: it is then reported unhandled, and
  // neither the responders nor the unhandled handler hear it.
  if (auto d = press.direction()) {
    result.focusMoved = focus_->move(*d);
    result.handled = result.focusMoved;
    return result;
  }
  std::shared_ptr<Responder> first = focus_->focusedView();
  if (!first) {
    if (auto top = topViewController())
      first = top->view();
    else
      first = self();
  }
  for (Responder* r = first.get(); r; r = r->nextResponder()) {
    std::shared_ptr<Responder> keep = r->shared_from_this();
    if (r->pressEnded(press)) {
      result.handled = true;
      return result;
    }
  }
  // The result stays unhandled even if a handler is set and runs.
  if (unhandled_) unhandled_(press);
  return result;
}

ViewRef Window::sendTouch(const Touch& touch) {
  ViewRef target;
  if (touch.phase == Touch::Phase::kBegan) {
    target = hitTest(convertPointFrom(touch.location, nullptr));
    touched_ = target;
    touchCancelled_ = false;
    // Collected once per touch, nearest view first; a recognizer enabled or attached later gets
    // nothing of this touch.
    touchRecognizers_.clear();
    for (View* v = target.get(); v; v = v->superview())
      for (const auto& g : v->gestureRecognizers())
        if (g->isEnabled()) touchRecognizers_.push_back(g);
  } else {
    // Empty if the view has been destroyed or the touch has already ended; the event is then
    // dropped.
    target = touched_.lock();
  }
  if (!target) return nullptr;
  bool recognized = false;
  for (const auto& w : touchRecognizers_)
    if (auto g = w.lock()) {
      g->touch(touch);
      const auto state = g->state();
      recognized |= state == GestureRecognizer::State::kBegan || state == GestureRecognizer::State::kChanged ||
                    state == GestureRecognizer::State::kEnded;
    }
  const bool ends = touch.phase == Touch::Phase::kEnded || touch.phase == Touch::Phase::kCancelled;
  // The target hears of the takeover once. If a move is recognized it gets touchesCancelled, and
  // the later ended event reaches just the recognizers.
  if (touchCancelled_ || recognized) {
    // A recognized gesture takes the touch from the view.
    if (!touchCancelled_) target->touchesCancelled(Touch{Touch::Phase::kCancelled, touch.location, touch.timestamp});
    touchCancelled_ = true;
    if (ends) touched_.reset();
    return target;
  }
  switch (touch.phase) {
    case Touch::Phase::kBegan: target->touchesBegan(touch); break;
    case Touch::Phase::kMoved: target->touchesMoved(touch); break;
    case Touch::Phase::kEnded: target->touchesEnded(touch); touched_.reset(); break;
    case Touch::Phase::kCancelled: target->touchesCancelled(touch); touched_.reset(); break;
  }
  return target;
}

}  // namespace plat::ui
