/*
 * Keeps a tree of views and a parallel tree of layers in step, with the geometry and look stored
 * in the layer's model. The animatable setters share one path: take the start value, change the
 * layer, then hand both ends to ViewAnimation, which matters only while it records. Size changes
 * go on to the subviews through their autoresizing masks and mark the view for layout at a later
 * frame. Moves in the tree compare window, tint and style before and after, and notify only on a
 * difference. Coordinate conversions go through the root of the tree by way of toWindow().
 */
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/DisplayLink.h"
#include "platform/ui/FocusEngine.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/UIClock.h"
#include "platform/ui/ViewAnimation.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace plat::ui {

PLAT_UI_REGISTER_CLASS(View, "Responder");

namespace {

Animation::Value rectValue(const image::Rect& r) { return {r.origin.x, r.origin.y, r.size.width, r.size.height}; }
// No colour counts as transparent black, so a background set from nothing to {1, 0, 0, 1} animates
// from {0, 0, 0, 0}.
Animation::Value colorValue(const std::optional<image::Color>& c) {
  const image::Color v = c.value_or(image::Color{0, 0, 0, 0});
  return {v.red, v.green, v.blue, v.alpha};
}
Animation::Value transformValue(const Transform3D& t) {
  Animation::Value v;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) v.push_back(t.m[r][c]);
  return v;
}

image::Point apply(const AffineTransform& t, image::Point p) {
  return {t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty};
}

// Returns false and leaves out untouched when the matrix flattens the plane (a scale of 0, say) or
// is not finite. Example: scale 2 with tx 10 has det 4 and gives scale 0.5 with tx -5, which takes
// 16 back to 3.
bool invert(const AffineTransform& t, AffineTransform& out) {
  const double det = t.a * t.d - t.b * t.c;
  if (det == 0 || !std::isfinite(det)) return false;
  out.a = t.d / det;
  out.b = -t.b / det;
  out.c = -t.c / det;
  out.d = t.a / det;
  out.tx = -(out.a * t.tx + out.c * t.ty);
  out.ty = -(out.b * t.tx + out.d * t.ty);
  return true;
}

// Composes so that apply(then(f, s), p) equals apply(s, apply(f, p)); swapping the arguments gives
// another matrix. Scale 2 first and a shift of 10 second takes x = 3 to 16, the other way round to
// 26.
AffineTransform then(const AffineTransform& first, const AffineTransform& second) {
  AffineTransform r;
  r.a = first.a * second.a + first.b * second.c;
  r.b = first.a * second.b + first.b * second.d;
  r.c = first.c * second.a + first.d * second.c;
  r.d = first.c * second.b + first.d * second.d;
  r.tx = first.tx * second.a + first.ty * second.c + second.tx;
  r.ty = first.tx * second.b + first.ty * second.d + second.ty;
  return r;
}

// All four corners are needed because a rotation can make any of them the extreme one. A 10 by 20
// rectangle at the origin, turned by a = 0, b = 1, c = -1, d = 0, gives x from -20 to 0 and y from
// 0 to 10: a box of 20 by 10.
image::Rect boundingBox(const AffineTransform& t, const image::Rect& r) {
  const image::Point corners[4] = {apply(t, r.origin), apply(t, {r.origin.x + r.size.width, r.origin.y}),
                                   apply(t, {r.origin.x, r.origin.y + r.size.height}),
                                   apply(t, {r.origin.x + r.size.width, r.origin.y + r.size.height})};
  double minX = corners[0].x, maxX = minX, minY = corners[0].y, maxY = minY;
  for (const auto& c : corners) {
    minX = std::min(minX, c.x);
    maxX = std::max(maxX, c.x);
    minY = std::min(minY, c.y);
    maxY = std::max(maxY, c.y);
  }
  return image::makeRect(minX, minY, maxX - minX, maxY - minY);
}

}  // namespace

View::View(image::Rect frame) : layer_(Layer::make()) {
  layer_->setFrame(frame);
  layer_->setBounds(image::Rect{{0, 0}, frame.size});
}

