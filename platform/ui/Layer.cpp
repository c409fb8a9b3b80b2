/*
 * Keeps the model values of a tree of layers, the animations laid over them and the links between
 * parent and child. Setters write the model and ask for a frame through changed(); presentation()
 * copies the model and writes the animations' current values over the copy, so the model itself
 * stays as set. finishAnimations() walks down the tree, drops what has ended and tells
 * completions. A parent owns its sublayers, while a child points back with a raw pointer that has
 * to be cleared whenever the two part. Completions can call back into the layer, so lists are
 * settled before they run.
 */
#include "platform/ui/Layer.h"

#include <algorithm>

#include "platform/ui/DisplayLink.h"
#include "platform/ui/UIClock.h"

namespace plat::ui {

namespace {

// Writes one animated value into a copy of the properties. A key that is not listed, or a value
// with too few numbers, changes nothing. The transform.* keys do not replace the transform: each
// is put in front of the one already there, so several such animations add up and their order
// matters.
void applyValue(Layer::Properties& p, const std::string& key, const Animation::Value& v) {
  auto need = [&](size_t n) { return v.size() >= n; };
  if (key == "opacity" && need(1)) p.opacity = v[0];
  else if (key == "cornerRadius" && need(1)) p.cornerRadius = v[0];
  else if (key == "shadowOpacity" && need(1)) p.shadowOpacity = v[0];
  else if (key == "zPosition" && need(1)) p.zPosition = v[0];
  else if (key == "position" && need(2)) p.position = {v[0], v[1]};
  else if (key == "position.x" && need(1)) p.position.x = v[0];
  else if (key == "position.y" && need(1)) p.position.y = v[0];
  else if (key == "bounds" && need(4)) p.bounds = image::makeRect(v[0], v[1], v[2], v[3]);
  else if (key == "bounds.size" && need(2)) p.bounds.size = {v[0], v[1]};
  else if (key == "bounds.size.width" && need(1)) p.bounds.size.width = v[0];
  else if (key == "bounds.size.height" && need(1)) p.bounds.size.height = v[0];
  else if (key == "backgroundColor" && need(4)) p.backgroundColor = image::Color{v[0], v[1], v[2], v[3]};
  else if (key == "transform" && need(16)) {
    // The sixteen numbers come row by row: number 6 goes to row 1, column 2.
    for (int i = 0; i < 16; ++i) p.transform.m[i / 4][i % 4] = v[size_t(i)];
  } else if (key == "transform.rotation.x" && need(1)) p.transform = Transform3D::rotation(v[0], 1, 0, 0).concat(p.transform);
  else if ((key == "transform.rotation.z" || key == "transform.rotation") && need(1))
    p.transform = Transform3D::rotation(v[0], 0, 0, 1).concat(p.transform);
  else if (key == "transform.rotation.y" && need(1)) p.transform = Transform3D::rotation(v[0], 0, 1, 0).concat(p.transform);
  else if (key == "transform.scale" && need(1)) p.transform = Transform3D::scale(v[0], v[0], v[0]).concat(p.transform);
  else if (key == "transform.scale.x" && need(1)) p.transform = Transform3D::scale(v[0], 1).concat(p.transform);
  else if (key == "transform.scale.y" && need(1)) p.transform = Transform3D::scale(1, v[0]).concat(p.transform);
  else if (key == "transform.translation.x" && need(1)) p.transform = Transform3D::translation(v[0], 0).concat(p.transform);
  else if (key == "transform.translation.y" && need(1)) p.transform = Transform3D::translation(0, v[0]).concat(p.transform);
}

}  // namespace

LayerRef Layer::make() { return LayerRef(new Layer()); }

Layer::~Layer() {
  // Animations cut off by the layer's end still get their completion, told false as not finished.
  for (auto& [key, a] : animations_) a->complete(false);
  // Sublayers are shared and may outlive this layer, so their raw back pointers must not be left
  // pointing at it.
  for (auto& s : sublayers_) s->superlayer_ = nullptr;
}

void Layer::setSpeed(double speed) {
  speed_ = speed;
  changed();
}

void Layer::setTimeOffset(double offset) {
  timeOffset_ = offset;
  changed();
}

void Layer::setBeginTime(double time) {
  beginTime_ = time;
  changed();
}

// Goes up to the root first, then applies each layer's clock on the way down. With beginTime 10,
// speed 2 and timeOffset 1, a parent time of 13 becomes (13 - 10) * 2 + 1 = 7.
double Layer::convertTime(double now) const {
  const double parent = superlayer_ ? superlayer_->convertTime(now) : now;
  return (parent - beginTime_) * speed_ + timeOffset_;
}

Layer::Properties Layer::presentation(double now) const {
  Properties p = p_;
  if (animations_.empty()) return p;
  now = convertTime(now);
  // Animations apply in order of addition, so of two on the same plain property the later one
  // wins. One that gives no value at this time leaves the property alone.
  for (const auto& [key, a] : animations_) {
    Animation::Value v;
    if (a->valueAt(now, v)) applyValue(p, a->keyPath, v);
  }
  return p;
}

// Moves the anchor point to the origin, transforms about it, then moves it to the position. With
// bounds of 100 x 40, anchor 0.5, 0.5 and position 60, 30, the corner 0, 0 goes to -50, -20 and,
// with no transform, ends at 10, 10.
Transform3D Layer::matrixToSuperlayer(const Properties& p) {
  const double ax = p.bounds.origin.x + p.anchorPoint.x * p.bounds.size.width;
  const double ay = p.bounds.origin.y + p.anchorPoint.y * p.bounds.size.height;
  return Transform3D::translation(-ax, -ay, 0)
      .concat(p.transform)
      .concat(Transform3D::translation(p.position.x, p.position.y, p.zPosition));
}

image::Rect Layer::frame() const {
  AffineTransform t;
  const Transform3D m = matrixToSuperlayer(p_);
  // A matrix with no affine fit has no frame to give, and the result is an empty rectangle.
  if (!m.affineFit(p_.bounds, t)) return {};
  const image::Rect& b = p_.bounds;
  double xs[4] = {b.origin.x, b.origin.x + b.size.width, b.origin.x, b.origin.x + b.size.width};
  double ys[4] = {b.origin.y, b.origin.y, b.origin.y + b.size.height, b.origin.y + b.size.height};
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
  // A rotated or skewed rectangle may have its extremes at any corner, so all four are mapped and
  // the enclosing box is taken. The first corner sets the starting values.
  for (int i = 0; i < 4; ++i) {
    const double x = t.a * xs[i] + t.c * ys[i] + t.tx, y = t.b * xs[i] + t.d * ys[i] + t.ty;
    if (i == 0 || x < minX) minX = x;
    if (i == 0 || y < minY) minY = y;
    if (i == 0 || x > maxX) maxX = x;
    if (i == 0 || y > maxY) maxY = y;
  }
  return image::makeRect(minX, minY, maxX - minX, maxY - minY);
}

void Layer::setFrame(const image::Rect& f) {
  // As the toolkit: the frame sets bounds size and position; with a
  // transform other than the identity only the position follows.
  if (p_.transform.isIdentity()) p_.bounds.size = f.size;
  // The position is where the anchor point falls inside the new frame: x 10, width 100 and anchor
  // 0.5 give 60. The bounds origin is left as it was.
  p_.position = {f.origin.x + p_.anchorPoint.x * f.size.width, f.origin.y + p_.anchorPoint.y * f.size.height};
  changed();
}

void Layer::setBounds(const image::Rect& b) { p_.bounds = b; changed(); }
void Layer::setPosition(const image::Point& pt) { p_.position = pt; changed(); }
void Layer::setAnchorPoint(const image::Point& a) { p_.anchorPoint = a; changed(); }
void Layer::setZPosition(double z) { p_.zPosition = z; changed(); }
void Layer::setTransform(const Transform3D& t) { p_.transform = t; changed(); }
void Layer::setOpacity(double o) { p_.opacity = o; changed(); }
void Layer::setHidden(bool h) { p_.hidden = h; changed(); }
void Layer::setMasksToBounds(bool m) { p_.masksToBounds = m; changed(); }
void Layer::setCornerRadius(double r) { p_.cornerRadius = r; changed(); }
void Layer::setBackgroundColor(std::optional<image::Color> c) { p_.backgroundColor = c; changed(); }
void Layer::setBorder(double w, image::Color c) { p_.borderWidth = w; p_.borderColor = c; changed(); }
void Layer::setContents(image::ImageRef image) { p_.contents = std::move(image); changed(); }
void Layer::setContentsGravity(Gravity g) { p_.contentsGravity = std::move(g); changed(); }
void Layer::setShadow(std::optional<image::Color> color, double opacity, image::Size offset, double radius) {
  p_.shadowColor = color;
  p_.shadowOpacity = opacity;
  p_.shadowOffset = offset;
  p_.shadowRadius = radius;
  changed();
}
void Layer::setCompositingFilter(std::string name) { p_.compositingFilter = std::move(name); changed(); }
void Layer::setFilters(std::vector<LayerFilter> filters) { p_.filters = std::move(filters); changed(); }
void Layer::setShadowPath(LayerPathRef path) { p_.shadowPath = std::move(path); changed(); }
void Layer::setSublayerTransform(const Transform3D& transform) { p_.sublayerTransform = transform; changed(); }
void Layer::setDrawer(Drawer drawer) { drawer_ = std::move(drawer); changed(); }
void Layer::setNeedsDisplay() { changed(); }

void Layer::setMask(LayerRef mask) {
  if (mask_) mask_->superlayer_ = nullptr;
  mask_ = std::move(mask);
  changed();
}

void Layer::addSublayer(const LayerRef& layer) { insertSublayer(layer, sublayers_.size()); }

void Layer::insertSublayer(const LayerRef& layer, size_t index) {
  if (!layer || layer.get() == this) return;
  LayerRef keep = layer;
  layer->removeFromSuperlayer();
  // The index counts after the layer has left its old place, so it is clamped to the list as it is
  // now. Adding the first of three sublayers again passes 3, finds two left, and puts it last.
  index = std::min(index, sublayers_.size());
  sublayers_.insert(sublayers_.begin() + static_cast<ptrdiff_t>(index), layer);
  layer->superlayer_ = this;
  changed();
}

void Layer::removeFromSuperlayer() {
  Layer* parent = superlayer_;
  if (!parent) return;
  // Cleared before the erase, which may drop the last reference and destroy this layer. After it
  // only the local parent is used.
  superlayer_ = nullptr;
  auto& list = parent->sublayers_;
  list.erase(std::remove_if(list.begin(), list.end(), [this](const LayerRef& l) { return l.get() == this; }),
             list.end());
  parent->changed();
}

std::vector<LayerRef> Layer::sublayersInDrawingOrder() const {
  std::vector<LayerRef> ordered = sublayers_;
  // A stable sort keeps the order of addition among equal zPositions. It works on a copy, so
  // sublayers() and insertion indexes are unaffected.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const LayerRef& a, const LayerRef& b) { return a->p_.zPosition < b->p_.zPosition; });
  return ordered;
}

void Layer::addAnimation(const AnimationRef& animation, const std::string& key) {
  if (!animation) return;
  const std::string k = key.empty() ? "animation-" + std::to_string(++nextKey_) : key;
  AnimationRef replaced;
  for (auto it = animations_.begin(); it != animations_.end(); ++it)
    if (it->first == k) {
      replaced = it->second;
      animations_.erase(it);
      break;
    }
  const double now = UIClock::now();
  if (animation->beginTime == 0) animation->beginTime = now;
  if (UIClock::instant()) {
    // With the clock set to instant, the animation object itself is cut to zero duration starting
    // now, so it has no time to run.
    animation->beginTime = now;
    animation->duration = 0;
  }
  animations_.emplace_back(k, animation);
  changed();
  // Told last, when the new animation is already in the list, so a completion that looks at the
  // layer sees the final state. Adding the same object again under its key is no cancellation and
  // tells nothing.
  if (replaced && replaced != animation) replaced->complete(false);
}

void Layer::removeAnimation(const std::string& key) {
  for (auto it = animations_.begin(); it != animations_.end(); ++it)
    if (it->first == key) {
      AnimationRef a = it->second;
      // Erased before the completion runs, since that may change animations_ and make the iterator
      // invalid. For the same reason the loop is left at once.
      animations_.erase(it);
      changed();
      a->complete(false);
      return;
    }
}

void Layer::removeAllAnimations() {
  // The list is moved out first, so completions may add new animations without disturbing this
  // loop or being swept away by it.
  auto removed = std::move(animations_);
  animations_.clear();
  if (!removed.empty()) changed();
  for (auto& [k, a] : removed) a->complete(false);
}

AnimationRef Layer::animation(const std::string& key) const {
  for (const auto& [k, a] : animations_)
    if (k == key) return a;
  return nullptr;
}

std::vector<std::string> Layer::animationKeys() const {
  std::vector<std::string> keys;
  for (const auto& [k, a] : animations_) keys.push_back(k);
  return keys;
}

bool Layer::finishAnimations(double globalNow) {
  bool running = false;
  std::vector<AnimationRef> done;
  const double now = animations_.empty() ? globalNow : convertTime(globalNow);
  // A layer whose clock stands still holds its animations without frames.
  bool moving = true;
  // A speed of 0 anywhere up the tree stops this layer too. Its animations are then neither ended
  // nor reported as running, so they alone ask for no more frames.
  for (const Layer* l = this; l && moving; l = l->superlayer_) moving = l->speed_ != 0;
  for (auto it = animations_.begin(); it != animations_.end();) {
    const AnimationRef& a = it->second;
    if (!moving) {
      ++it;
      continue;
    }
    if (now >= a->endTime()) {
      // An animation that stays after its end comes by here on each pass; completed() keeps its
      // completion from being told again.
      if (!a->completed()) done.push_back(a);
      if (a->removedOnCompletion) {
        it = animations_.erase(it);
        continue;
      }
    } else {
      running = true;
    }
    ++it;
  }
  // Completions may add or remove layers and animations: they run on a copy.
  for (auto& a : done) a->complete(true);
  auto subs = sublayers_;
  // The call stands before the "or", so every sublayer is visited even when one is already known
  // to be running.
  for (auto& s : subs) running = s->finishAnimations(globalNow) || running;
  if (mask_) running = mask_->finishAnimations(globalNow) || running;
  return running;
}

void Layer::changed() { DisplayLink::requestFrame(); }

}  // namespace plat::ui
