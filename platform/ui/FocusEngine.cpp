/*
 * Chooses a window's focused view and carries out each change of it. updateFocusIfNeeded aims at
 * the preferred view and move at the nearest one in a direction; both wrap the old and new view in
 * a context and pass it to focus(), the one place that sets focused_. Candidates are collected
 * afresh for each search, so no layout is cached here. The engine holds the focused view weakly,
 * and a view that has been destroyed reads as no focus at all.
 */
#include "platform/ui/FocusEngine.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <tuple>

#include "platform/ui/DisplayLink.h"
#include "platform/ui/FocusAnimationCoordinator.h"
#include "platform/ui/FocusGuide.h"
#include "platform/ui/FocusUpdateContext.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace plat::ui {

namespace {

constexpr double kEpsilon = 1e-6;

bool shows(const View& v) {
  for (const View* p = &v; p; p = p->superview())
    if (p->isHidden() || p->alpha() <= 0.01 || !p->isUserInteractionEnabled()) return false;
  return true;
}

bool activeGuide(const View& v) {
  auto* g = dynamic_cast<const FocusGuide*>(&v);
  return g && g->isEnabled() && v.window() && shows(v);
}

// A view goes in before its subviews, and its place in the list is the last tie-break in
// nextInDirection.
void collect(const ViewRef& v, std::vector<ViewRef>& out) {
  if (FocusEngine::isFocusable(*v) || activeGuide(*v)) out.push_back(v);
  for (const auto& s : v->subviews()) collect(s, out);
}

// The edge distance and the offset across, or nullopt when `c` is not
// wholly beyond `f` in the direction.
std::optional<std::pair<double, double>> measure(const image::Rect& f, const image::Rect& c, Direction d) {
  const double fMinX = f.origin.x, fMaxX = f.origin.x + f.size.width;
  const double fMinY = f.origin.y, fMaxY = f.origin.y + f.size.height;
  const double cMinX = c.origin.x, cMaxX = c.origin.x + c.size.width;
  const double cMinY = c.origin.y, cMaxY = c.origin.y + c.size.height;
  const double dx = std::abs((cMinX + cMaxX) / 2 - (fMinX + fMaxX) / 2);
  const double dy = std::abs((cMinY + cMaxY) / 2 - (fMinY + fMaxY) / 2);
  switch (d) {
    case Direction::kRight:
      if (cMinX < fMaxX - kEpsilon) return std::nullopt;
      return std::pair{cMinX - fMaxX, dy};
    case Direction::kLeft:
      if (cMaxX > fMinX + kEpsilon) return std::nullopt;
      return std::pair{fMinX - cMaxX, dy};
    case Direction::kDown:
      if (cMinY < fMaxY - kEpsilon) return std::nullopt;
      return std::pair{cMinY - fMaxY, dx};
    case Direction::kUp:
      if (cMaxY > fMinY + kEpsilon) return std::nullopt;
      return std::pair{fMinY - cMaxY, dx};
  }
  return std::nullopt;
}

// The environments up from a view: each view, and the controller whose view it is.
void chain(const ViewRef& v, std::vector<std::shared_ptr<Responder>>& out, std::set<Responder*>& seen) {
  // The climb goes on past a responder already seen, so ancestors common to both views are listed
  // once, on the previous view's side.
  for (Responder* r = v.get(); r; r = r->nextResponder()) {
    if (!seen.insert(r).second) continue;
    out.push_back(r->shared_from_this());
  }
}

}  // namespace

FocusEngine::FocusEngine(Window& window) : window_(window) {}

bool FocusEngine::isFocusable(const View& v) { return v.canBecomeFocused() && v.window() && shows(v); }

ViewRef FocusEngine::preferredFocusedView(const std::shared_ptr<Responder>& env) {
  if (!env) return nullptr;
  auto* view = dynamic_cast<View*>(env.get());
  if (view && isFocusable(*view)) return view->self();
  // An environment may name itself among its preferences; without the test against env the
  // recursion would not end.
  for (const auto& e : env->preferredFocusEnvironments())
    if (e != env)
      if (ViewRef r = preferredFocusedView(e)) return r;
  // A guide yields only what its preferred environments give, so its own subviews are not
  // searched.
  if (view && !dynamic_cast<FocusGuide*>(view))
    for (const auto& s : view->subviews()) {
      // A controller's view is reached through its controller's preferences.
      std::shared_ptr<Responder> sub = s;
      if (Responder* c = s->owningController()) sub = c->shared_from_this();
      if (ViewRef r = preferredFocusedView(sub)) return r;
    }
  return nullptr;
}

