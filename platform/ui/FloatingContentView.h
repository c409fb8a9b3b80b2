// plat::ui::FloatingContentView: the focus-lift container of a focusable
// view. A table cell makes one the first time it takes focus
// (TableViewCell::ensureFocusedFloatingContentView) and keeps it as its
// first subview, behind its content view, filling its bounds.
//
// It shows one background colour per control state (controlstate in
// Control.h: 0 normal, 1 highlighted, 4 selected, 8 focused); a state
// without a colour of its own shows the colour of its highest flag that has
// one (focused, then selected, then highlighted), else the normal one. While
// focused it grows by focusedSizeIncrease() points across its width (by the
// same factor down its height, about its centre) and casts the shadow of
// its shadow settings; otherwise it lies flat with its unfocused shadow
// (none unless set). A subclass may give the shadow an outline of its own
// (shadowPathForSize; none: the shadow follows the content's alpha), grown
// by the shadow's expansion. Opaque content is a hint kept for the dump. The motion
// settings say how far the content may tilt and move with the remote's
// touches; the toolkit has no such touches, so they are kept and shown in
// the dump only. State changes made inside an animation (a focus
// coordinator's) animate. Main thread.
//
//   auto lift = cell.floatingView();
//   lift->setBackgroundColorForState(Color{1, 1, 1, 0.2}, controlstate::kSelected);
#pragma once

#include <map>
#include <optional>

#include "platform/ui/View.h"

namespace plat::ui {

class FloatingContentView : public View {
  PLAT_UI_CLASS(FloatingContentView)
 public:
  static constexpr double kDefaultFocusedSizeIncrease = 20;
  struct Shadow {
    double radius = 15;
    double opacity = 0.3;
    double verticalOffset = 12;
    image::Size expansion{0, 0};  // added to the outline on each axis
    friend bool operator==(const Shadow&, const Shadow&) = default;
  };
  struct Motion {
    double maxRotation = 0;     // radians
    double maxTranslation = 0;  // points
    friend bool operator==(const Motion&, const Motion&) = default;
  };

  explicit FloatingContentView(image::Rect frame = {});

  // Content placed here lifts with the view.
  const ViewRef& contentView() const { return content_; }

  unsigned controlState() const { return state_; }
  void setControlState(unsigned state);
  // The colour set for exactly that state (none: not set).
  std::optional<image::Color> backgroundColorForState(unsigned state) const;
  void setBackgroundColorForState(std::optional<image::Color> color, unsigned state);
  // The colour the current state shows (see above).
  std::optional<image::Color> currentBackgroundColor() const;

  double focusedSizeIncrease() const { return increase_; }
  void setFocusedSizeIncrease(double points);
  double cornerRadius() const { return layer()->model().cornerRadius; }
  void setCornerRadius(double radius);
  const Shadow& shadow() const { return shadow_; }
  void setShadow(const Shadow& shadow);
  const Shadow& unfocusedShadow() const { return unfocusedShadow_; }
  void setUnfocusedShadow(const Shadow& shadow);
  bool contentOpaque() const { return contentOpaque_; }
  void setContentOpaque(bool opaque) { contentOpaque_ = opaque; }
  // The shadow's outline for the bounds size and the shadow's radius.
  virtual LayerPathRef shadowPathForSize(image::Size /*size*/, double /*radius*/) const { return nullptr; }
  const Motion& motion() const { return motion_; }
  void setMotion(const Motion& motion) { motion_ = motion; }

  bool canBecomeFocused() const override { return false; }
  void layoutSubviews() override;
  // Adds "controlState", "focusedSizeIncrease" and "motion".
  void describe(Value::Dict& out) const override;

 private:
  // The look of the current state: background, growth and shadow.
  void apply();

  ViewRef content_;
  unsigned state_ = 0;
  std::map<unsigned, image::Color> backgrounds_;
  double increase_ = kDefaultFocusedSizeIncrease;
  Shadow shadow_;
  Shadow unfocusedShadow_{0, 0, 0, {0, 0}};
  bool contentOpaque_ = false;
  Motion motion_;
};

}  // namespace plat::ui
