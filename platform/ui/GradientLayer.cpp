/*
 * Paints the gradient through a drawer set on the base layer; each setter stores its values and
 * asks for a new display.
 */
#include "platform/ui/GradientLayer.h"

#include <cairo.h>

#include <cmath>

namespace plat::ui {

std::shared_ptr<GradientLayer> GradientLayer::make() {
  std::shared_ptr<GradientLayer> layer(new GradientLayer());
  // The drawer is kept by the layer itself, so a strong pointer here would keep the layer alive
  // for ever.
  std::weak_ptr<GradientLayer> weak = layer;
  layer->setDrawer([weak](cairo_t* cr, const image::Rect& bounds) {
    if (auto self = weak.lock()) self->draw(cr, bounds);
  });
  return layer;
}

void GradientLayer::setColors(std::vector<image::Color> colors) {
  colors_ = std::move(colors);
  setNeedsDisplay();
}

void GradientLayer::setLocations(std::vector<double> locations) {
  locations_ = std::move(locations);
  setNeedsDisplay();
}

void GradientLayer::setPoints(image::Point start, image::Point end) {
  start_ = start;
  end_ = end;
  setNeedsDisplay();
}

void GradientLayer::draw(cairo_t* cr, const image::Rect& b) const {
  if (colors_.empty()) return;
  // Unit points scale with the bounds: (0.5, 0) in a 200 by 100 box at the origin is (100, 0).
  const double x0 = b.origin.x + start_.x * b.size.width, y0 = b.origin.y + start_.y * b.size.height;
  const double x1 = b.origin.x + end_.x * b.size.width, y1 = b.origin.y + end_.y * b.size.height;
  cairo_pattern_t* p = cairo_pattern_create_linear(x0, y0, x1, y1);
  const bool given = locations_.size() == colors_.size();
  for (size_t i = 0; i < colors_.size(); ++i) {
    // Three colours without matching locations land at 0, 0.5 and 1. A lone colour is put at 0, as
    // 0 / 0 would give NaN and the next line would skip it.
    double at = given ? locations_[i] : (colors_.size() == 1 ? 0 : double(i) / double(colors_.size() - 1));
    if (!std::isfinite(at)) continue;
    const image::Color& c = colors_[i];
    cairo_pattern_add_color_stop_rgba(p, std::clamp(at, 0.0, 1.0), c.red, c.green, c.blue, c.alpha);
  }
  cairo_set_source(cr, p);
  cairo_rectangle(cr, b.origin.x, b.origin.y, b.size.width, b.size.height);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
}

}  // namespace plat::ui
