/*
 * Turns pans and timed motions into changes of the bounds origin. panned() follows a drag from
 * begin to release, where it may start a motion through beginMotion(): a scroll to a named offset,
 * or a deceleration that coasts or springs back. Layout passes then call step(), which derives the
 * offset from the time since the motion began, until endMotion(true) reports the end. Drags and
 * motions both move the view through the one-argument setContentOffset(), which informs the
 * refresh control, the subclass and the delegate.
 */
#include "platform/ui/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/DisplayLink.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/UIClock.h"

namespace plat::ui {

PLAT_UI_REGISTER_CLASS(ScrollView, "View");

namespace {
constexpr const char* kMotionKey = "scrolling";
// Cubic ease: fast at first, flat at the end. Half the time gives 1 - 0.5^3 = 0.875 of the way.
double easeOut(double t) { return 1 - std::pow(1 - std::clamp(t, 0.0, 1.0), 3); }
}  // namespace

ScrollView::ScrollView(image::Rect frame) : View(frame) {
  setClipsToBounds(true);
  pan_ = std::make_shared<PanGestureRecognizer>([this](GestureRecognizer&) { panned(); });
  addGestureRecognizer(pan_);
}

// The control is shared and may outlive this view, so its link back is cut here.
ScrollView::~ScrollView() {
  if (refreshControl_) refreshControl_->attach(nullptr);
}

void ScrollView::setContentOffset(image::Point offset) {
  if (offset == contentOffset()) return;
  image::Rect b = bounds();
  b.origin = offset;
  setBounds(b);
  setNeedsLayout();
  // The pull is the distance past the top edge: with a top inset of 20, an offset of -50 gives 30,
  // and offsets inside the content give negative values. The bounds are already set, so listeners
  // read the new offset.
  if (refreshControl_) refreshControl_->pulled(minimumContentOffset().y - offset.y);
  didScroll();
  if (delegate_) delegate_->scrollViewDidScroll(*this);
}

void ScrollView::setContentOffset(image::Point offset, bool animated) {
  // A replaced motion ends untold. The one-argument overload leaves a running motion alone, which
  // is what lets step() call it on each pass.
  endMotion(false);
  if (!animated) {
    setContentOffset(offset);
    return;
  }
  from_ = contentOffset();
  to_ = offset;
  beginMotion(Motion::kAnimating, kScrollAnimationDuration);
}

// The offset stays where it is, here and in setContentInset(), even if the range no longer holds
// it.
void ScrollView::setContentSize(image::Size size) {
  if (size == contentSize_) return;
  contentSize_ = size;
  setNeedsLayout();
}

void ScrollView::setContentInset(const EdgeInsets& inset) {
  if (inset == contentInset_) return;
  contentInset_ = inset;
  setNeedsLayout();
}

image::Point ScrollView::minimumContentOffset() const { return {-contentInset_.left, -contentInset_.top}; }

// Content 4000 high in a view 400 high gives 3600. Content shorter than the view gives the least
// offset, so the range shrinks to a point and clamped() never gets crossed bounds.
image::Point ScrollView::maximumContentOffset() const {
  const image::Size b = bounds().size;
  const image::Point least = minimumContentOffset();
  return {std::max(least.x, contentSize_.width + contentInset_.right - b.width),
          std::max(least.y, contentSize_.height + contentInset_.bottom - b.height)};
}

image::Point ScrollView::clamped(image::Point p) const {
  const image::Point lo = minimumContentOffset(), hi = maximumContentOffset();
  return {std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y)};
}

bool ScrollView::scrollsVertically() const {
  return alwaysBounceVertical_ || maximumContentOffset().y > minimumContentOffset().y;
}

bool ScrollView::scrollsHorizontally() const { return maximumContentOffset().x > minimumContentOffset().x; }

// Maps any overshoot into less than the dimension, keeping its sign: 100 points in a view of 400
// show as about 48. An empty view returns 0 before the division.
double ScrollView::rubberBand(double overshoot, double dimension) {
  if (dimension <= 0) return 0;
  constexpr double kStiffness = 0.55;
  const double x = std::abs(overshoot);
  const double shown = (1 - 1 / (x * kStiffness / dimension + 1)) * dimension;
  return overshoot < 0 ? -shown : shown;
}

double ScrollView::rubberBandOffset(double offset, double minimum, double maximum, double range) {
  if (offset < minimum) return minimum + rubberBand(offset - minimum, range);
  if (offset > maximum) return maximum + rubberBand(offset - maximum, range);
  return offset;
}

