/*
 * Grows an image view by a scale about its centre, leaving bounds and centre alone. Since the
 * focused frame is worked out from those two, it is the same whether or not the view is grown.
 */
#include "podcasts/Externals/RWTVSupport/ImageViewRWTVAdditions.h"

#include "platform/ui/ImageView.h"
#include "platform/ui/Transform3D.h"

namespace {

constexpr double k = kRWImageViewFocusedDimensionIncreaseDividedByTwo;

// The frame of the bounds about the centre, the transform left out.
plat::image::Rect untransformedFrame(const plat::ui::ImageView& view) {
  // For bounds of 308 × 308 and a centre of (154, 154), the origin is (0, 0).
  const plat::image::Rect b = view.bounds();
  const plat::image::Point c = view.center();
  return {{c.x - b.size.width / 2, c.y - b.size.height / 2}, b.size};
}

}  // namespace

plat::image::Rect ImageViewRWTVAdditions::rw_focusedFrame(const plat::ui::ImageView& view) {
  const plat::image::Rect f = untransformedFrame(view);
  return {{f.origin.x - k, f.origin.y - k}, {f.size.width + 2 * k, f.size.height + 2 * k}};
}

void ImageViewRWTVAdditions::rw_setFocusedGrowth(plat::ui::ImageView& view, bool grown) {
  const plat::image::Size s = view.bounds().size;
  // An empty side would divide by zero below, so such a view gets the identity instead.
  if (!grown || s.width <= 0 || s.height <= 0) {
    view.setTransform(plat::ui::Transform3D());
    return;
  }
  // The axes scale separately to gain 44 points each: 640 × 360 takes 684 / 640 and 404 / 360.
  view.setTransform(plat::ui::Transform3D::scale((s.width + 2 * k) / s.width, (s.height + 2 * k) / s.height));
}

bool ImageViewRWTVAdditions::rw_isFocusedGrowth(const plat::ui::ImageView& view) {
  return !(view.transform() == plat::ui::Transform3D());
}