// The layer and the subviews are shared and may outlive this view, while the drawer and superview_
// point at it plainly, so both are cut here.
View::~View() {
  layer_->removeDrawer();
  for (auto& s : subviews_) s->superview_ = nullptr;
}

image::Rect View::frame() const { return layer_->frame(); }

// Gives the model value back unless a recording animation asked to begin from the current state.
// The numbers come in the same order as the setters pass them, since animateValue() compares the
// two ends element by element.
Animation::Value View::startValue(const char* key, Animation::Value model) const {
  if (!ViewAnimation::recording() || !ViewAnimation::beginsFromCurrentState()) return model;
  // The value on screen now, read before the model changes: a running
  // animation's, when there is one.
  const Layer::Properties shown = layer_->presentation(UIClock::now());
  const std::string k = key;
  if (k == "opacity") return {shown.opacity};
  if (k == "position") return {shown.position.x, shown.position.y};
  if (k == "bounds") return rectValue(shown.bounds);
  if (k == "transform") return transformValue(shown.transform);
  if (k == "backgroundColor") return colorValue(shown.backgroundColor);
  return model;
}

void View::animateValue(const char* key, Animation::Value from, Animation::Value to) {
  // Equal ends record nothing, so setting a value to what it already is adds no animation.
  if (!ViewAnimation::recording() || from == to) return;
  ViewAnimation::record(*layer_, key, std::move(from), std::move(to));
}

// Position and bounds animate separately: a pure move records only the position and leaves
// subviews and layout alone. Both start values are taken before the layer changes, and the old
// size is kept for resizeSubviews(), which works from the difference.
void View::setFrame(const image::Rect& f) {
  const image::Rect oldBounds = bounds();
  const Animation::Value fromPosition = startValue("position", {center().x, center().y});
  const Animation::Value fromBounds = startValue("bounds", rectValue(oldBounds));
  layer_->setFrame(f);
  animateValue("position", fromPosition, {center().x, center().y});
  if (!(bounds() == oldBounds)) {
    animateValue("bounds", fromBounds, rectValue(bounds()));
    if (autoresizesSubviews_) resizeSubviews(oldBounds.size);
    setNeedsLayout();
  }
}

void View::setBounds(const image::Rect& b) {
  const image::Rect old = bounds();
  if (old == b) return;
  const Animation::Value from = startValue("bounds", rectValue(old));
  layer_->setBounds(b);
  animateValue("bounds", from, rectValue(b));
  if (autoresizesSubviews_) resizeSubviews(old.size);
  setNeedsLayout();
}

void View::setCenter(const image::Point& c) {
  const Animation::Value from = startValue("position", {center().x, center().y});
  layer_->setPosition(c);
  animateValue("position", from, {c.x, c.y});
}

void View::setTransform(const Transform3D& t) {
  const Animation::Value from = startValue("transform", transformValue(transform()));
  layer_->setTransform(t);
  animateValue("transform", from, transformValue(t));
}

void View::setAlpha(double a) {
  const Animation::Value from = startValue("opacity", {alpha()});
  layer_->setOpacity(a);
  animateValue("opacity", from, {a});
}

void View::setHidden(bool hidden) { layer_->setHidden(hidden); }

void View::setBackgroundColor(std::optional<image::Color> c) {
  const Animation::Value from = startValue("backgroundColor", colorValue(backgroundColor()));
  layer_->setBackgroundColor(c);
  animateValue("backgroundColor", from, colorValue(c));
}

image::Color View::tintColor() const {
  for (const View* v = this; v; v = v->superview_)
    if (v->tint_) return *v->tint_;
  return kDefaultTintColor;
}

void View::setTintColor(std::optional<image::Color> color) {
  const image::Color before = tintColor();
  tint_ = color;
  // The resolved colours are compared, not the own ones: setting a tint equal to the inherited
  // one, or clearing such a tint, tells nobody.
  if (!(tintColor() == before)) tintChanged();
}

int64_t View::interfaceStyle() const {
  for (const View* v = this; v; v = v->superview_) {
    if (v->styleOverride_) return *v->styleOverride_;
    // At each level an override wins over the controller's traits, and both win over anything
    // higher up, so the climb stops at the first view that has either.
    if (auto* c = dynamic_cast<const ViewController*>(v->owningController_)) return c->traitCollection().userInterfaceStyle;
  }
  return TraitCollection::main().userInterfaceStyle;
}