void ScrollView::scrollRectToVisible(const image::Rect& r, bool animated) {
  const image::Size b = bounds().size;
  image::Point o = contentOffset();
  // A rectangle longer than the view shows its start: 600 points from 3000 in a view of 400 would
  // end-align at 3200, and the min() brings that back to 3000.
  auto axis = [](double& off, double start, double length, double view) {
    if (start < off)
      off = start;
    else if (start + length > off + view)
      off = std::min(start, start + length - view);
  };
  axis(o.x, r.origin.x, r.size.width, b.width);
  axis(o.y, r.origin.y, r.size.height, b.height);
  setContentOffset(clamped(o), animated);
}

void ScrollView::stopScrolling() { endMotion(false); }

void ScrollView::insertSubviewBehindContent(const ViewRef& view) { insertSubview(view, 0); }

void ScrollView::setRefreshControl(std::shared_ptr<RefreshControl> control) {
  if (control == refreshControl_) return;
  if (refreshControl_) {
    refreshControl_->attach(nullptr);
    if (refreshControl_->superview() == this) refreshControl_->removeFromSuperview();
  }
  refreshControl_ = std::move(control);
  if (refreshControl_) {
    refreshControl_->attach(this);
    insertSubviewBehindContent(refreshControl_);
  }
  setNeedsLayout();
}

void ScrollView::panned() {
  const auto state = pan_->state();
  const image::Point tr = pan_->translation();
  const double now = UIClock::now();
  using S = GestureRecognizer::State;
  if (state == S::kBegan) {
    // Both flags are settled at the begin and hold for the whole pan, so switching scrolling off
    // halfway does not cut a drag short.
    panIgnored_ = !scrollEnabled_;
    panAside_ = !panIgnored_ && !shouldBeginScrolling(tr);
    if (panIgnored_) return;
    if (panAside_) {
      pannedAside(tr, false);
      return;
    }
    endMotion(false);
    dragging_ = true;
    dragStart_ = contentOffset();
    // The translation already made when the pan is recognized is taken off later ones, so the
    // content does not jump at the first move.
    panBase_ = tr;
    previous_ = last_ = {now, tr};
    if (delegate_) delegate_->scrollViewWillBeginDragging(*this);
    return;
  }
  if (panIgnored_) return;
  if (panAside_) {
    pannedAside(tr, state != S::kChanged);
    return;
  }
  if (!dragging_) return;
  if (state == S::kChanged) {
    const image::Point lo = minimumContentOffset(), hi = maximumContentOffset();
    const image::Size b = bounds().size;
    // Works from the drag's start rather than the offset now shown, so the stretch is not applied
    // on top of an earlier stretch. An axis that cannot scroll keeps its start.
    auto follow = [&](double start, double moved, double low, double high, double dimension, bool scrolls) {
      if (!scrolls) return start;
      const double raw = start - moved;
      if (raw < low || raw > high)
        return bounces_ ? rubberBandOffset(raw, low, high, dimension) : std::clamp(raw, low, high);
      return raw;
    };
    const image::Point o{follow(dragStart_.x, tr.x - panBase_.x, lo.x, hi.x, b.width, scrollsHorizontally()),
                         follow(dragStart_.y, tr.y - panBase_.y, lo.y, hi.y, b.height, scrollsVertically())};
    setContentOffset(o);
    // Two moves at the same instant replace only the newer sample, which keeps a real time span
    // between the two for the release speed.
    if (now > last_.t) previous_ = last_;
    last_ = {now, tr};
    return;
  }
  // Ended or cancelled.
  dragging_ = false;
  velocity_ = {};
  // A finger that rested 0.1 s or more before lifting, or a cancelled pan, leaves the velocity at
  // zero. The sign is turned because the offset grows as the finger moves up or left.
  if (state == S::kEnded && last_.t > previous_.t && now - last_.t < 0.1) {
    const double dt = last_.t - previous_.t;
    velocity_ = {scrollsHorizontally() ? -(last_.translation.x - previous_.translation.x) / dt : 0,
                 scrollsVertically() ? -(last_.translation.y - previous_.translation.y) / dt : 0};
  }
  const image::Point here = contentOffset(), rest = clamped(here);
  const bool beyond = here != rest;
  const bool fast = std::hypot(velocity_.x, velocity_.y) > kMinimumSpeed;
  if (delegate_) {
    // Where the motion would rest; the delegate may name another offset, scrolled to instead.
    const double reach = -1 / (1000 * std::log(kDecelerationRate));
    const image::Point proposed =
        beyond || !fast ? rest : clamped({here.x + velocity_.x * reach, here.y + velocity_.y * reach});
    image::Point target = proposed;
    delegate_->scrollViewWillEndDragging(*this, velocity_, target);
    // The delegate's offset is used as given, without clamping. This path runs as an animated
    // scroll, so its end is told as scrollViewDidEndScrollingAnimation.
    if (target != proposed) {
      delegate_->scrollViewDidEndDragging(*this, true);
      from_ = here;
      to_ = target;
      springBack_ = false;
      beginMotion(Motion::kAnimating, kScrollAnimationDuration);
      return;
    }
  }
  const bool decelerate = beyond || fast;
  if (delegate_) delegate_->scrollViewDidEndDragging(*this, decelerate);
  if (!decelerate) {
    scrollingSettled();
    return;
  }
  if (delegate_) delegate_->scrollViewWillBeginDecelerating(*this);
  from_ = here;
  springBack_ = beyond;
  to_ = rest;
  // The coast lasts until the speed has fallen to kMinimumSpeed: from 2400 points per second, ln(5
  // / 2400) / (1000 ln 0.998) is about 3.1 s. The logarithm is skipped for a spring back, whose
  // speed may be zero.
  const double speed = std::hypot(velocity_.x, velocity_.y);
  beginMotion(Motion::kDecelerating,
              beyond ? kBounceDuration : std::log(kMinimumSpeed / speed) / (1000 * std::log(kDecelerationRate)));
}

