/*
 * Records path steps as a list of elements and replays them, in order, onto a Cairo context.
 * Building and scaling touch only the list; Cairo is involved only in appendTo().
 */
#include "platform/image/BezierPath.h"

#include <cairo.h>

namespace plat::image {

BezierPath BezierPath::withRect(Rect r) {
  BezierPath p;
  p.moveTo(r.origin);
  p.lineTo({r.origin.x + r.size.width, r.origin.y});
  p.lineTo({r.origin.x + r.size.width, r.origin.y + r.size.height});
  p.lineTo({r.origin.x, r.origin.y + r.size.height});
  // Closing draws the fourth edge, back to the origin.
  p.close();
  return p;
}

void BezierPath::moveTo(Point p) { elements_.push_back({Op::kMove, {p, {}, {}}}); }
void BezierPath::lineTo(Point p) { elements_.push_back({Op::kLine, {p, {}, {}}}); }
// The end comes first in the arguments but last in storage, the order cairo_curve_to() takes.
void BezierPath::curveTo(Point end, Point control1, Point control2) {
  elements_.push_back({Op::kCurve, {control1, control2, end}});
}
void BezierPath::close() { elements_.push_back({Op::kClose, {}}); }

void BezierPath::applyScale(double scale) {
  for (Element& e : elements_)
    for (Point& p : e.points) p = {p.x * scale, p.y * scale};
}

// Starts no new path: whatever cr already holds is kept.
void BezierPath::appendTo(cairo_t* cr) const {
  for (const Element& e : elements_) {
    switch (e.op) {
      case Op::kMove: cairo_move_to(cr, e.points[0].x, e.points[0].y); break;
      case Op::kLine: cairo_line_to(cr, e.points[0].x, e.points[0].y); break;
      case Op::kCurve:
        cairo_curve_to(cr, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x, e.points[2].y);
        break;
      case Op::kClose: cairo_close_path(cr); break;
    }
  }
}

}  // namespace plat::image
