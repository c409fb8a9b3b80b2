// plat::ui::GradientLayer: a layer filled with a linear gradient of colours
// at locations (fractions 0...1, rising; evenly spread when their count
// differs from the colours') from startPoint to endPoint (unit coordinates
// of the bounds; top to bottom by default). Used as a mask, its alpha
// decides how much of the masked layer shows.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/Layer.h"

namespace plat::ui {

class GradientLayer : public Layer {
 public:
  static std::shared_ptr<GradientLayer> make();

  const std::vector<image::Color>& colors() const { return colors_; }
  void setColors(std::vector<image::Color> colors);
  const std::vector<double>& locations() const { return locations_; }
  void setLocations(std::vector<double> locations);
  image::Point startPoint() const { return start_; }
  image::Point endPoint() const { return end_; }
  void setPoints(image::Point start, image::Point end);

 private:
  GradientLayer() = default;
  void draw(cairo_t* cr, const image::Rect& bounds) const;
  std::vector<image::Color> colors_;
  std::vector<double> locations_;
  image::Point start_{0.5, 0}, end_{0.5, 1};
};

}  // namespace plat::ui