void ScrollView::beginMotion(Motion motion, double duration) {
  motion_ = motion;
  motionStart_ = UIClock::now();
  // With an instant clock the first step is already over and lands on the target.
  motionDuration_ = UIClock::instant() ? 0 : duration;
  // Frames go on while an animation runs: this one stands for the motion,
  // which each layout pass steps.
  layer()->addAnimation(Animation::basic("scrolling", {0}, {1}, motionDuration_ + DisplayLink::kFrameInterval),
                        kMotionKey);
  setNeedsLayout();
}

void ScrollView::endMotion(bool tell) {
  const Motion was = motion_;
  // Cleared before anyone is told, so a callback can start a new motion without this call wiping
  // it out.
  motion_ = Motion::kNone;
  if (was != Motion::kNone) layer()->removeAnimation(kMotionKey);
  if (!tell) return;
  if (was == Motion::kAnimating && delegate_) delegate_->scrollViewDidEndScrollingAnimation(*this);
  if (was == Motion::kDecelerating) {
    if (delegate_) delegate_->scrollViewDidEndDecelerating(*this);
    scrollingSettled();
  }
}

void ScrollView::step(double now) {
  const double t = now - motionStart_;
  const bool over = t >= motionDuration_;
  if (motion_ == Motion::kAnimating || springBack_) {
    // A spring back ends where the edge is now (a refresh may have moved it).
    const image::Point target = motion_ == Motion::kAnimating ? to_ : clamped(to_);
    // A zero duration always counts as over, so the division is never reached with it.
    const double f = over ? 1 : easeOut(t / motionDuration_);
    setContentOffset({from_.x + (target.x - from_.x) * f, from_.y + (target.y - from_.y) * f});
  } else {
    // The distance is the integral of the decaying speed. At 2400 points per second, one second
    // gives (0.998^1000 - 1) / -2.002 = 0.432, or about 1037 points; the limit is about 1199.
    const double lnk = 1000 * std::log(kDecelerationRate);
    const double tt = std::min(t, motionDuration_);
    const double moved = (std::pow(kDecelerationRate, 1000 * tt) - 1) / lnk;
    const image::Point p{from_.x + velocity_.x * moved, from_.y + velocity_.y * moved};
    const image::Point c = clamped(p);
    setContentOffset(c);
    // Being clamped on either axis ends the motion on both.
    if (c != p) {  // reached an edge: rest there
      endMotion(true);
      return;
    }
  }
  if (over) endMotion(true);
}

void ScrollView::layoutSubviews() {
  if (motion_ != Motion::kNone) {
    step(UIClock::now());
    if (motion_ != Motion::kNone) setNeedsLayout();  // the next frame steps again
  }
  if (refreshControl_ && refreshControl_->superview() == this) {
    const double h = RefreshControl::kHeight;
    // The refresh control's own share is taken out of the inset, so its frame stays put in content
    // coordinates while that share comes and goes.
    const double top = contentInset_.top - refreshControl_->appliedInsets().top;
    refreshControl_->setFrame(image::makeRect(0, -top - h, bounds().size.width, h));
  }
}

// The offset is written as it stands, so during a stretch it can lie outside the resting range.
void ScrollView::describe(Value::Dict& out) const {
  const image::Point o = contentOffset();
  out["contentOffset"] = Value::array({Value::float64(o.x), Value::float64(o.y)});
  out["contentSize"] = Value::array({Value::float64(contentSize_.width), Value::float64(contentSize_.height)});
  out["contentInset"] = Value::array({Value::float64(contentInset_.top), Value::float64(contentInset_.left),
                                      Value::float64(contentInset_.bottom), Value::float64(contentInset_.right)});
}

}  // namespace plat::ui
