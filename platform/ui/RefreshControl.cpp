/*
 * Turns pull distances and explicit begin and end calls into one of three states, and keeps the
 * scroll view's top inset in step with kRefreshing. States change through setState() and insets
 * through applyInsets(); entering or leaving kRefreshing must call both, or the inset drifts by
 * kHeight.
 */
#include "platform/ui/RefreshControl.h"

#include "platform/ui/Label.h"

namespace plat::ui {

PLAT_UI_REGISTER_CLASS(RefreshControl, "Control");

RefreshControl::RefreshControl(image::Rect frame) : Control(frame) {
  titleLabel_ = std::make_shared<Label>();
  titleLabel_->setTextAlignment(TextAlignment::kCenter);
  titleLabel_->setHidden(true);
  addSubview(titleLabel_);
}

RefreshControl::~RefreshControl() = default;

// An unchanged state returns early, so repeated pulled() calls within one drag do not notify
// observers again.
void RefreshControl::setState(State state) {
  if (state == state_) return;
  const State old = state_;
  state_ = state;
  didChangeValue(kStateKey, Value::int64(static_cast<int64_t>(old)), Value::int64(static_cast<int64_t>(state)));
}

void RefreshControl::applyInsets(bool on) {
  if (!scrollView_) return;
  EdgeInsets inset = scrollView_->contentInset();
  if (on) {
    // Keeping what was added lets the removal subtract exactly that: a top of 20 becomes 80, then
    // 20 again.
    applied_ = {kHeight, 0, 0, 0};
    inset.top += applied_.top;
  } else {
    inset.top -= applied_.top;
    applied_ = {};
  }
  scrollView_->setContentInset(inset);
}

void RefreshControl::beginRefreshing() {
  if (isRefreshing()) return;
  setState(State::kRefreshing);
  applyInsets(true);
}

void RefreshControl::endRefreshing() {
  if (!isRefreshing()) return;
  setState(State::kIdle);
  applyInsets(false);
  if (scrollView_ && !scrollView_->isDragging()) {
    // Read after the inset is taken back, so the minimum no longer counts the control's room.
    const image::Point o = scrollView_->contentOffset(), least = scrollView_->minimumContentOffset();
    if (o.y < least.y) scrollView_->setContentOffset({o.x, least.y}, true);
  }
}

void RefreshControl::setAttributedTitle(const text::AttributedString& title) {
  title_ = title;
  titleLabel_->setAttributedText(title);
  titleLabel_->setHidden(title.utf8().empty());
  setNeedsLayout();
}

void RefreshControl::attach(ScrollView* scrollView) {
  if (scrollView_ == scrollView) return;
  // A refresh under way takes its inset along: the old scroll view is restored before the pointer
  // changes.
  if (isRefreshing()) applyInsets(false);
  scrollView_ = scrollView;
  if (isRefreshing()) applyInsets(true);
}

void RefreshControl::pulled(double distance) {
  if (isRefreshing() || !isEnabled()) return;
  const bool dragging = scrollView_ && scrollView_->isDragging();
  // During a drag, 40 points give kPulling and 100 begin refreshing; without a drag both give
  // kIdle.
  if (dragging && distance >= kPullDistance) {
    beginRefreshing();
    sendActions(controlevent::kValueChanged);
  } else {
    setState(dragging && distance > 0 ? State::kPulling : State::kIdle);
  }
}

void RefreshControl::layoutSubviews() {
  const image::Size s = bounds().size;
  titleLabel_->setFrame(image::makeRect(0, s.height - 24, s.width, 20));
}

void RefreshControl::describe(Value::Dict& out) const {
  out["refreshing"] = Value::boolean(isRefreshing());
  if (!title_.utf8().empty()) out["title"] = Value::string(title_.utf8());
}

}  // namespace plat::ui