ViewRef FocusEngine::scope() const {
  if (auto top = window_.topViewController()) return top->view();
  return window_.self();
}

// Gives the controller rather than its view, so that the search starts with the controller's own
// preferences.
std::shared_ptr<Responder> FocusEngine::scopeEnvironment() const {
  if (auto top = window_.topViewController()) return top;
  return window_.self();
}

void FocusEngine::setNeedsFocusUpdate(Responder* environment) {
  DisplayLink::requestFrame();
  ViewRef f = focusedView();
  if (!environment || environment == &window_) {
    forced_ = true;
    return;
  }
  // Only an environment holding the focused view moves it.
  for (Responder* r = f.get(); r; r = r->nextResponder())
    if (r == environment) forced_ = true;
}

bool FocusEngine::needsFocusUpdate() const {
  ViewRef f = focusedView();
  // Focus that is still valid stays put even when the preferred view is another one; only a
  // request gets past this.
  const bool keep = f && isFocusable(*f) && f->isDescendantOf(scope().get());
  if (keep && !forced_) return false;
  return preferredFocusedView(scopeEnvironment()) != f;
}

void FocusEngine::updateFocusIfNeeded() {
  const bool needed = needsFocusUpdate();
  // Cleared before focus() runs, so a request made by an environment while it is told of the move
  // survives for the next update. A request that is refused or changes nothing is used up.
  forced_ = false;
  if (!needed) return;
  ViewRef f = focusedView();
  ViewRef next = preferredFocusedView(scopeEnvironment());
  FocusUpdateContext context;
  context.previouslyFocusedView = f;
  context.nextFocusedView = next;
  focus(next, context);
}

ViewRef FocusEngine::nextInDirection(Direction d) const {
  ViewRef f = focusedView();
  if (!f) return nullptr;
  const ViewRef sc = scope();
  const image::Rect from = f->convertRectTo(f->bounds(), nullptr);
  std::vector<ViewRef> all;
  collect(sc, all);
  ViewRef best;
  std::tuple<double, double, size_t> bestKey{};
  for (size_t i = 0; i < all.size(); ++i) {
    const ViewRef& c = all[i];
    if (c == f) continue;
    auto m = measure(from, c->convertRectTo(c->bounds(), nullptr), d);
    if (!m) continue;
    // Distances within a rounding error count as equal.
    std::tuple<double, double, size_t> key{std::round(m->first * 1e6) / 1e6, std::round(m->second * 1e6) / 1e6, i};
    // Keys compare distance, then offset, then index. With the focused view ending at x 100, two
    // candidates starting at 200 with offsets 150 and 60 give (100, 150, 1) and (100, 60, 2), and
    // the second wins.
    if (!best || key < bestKey) {
      best = c;
      bestKey = key;
    }
  }
  if (best && dynamic_cast<FocusGuide*>(best.get())) {
    ViewRef target = preferredFocusedView(best);
    // A guide that leads back to the focused view, or to nothing, ends the search; the next
    // nearest candidate is not tried.
    return target == f ? nullptr : target;
  }
  return best;
}

bool FocusEngine::move(Direction d) {
  // Settles a pending update first, so the press starts from a valid view, or from the preferred
  // one if nothing had focus.
  updateFocusIfNeeded();
  ViewRef f = focusedView();
  if (!f) return false;
  ViewRef next = nextInDirection(d);
  if (!next) return false;
  FocusUpdateContext context;
  context.previouslyFocusedView = f;
  context.nextFocusedView = next;
  context.heading = d;
  return focus(next, context);
}

bool FocusEngine::focus(const ViewRef& next, const FocusUpdateContext& context) {
  // Shared pointers keep the environments alive through the calls below, even if one of them takes
  // a view out of the tree.
  std::vector<std::shared_ptr<Responder>> environments;
  std::set<Responder*> seen;
  if (context.previouslyFocusedView) chain(context.previouslyFocusedView, environments, seen);
  if (next) chain(next, environments, seen);
  // The asking is finished before focused_ changes, so a refusal leaves nothing to undo.
  for (const auto& e : environments)
    if (!e->shouldUpdateFocus(context)) return false;
  // Set before the telling, so focusedView() already gives the new view inside didUpdateFocus.
  focused_ = next;
  FocusAnimationCoordinator coordinator;
  for (const auto& e : environments) e->didUpdateFocus(context, coordinator);
  coordinator.run();
  return true;
}

}  // namespace plat::ui