void View::setOverrideInterfaceStyle(std::optional<int64_t> style) {
  const int64_t before = interfaceStyle();
  styleOverride_ = style;
  if (interfaceStyle() != before) interfaceStyleChanged(before);
}

void View::interfaceStyleChanged(int64_t previous) {
  interfaceStyleDidChange(previous);
  // The callback may change the tree: walk a copy.
  auto subs = subviews_;
  // A subview with its own override or a controller takes its style from there, so the walk stops
  // at it and does not enter its subtree.
  for (auto& s : subs)
    if (!s->styleOverride_ && !dynamic_cast<const ViewController*>(s->owningController_)) s->interfaceStyleChanged(previous);
}

void View::tintChanged() {
  tintColorDidChange();
  // The callback may change the tree: walk a copy.
  auto subs = subviews_;
  for (auto& s : subs)
    if (!s->tint_) s->tintChanged();
}

// Splits the change of size evenly among the flexible parts of each axis. If the width grows by 90
// and the left margin and width are flexible, each gets 45: x moves by 45 and the width grows by
// 45. With only the left margin flexible, x moves by the full 90. setFrame() then carries the
// change down into the subview's own subviews.
void View::resizeSubviews(const image::Size& old) {
  const image::Size now = bounds().size;
  const double dw = now.width - old.width, dh = now.height - old.height;
  if (dw == 0 && dh == 0) return;
  for (auto& s : subviews_) {
    const unsigned m = s->autoresizingMask_;
    if (m == autoresizing::kNone) continue;
    image::Rect f = s->frame();
    auto share = [](double delta, bool before, bool size, bool after, double& origin, double& length) {
      const int parts = int(before) + int(size) + int(after);
      if (parts == 0) return;
      const double each = delta / parts;
      if (before) origin += each;
      if (size) length += each;
    };
    share(dw, m & autoresizing::kFlexibleLeftMargin, m & autoresizing::kFlexibleWidth,
          m & autoresizing::kFlexibleRightMargin, f.origin.x, f.size.width);
    share(dh, m & autoresizing::kFlexibleTopMargin, m & autoresizing::kFlexibleHeight,
          m & autoresizing::kFlexibleBottomMargin, f.origin.y, f.size.height);
    s->setFrame(f);
  }
}

void View::addSubview(const ViewRef& view) { insertSubview(view, subviews_.size()); }

void View::insertSubview(const ViewRef& view, size_t index) {
  // Putting a view inside itself or one of its own descendants would close a loop, and the walks
  // up superview_ would never end.
  if (!view || view.get() == this || isDescendantOf(view.get())) return;
  ViewRef keep = view;
  Window* oldWindow = view->window();
  // A view that inherits its tint hears when the move changes it.
  const bool inherits = !view->tint_;
  const image::Color oldTint = inherits ? view->tintColor() : image::Color{};
  // What the view inherits is read while the old links still stand; after the move it can no
  // longer be worked out.
  const int64_t oldStyle = view->interfaceStyle();
  if (view->superview_ == this) {
    subviews_.erase(std::find(subviews_.begin(), subviews_.end(), view));
  } else if (view->superview_) {
    view->removeFromSuperview();
  }
  // The index counts positions after the view has left its old place. With A, B, C here, moving A
  // to 2 first leaves B, C and then gives B, C, A; larger values are cut to the end.
  index = std::min(index, subviews_.size());
  subviews_.insert(subviews_.begin() + ptrdiff_t(index), view);
  view->superview_ = this;
  // Sublayers follow subviews' order, after layers of the view's own.
  view->layer_->removeFromSuperlayer();
  size_t layerIndex = layer_->sublayers().size();
  // The new layer goes just before that of the next subview, found by search because layers that
  // belong to no subview shift the numbers. The view's own layer was taken out first, so the index
  // found fits the list it is used on.
  if (index + 1 < subviews_.size()) {
    const auto& next = subviews_[index + 1]->layer_;
    const auto& subs = layer_->sublayers();
    layerIndex = size_t(std::find(subs.begin(), subs.end(), next) - subs.begin());
  }
  layer_->insertSublayer(view->layer_, layerIndex);
  view->didMoveToSuperview();
  if (view->window() != oldWindow) view->windowChanged();
  if (inherits && !(view->tintColor() == oldTint)) view->tintChanged();
  if (view->interfaceStyle() != oldStyle) view->interfaceStyleChanged(oldStyle);
  setNeedsLayout();
}

