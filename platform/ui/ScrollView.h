// plat::ui::ScrollView: a view whose bounds origin (the content offset)
// moves over a larger content.
//
// The offset rests between the least offset (−inset left, −inset top) and
// the greatest (content size + inset bottom/right − bounds size, never below
// the least). A drag (a pan of the scroll view's recognizer, so touches that
// begin on subviews scroll too) moves the offset with the finger, stretched
// beyond the edges by rubberBand() when it bounces; on release with speed, or
// beyond an edge, it decelerates on the UI clock (the speed falls by
// kDecelerationRate per millisecond, stopping at an edge; released beyond an
// edge it springs back over kBounceDuration). The delegate hears each change
// of the offset, a drag's begin and end (once each), and the end of a
// deceleration or of an animated scroll (once each, not for a scroll stopped
// or replaced). Motion is stepped at each layout pass, which asks for the
// next frame while it lasts.
//
// Views behind the content (insertSubviewBehindContent: the refresh
// control) sit at the back of the subviews. The refresh control (one at a
// time) is placed above the content; its applied insets are part of
// contentInset while it refreshes. Main thread.
#pragma once

#include <memory>
#include <optional>

#include "platform/ui/Button.h"  // EdgeInsets
#include "platform/ui/View.h"

namespace plat::ui {

class ScrollView;
class RefreshControl;
class PanGestureRecognizer;

class ScrollViewDelegate {
 public:
  virtual ~ScrollViewDelegate() = default;
  virtual void scrollViewDidScroll(ScrollView&) {}
  virtual void scrollViewWillBeginDragging(ScrollView&) {}
  // At a drag's release: the offset the motion would rest at, which the
  // delegate may change (the view then scrolls there, animated).
  virtual void scrollViewWillEndDragging(ScrollView&, image::Point /*velocity*/, image::Point& /*targetOffset*/) {}
  virtual void scrollViewDidEndDragging(ScrollView&, bool /*willDecelerate*/) {}
  virtual void scrollViewWillBeginDecelerating(ScrollView&) {}
  virtual void scrollViewDidEndDecelerating(ScrollView&) {}
  virtual void scrollViewDidEndScrollingAnimation(ScrollView&) {}
};

class ScrollView : public View {
  PLAT_UI_CLASS(ScrollView)
 public:
  static constexpr double kDecelerationRate = 0.998;  // speed kept per millisecond
  static constexpr double kScrollAnimationDuration = 0.3;
  static constexpr double kBounceDuration = 0.4;
  static constexpr double kMinimumSpeed = 5;  // points per second: at rest below it

  explicit ScrollView(image::Rect frame = {});
  ~ScrollView() override;

  image::Point contentOffset() const { return bounds().origin; }
  virtual void setContentOffset(image::Point offset);
  void setContentOffset(image::Point offset, bool animated);
  image::Size contentSize() const { return contentSize_; }
  virtual void setContentSize(image::Size size);
  EdgeInsets contentInset() const { return contentInset_; }
  virtual void setContentInset(const EdgeInsets& inset);
  EdgeInsets scrollIndicatorInsets() const { return indicatorInsets_; }
  void setScrollIndicatorInsets(const EdgeInsets& inset) { indicatorInsets_ = inset; }
  bool showsVerticalScrollIndicator() const { return showsVertical_; }
  virtual void setShowsVerticalScrollIndicator(bool shows) { showsVertical_ = shows; }
  bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
  virtual void setShowsHorizontalScrollIndicator(bool shows) { showsHorizontal_ = shows; }
  bool bounces() const { return bounces_; }
  void setBounces(bool bounces) { bounces_ = bounces; }
  bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
  void setAlwaysBounceVertical(bool on) { alwaysBounceVertical_ = on; }
  bool isScrollEnabled() const { return scrollEnabled_; }
  void setScrollEnabled(bool enabled) { scrollEnabled_ = enabled; }
  ScrollViewDelegate* delegate() const { return delegate_; }
  void setDelegate(ScrollViewDelegate* delegate) { delegate_ = delegate; }

  image::Point minimumContentOffset() const;
  image::Point maximumContentOffset() const;
  bool isDragging() const { return dragging_; }
  bool isDecelerating() const { return motion_ == Motion::kDecelerating; }
  bool isScrollAnimating() const { return motion_ == Motion::kAnimating; }

  // Scrolls the least distance that shows the rectangle (content coordinates).
  void scrollRectToVisible(const image::Rect& rect, bool animated);
  // Ends a deceleration or an animated scroll where it is now, untold.
  void stopScrolling();

  // How far a drag overshooting an edge by `overshoot` shows it, for a
  // scroll view `dimension` long: less and less, never past the dimension.
  static double rubberBand(double overshoot, double dimension);
  // Where a drag shows an offset proposed past [minimum, maximum] along one
  // axis `range` long (the hook subclasses change): the edge plus rubberBand.
  virtual double rubberBandOffset(double offset, double minimum, double maximum, double range);

  // The hook the refresh control is added through: at the back of the subviews.
  void insertSubviewBehindContent(const ViewRef& view);
  const std::shared_ptr<RefreshControl>& refreshControl() const { return refreshControl_; }
  virtual void setRefreshControl(std::shared_ptr<RefreshControl> control);

  PanGestureRecognizer& panGestureRecognizer() const { return *pan_; }

  void layoutSubviews() override;
  void describe(Value::Dict& out) const override;

 protected:
  // Whether a pan that began with this translation scrolls (subclasses may
  // take horizontal pans for themselves).
  virtual bool shouldBeginScrolling(image::Point /*translation*/) { return true; }
  // The pans a subclass took: their changes and end.
  virtual void pannedAside(image::Point /*translation*/, bool /*ended*/) {}
  // After every offset change.
  virtual void didScroll() {}
  // When a drag has ended without deceleration, or its deceleration ended.
  virtual void scrollingSettled() {}

 private:
  enum class Motion { kNone, kAnimating, kDecelerating };
  void panned();
  void beginMotion(Motion motion, double duration);
  void endMotion(bool tell);
  void step(double now);
  image::Point clamped(image::Point p) const;
  bool scrollsVertically() const;
  bool scrollsHorizontally() const;

  image::Size contentSize_;
  EdgeInsets contentInset_, indicatorInsets_;
  bool showsVertical_ = true, showsHorizontal_ = true, bounces_ = true, alwaysBounceVertical_ = false;
  bool scrollEnabled_ = true;
  ScrollViewDelegate* delegate_ = nullptr;
  std::shared_ptr<PanGestureRecognizer> pan_;
  std::shared_ptr<RefreshControl> refreshControl_;

  // The drag.
  bool dragging_ = false, panAside_ = false, panIgnored_ = false;
  image::Point dragStart_, panBase_;
  struct Sample {
    double t;
    image::Point translation;
  };
  Sample previous_{}, last_{};

  // The motion after it.
  Motion motion_ = Motion::kNone;
  double motionStart_ = 0, motionDuration_ = 0;
  image::Point from_, to_, velocity_;
  bool springBack_ = false;
};

}  // namespace plat::ui
