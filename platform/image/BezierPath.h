// plat::image::BezierPath: the toolkit's vector path, as far as the programs
// use it: subpaths of lines and cubic curves in points (top-left origin),
// changed in place by a scale, filled by the non-zero winding rule.
//
//   plat::image::BezierPath p = plat::image::BezierPath::withRect(makeRect(0, 0, 4, 4));
//   p.applyScale(2);  // now 8 x 8
#pragma once

#include <vector>

#include "platform/image/Geometry.h"

typedef struct _cairo cairo_t;  // NOLINT: Cairo's own name

namespace plat::image {

class BezierPath {
 public:
  enum class Op { kMove, kLine, kCurve, kClose };
  struct Element {
    Op op;
    Point points[3];  // kMove, kLine: [0]; kCurve: two controls, then the end
  };

  static BezierPath withRect(Rect rect);

  void moveTo(Point p);
  void lineTo(Point p);
  void curveTo(Point end, Point control1, Point control2);
  void close();
  // Every point multiplied by the scale.
  void applyScale(double scale);

  const std::vector<Element>& elements() const { return elements_; }
  bool empty() const { return elements_.empty(); }
  // Appends the path to the drawing state's current path.
  void appendTo(cairo_t* cr) const;

 private:
  std::vector<Element> elements_;
};

}  // namespace plat::image
