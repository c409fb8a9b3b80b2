// plat::ui::SegmentedControl: a row of titled segments, at most one of them
// selected (kNoSegment: none).
//
// Each segment is a focusable view of its own (SegmentedControlSegment) while
// the control is enabled; the control itself takes no focus, it prefers its
// selected segment (else the first). Select on a focused segment, or a tap
// on it, selects it and sends value-changed, also when it was selected
// already, so the owner hears every pick; setting the index in code sends
// nothing. Segments share the width equally; the fitting size gives every
// segment the widest title's width plus its padding. Title text attributes
// (kColorAttribute, text::kFontAttributeName) are kept per control state (normal,
// selected, focused); a state without its own takes the normal state's, the
// focused segment without any shows dark text on its white capsule. Main
// thread.
//
//   auto tabs = View::make<SegmentedControl>();
//   tabs->insertSegmentWithTitle("Feed", 0, false);
//   tabs->addTarget(this, "tabChanged", [](Control& c) { ... }, controlevent::kValueChanged);
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/text/AttributedString.h"
#include "platform/ui/Control.h"
#include "platform/ui/Font.h"

namespace plat::ui {

class SegmentedControlSegment;

class SegmentedControl : public Control {
  PLAT_UI_CLASS(SegmentedControl)
 public:
  static constexpr int64_t kNoSegment = -1;
  static constexpr double kSegmentHeight = 70, kSegmentPadding = 32, kMinimumSegmentWidth = 150;

  explicit SegmentedControl(image::Rect frame = {});
  ~SegmentedControl() override;

  size_t numberOfSegments() const { return segments_.size(); }
  // At the index (clamped to the count); the selection stays on its segment.
  void insertSegmentWithTitle(const std::string& title, size_t index, bool animated);
  void removeSegmentAtIndex(size_t index, bool animated);
  void removeAllSegments();
  void setTitle(const std::string& title, size_t segment);
  std::string titleForSegment(size_t segment) const;
  const std::vector<std::shared_ptr<SegmentedControlSegment>>& segments() const { return segments_; }

  int64_t selectedSegmentIndex() const { return selected_; }
  // Out of range: kNoSegment. Sends no action.
  void setSelectedSegmentIndex(int64_t index);

  void setTitleTextAttributes(const text::Attributes& attributes, unsigned state);
  // The state's own attributes, or empty.
  text::Attributes titleTextAttributesForState(unsigned state) const;
  const Font& font() const { return font_; }

  // A segment was picked by the person: selects it and sends value-changed.
  void segmentPicked(const SegmentedControlSegment& segment);

  void setEnabled(bool enabled) override;
  bool canBecomeFocused() const override { return false; }
  std::vector<std::shared_ptr<Responder>> preferredFocusEnvironments() override;
  image::Size sizeThatFits(image::Size size) const override;
  void layoutSubviews() override;
  void describe(Value::Dict& out) const override;

 private:
  // The title colour and font of a segment in its state (Segment calls it).
  friend class SegmentedControlSegment;
  void styleSegment(SegmentedControlSegment& segment) const;
  void restyle();

  std::vector<std::shared_ptr<SegmentedControlSegment>> segments_;
  int64_t selected_ = kNoSegment;
  std::map<unsigned, text::Attributes> attributes_;
  Font font_;
};

}  // namespace plat::ui
