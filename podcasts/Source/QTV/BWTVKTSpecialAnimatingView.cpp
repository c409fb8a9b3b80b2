/*
 * Writes the new number to the layer at once and, while a view animation records, adds an
 * animation from the old number to it. The start is read before the write, because afterwards the
 * layer's model already holds the target.
 */
#include "podcasts/Source/QTV/BWTVKTSpecialAnimatingView.h"

#include <string>

#include "platform/ui/UIClock.h"
#include "platform/ui/ViewAnimation.h"

PLAT_UI_REGISTER_CLASS(_BWTVKTSpecialAnimatingView, "View");

namespace {

// What shows now when the block begins from the current state, else the model.
double startOf(const plat::ui::Layer& layer, const char* key, double model) {
  // If a move from 0 to 10 currently shows 4, a new move to 20 starts at 4 with this option and at
  // 10 without it.
  if (!plat::ui::ViewAnimation::beginsFromCurrentState()) return model;
  if (auto a = layer.animation(key)) {
    plat::ui::Animation::Value v;
    if (a->valueAt(plat::ui::UIClock::now(), v) && !v.empty()) return v[0];
  }
  return model;
}

}  // namespace

void BWTVKTSpecialAnimatingView::setLayerValue(plat::ui::Layer& layer, const char* key, double value) {
  const std::string k = key;
  const auto& m = layer.model();
  // Any key but the first two is treated as opacity, here and in the branches below.
  const double model = k == "zPosition" ? m.zPosition : k == "cornerRadius" ? m.cornerRadius : m.opacity;
  const double from = startOf(layer, key, model);
  if (k == "zPosition") {
    layer.setZPosition(value);
  } else if (k == "cornerRadius") {
    layer.setCornerRadius(value);
  } else {
    layer.setOpacity(value);
  }
  if (plat::ui::ViewAnimation::recording() && from != value) plat::ui::ViewAnimation::record(layer, key, {from}, {value});
}

void BWTVKTSpecialAnimatingView::setZPosition(double z) { setLayerValue(*layer(), "zPosition", z); }

void BWTVKTSpecialAnimatingView::setCornerRadius(double radius) { setLayerValue(*layer(), "cornerRadius", radius); }
