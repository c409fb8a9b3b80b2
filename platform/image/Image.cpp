/*
 * Holds a bitmap with its drawing attributes and derives its size in points from them.
 */
#include "platform/image/Image.h"

namespace plat::image {

// A zero, negative or NaN scale becomes 1, so size() never divides by zero.
Image::Image(Bitmap bitmap, double scale, Orientation orientation, RenderingMode mode)
    : bitmap_(std::move(bitmap)), scale_(scale > 0 ? scale : 1.0), orientation_(orientation), mode_(mode) {}

ImageRef Image::imageWithRenderingMode(RenderingMode mode) const {
  return std::make_shared<const Image>(bitmap_, scale_, orientation_, mode);
}

Size Image::size() const {
  double w = bitmap_.width() / scale_, h = bitmap_.height() / scale_;
  // 200 x 100 pixels at scale 2 give 100 x 50 for kUp, 50 x 100 for kLeft.
  switch (orientation_) {
    case Orientation::kLeft:
    case Orientation::kRight:
    case Orientation::kLeftMirrored:
    case Orientation::kRightMirrored:
      return {h, w};
    default:
      return {w, h};
  }
}

}  // namespace plat::image
