// Image(RWAdditions): the library's image tools over plat::image. Each
// operation draws into a fresh bitmap (a drawing context of a size in points,
// an opaque flag and a scale; scale 0 is the main screen's) and answers a new
// image, the receiver itself where it says so, or nullptr when no bitmap can
// be made. Images are drawn as stored (upright), top-left origin.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/image/BezierPath.h"
#include "platform/image/Color.h"
#include "platform/image/Image.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWGeometry.h"

class RWImage;

class ImageRWAdditions {
 public:
  using ImageRef = plat::image::ImageRef;
  using Color = plat::image::Color;

  // The platform's blend modes used here.
  enum BlendMode : int { kNormal = 0, kMultiply = 1, kClear = 16, kDestinationIn = 22 };

  static ImageRef imageWithSize(const ImageRef& image, VQSize size);  // option 1
  static ImageRef imageWithMaxBounds(const ImageRef& image, VQSize size);
  static ImageRef imageWithSizePreserveAspectRatio(const ImageRef& image, VQSize size, bool preserve);
  // 0 the exact size, 1 fit, 2 fill; never enlarges (logs and answers the image).
  static ImageRef imageWithSizeOptions(const ImageRef& image, VQSize size, int option);
  static ImageRef imageWithWidthLeftCapWidth(const ImageRef& image, int width, int cap);
  static ImageRef imageWithWidthLeftCapWidthRightCapWidth(const ImageRef& image, int width, int left, int right);
  static ImageRef imageWithCropRect(const ImageRef& image, VQRect rect);
  static ImageRef squareImage(const ImageRef& image);
  // A picture that is not square, centred on an opaque square of the larger
  // side (at least minimumSide) filled with the colour of its top-right pixel.
  static ImageRef squareImageWithMinimumSide(const ImageRef& image, double minimumSide);
  static ImageRef imageWithTint(const ImageRef& image, Color color);
  static ImageRef imageMaskWithColor(const ImageRef& image, Color color);
  // The image multiplied by a linear gradient from the edge point at `angle`
  // (radians, turning from the right edge towards the top) to the one
  // opposite, extended past both ends, kept to the image's shape; at scale 1.
  static ImageRef imageWithGradientAngle(const ImageRef& image, double angle, Color start, Color end);
  static ImageRef imageWithComposite(const ImageRef& image, const ImageRef& other, int blendMode);
  static ImageRef imageWithCompositeDstRect(const ImageRef& image, const ImageRef& other, int blendMode, VQRect rect);
  static ImageRef mirroredImage(const ImageRef& image);
  // The image with the path's inside (points) made transparent; the path is
  // scaled in place by the image's scale. Private bitmap, any thread.
  static ImageRef imageByRemovingPath(const ImageRef& image, plat::image::BezierPath& path);
  // 0xAARRGGBB; all bits set when the pixel is outside the image.
  static uint32_t colorAtPixel(const ImageRef& image, unsigned x, unsigned y);
  static ImageRef rwFlatImageWithColor(const ImageRef& image, Color color);
  // A size not positive in both dimensions is reported and gives nullptr.
  static ImageRef imageWithSolidColorAtSize(Color color, VQSize size);
  // An 11 x 11 point rounded rectangle (corner radius 3) filled with the
  // colour, at the main screen's scale; it stretches with caps of 5 points on
  // every side. The toolkit tints the template form; the other keeps its
  // colour.
  struct CappedImage {
    ImageRef image;
    double capInset = 0;  // points, on every side
    bool isTemplate = false;
  };
  static CappedImage roundedCornerRectangleWithColor(Color color);
  static CappedImage roundedCornerRectangleWithColorNoTemplate(Color color);
  // The image drawn, stretched over the rect, into the thread's current
  // drawing context (nothing without one).
  static void drawInCurrentContext(const ImageRef& image, VQRect rect);
  // The part `from` of the image (points) drawn over `to` in the current
  // context, stretched, or with `tile` repeated at its own size; filtering
  // never reads past the part's edges.
  static void drawPartInCurrentContext(const plat::image::Image& image, VQRect from, VQRect to, bool tile,
                                       int blendMode = kNormal, double alpha = 1);
  // The image of the main bundle's resource of that name (its extension, or
  // "png" when it has none), read from its file every time; nullptr when
  // there is no such resource or it cannot be decoded.
  static ImageRef uncachedImageNamed(const std::string& name);
  // The image on a backing of the rect's size, centred.
  static ImageRef imageInRectWithBacking(const ImageRef& image, VQRect rect, Color backing, bool opaque = false,
                                         double scale = 0);
  // mirroredImage, stretchable with the image's width as its left cap.
  static std::shared_ptr<RWImage> stretchableMirroredImage(const ImageRef& image);
  // A grey dotted line (1 on, 2 off) from the rect's origin to (width,
  // height), both taken with y upward from the bottom row, on a transparent
  // bitmap of the rect's size, then cut to the rect; private bitmap, any
  // thread.
  static ImageRef makeDottedLineImageInRect(VQRect rect);
  // The decoded image, at the main screen's scale when that is above 1.
  static ImageRef scaledImageWithData(const std::vector<uint8_t>& data);
  // 1 point wide, `height` high, filled with the colour, at the main
  // screen's scale.
  static ImageRef colorSliceImageWithColor(Color color, double height);
  // Debugging copy: the PNG written straight into the caches folder under
  // the name (".png" added unless it ends in "png", any case). False when it
  // cannot be encoded or written.
  static bool dumpAsPNGToCachesNamed(const ImageRef& image, const std::string& name);
};

class ColorRWAdditions {
 public:
  using Color = plat::image::Color;
  static Color colorWithHexValue(uint32_t rgb);
  static Color colorWithARGBHexValue(uint32_t argb);
  // "RRGGBB", upper case.
  static std::string hexValue(Color color);
  // The colour painted into one 8-bit grey pixel, over 255.
  static double brightness(Color color);
  static Color colorWithModifier(Color color, double factor);
};

class RWThumbnailUtilities {
 public:
  // Aspect fit of the source into the destination, rounded to the screen's
  // pixel grid; option bit 2 widens near-2:3 shapes to exactly 0.667.
  static VQSize proportionalScaleSize(VQSize source, VQSize destination, int options);
  static plat::image::ImageRef scaleImage(const plat::image::ImageRef& image, VQSize size, int options);
};
