// plat::ui::SegmentedControlSegment: one segment of a SegmentedControl: a
// title in a capsule, focusable while its control is enabled. Select (not a
// long press) or a tap on it tells the control it was picked. The control
// makes, places and styles its segments; an accessibility element with the
// button trait (and selected while selected), labelled by its title. Main
// thread.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace plat::ui {

class SegmentedControl;

class SegmentedControlSegment : public View {
  PLAT_UI_CLASS(SegmentedControlSegment)
 public:
  explicit SegmentedControlSegment(SegmentedControl* control);

  const std::string& title() const { return title_; }
  void setTitle(const std::string& title);
  bool isSelected() const { return selected_; }
  void setSelected(bool selected);
  const std::shared_ptr<Label>& titleLabel() const { return label_; }
  // The title's own width and height in the control's font.
  image::Size titleSize() const;

  bool canBecomeFocused() const override;
  void didUpdateFocus(const FocusUpdateContext& context, FocusAnimationCoordinator& coordinator) override;
  bool pressEnded(const Press& press) override;
  void touchesEnded(const Touch& touch) override;
  void layoutSubviews() override;

  bool builtinIsAccessibilityElement() override { return axElement_.value_or(true); }
  std::string builtinAccessibilityLabel() override { return axLabel_.value_or(title_); }
  uint64_t builtinAccessibilityTraits() override;
  void describe(Value::Dict& out) const override;

 private:
  friend class SegmentedControl;
  // The control goes before its segments; it clears this as it lets one go.
  SegmentedControl* control_;
  std::string title_;
  bool selected_ = false;
  std::shared_ptr<Label> label_;
};

}  // namespace plat::ui
