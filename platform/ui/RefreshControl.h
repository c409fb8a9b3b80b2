// plat::ui::RefreshControl: the pull-to-refresh control of a scroll view.
//
// Given to a scroll view (ScrollView::setRefreshControl) it sits behind the
// content, just above its top. A drag that pulls the content kPullDistance
// beyond the top begins refreshing and sends value-changed; beginRefreshing()
// does the same silently. While refreshing, the control applies kHeight to
// the scroll view's top inset (appliedInsets()), so the content rests below
// it; endRefreshing() takes exactly that back and, unless a drag holds the
// content, scrolls back to the top edge. The state is observable under
// "refreshControlState" (KeyValueObserving: old and new, numbers of State); it is kPulling
// while a drag pulls the content down less than kPullDistance.
// Main thread.
#pragma once

#include <optional>

#include "platform/text/AttributedString.h"
#include "platform/ui/Control.h"
#include "platform/ui/KeyValueObserving.h"
#include "platform/ui/ScrollView.h"

namespace plat::ui {

class Label;

class RefreshControl : public Control, public KeyValueObserving {
  PLAT_UI_CLASS(RefreshControl)
 public:
  enum class State { kIdle = 0, kPulling = 1, kRefreshing = 2 };
  static constexpr double kHeight = 60;
  static constexpr double kPullDistance = 100;
  static constexpr const char* kStateKey = "refreshControlState";

  explicit RefreshControl(image::Rect frame = {});
  ~RefreshControl() override;

  State refreshState() const { return state_; }
  bool isRefreshing() const { return state_ == State::kRefreshing; }
  void beginRefreshing();
  void endRefreshing();
  const text::AttributedString& attributedTitle() const { return title_; }
  void setAttributedTitle(const text::AttributedString& title);
  // What it added to the scroll view's content inset.
  EdgeInsets appliedInsets() const { return applied_; }
  ScrollView* scrollView() const { return scrollView_; }

  // The scroll view's side: the control's owner, and how far the content
  // is pulled beyond its top edge (only a drag begins refreshing).
  void attach(ScrollView* scrollView);
  void pulled(double distance);

  void layoutSubviews() override;
  void describe(Value::Dict& out) const override;

 private:
  void setState(State state);
  void applyInsets(bool on);

  State state_ = State::kIdle;
  text::AttributedString title_;
  std::shared_ptr<Label> titleLabel_;
  EdgeInsets applied_;
  ScrollView* scrollView_ = nullptr;
};

}  // namespace plat::ui
