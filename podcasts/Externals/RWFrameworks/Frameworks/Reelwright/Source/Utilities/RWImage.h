// RWImage: an image that stretches with fixed left and right caps, drawn by
// the library itself on OS releases before 5, and otherwise in the
// toolkit's resizable form (cap insets kept with the image, caps drawn at
// their size and the rest stretched).
//
// The pieces: the middle (between the caps) always, the left and right caps
// when the cap width is above 0, each an image of the given scale and
// orientation; capWidth() is in pixels.
//
//   auto rw = RWImage::initWithCGImage(bitmap, 5, 2, Orientation::kUp);
//   rw->drawInRect({{0, 0}, {100, 30}});  // into the current image context
#pragma once

#include <memory>
#include <string>

#include "platform/image/Image.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWGeometry.h"

struct RWEdgeInsets {
  double top = 0, left = 0, bottom = 0, right = 0;
  bool operator==(const RWEdgeInsets&) const = default;
};

class RWImage {
 public:
  using ImageRef = plat::image::ImageRef;
  using Orientation = plat::image::Orientation;

  // The main bundle's image resource of that name (its extension, or "png"),
  // with its pixels, scale and orientation and no caps; nullptr when absent.
  static std::shared_ptr<RWImage> imageNamed(const std::string& name);
  // The pixels cut into cap pieces; capWidth is in points (times the scale).
  static std::shared_ptr<RWImage> initWithCGImage(const plat::image::Bitmap& pixels, double capWidth, double scale,
                                                  Orientation orientation);

  std::shared_ptr<RWImage> stretchableImageWithLeftCapWidth(int leftCap, int topCap) const;
  std::shared_ptr<RWImage> resizableImageWithCapInsets(RWEdgeInsets insets) const;
  // Into the thread's current image context (nothing without one). Before
  // OS 5 the capped drawing, which ignores the mode, alpha and the rect's
  // origin; from OS 5 the toolkit's.
  void drawInRect(VQRect rect, int blendMode, double alpha) const;
  void drawInRect(VQRect rect) const;

  // The whole image.
  const ImageRef& image() const { return image_; }
  double capWidth() const { return capWidth_; }
  const ImageRef& left() const { return left_; }
  const ImageRef& right() const { return right_; }
  const ImageRef& middle() const { return middle_; }
  // The toolkit's resizable form: its cap insets, in points.
  bool isResizable() const { return resizable_; }
  const RWEdgeInsets& capInsets() const { return capInsets_; }

  // The image with no caps: its middle piece is the whole image.
  explicit RWImage(ImageRef image) : image_(std::move(image)), middle_(image_) {}

 private:
  void drawCapped(VQRect rect) const;

  ImageRef image_;
  double capWidth_ = 0;
  ImageRef middle_, left_, right_;
  bool resizable_ = false;
  RWEdgeInsets capInsets_;
};