void View::removeFromSuperview() {
  View* parent = superview_;
  if (!parent) return;
  // The parent's list may hold the last reference; without this one the erase could destroy the
  // view while its method still runs.
  ViewRef keep = self();
  Window* oldWindow = window();
  const bool inherits = !tint_;
  const image::Color oldTint = inherits ? tintColor() : image::Color{};
  const int64_t oldStyle = interfaceStyle();
  auto& list = parent->subviews_;
  list.erase(std::remove(list.begin(), list.end(), keep), list.end());
  superview_ = nullptr;
  layer_->removeFromSuperlayer();
  didMoveToSuperview();
  if (oldWindow) windowChanged();
  if (inherits && !(tintColor() == oldTint)) tintChanged();
  if (interfaceStyle() != oldStyle) interfaceStyleChanged(oldStyle);
  parent->setNeedsLayout();
}

void View::bringSubviewToFront(const ViewRef& view) {
  if (!view || view->superview_ != this) return;
  // Only the order changes: no frame does, so no layout is asked (layouts
  // that each keep another view in front would otherwise ask for one
  // another without end), and the view stays where it is in the tree.
  if (subviews_.back() == view) return;
  subviews_.erase(std::find(subviews_.begin(), subviews_.end(), view));
  subviews_.push_back(view);
  layer_->insertSublayer(view->layer_, layer_->sublayers().size());
}

// Climbs to the root of the tree; the result is null when that root is not a Window, as for a
// detached subtree.
Window* View::window() const {
  const View* v = this;
  while (v->superview_) v = v->superview_;
  return const_cast<Window*>(dynamic_cast<const Window*>(v));
}

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
  if (!recognizer || std::find(recognizers_.begin(), recognizers_.end(), recognizer) != recognizers_.end()) return;
  // A recognizer sits on one view: added to another, it leaves the first.
  if (View* was = recognizer->view(); was && was != this) was->removeGestureRecognizer(recognizer.get());
  recognizer->attach(this);
  recognizers_.push_back(recognizer);
}

void View::removeGestureRecognizer(const GestureRecognizer* recognizer) {
  for (auto it = recognizers_.begin(); it != recognizers_.end(); ++it)
    if (it->get() == recognizer) {
      (*it)->attach(nullptr);
      // Detached before the erase, which may free the recognizer. The iterator is invalid
      // afterwards, hence the return.
      recognizers_.erase(it);
      return;
    }
}

// A controller's view hands on to its controller first, not straight to the superview.
Responder* View::nextResponder() const {
  if (owningController_) return owningController_;
  return superview_;
}

bool View::isFocused() const {
  Window* w = window();
  return w && w->focusEngine().focusedView().get() == this;
}

bool View::isDescendantOf(const View* ancestor) const {
  for (const View* v = this; v; v = v->superview_)
    if (v == ancestor) return true;
  return false;
}

void View::windowChanged() {
  didMoveToWindow();
  for (auto& s : subviews_) s->windowChanged();
}

void View::setNeedsLayout() {
  needsLayout_ = true;
  DisplayLink::requestFrame();
}

void View::layoutIfNeeded() {
  if (needsLayout_) {
    // Cleared before the call, so a setNeedsLayout() made from inside layoutSubviews() stays
    // marked for a later pass.
    needsLayout_ = false;
    layoutSubviews();
  }
  // Layout may add or remove subviews: walk a copy.
  auto subs = subviews_;
  // Goes down even when this view was not marked, since setNeedsLayout() marks only the view
  // itself and not those above it.
  for (auto& s : subs) s->layoutIfNeeded();
}

