// BWSwitch: an on-off switch drawn from images: the well "TunerSwitchWell"
// as track and the knob "TunerSwitchKnob" ("TunerSwitchKnobPressed" while
// touched), which the user drags or taps. A change made by a touch sends
// the value-changed event; setOn and swipes send nothing.
//
// A touch is a tap when the knob moved less than kTapDistance and it lasted
// less than kTapSeconds (UIClock): a tap flips the value; otherwise the
// value is on when the knob's middle ends at or beyond half the width. The
// knob follows the finger, held inside the track. Touches begin up to
// kTouchMargin outside the bounds. Main thread.
#pragma once

#include <memory>

#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Press.h"

class BWSwitch : public plat::ui::Control {
  PLAT_UI_CLASS(BWSwitch)
 public:
  static constexpr double kWidth = 60;
  static constexpr double kTouchMargin = 25;
  static constexpr double kTapDistance = 8;
  static constexpr double kTapSeconds = 0.5;
  static constexpr double kAnimationSeconds = 0.2;

  explicit BWSwitch(plat::image::Rect frame = {});

  bool isOn() const { return on_; }
  void setOn(bool on) { setOn(on, false); }
  void setOn(bool on, bool animated);

  plat::image::Size sizeThatFits(plat::image::Size size) const override;
  void layoutSubviews() override;
  plat::image::Rect thumbRectForOn(bool on) const;
  plat::image::Rect thumbRectForOffset(double offset) const;
  bool pointInside(plat::image::Point point) const override;
  // A swipe recogniser's action.
  void swiped(plat::ui::Direction direction);

  bool beginTracking(const plat::ui::Touch& touch) override;
  bool continueTracking(const plat::ui::Touch& touch) override;
  void endTracking(const plat::ui::Touch& touch) override;
  void cancelTracking(const plat::ui::Touch& touch) override;

  const std::shared_ptr<plat::ui::ImageView>& backgroundImageView() const { return background_; }
  const std::shared_ptr<plat::ui::ImageView>& thumbImageView() const { return thumbImage_; }
  const plat::ui::ViewRef& thumbView() const { return thumb_; }
  double trackingOffset() const { return trackingOffset_; }

 private:
  // End and cancel: the knob at `knob`, a tap when `moved` is under the distance.
  void finish(const plat::image::Rect& knob, double moved);

  std::shared_ptr<plat::ui::ImageView> background_, thumbImage_;
  plat::ui::ViewRef thumb_;
  double trackingOffset_ = 0;
  double trackingStartLocation_ = 0;
  plat::image::Rect startThumbRect_;
  double trackingStartTime_ = 0;
  bool on_ = false;
};
