/*
 * Turns touches and swipes into a boolean and a knob position. beginTracking records the knob's
 * frame, the location and the time; continueTracking moves the knob without changing on_;
 * endTracking and cancelTracking both settle the touch through finish. Value changes go through
 * setOn, whose layout pass puts the knob at the resting place for on_.
 */
#include "podcasts/Source/Classes/Views/BWSwitch.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Touch.h"
#include "platform/ui/UIClock.h"
#include "platform/ui/ViewAnimation.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWImage.h"

using plat::image::Rect;

PLAT_UI_REGISTER_CLASS(BWSwitch, "Control");

namespace {

plat::image::ImageRef named(const char* name) {
  auto rw = RWImage::imageNamed(name);
  return rw ? rw->image() : nullptr;
}

}  // namespace

BWSwitch::BWSwitch(Rect frame) : Control(frame) {
  // The well's caps (7 points each side) are its own: it is drawn at the
  // switch's width, so the toolkit's stretch of the whole image keeps them.
  background_ = std::make_shared<plat::ui::ImageView>(named("TunerSwitchWell"), "TunerSwitchWell");
  thumbImage_ = std::make_shared<plat::ui::ImageView>(named("TunerSwitchKnob"), "TunerSwitchKnob");
  thumbImage_->setHighlightedImage(named("TunerSwitchKnobPressed"), "TunerSwitchKnobPressed");
  const Rect knob = thumbImage_->frame();
  // The view that layout and dragging move is 4 points smaller than the knob image in each
  // dimension: a 31 by 31 image gives a 27 by 27 view. The floor of 0 keeps a very small or empty
  // image from giving a negative size.
  thumb_ = std::make_shared<plat::ui::View>(plat::image::makeRect(knob.origin.x + 2, knob.origin.y + 2,
                                                                  std::max(0.0, knob.size.width - 4),
                                                                  std::max(0.0, knob.size.height - 4)));
  thumbImage_->setFrame(plat::image::makeRect(-1, -1, knob.size.width, knob.size.height));
  thumb_->addSubview(thumbImage_);
  // Touches on the knob and the well are the switch's.
  for (const auto& v : {plat::ui::ViewRef(background_), plat::ui::ViewRef(thumbImage_), thumb_})
    v->setUserInteractionEnabled(false);
  addSubview(background_);
  addSubview(thumb_);
}

// An unchanged value is not skipped: a knob dragged a little and released on the same side must
// still return to its resting place. The frame changes inside layoutIfNeeded, so running that in
// the block is what animates it.
void BWSwitch::setOn(bool on, bool animated) {
  on_ = on;
  setNeedsLayout();
  if (animated)
    plat::ui::ViewAnimation::animate(kAnimationSeconds, [this] { layoutIfNeeded(); });
  else
    layoutIfNeeded();
}

plat::image::Size BWSwitch::sizeThatFits(plat::image::Size) const {
  const auto& image = background_->image();
  return {kWidth, image ? background_->sizeThatFits({}).height : 0};
}

void BWSwitch::layoutSubviews() {
  background_->setFrame(bounds());
  thumb_->setFrame(thumbRectForOn(on_));
}

Rect BWSwitch::thumbRectForOn(bool on) const {
  const plat::image::Size knob = thumb_->frame().size;
  return plat::image::makeRect(on ? bounds().size.width - knob.width : 0, 0, knob.width, knob.height);
}

// Works from the frame at touch start, so repeated moves do not add up. With a 60 wide switch and
// a 27 wide knob, x stays within 0 to 33: from 33, an offset of -10 gives 23. The limit's floor of
// 0 keeps std::clamp's bounds in order when the switch is narrower than the knob.
Rect BWSwitch::thumbRectForOffset(double offset) const {
  Rect r = startThumbRect_;
  const double limit = std::max(0.0, frame().size.width - r.size.width);
  r.origin.x = std::clamp(r.origin.x + offset, 0.0, limit);
  return r;
}

bool BWSwitch::pointInside(plat::image::Point p) const {
  const Rect b = bounds();
  return p.x >= b.origin.x - kTouchMargin && p.y >= b.origin.y - kTouchMargin &&
         p.x < b.origin.x + b.size.width + kTouchMargin && p.y < b.origin.y + b.size.height + kTouchMargin;
}

void BWSwitch::swiped(plat::ui::Direction direction) {
  if (direction == plat::ui::Direction::kRight && !on_)
    setOn(true, true);
  else if (direction == plat::ui::Direction::kLeft && on_)
    setOn(false, true);
}

bool BWSwitch::beginTracking(const plat::ui::Touch& touch) {
  // cancelTracking reads this offset, so a touch cancelled before it moves must not see the
  // previous touch's value.
  trackingOffset_ = 0;
  trackingStartLocation_ = touch.locationIn(*this).x;
  startThumbRect_ = thumb_->frame();
  trackingStartTime_ = plat::ui::UIClock::now();
  thumbImage_->setHighlighted(true);
  return true;
}

bool BWSwitch::continueTracking(const plat::ui::Touch& touch) {
  trackingOffset_ = touch.locationIn(*this).x - trackingStartLocation_;
  thumb_->setFrame(thumbRectForOffset(trackingOffset_));
  thumbImage_->setHighlighted(true);
  return true;
}

void BWSwitch::endTracking(const plat::ui::Touch& touch) {
  thumbImage_->setHighlighted(false);
  trackingOffset_ = touch.locationIn(*this).x - trackingStartLocation_;
  const Rect r = thumbRectForOffset(trackingOffset_);
  // Passes the knob's clamped travel, while cancelTracking passes the finger's offset: 30 points
  // left from off counts as 0 here but as 30 there.
  finish(r, std::abs(startThumbRect_.origin.x - r.origin.x));
}

void BWSwitch::cancelTracking(const plat::ui::Touch&) {
  thumbImage_->setHighlighted(false);
  finish(thumbRectForOffset(trackingOffset_), std::abs(trackingOffset_));
}

void BWSwitch::finish(const Rect& knob, double moved) {
  const bool before = on_;
  const bool tap = moved < kTapDistance && plat::ui::UIClock::now() - trackingStartTime_ < kTapSeconds;
  // With the same sizes, a knob at x 17 has its middle at 30.5 and turns on; at 16 the middle is
  // 29.5 and it turns off.
  const bool on = tap ? !on_ : knob.origin.x + knob.size.width / 2 >= bounds().size.width / 2;
  setOn(on, true);
  // Sent after setOn, so a handler that reads isOn() gets the new value.
  if (on_ != before) sendActions(plat::ui::controlevent::kValueChanged);
}
