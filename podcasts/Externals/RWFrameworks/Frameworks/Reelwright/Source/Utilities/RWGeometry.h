// The library's point, size and rectangle functions with its rounding rules.
// Widths and heights are used as they are, negative ones included, except
// in the mid/min/max forms, which read the rectangle made non-negative.
#pragma once

#include "platform/image/Geometry.h"

using VQPoint = plat::image::Point;
using VQSize = plat::image::Size;
using VQRect = plat::image::Rect;

VQPoint VQPointMultiply(VQPoint point, double factor);
VQSize VQSizeScale(VQSize size, double factor);
VQRect VQRectMultiply(VQRect rect, double factor);
VQRect VQRectMakeWithOriginSize(VQPoint origin, VQSize size);
VQRect VQRectByReplacingX(VQRect rect, double value);
VQRect VQRectByReplacingY(VQRect rect, double value);
VQRect VQRectByReplacingWidth(VQRect rect, double value);
VQRect VQRectByReplacingHeight(VQRect rect, double value);
VQRect VQRectByReplacingOrigin(VQRect rect, VQPoint origin);
VQRect VQRectByReplacingSize(VQRect rect, VQSize size);
VQSize VQSizeRotate(VQSize size);
VQSize VQSizeRound(VQSize size);
VQSize VQSizeMakeEvenSize(VQSize size);
VQSize VQSizeMin(VQSize a, VQSize b);
VQRect VQRectRoundUp(VQRect rect);
VQPoint VQRectGetCenter(VQRect rect);
VQRect VQRectCenterRectInRect(VQRect rect, VQRect outer);
float VQSizeScaleThatFitsInVQSize(VQSize size, VQSize bounds);
float VQSizeScaleThatFillsInVQSize(VQSize size, VQSize bounds);
VQSize VQSizeScaledToFitInSize(VQSize size, VQSize bounds);
VQSize VQSizeScaledToFillInSize(VQSize size, VQSize bounds);
VQRect VQRectFitRectInRect(VQRect rect, VQRect outer);
VQPoint VQRectEdgePointAtAngle(VQRect rect, double angle);
double RWDegreeToRadian(double degrees);
double RWRadianToDegree(double radians);
double RWRoundToPixel(double value);
// `size` shrunk so that its longer side is `limit` whole pixels and the other
// side floored to pixels (at least one). Multiplied before dividing: side *
// (limit / longer) can fall just short and floor to a pixel less.
VQSize RWSizeFittingLongerSide(VQSize size, double limit);
VQRect RWRectCenteredXInRectScale(VQRect rect, VQRect outer, double scale);
VQRect RWRectCenteredYInRectScale(VQRect rect, VQRect outer, double scale);
VQRect RWRectCenteredIntegralRectScale(VQRect rect, VQRect outer, double scale);
VQRect RWRectCenteredAboutPointScale(VQRect rect, VQPoint point, double scale);

// The platform's rectangle helpers: on the rectangle made non-negative.
VQRect VQRectStandardize(VQRect rect);
double VQRectGetMinX(VQRect rect);
double VQRectGetMidX(VQRect rect);
double VQRectGetMaxX(VQRect rect);
double VQRectGetMinY(VQRect rect);
double VQRectGetMidY(VQRect rect);
double VQRectGetMaxY(VQRect rect);
// Origin rounded down, far edges rounded up.
VQRect VQRectIntegral(VQRect rect);
