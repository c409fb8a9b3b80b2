/*
 * Cuts an image into a left cap, a middle and a right cap, or keeps it whole with cap insets, and
 * draws it into the current image context. The OS version decides which: before 5
 * resizableImageWithCapInsets cuts pieces and drawCapped paints them, and from 5 it only records
 * the insets and drawInRect works out nine parts. Pieces are cut in pixels, while drawing is in
 * points, so the cap width is multiplied by the scale on the way in and divided by it on the way
 * out.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWImage.h"

#include <cmath>

#include "platform/image/ImageContext.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ImageRWAdditions.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWDevice.h"

namespace {

using plat::image::Image;
using plat::image::ImageRef;
using plat::image::makeRect;

// The false asks for stretching; tilePiece passes true to repeat the piece instead.
void drawPart(const Image& image, VQRect from, VQRect to, int blendMode = ImageRWAdditions::kNormal,
              double alpha = 1) {
  ImageRWAdditions::drawPartInCurrentContext(image, from, to, false, blendMode, alpha);
}

// A tiled piece needs its own pixels as the repeating source.
void tilePiece(const Image& piece, VQRect to) {
  ImageRWAdditions::drawPartInCurrentContext(piece, makeRect(0, 0, piece.size().width, piece.size().height), to,
                                             true);
}

// Wraps the pixels at scale 1 and upright first, so that the crop rect is in plain pixels, then
// gives the piece its real scale and orientation. A width of zero or less, as when two caps of 20
// pixels meet a 30-pixel image, gives nullptr.
ImageRef crop(const plat::image::Bitmap& pixels, double x, double width, double scale, plat::image::Orientation o) {
  if (!(width > 0)) return nullptr;
  ImageRef whole = Image::make(pixels, 1.0, plat::image::Orientation::kUp);
  ImageRef piece = ImageRWAdditions::imageWithCropRect(whole, makeRect(x, 0, width, pixels.height()));
  return piece ? Image::make(piece->bitmap(), scale, o) : nullptr;
}

}  // namespace

std::shared_ptr<RWImage> RWImage::imageNamed(const std::string& name) {
  ImageRef image = ImageRWAdditions::uncachedImageNamed(name);
  return image ? std::make_shared<RWImage>(std::move(image)) : nullptr;
}

// A cap of 5 points at scale 2 is 10 pixels, so a 30-pixel image is cut at 10 and 20 into three
// pieces of 10. Empty pixels give nullptr.
std::shared_ptr<RWImage> RWImage::initWithCGImage(const plat::image::Bitmap& pixels, double capWidth, double scale,
                                                  Orientation orientation) {
  if (pixels.empty()) return nullptr;
  // Made from the pixels alone first: sizes below are in pixels.
  auto rw = std::make_shared<RWImage>(Image::make(pixels, scale, orientation));
  const double width = pixels.width();
  rw->capWidth_ = capWidth * scale;
  // Replaces the whole image that the constructor set as the middle. It is null when the caps
  // leave no width between them.
  rw->middle_ = crop(pixels, rw->capWidth_, width - 2 * rw->capWidth_, scale, orientation);
  if (rw->capWidth_ > 0) {
    rw->left_ = crop(pixels, 0, rw->capWidth_, scale, orientation);
    rw->right_ = crop(pixels, width - rw->capWidth_, rw->capWidth_, scale, orientation);
  }
  return rw;
}

// The right inset repeats the left cap and the bottom inset the top one.
std::shared_ptr<RWImage> RWImage::stretchableImageWithLeftCapWidth(int leftCap, int topCap) const {
  return resizableImageWithCapInsets({double(topCap), double(leftCap), double(topCap), double(leftCap)});
}

// From OS 5 the new object shares this image and only carries the insets; this one stays
// unchanged.
std::shared_ptr<RWImage> RWImage::resizableImageWithCapInsets(RWEdgeInsets insets) const {
  if (!image_) return nullptr;
  if (isSystemVersion5OrLater()) {
    auto rw = std::make_shared<RWImage>(image_);
    rw->resizable_ = true;
    rw->capInsets_ = insets;
    // The left inset serves as the cap width on both sides; the other three are not used.
    return rw;
  }
  // Only horizontal caps exist before OS 5.
  return initWithCGImage(image_->bitmap(), insets.left, image_->scale(), image_->orientation());
}

void RWImage::drawInRect(VQRect rect, int blendMode, double alpha) const {
  if (!plat::image::ImageContext::current() || !image_) return;
  if (!isSystemVersion5OrLater()) {
    drawCapped(rect);
    return;
  }
  const Image& image = *image_;
  const VQSize size = image.size();
  if (!resizable_) {
    drawPart(image, makeRect(0, 0, size.width, size.height), rect, blendMode, alpha);
    return;
  }
  // Nine parts: corners at their size, edges stretched along, the centre both ways.
  const RWEdgeInsets& in = capInsets_;
  // Source bounds in xs and ys, target bounds in xd and yd. An image 12 wide with side insets of
  // 3, drawn 40 wide from 0, has xs 0, 3, 9, 12 and xd 0, 3, 37, 40: the caps keep their 3 and the
  // middle 6 spreads over 34.
  const double xs[] = {0, in.left, size.width - in.right, size.width};
  const double ys[] = {0, in.top, size.height - in.bottom, size.height};
  const double xd[] = {rect.origin.x, rect.origin.x + in.left, rect.origin.x + rect.size.width - in.right,
                       rect.origin.x + rect.size.width};
  const double yd[] = {rect.origin.y, rect.origin.y + in.top, rect.origin.y + rect.size.height - in.bottom,
                       rect.origin.y + rect.size.height};
  // r walks the rows and c the columns; neighbouring parts share a bound, so they leave no gap.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      drawPart(image, makeRect(xs[c], ys[r], xs[c + 1] - xs[c], ys[r + 1] - ys[r]),
               makeRect(xd[c], yd[r], xd[c + 1] - xd[c], yd[r + 1] - yd[r]), blendMode, alpha);
}

void RWImage::drawInRect(VQRect rect) const {
  if (!isSystemVersion5OrLater()) {
    drawCapped(rect);
    return;
  }
  drawInRect(rect, ImageRWAdditions::kNormal, 1);
}

void RWImage::drawCapped(VQRect rect) const {
  if (!plat::image::ImageContext::current() || !image_) return;
  // The cap in points; only the rect's size counts, drawn from the origin.
  const double scale = middle_ ? middle_->scale() : image_->scale();
  // Back from pixels to whole points: 10 pixels at scale 2 give 5, and 5 pixels give 2, the half
  // point being dropped. A scale of zero or less counts as 1.
  const double c = std::trunc(capWidth_ / (scale > 0 ? scale : 1));
  const double W = rect.size.width, H = rect.size.height;
  if (capWidth_ > 0) {
    if (left_) drawPart(*left_, makeRect(0, 0, left_->size().width, left_->size().height), makeRect(0, 0, c, H));
    if (right_) drawPart(*right_, makeRect(0, 0, right_->size().width, right_->size().height), makeRect(W - c, 0, c, H));
  }
  // The middle is repeated, not stretched, between the caps: with c at 5 and a width of 100 it
  // fills 90 points from x 5.
  if (middle_) tilePiece(*middle_, makeRect(c, 0, W - 2 * c, H));
}
