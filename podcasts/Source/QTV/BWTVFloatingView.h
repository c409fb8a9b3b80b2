// BWTVFloatingView: the focus-lift tile. Selected, it moves zDepth points
// towards the viewer (a perspective of m34 = -0.001 on its sublayers, so a
// layer at z is drawn scaled by 1000 / (1000 - z)), casts a soft shadow,
// brightens its content (saturation 1.2) and, with focus direction on,
// tilts towards the direction its owner gives. It never takes the focus:
// the focusable view that owns it calls setSelected and setFocusDirection.
//
// Views from back to front: shadow view, highlight view, container view
// (clipping, holding the content view). On a device of the low graphics
// class (plat::device::graphicsQuality() 10 when the view is made) there is
// no shadow, highlight, container, filter or tilt: the content view sits on
// the tile itself and only moves and recolours.
//
// Shadow paths are shared through one process-wide cache keyed by (shadow
// rectangle size, corner radius). Main thread.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

#include "platform/image/Color.h"
#include "platform/ui/Layer.h"
#include "platform/ui/View.h"
#include "podcasts/Source/QTV/BWTVKTSpecialAnimatingView.h"

class BWTVFloatingView : public plat::ui::View {
  PLAT_UI_CLASS(BWTVFloatingView)
 public:
  using Color = plat::image::Color;
  static constexpr double kPerspective = -0.001;
  static constexpr double kTiltAngle = 0.2;  // radians at a full focus direction
  static constexpr double kShadowRadius = 25;

  explicit BWTVFloatingView(plat::image::Rect frame = {});

  // Made on first use.
  const plat::ui::ViewRef& contentView();
  const plat::ui::ViewRef& shadowView() const { return shadowView_; }
  const plat::ui::ViewRef& containerView() const { return containerView_; }
  const std::shared_ptr<BWTVKTSpecialAnimatingView>& highlightView() const { return highlightView_; }
  const plat::ui::LayerRef& shadowMaskLayer() const { return shadowMaskLayer_; }
  bool lowGraphicsQuality() const { return low_; }

  bool isSelected() const { return selected_; }
  void setSelected(bool selected) { setSelectedAnimated(selected, false); }
  void setSelectedAnimated(bool selected, bool animated);
  bool animatingSelection() const { return animatingSelection_; }

  plat::image::Point focusDirection() const { return focusDirection_; }
  void setFocusDirection(plat::image::Point direction) { applyFocusDirection(direction, 0); }
  // Over 0.1 seconds whatever the flag says.
  void setFocusDirectionAnimated(plat::image::Point direction, bool animated);
  bool enableFocusDirection() const { return enableFocusDirection_; }
  void setEnableFocusDirection(bool on) { enableFocusDirection_ = on; }
  int64_t scrollDirection() const { return scrollDirection_; }
  void setScrollDirection(int64_t direction) { scrollDirection_ = direction; }

  double zDepth() const { return zDepth_; }
  void setZDepth(double depth);
  double scaleFactor() const { return 1000 / (1000 - zDepth_); }
  // Only 0.6 ... 1.4; others are ignored.
  void setScaleFactor(double factor);
  bool scalesBackwards() const { return scalesBackwards_; }
  void setScalesBackwards(bool backwards);

  double cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(double radius);
  bool roundContentWhenDeselected() const { return roundContentWhenDeselected_; }
  void setRoundContentWhenDeselected(bool round);
  bool contentOpaque() const { return contentOpaque_; }
  void setContentOpaque(bool opaque);
  bool shadowEnabled() const { return shadowEnabled_; }
  void setShadowEnabled(bool enabled);
  bool appliesContentFilters() const { return appliesContentFilters_; }
  void setAppliesContentFilters(bool applies);
  plat::image::Size shadowSize() const { return shadowSize_; }
  void setShadowSize(plat::image::Size size);
  Color selectedBackgroundColor() const { return selectedBackground_; }
  void setSelectedBackgroundColor(Color color);
  // The unselected colour; the tile's own background stays clear.
  std::optional<Color> floatingBackgroundColor() const { return unselectedBackground_; }
  void setFloatingBackgroundColor(std::optional<Color> color);

  // The transform of the container, shadow and highlight now.
  plat::ui::Transform3D focusDirectionTransform() const;
  // The path of a shadow rectangle (grown by kShadowRadius on every side),
  // cached by the rectangle's size and the corner radius: the first
  // rectangle of a size places the path every later one of that size gets.
  static plat::ui::LayerPathRef shadowPathFor(const plat::image::Rect& rect, double cornerRadius);

  bool canBecomeFocused() const override { return false; }
  void layoutSubviews() override;
  // Adds "selected", "zDepth" and "focusDirection".
  void describe(plat::Value::Dict& out) const override;

 private:
  void applyFocusDirection(plat::image::Point direction, double duration);
  void updateZPositions();
  void updateShadowMask();
  void applyContainerFilters();
  double zPositionNow() const;

  plat::ui::ViewRef shadowView_, containerView_, contentView_;
  std::shared_ptr<BWTVKTSpecialAnimatingView> highlightView_;
  plat::ui::LayerRef shadowMaskLayer_;
  bool low_ = false;
  bool animatingSelection_ = false;
  double zDepth_ = 20;
  std::optional<Color> unselectedBackground_;
  bool contentOpaque_ = false, appliesContentFilters_ = false, shadowEnabled_ = false, selected_ = false;
  bool enableFocusDirection_ = false, scalesBackwards_ = false, roundContentWhenDeselected_ = true;
  double cornerRadius_ = 5;
  Color selectedBackground_{1, 1, 1, 0.2};
  int64_t scrollDirection_ = std::numeric_limits<int64_t>::max();
  plat::image::Size shadowSize_{0, 0};
  plat::image::Point focusDirection_{0, 0};
  uint64_t selectionGeneration_ = 0;
};
