/*
 * Owns the main window, drives its frames and reports what it shows as a bitmap, a view tree or a
 * list of accessibility elements. The display link calls frame(), which settles animations, layout
 * and focus in that order and tells whether another frame is wanted. The reporting methods lay the
 * window out first, so they see current frames, but they neither finish animations nor run
 * completions. Although const, they do change the views through that layout. The exception is
 * accessibilityElements(), which walks the tree as it stands; accessibilityReport() does the
 * layout before calling it.
 */
#include "platform/ui/Screen.h"

#include <functional>

#include "platform/device/Hardware.h"
#include "platform/image/Codec.h"
#include "platform/ui/AccessibilityNotices.h"
#include "platform/ui/DisplayLink.h"
#include "platform/ui/FocusEngine.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/LayerRenderer.h"
#include "platform/ui/TraitCollection.h"
#include "platform/ui/UIClock.h"
#include "platform/ui/ViewAnimation.h"

namespace plat::ui {

namespace {

ValueRef rectValue(const image::Rect& r) {
  return Value::array({Value::float64(r.origin.x), Value::float64(r.origin.y), Value::float64(r.size.width),
                       Value::float64(r.size.height)});
}

ValueRef traitsValue(uint64_t mask) {
  ValueRef list = Value::array();
  for (const auto& n : traits::names(mask)) list->append(Value::string(n));
  return list;
}

// Searches the whole tree and stops at the first view waiting for layout, so a request deep down
// counts even when no ancestor is marked.
bool anyNeedsLayout(const View& v) {
  if (v.needsLayout()) return true;
  for (const auto& s : v.subviews())
    if (anyNeedsLayout(*s)) return true;
  return false;
}

ValueRef animationsOf(const Layer& layer, double now) {
  ValueRef list = Value::array();
  for (const auto& key : layer.animationKeys()) {
    AnimationRef a = layer.animation(key);
    if (!a) continue;
    // Elapsed time is held between 0 and the duration. For an animation of 0.3 seconds begun at
    // 10.0, a dump at 10.1 reports 0.1, one at 12.0 reports 0.3, and one before the beginning
    // reports 0.
    const double elapsed = std::max(0.0, now - a->beginTime);
    list->append(Value::dictionary({{"key", Value::string(key)},
                                    {"keyPath", Value::string(a->keyPath)},
                                    {"duration", Value::float64(a->duration)},
                                    {"elapsed", Value::float64(std::min(elapsed, a->duration))}}));
  }
  return list;
}

ValueRef transformValue(const Transform3D& t) {
  ValueRef rows = Value::array();
  for (int r = 0; r < 4; ++r) {
    ValueRef row = Value::array();
    for (int c = 0; c < 4; ++c) row->append(Value::float64(t.m[r][c]));
    rows->append(row);
  }
  return rows;
}

// What a layer holds beyond the common entries, when it holds it.
void describeLayer(const Layer& layer, Value::Dict& d) {
  const Layer::Properties& p = layer.model();
  if (p.zPosition != 0) d["zPosition"] = Value::float64(p.zPosition);
  if (p.cornerRadius != 0) d["cornerRadius"] = Value::float64(p.cornerRadius);
  if (!p.sublayerTransform.isIdentity()) d["sublayerTransform"] = transformValue(p.sublayerTransform);
  if (!p.compositingFilter.empty()) d["compositingFilter"] = Value::string(p.compositingFilter);
  if (!p.filters.empty()) {
    ValueRef list = Value::array();
    for (const LayerFilter& f : p.filters)
      list->append(Value::dictionary({{"name", Value::string(f.name)},
                                      {"radius", Value::float64(f.radius)},
                                      {"amount", Value::float64(f.amount)}}));
    d["filters"] = list;
  }
  if (p.shadowOpacity > 0) {
    Value::Dict sd{{"opacity", Value::float64(p.shadowOpacity)},
                   {"radius", Value::float64(p.shadowRadius)},
                   {"offset", Value::array({Value::float64(p.shadowOffset.width), Value::float64(p.shadowOffset.height)})}};
    if (p.shadowPath) {
      sd["path"] = rectValue(p.shadowPath->rect);
      sd["pathCornerRadius"] = Value::float64(p.shadowPath->cornerRadius);
    }
    d["shadow"] = Value::dictionary(std::move(sd));
  }
}

// Builds one view's entry and recurses into its subviews, with the same time passed down so that
// all animations in a dump are measured at one moment.
ValueRef dumpView(View& v, double now) {
  Value::Dict d{{"class", Value::string(v.className())},
                {"frame", rectValue(v.frame())},
                {"alpha", Value::float64(v.alpha())},
                {"hidden", Value::boolean(v.isHidden())}};
  if (!v.transform().isIdentity()) d["transform"] = transformValue(v.transform());
  describeLayer(*v.layer(), d);
  // Layers of the view's own (not its subviews'), such as masks over a shadow.
  ValueRef own = Value::array();
  for (const LayerRef& l : v.layer()->sublayers()) {
    bool isView = false;
    // A subview's layer also sits among the sublayers, so it is recognized by identity and
    // skipped; otherwise it would be reported twice, here and under "subviews".
    for (const auto& s : v.subviews()) isView = isView || s->layer() == l;
    if (isView) continue;
    Value::Dict ld{{"frame", rectValue(l->frame())}, {"opacity", Value::float64(l->model().opacity)}};
    describeLayer(*l, ld);
    own->append(Value::dictionary(std::move(ld)));
  }
  if (!own->elements().empty()) d["layers"] = own;
  if (v.isFocused()) d["focused"] = Value::boolean(true);
  if (auto* c = dynamic_cast<ViewController*>(v.owningController())) d["controller"] = Value::string(c->className());
  // Asked through the method table, so label and traits show what installed overrides answer. A
  // view that is no element gets neither key.
  if (v.isAccessibilityElement()) {
    d["accessibilityLabel"] = Value::string(v.accessibilityLabel());
    d["accessibilityTraits"] = traitsValue(v.accessibilityTraits());
  }
  ValueRef animations = animationsOf(*v.layer(), now);
  if (!animations->elements().empty()) d["animations"] = animations;
  // Runs after the common entries and writes into the same dictionary, so a class can replace them
  // by using the same key. Only "subviews" is set later and wins over an entry of that name.
  v.describe(d);
  ValueRef subviews = Value::array();
  for (const auto& s : v.subviews()) subviews->append(dumpView(*s, now));
  if (!subviews->elements().empty()) d["subviews"] = subviews;
  return Value::dictionary(std::move(d));
}

}  // namespace

Screen& Screen::main() {
  // Allocated once and never deleted, so the frame handler, which captures this pointer, cannot
  // outlive the screen during program exit.
  static Screen* screen = new Screen;
  return *screen;
}

Screen::Screen() {
  const double w = device::mainScreenWidth(), h = device::mainScreenHeight();
  // Each side is checked on its own and falls back alone: a reported 0 by 720 becomes 1920 by 720,
  // and a width of 20000 or more also becomes 1920.
  bounds_ = image::makeRect(0, 0, w > 0 && w < 20000 ? w : 1920, h > 0 && h < 20000 ? h : 1080);
  scale_ = TraitCollection::main().displayScale;
  window_ = std::make_shared<Window>(bounds_);
  window_->makeKeyAndVisible();
  // Set last, because frame() uses the window without checking it.
  DisplayLink::setFrameHandler([this] { return frame(); });
}

// Returns true when another frame is needed: something was still animating, completions wait, or a
// view still wants layout.
bool Screen::frame() {
  ViewAnimation::runPendingCompletions();
  const bool animating = window_->layer()->finishAnimations(UIClock::now());
  // Picks up completions queued since the first run, before layout, so the view changes they make
  // are laid out in this same frame.
  ViewAnimation::runPendingCompletions();
  window_->layoutIfNeeded();
  // Comes after layout so that focus is decided on the frames just computed.
  window_->focusEngine().updateFocusIfNeeded();
  // A view that asked for layout during this pass (one laying itself out
  // again, or changed by the focus update) gets the next frame: the request
  // it made while the frame ran is the frame's own, which ends with it.
  return animating || ViewAnimation::hasPendingCompletions() || anyNeedsLayout(*window_);
}

// Only looks and starts no work. All four conditions must hold; a waiting focus update alone keeps
// the screen busy, even with no frame pending and no layout wanted.
bool Screen::idle() const {
  return !DisplayLink::pending() && !ViewAnimation::hasPendingCompletions() && !anyNeedsLayout(*window_) &&
         !window_->focusEngine().needsFocusUpdate();
}

StatusOr<image::Bitmap> Screen::snapshot() const {
  window_->layoutIfNeeded();
  return LayerRenderer::renderToBitmap(*window_->layer(), bounds_.size, scale_, UIClock::now(),
                                       image::Color{0, 0, 0, 1});
}

StatusOr<std::vector<uint8_t>> Screen::snapshotPng() const {
  auto bm = snapshot();
  // A failed rendering is passed on with its own status and nothing is encoded.
  if (!bm.ok()) return bm.status();
  return image::encodePng(*bm);
}

ValueRef Screen::dump() const {
  window_->layoutIfNeeded();
  ValueRef out = Value::dictionary({{"screen", Value::dictionary({{"bounds", rectValue(bounds_)},
                                                                  {"scale", Value::float64(scale_)}})},
                                    {"window", dumpView(*window_, UIClock::now())}});
  // The "controllers" key is absent when the window has no root view controller.
  if (const auto& root = window_->rootViewController()) out->setEntry("controllers", root->describeTree());
  return out;
}

// Collects elements depth first, in the order the containers or subviews give them. An element
// ends its branch, so anything inside it is not listed, and a hidden view removes its whole
// subtree.
std::vector<std::shared_ptr<Responder>> Screen::accessibilityElements() const {
  std::vector<std::shared_ptr<Responder>> out;
  std::function<void(const std::shared_ptr<Responder>&, int)> walk = [&](const std::shared_ptr<Responder>& r,
                                                                          int depth) {
    // Containers can name arbitrary responders, even one of their own ancestors; the depth limit
    // ends such a loop. The null check covers an index a container has no element for.
    if (!r || depth > 256) return;
    if (auto* v = dynamic_cast<View*>(r.get()); v && v->isHidden()) return;
    if (r->isAccessibilityElement()) {
      out.push_back(r);
      return;
    }
    const int64_t n = r->accessibilityElementCount();
    // An explicit element list replaces the subviews: a view with 2 listed elements and 5 subviews
    // has only the 2 walked. A count of 0 or kAccessibilityNotFound falls back to the subviews,
    // and a responder that is no view then adds nothing.
    if (n >= 1 && n != kAccessibilityNotFound) {
      // The cap bounds the work when an override answers with a huge count.
      for (int64_t i = 0; i < n && i < 100000; ++i) walk(r->accessibilityElementAtIndex(i), depth + 1);
    } else if (auto* v = dynamic_cast<View*>(r.get())) {
      for (const auto& s : v->subviews()) walk(s, depth + 1);
    }
  };
  walk(window_, 0);
  return out;
}

// Elements are queried after layout so their frames are current. The recorded notices are copied
// and not cleared, so a later report can repeat them.
ValueRef Screen::accessibilityReport() const {
  window_->layoutIfNeeded();
  ValueRef elements = Value::array();
  for (const auto& e : accessibilityElements())
    elements->append(Value::dictionary({{"class", Value::string(e->className())},
                                        {"label", Value::string(e->accessibilityLabel())},
                                        {"value", Value::string(e->accessibilityValue())},
                                        {"hint", Value::string(e->accessibilityHint())},
                                        {"traits", traitsValue(e->accessibilityTraits())},
                                        {"frame", rectValue(e->accessibilityFrame())},
                                        {"focused", Value::boolean(e->accessibilityElementIsFocused())}}));
  ValueRef notices = Value::array();
  for (const auto& n : AccessibilityNotices::recorded())
    notices->append(Value::dictionary({{"notice", Value::string(n.name)},
                                       {"number", Value::int64(n.number)},
                                       {"argument", Value::string(n.argument)}}));
  return Value::dictionary({{"elements", elements}, {"notices", notices}});
}

}  // namespace plat::ui
