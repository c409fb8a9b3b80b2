// _BWTVKTSpecialAnimatingView: a view whose layer's z position and corner
// radius, set through it, animate inside a view animation as well (the
// toolkit animates a view's frame, alpha, transform and colour anyway).
// The C++ class drops the leading underscore, which C++ keeps for itself;
// its class name keeps it. Main thread.
#pragma once

#include "platform/ui/View.h"

class BWTVKTSpecialAnimatingView : public plat::ui::View {
 public:
  static const char* staticClassName() { return "_BWTVKTSpecialAnimatingView"; }
  const char* className() const override { return staticClassName(); }
  using View::View;

  double zPosition() const { return layer()->model().zPosition; }
  void setZPosition(double z);
  double cornerRadius() const { return layer()->model().cornerRadius; }
  void setCornerRadius(double radius);

  // One number of any layer ("zPosition", "cornerRadius", "opacity"),
  // animated inside a view animation like a view's own properties.
  static void setLayerValue(plat::ui::Layer& layer, const char* key, double value);
};
