/*
 * Computes on points, sizes and rectangles passed by value, so a caller's own value is not
 * changed. Fitting runs from a float ratio through a scaled size to a centred, integral rectangle;
 * the pixel-centring functions share one rounding helper. The mid, min and max readers first
 * standardize the rectangle, and the centre, edge-point and integral functions build on that. The
 * only state is the screen scale, kept in two separate copies, each read on first use.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWGeometry.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "platform/device/Hardware.h"

namespace {

constexpr double kScaleEpsilon = 1.1920928955078125e-7;  // 2^-23
constexpr double kPi = 3.141592653589793;

// The centring functions' copy of the screen scale.
double centringScreenScale() {
  static const double scale = plat::device::mainScreenScale();
  return scale;
}

// A scale of about 0 stands for the screen's own. Halves round away from zero: 10.25 at scale 2 is
// 20.5 pixels, which rounds to 21 and gives 10.5.
double roundToPixelAtScale(double value, double scale) {
  if (std::fabs(scale) < kScaleEpsilon) scale = centringScreenScale();
  if (scale == 1.0) return std::round(value);
  return std::round(value * scale) / scale;
}

// Only a size with both sides 0 is caught up front. When fitting a size with one zero side into
// positive bounds, that side's ratio is infinite and fmin takes the other.
float fitOrFill(VQSize size, VQSize bounds, bool fill) {
  if (size.width == 0 && size.height == 0) return 0;
  float rw = float(bounds.width) / float(size.width), rh = float(bounds.height) / float(size.height);
  return fill ? std::fmax(rw, rh) : std::fmin(rw, rh);
}

}  // namespace

VQPoint VQPointMultiply(VQPoint p, double f) { return {p.x * f, p.y * f}; }
VQSize VQSizeScale(VQSize s, double f) { return {s.width * f, s.height * f}; }
VQRect VQRectMultiply(VQRect r, double f) {
  if (f == 1.0) return r;
  return plat::image::makeRect(r.origin.x * f, r.origin.y * f, r.size.width * f, r.size.height * f);
}
VQRect VQRectMakeWithOriginSize(VQPoint o, VQSize s) { return {o, s}; }
// The replacing functions assign to their own copy, and the comma expression then returns it.
VQRect VQRectByReplacingX(VQRect r, double v) { return r.origin.x = v, r; }
VQRect VQRectByReplacingY(VQRect r, double v) { return r.origin.y = v, r; }
VQRect VQRectByReplacingWidth(VQRect r, double v) { return r.size.width = v, r; }
VQRect VQRectByReplacingHeight(VQRect r, double v) { return r.size.height = v, r; }
VQRect VQRectByReplacingOrigin(VQRect r, VQPoint o) { return r.origin = o, r; }
VQRect VQRectByReplacingSize(VQRect r, VQSize s) { return r.size = s, r; }
VQSize VQSizeRotate(VQSize s) { return {s.height, s.width}; }
VQSize VQSizeRound(VQSize s) { return {std::round(s.width), std::round(s.height)}; }
VQSize VQSizeMakeEvenSize(VQSize s) {
  // Parity is judged on the whole part, but 1 is taken from the full value, so the fraction stays:
  // 5.5 gives 4.5. Odd negatives move away from zero, -3 to -4.
  auto even = [](double v) { return std::fmod(std::trunc(v), 2.0) != 0 ? v - 1 : v; };
  return {even(s.width), even(s.height)};
}
// Picks one of the two sizes whole, never a mix of sides: b wins only if neither of its sides is
// larger.
VQSize VQSizeMin(VQSize a, VQSize b) { return (b.width <= a.width && b.height <= a.height) ? b : a; }
// Rounds the four numbers independently, so the far edge can move by more than its own rounding: x
// 0.1 with width 1.5 ends at 1 + 2 = 3, where VQRectIntegral would end at 2.
VQRect VQRectRoundUp(VQRect r) {
  return plat::image::makeRect(std::ceil(r.origin.x), std::ceil(r.origin.y), std::ceil(r.size.width),
                               std::ceil(r.size.height));
}
VQPoint VQRectGetCenter(VQRect r) { return {std::ceil(VQRectGetMidX(r)), std::ceil(VQRectGetMidY(r))}; }
VQRect VQRectCenterRectInRect(VQRect r, VQRect outer) {
  return plat::image::makeRect(VQRectGetMidX(outer) - r.size.width / 2, VQRectGetMidY(outer) - r.size.height / 2,
                               r.size.width, r.size.height);
}
float VQSizeScaleThatFitsInVQSize(VQSize s, VQSize b) { return fitOrFill(s, b, false); }
float VQSizeScaleThatFillsInVQSize(VQSize s, VQSize b) { return fitOrFill(s, b, true); }
VQSize VQSizeScaledToFitInSize(VQSize s, VQSize b) { return VQSizeScale(s, VQSizeScaleThatFitsInVQSize(s, b)); }
VQSize VQSizeScaledToFillInSize(VQSize s, VQSize b) { return VQSizeScale(s, VQSizeScaleThatFillsInVQSize(s, b)); }

// The result is relative to outer's corner, as outer.origin is not added. A 100 x 50 rectangle in
// a 50 x 50 one scales by 0.5 to 50 x 25 at y 12.5, which becomes y 12 and height 26.
VQRect VQRectFitRectInRect(VQRect r, VQRect outer) {
  float scale = VQSizeScaleThatFitsInVQSize(r.size, outer.size);
  VQSize fitted = VQSizeScale(r.size, scale);
  // The float scale can leave the fitted side a hair longer than outer's; without this test the
  // tiny negative offset would be floored to -1.
  double x = outer.size.width > fitted.width ? (outer.size.width - fitted.width) / 2 : 0;
  double y = outer.size.height > fitted.height ? (outer.size.height - fitted.height) / 2 : 0;
  return VQRectIntegral(plat::image::makeRect(x, y, fitted.width, fitted.height));
}

// Follows a ray from the centre and finds the distance along it to a horizontal edge (ty) and to a
// vertical one (tx); the nearer is where it leaves the rectangle. A positive sine leads to the
// larger y.
VQPoint VQRectEdgePointAtAngle(VQRect r, double angle) {
  // A component this small counts as parallel to its edges and keeps the distance DBL_MAX, so the
  // other axis wins. Sine and cosine cannot both be that small.
  const double threshold = double(0.0001f);
  const double s = std::sin(angle), c = std::cos(angle);
  const double midX = VQRectGetMidX(r), midY = VQRectGetMidY(r);
  double ty = DBL_MAX, edgeY = 0, tx = DBL_MAX, edgeX = 0;
  if (s > threshold) edgeY = VQRectGetMaxY(r), ty = (edgeY - midY) / s;
  else if (s < -threshold) edgeY = VQRectGetMinY(r), ty = (edgeY - midY) / s;
  if (c > threshold) edgeX = VQRectGetMaxX(r), tx = (edgeX - midX) / c;
  else if (c < -threshold) edgeX = VQRectGetMinX(r), tx = (edgeX - midX) / c;
  if (tx < ty) return {edgeX, midY + s * tx};
  return {midX + c * ty, edgeY};
}

double RWDegreeToRadian(double d) { return d * kPi / 180; }
double RWRadianToDegree(double r) { return r * 180 / kPi; }

// 300 x 200 with limit 100 gives 100 x 66. A limit above the longer side enlarges instead: 50 x 25
// becomes 100 x 50.
VQSize RWSizeFittingLongerSide(VQSize s, double limit) {
  const double longer = std::max(s.width, s.height);
  return {std::max(1.0, std::floor(s.width * limit / longer)), std::max(1.0, std::floor(s.height * limit / longer))};
}

double RWRoundToPixel(double value) {
  // -1 marks the scale as not read yet.
  static double scale = -1.0;
  if (scale == -1.0) scale = plat::device::mainScreenScale();
  return std::round(scale * value) / scale;
}

VQRect RWRectCenteredXInRectScale(VQRect r, VQRect outer, double scale) {
  r.origin.x = roundToPixelAtScale(outer.origin.x + (outer.size.width - r.size.width) / 2, scale);
  return r;
}
VQRect RWRectCenteredYInRectScale(VQRect r, VQRect outer, double scale) {
  r.origin.y = roundToPixelAtScale(outer.origin.y + (outer.size.height - r.size.height) / 2, scale);
  return r;
}
VQRect RWRectCenteredIntegralRectScale(VQRect r, VQRect outer, double scale) {
  // Each step changes one coordinate and reads none that the other sets, so their order does not
  // matter.
  return RWRectCenteredYInRectScale(RWRectCenteredXInRectScale(r, outer, scale), outer, scale);
}
VQRect RWRectCenteredAboutPointScale(VQRect r, VQPoint p, double scale) {
  r.origin.x = roundToPixelAtScale(p.x - r.size.width / 2, scale);
  r.origin.y = roundToPixelAtScale(p.y - r.size.height / 2, scale);
  return r;
}

VQRect VQRectStandardize(VQRect r) {
  // The origin must move while the width is still negative: x 10 with width -4 becomes x 6 with
  // width 4.
  if (r.size.width < 0) r.origin.x += r.size.width, r.size.width = -r.size.width;
  if (r.size.height < 0) r.origin.y += r.size.height, r.size.height = -r.size.height;
  return r;
}
double VQRectGetMinX(VQRect r) { return VQRectStandardize(r).origin.x; }
double VQRectGetMidX(VQRect r) { r = VQRectStandardize(r); return r.origin.x + r.size.width / 2; }
double VQRectGetMaxX(VQRect r) { r = VQRectStandardize(r); return r.origin.x + r.size.width; }
double VQRectGetMinY(VQRect r) { return VQRectStandardize(r).origin.y; }
double VQRectGetMidY(VQRect r) { r = VQRectStandardize(r); return r.origin.y + r.size.height / 2; }
double VQRectGetMaxY(VQRect r) { r = VQRectStandardize(r); return r.origin.y + r.size.height; }
VQRect VQRectIntegral(VQRect r) {
  r = VQRectStandardize(r);
  double x0 = std::floor(r.origin.x), y0 = std::floor(r.origin.y);
  // The far edges are rounded before the size is taken, so the result covers the whole rectangle:
  // x 0.5 with width 1 spans 0 to 2.
  double x1 = std::ceil(r.origin.x + r.size.width), y1 = std::ceil(r.origin.y + r.size.height);
  return plat::image::makeRect(x0, y0, x1 - x0, y1 - y0);
}