image::Size View::sizeThatFits(image::Size) const { return bounds().size; }

void View::sizeToFit() {
  const image::Size s = sizeThatFits(bounds().size);
  image::Rect f = frame();
  f.size = s;
  setFrame(f);
}

void View::setNeedsDisplay() {
  // The view may still be in its constructor (no shared owner yet): the
  // drawer holds it plainly, and the destructor takes the drawer away.
  if (drawsContent() && !layer_->drawer())
    layer_->setDrawer([this](cairo_t* cr, const image::Rect& rect) { drawRect(cr, rect); });
  layer_->setNeedsDisplay();
}

void View::drawRect(cairo_t*, const image::Rect&) {}

ViewRef View::hitTest(image::Point point) {
  if (isHidden() || !userInteraction_ || alpha() < 0.01 || !pointInside(point)) return nullptr;
  // Backwards, because the last subview is on top. A subview is reached only through a point
  // inside this view, so parts of it that stick out of these bounds get no hits.
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    const image::Point local = (*it)->convertPointFrom(point, this);
    if (ViewRef hit = (*it)->hitTest(local)) return hit;
  }
  return self();
}

bool View::pointInside(image::Point p) const {
  const image::Rect b = bounds();
  // The right and bottom edges are outside: with bounds of 0, 0, 100, 50 the point (99, 49) is in
  // and (100, 49) is not, so two views side by side never both claim the shared edge.
  return p.x >= b.origin.x && p.y >= b.origin.y && p.x < b.origin.x + b.size.width &&
         p.y < b.origin.y + b.size.height;
}

// Multiplies the steps from this view up to the root, whose own matrix is left out: the result is
// in the root's bounds coordinates, and is the identity for the root itself. In a detached tree
// the root stands in for the window. A step with no affine fit counts as the identity.
AffineTransform View::toWindow() const {
  AffineTransform t;
  for (const View* v = this; v->superview_; v = v->superview_) {
    AffineTransform local;
    if (!Layer::matrixToSuperlayer(v->layer_->model()).affineFit(v->bounds(), local)) local = {};
    t = then(t, local);
  }
  return t;
}

// Goes up to the root and down again through the inverse of the target's matrix. If that cannot be
// inverted, the point stays in window coordinates. Both views must share a root for the result to
// mean anything.
image::Point View::convertPointTo(image::Point p, const View* to) const {
  image::Point inWindow = apply(toWindow(), p);
  if (!to) return inWindow;
  AffineTransform back;
  if (!invert(to->toWindow(), back)) return inWindow;
  return apply(back, inWindow);
}

image::Point View::convertPointFrom(image::Point p, const View* from) const {
  const image::Point inWindow = from ? apply(from->toWindow(), p) : p;
  AffineTransform back;
  if (!invert(toWindow(), back)) return inWindow;
  return apply(back, inWindow);
}

image::Rect View::convertRectTo(const image::Rect& r, const View* to) const {
  AffineTransform t = toWindow();
  AffineTransform back;
  // One combined matrix is boxed once; boxing in the window and again in the target would enlarge
  // a rotated rectangle twice.
  if (to && invert(to->toWindow(), back)) t = then(t, back);
  return boundingBox(t, r);
}

image::Rect View::convertRectFrom(const image::Rect& r, const View* from) const {
  AffineTransform t = from ? from->toWindow() : AffineTransform{};
  AffineTransform back;
  if (invert(toWindow(), back)) t = then(t, back);
  return boundingBox(t, r);
}

const TraitCollection& View::traitCollection() const { return TraitCollection::main(); }

std::shared_ptr<Responder> View::builtinAccessibilityContainer() {
  if (auto set = axContainer_.lock()) return set;
  // Without a container set, or once the set one is gone, the superview takes its place; a root
  // view has none.
  return superview_ ? superview_->shared_from_this() : nullptr;
}

image::Rect View::builtinAccessibilityFrame() {
  if (axFrame_) return *axFrame_;
  // The window fills the screen at its origin: window points are screen points.
  return convertRectTo(bounds(), nullptr);
}

void View::describe(Value::Dict&) const {}

}  // namespace plat::ui
