/*
 * Makes images by drawing existing ones, or plain colours, with Cairo, and adds colour arithmetic,
 * thumbnail sizing and a PNG dump. One group of methods opens a Context, draws in points from the
 * top left and takes the pixels out as the result; another works in exact pixels on a Bitmap with
 * a cairo_t of its own. Failure is reported as a null image, and several methods hand back the
 * input image itself when nothing needs doing. The two methods that draw in the current context
 * rely on the caller having begun one.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ImageRWAdditions.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

#include "platform/bundle/Bundle.h"
#include "platform/image/Codec.h"
#include "platform/device/Hardware.h"
#include "platform/image/ImageContext.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ApplicationRWCompatibility.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWImage.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/VQImageFunctions.h"

namespace {

using plat::image::Bitmap;
using plat::image::Image;
using plat::image::ImageRef;
using plat::image::makeRect;
using Color = plat::image::Color;

std::string sizeText(VQSize s) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "{%g, %g}", s.width, s.height);
  return buffer;
}

// A drawing context of the toolkit's (plat::image::ImageContext), ended when
// it goes out of scope: a bitmap of the size in points at a scale, drawn in
// points.
class Context {
 public:
  // The default constructor is private, so a Context starts out only from a successful begin;
  // after a failure the optional is empty and there is nothing to end.
  static std::optional<Context> begin(VQSize size, bool opaque, double scale) {
    if (!plat::image::ImageContext::begin(size, opaque, scale)) return std::nullopt;
    return Context();
  }
  // Returning a Context inside an optional moves it, and the temporary is destroyed straight away.
  // Taking over the flag leaves that temporary inactive; otherwise its destructor would end the
  // drawing context before anything was drawn.
  Context(Context&& other) noexcept : active_(std::exchange(other.active_, false)) {}
  Context(const Context&) = delete;
  ~Context() {
    if (active_) plat::image::ImageContext::end();
  }
  // Asks the toolkit for its current context instead of keeping a pointer, so it is meaningful
  // only while this context is the current one.
  cairo_t* cr() const { return plat::image::ImageContext::current(); }
  double scale() const { return plat::image::ImageContext::currentScale(); }
  // Ends the context: its pixels as an image.
  ImageRef image(double scale, plat::image::Orientation orientation = plat::image::Orientation::kUp) {
    // Cleared because takeImageAndEnd ends the toolkit's context itself and the destructor must
    // not end it a second time. cr() and scale() must not be used for this context afterwards.
    active_ = false;
    return plat::image::ImageContext::takeImageAndEnd(scale, orientation);
  }
  // scale() is evaluated as the argument, while the context is still open, so the image carries
  // the scale it was drawn at.
  ImageRef image() { return image(scale()); }

 private:
  Context() = default;
  bool active_ = true;
};

// Modes without a case of their own, kNormal among them, are drawn as ordinary source-over.
cairo_operator_t cairoOperator(int blendMode) {
  switch (blendMode) {
    case ImageRWAdditions::kMultiply: return CAIRO_OPERATOR_MULTIPLY;
    case ImageRWAdditions::kClear: return CAIRO_OPERATOR_CLEAR;
    case ImageRWAdditions::kDestinationIn: return CAIRO_OPERATOR_DEST_IN;
    default: return CAIRO_OPERATOR_OVER;
  }
}

void setColor(cairo_t* cr, Color c) { cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha); }

// Sets the image's pixels, stretched over rect, as the source.
void setImageSource(cairo_t* cr, const Image& image, VQRect rect, cairo_extend_t extend = CAIRO_EXTEND_PAD) {
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(image.bitmap().surface());
  cairo_matrix_t m;
  // A pattern matrix maps user space to the pattern, and the translation added second is applied
  // first. With 200 pixels over a rect 100 wide at x = 10 the factor is 2, so x = 10 reads pixel 0
  // and x = 110 reads pixel 200. The rect's sides are divisors and must not be zero.
  cairo_matrix_init_scale(&m, image.pixelWidth() / rect.size.width, image.pixelHeight() / rect.size.height);
  cairo_matrix_translate(&m, -rect.origin.x, -rect.origin.y);
  cairo_pattern_set_matrix(pattern, &m);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
  cairo_pattern_set_extend(pattern, extend);
  cairo_set_source(cr, pattern);
  // cairo_set_source took its own reference, so this drops only ours.
  cairo_pattern_destroy(pattern);
}

void drawImage(cairo_t* cr, const Image& image, VQRect rect, int blendMode = ImageRWAdditions::kNormal,
               double alpha = 1) {
  // Written as !(x > 0) so that NaN is turned away along with zero and negative sides, before
  // setImageSource divides by them.
  if (!(rect.size.width > 0) || !(rect.size.height > 0) || image.bitmap().empty()) return;
  cairo_save(cr);
  cairo_set_operator(cr, cairoOperator(blendMode));
  setImageSource(cr, image, rect);
  if (cairoOperator(blendMode) == CAIRO_OPERATOR_DEST_IN || cairoOperator(blendMode) == CAIRO_OPERATOR_CLEAR) {
    // Unbounded operators: outside the image the destination goes too, as it
    // does when the image covers the whole context.
    cairo_paint_with_alpha(cr, alpha);
  } else {
    // The source is padded with its edge pixels, so without this clip the paint would smear them
    // over the rest of the context.
    cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    cairo_clip(cr);
    cairo_paint_with_alpha(cr, alpha);
  }
  cairo_restore(cr);
}

VQRect imageRect(const Image& image) { return makeRect(0, 0, image.size().width, image.size().height); }

// A crop of the pixels in a pixel rect, already within the image.
ImageRef cropPixels(const Image& image, VQRect pixels) {
  auto bitmap = Bitmap::make(int(pixels.size.width), int(pixels.size.height));
  if (!bitmap.ok()) return nullptr;
  cairo_t* cr = cairo_create(bitmap->surface());
  // The negated origin brings the crop's top left pixel to (0, 0). SOURCE then copies colour and
  // alpha as they are, without blending into the new bitmap.
  cairo_set_source_surface(cr, image.bitmap().surface(), -pixels.origin.x, -pixels.origin.y);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  bitmap->flush();
  return Image::make(std::move(*bitmap), image.scale(), image.orientation());
}

}  // namespace

// The size is a box to fit into, not the exact result: option 1 keeps the aspect ratio, so one
// side may come out shorter than asked.
ImageRef ImageRWAdditions::imageWithSize(const ImageRef& image, VQSize size) {
  return imageWithSizeOptions(image, size, 1);
}

ImageRef ImageRWAdditions::imageWithMaxBounds(const ImageRef& image, VQSize size) {
  return imageWithSizeOptions(image, size, 1);
}

ImageRef ImageRWAdditions::imageWithSizePreserveAspectRatio(const ImageRef& image, VQSize size, bool preserve) {
  return imageWithSizeOptions(image, size, preserve ? 1 : 0);
}

// Option 0 stretches to the exact size, 2 fills the size and may exceed it on one side, and other
// values fit inside it. For a 400 × 200 image and a size of 100 × 100 the ratios are 0.25 and 0.5:
// fitting takes the width's ratio and gives 100 × 50, filling takes the height's and gives 200 ×
// 100.
ImageRef ImageRWAdditions::imageWithSizeOptions(const ImageRef& image, VQSize size, int option) {
  if (!image) return nullptr;
  const VQSize from = image->size();
  double w = size.width, h = size.height;
  if (option != 0) {
    const double rw = w / from.width, rh = h / from.height;
    // The side the ratio comes from keeps its asked value and the other is
    // multiplied before dividing: r × W can land a hair above an integer and
    // its context (rounded up to pixels) gain a pixel.
    if (option == 2 ? rw >= rh : rw <= rh) {
      h = from.height * size.width / from.width;
    } else {
      w = from.width * size.height / from.height;
    }
  }
  // One side that would grow is enough to get the original back: with option 0, a 200 × 100 image
  // asked for at 100 × 150 stays 200 × 100. Callers must not assume the asked size.
  if (w > from.width || h > from.height) {
    RW_LOG("Ignoring attempt to upscale image (from %@ to %@)", sizeText(from), sizeText({w, h}));
    return image;
  }
  auto context = Context::begin({w, h}, false, 0);
  if (!context) return nullptr;
  cairo_set_antialias(context->cr(), CAIRO_ANTIALIAS_GOOD);
  drawImage(context->cr(), *image, VQRectIntegral(makeRect(0, 0, w, h)));
  return context->image(image->scale(), image->orientation());
}

ImageRef ImageRWAdditions::imageWithWidthLeftCapWidth(const ImageRef& image, int width, int cap) {
  return imageWithWidthLeftCapWidthRightCapWidth(image, width, cap, cap);
}

ImageRef ImageRWAdditions::imageWithWidthLeftCapWidthRightCapWidth(const ImageRef& image, int width, int left,
                                                                   int right) {
  if (!image) return nullptr;
  // Without caps the image comes back as it is, whatever width was asked for.
  if (left == 0 && right == 0) return image;
  const double T = width, L = left, R = right, W = image->size().width, H = image->size().height;
  // The width left between the two caps. A target narrower than the caps together cannot hold them
  // and gives null.
  const double c = T - (L + R);
  if (c < 0) return nullptr;
  auto context = Context::begin({T, H}, false, image->scale());
  if (!context) return nullptr;
  cairo_t* cr = context->cr();
  // A crop (x, w) of the image drawn at dx, or tiled over (dx, span).
  auto piece = [&](double x, double w, double dx, double span, bool tile) {
    if (!(w > 0) || !(span > 0)) return;
    const double s = image->scale();
    // The strip is cut out as an image of its own so that REPEAT tiles only that strip and not the
    // whole picture.
    ImageRef crop = cropPixels(*image, makeRect(std::floor(x * s), 0, std::ceil(w * s), image->pixelHeight()));
    if (!crop) return;
    cairo_save(cr);
    setImageSource(cr, *crop, makeRect(dx, 0, w, H), tile ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_PAD);
    cairo_rectangle(cr, dx, 0, span, H);
    cairo_clip(cr);
    cairo_paint(cr);
    cairo_restore(cr);
  };
  // With W = 20 and caps of 5, a target of 14 has c = 4: points 0 to 9 are drawn at 0 and the last
  // 5 at 9, dropping what lies between. A target of 30 has c = 20: the left cap at 0, the middle
  // 10 points tiled twice from 5, and the right cap at 25.
  if (T <= W) {
    piece(0, L + c, 0, L + c, false);
    piece(W - R, R, L + c, R, false);
  } else {
    piece(0, L, 0, L, false);
    piece(L, W - L - R, L, c, true);
    piece(W - R, R, T - R, R, false);
  }
  return context->image();
}

ImageRef ImageRWAdditions::imageWithCropRect(const ImageRef& image, VQRect rect) {
  if (!image || !(rect.size.width > 0) || !(rect.size.height > 0)) return nullptr;
  // The rect comes in points and is cut in pixels. At scale 2, a rect at x = -5 with width 20
  // becomes -10 to 30, and clipping to the image leaves pixels 0 to 30. A rect wholly outside
  // gives null.
  if (image->scale() != 1) rect = VQRectMultiply(rect, image->scale());
  VQRect pixels = VQRectIntegral(rect);
  // Only the part inside the image.
  double x0 = std::max(0.0, pixels.origin.x), y0 = std::max(0.0, pixels.origin.y);
  double x1 = std::min(double(image->pixelWidth()), pixels.origin.x + pixels.size.width);
  double y1 = std::min(double(image->pixelHeight()), pixels.origin.y + pixels.size.height);
  if (x1 <= x0 || y1 <= y0) return nullptr;
  return cropPixels(*image, makeRect(x0, y0, x1 - x0, y1 - y0));
}

ImageRef ImageRWAdditions::squareImage(const ImageRef& image) { return squareImageWithMinimumSide(image, 0); }

ImageRef ImageRWAdditions::squareImageWithMinimumSide(const ImageRef& image, double minimumSide) {
  if (!image) return nullptr;
  const VQSize size = image->size();
  // Checked before minimumSide is looked at, so a square image smaller than the minimum is still
  // returned unchanged.
  if (size.width == size.height) return image;
  // The background takes the colour of the last point in the top row. Its alpha is dropped below,
  // since the square is drawn opaque.
  const uint32_t fill = colorAtPixel(image, unsigned(std::max(0.0, size.width - 1)), 0);
  // For 100 × 60 the side is 100, or 120 when minimumSide is 120; the image is never scaled to
  // reach it.
  const double side = std::max({size.width, size.height, minimumSide});
  auto context = Context::begin({side, side}, true, image->scale());
  if (!context) return nullptr;
  cairo_set_source_rgba(context->cr(), ((fill >> 16) & 0xff) / 255.0, ((fill >> 8) & 0xff) / 255.0,
                        (fill & 0xff) / 255.0, 1.0);
  cairo_paint(context->cr());
  drawImage(context->cr(), *image, VQRectCenterRectInRect(imageRect(*image), makeRect(0, 0, side, side)));
  return context->image();
}

// The fill is first cut to the image's alpha, then the image is multiplied over it, so its shading
// survives: where both are opaque, a grey of 0.5 under a red of 1 gives a red of 0.5, and black
// stays black.
ImageRef ImageRWAdditions::imageWithTint(const ImageRef& image, Color color) {
  if (!image) return nullptr;
  auto context = Context::begin(image->size(), false, image->scale());
  if (!context) return nullptr;
  setColor(context->cr(), color);
  cairo_paint(context->cr());
  drawImage(context->cr(), *image, imageRect(*image), kDestinationIn);
  drawImage(context->cr(), *image, imageRect(*image), kMultiply);
  return context->image();
}

ImageRef ImageRWAdditions::imageMaskWithColor(const ImageRef& image, Color color) {
  if (!image) return nullptr;
  auto context = Context::begin(image->size(), false, image->scale());
  if (!context) return nullptr;
  cairo_t* cr = context->cr();
  // Over a context that is still transparent, multiplying yields just the source. The result is
  // the flat colour shaped by the image's alpha; the image's own colours play no part.
  cairo_set_operator(cr, CAIRO_OPERATOR_MULTIPLY);
  setColor(cr, color);
  cairo_save(cr);
  VQRect r = imageRect(*image);
  // The mask surface is measured in pixels and the context in points; at scale 2 this factor is
  // 0.5.
  cairo_scale(cr, r.size.width / image->pixelWidth(), r.size.height / image->pixelHeight());
  cairo_mask_surface(cr, image->bitmap().surface(), 0, 0);
  cairo_restore(cr);
  return context->image();
}

ImageRef ImageRWAdditions::imageWithGradientAngle(const ImageRef& image, double angle, Color start, Color end) {
  if (!image) return nullptr;
  // The scale is fixed at 1, so the result has one pixel per point even when the source image is
  // denser.
  auto context = Context::begin(image->size(), false, 1);
  if (!context) return nullptr;
  cairo_t* cr = context->cr();
  VQRect r = imageRect(*image);
  // The edge points are taken in the flipped context (y upward, as the
  // toolkit's drawing of pictures needs it) and turned into our top-left
  // coordinates: a quarter turn starts at the top edge.
  VQPoint a = VQRectEdgePointAtAngle(r, angle), b = VQRectEdgePointAtAngle(r, angle + M_PI);
  a.y = r.size.height - a.y, b.y = r.size.height - b.y;
  // The image, then the gradient multiplied over it, the whole kept to the
  // image's alpha (Cairo clips to paths only, so the group is masked).
  cairo_push_group(cr);
  drawImage(cr, *image, r);
  cairo_pattern_t* gradient = cairo_pattern_create_linear(a.x, a.y, b.x, b.y);
  cairo_pattern_add_color_stop_rgba(gradient, 0, start.red, start.green, start.blue, start.alpha);
  cairo_pattern_add_color_stop_rgba(gradient, 1, end.red, end.green, end.blue, end.alpha);
  cairo_pattern_set_extend(gradient, CAIRO_EXTEND_PAD);
  cairo_set_operator(cr, CAIRO_OPERATOR_MULTIPLY);
  cairo_set_source(cr, gradient);
  cairo_paint(cr);
  cairo_pattern_destroy(gradient);
  // The group becomes the source, locked to the user space of this moment. The scaling that
  // follows therefore affects only the mask, whose pixels have to be brought to points.
  cairo_pop_group_to_source(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_scale(cr, r.size.width / image->pixelWidth(), r.size.height / image->pixelHeight());
  cairo_mask_surface(cr, image->bitmap().surface(), 0, 0);
  return context->image();
}

ImageRef ImageRWAdditions::imageWithComposite(const ImageRef& image, const ImageRef& other, int blendMode) {
  if (!image) return nullptr;
  return imageWithCompositeDstRect(image, other, blendMode, imageRect(*image));
}

// blendMode governs only the second picture. A null other is not an error and leaves a redrawn
// copy of the first. With kClear or kDestinationIn the drawing is not clipped to the rect and
// reaches the whole context.
ImageRef ImageRWAdditions::imageWithCompositeDstRect(const ImageRef& image, const ImageRef& other, int blendMode,
                                                     VQRect rect) {
  if (!image) return nullptr;
  auto context = Context::begin(image->size(), false, 0);
  if (!context) return nullptr;
  drawImage(context->cr(), *image, imageRect(*image));
  // The rect is in the toolkit's top-left coordinates, as ours are.
  if (other) drawImage(context->cr(), *other, VQRectStandardize(rect), blendMode);
  return context->image();
}

ImageRef ImageRWAdditions::mirroredImage(const ImageRef& image) {
  if (!image) return nullptr;
  const VQSize size = image->size();
  auto context = Context::begin({2 * size.width, size.height}, false, 0);
  if (!context) return nullptr;
  cairo_t* cr = context->cr();
  drawImage(cr, *image, makeRect(0, 0, size.width, size.height));
  // From here x runs leftwards. For a width of 10 the second copy spans -20 to -10 and lands on 20
  // to 10, so its right edge meets the right edge of the first copy at the seam.
  cairo_scale(cr, -1, 1);
  drawImage(cr, *image, makeRect(-2 * size.width, 0, size.width, size.height));
  return context->image();
}

ImageRef ImageRWAdditions::imageByRemovingPath(const ImageRef& image, plat::image::BezierPath& path) {
  if (!image) return nullptr;
  auto bitmap = Bitmap::make(image->pixelWidth(), image->pixelHeight());
  if (!bitmap.ok()) return nullptr;
  cairo_t* cr = cairo_create(bitmap->surface());
  cairo_set_source_surface(cr, image->bitmap().surface(), 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  // Pixels have a top-left origin already, as the path's points do.
  path.applyScale(image->scale());
  path.appendTo(cr);
  // CLEAR disregards the source colour and empties what the fill covers: the inside of the path
  // turns transparent and the copied pixels around it stay.
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_fill(cr);
  cairo_destroy(cr);
  bitmap->flush();
  return Image::make(std::move(*bitmap), image->scale(), image->orientation());
}

// x and y are points and are truncated to pixels after scaling: (3, 1) at scale 2 reads pixel (6,
// 2). A null image or a point outside gives opaque white, which a caller cannot tell from a white
// pixel.
uint32_t ImageRWAdditions::colorAtPixel(const ImageRef& image, unsigned x, unsigned y) {
  if (!image || !(x < image->size().width && y < image->size().height)) {
    RW_LOG("Invalid parameter not satisfying: %@", "x < self.size.width && y < self.size.height");
    return 0xFFFFFFFFu;
  }
  const int px = int(x * image->scale()), py = int(y * image->scale());
  if (px >= image->pixelWidth() || py >= image->pixelHeight()) {
    RW_LOG("Invalid parameter not satisfying: %@", "imageRef");
    return 0xFFFFFFFFu;
  }
  // ARGB32 is already alpha, red, green, blue from the top byte down.
  return image->bitmap().pixelARGB(px, py);
}

// Like imageWithTint without the multiply step: only the image's alpha survives, and its shading
// is lost to the one colour.
ImageRef ImageRWAdditions::rwFlatImageWithColor(const ImageRef& image, Color color) {
  if (!image) return nullptr;
  auto context = Context::begin(image->size(), false, image->scale());
  if (!context) {
    RW_LOG("_flatImageWithColor: cannot draw into NULL context");
    return nullptr;
  }
  setColor(context->cr(), color);
  cairo_paint(context->cr());
  drawImage(context->cr(), *image, imageRect(*image), kDestinationIn, 1);
  return context->image();
}

ImageRef ImageRWAdditions::imageWithSolidColorAtSize(Color color, VQSize size) {
  if (!(size.width > 0 && size.height > 0)) {
    RW_LOG("Invalid parameter not satisfying: %@", "size.width > 0 && size.height > 0");
    return nullptr;
  }
  auto context = Context::begin(size, false, 1);
  if (!context) return nullptr;
  setColor(context->cr(), color);
  cairo_paint(context->cr());
  return context->image();
}

void ImageRWAdditions::drawInCurrentContext(const ImageRef& image, VQRect rect) {
  if (cairo_t* cr = plat::image::ImageContext::current(); cr && image) drawImage(cr, *image, rect);
}

ImageRef ImageRWAdditions::uncachedImageNamed(const std::string& name) {
  auto bundle = plat::Bundle::main();
  if (!bundle.ok()) return nullptr;
  // Only the last dot counts: "a.b.png" is looked up as "a.b" of type "png", and "photo" as a
  // "png". A dot that is not meant as an extension still splits the name, so "v1.2" is looked up
  // as "v1" of type "2".
  const size_t dot = name.rfind('.');
  auto path = dot == std::string::npos ? (*bundle)->pathForResource(name, "png")
                                       : (*bundle)->pathForResource(name.substr(0, dot), name.substr(dot + 1));
  return path.ok() ? VQImageCreateWithURL(*path) : nullptr;
}

ImageRef ImageRWAdditions::imageInRectWithBacking(const ImageRef& image, VQRect rect, Color backing, bool opaque,
                                                  double scale) {
  auto context = Context::begin(rect.size, opaque, scale);
  if (!context) return nullptr;
  setColor(context->cr(), backing);
  // SOURCE writes the backing with its own alpha instead of blending it; the operator must go back
  // to OVER before the image is drawn on top.
  cairo_set_operator(context->cr(), CAIRO_OPERATOR_SOURCE);
  cairo_paint(context->cr());
  cairo_set_operator(context->cr(), CAIRO_OPERATOR_OVER);
  if (image) {
    VQSize s = image->size();
    // The origin is rounded in the flipped context (y upward from the bottom
    // edge, where the picture's bottom row lies), then turned into ours.
    const double upward = std::round(VQRectGetMidY(rect) - s.height / 2);
    drawImage(context->cr(), *image,
              makeRect(std::round(VQRectGetMidX(rect) - s.width / 2), rect.size.height - upward - s.height, s.width,
                       s.height));
  }
  return context->image();
}

// Reads 0xRRGGBB and ignores the top byte: 0xFF8000 gives red 1, green 128/255, blue 0 and an
// alpha of 1.
Color ColorRWAdditions::colorWithHexValue(uint32_t v) {
  return {((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0, 1.0};
}

// Here the top byte counts as alpha, so a plain six-digit value such as 0xFF0000 comes out fully
// transparent.
Color ColorRWAdditions::colorWithARGBHexValue(uint32_t v) {
  Color c = colorWithHexValue(v);
  c.alpha = ((v >> 24) & 0xFF) / 255.0;
  return c;
}

// Alpha is left out. Components must lie in 0 to 1 to give two digits each; 0.5 becomes 127.5,
// rounds to 128 and prints as "80".
std::string ColorRWAdditions::hexValue(Color c) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02lX%02lX%02lX", std::lround(c.red * 255), std::lround(c.green * 255),
                std::lround(c.blue * 255));
  return buffer;
}

double ColorRWAdditions::brightness(Color c) {
  // One grey pixel without alpha: the colour over black, as luma.
  double a = std::clamp(c.alpha, 0.0, 1.0);
  double grey = (0.299 * c.red + 0.587 * c.green + 0.114 * c.blue) * a;
  // Rounded to the steps of an 8-bit grey. Pure red at alpha 0.5 gives 0.1495, which is 38.1 of
  // 255 and so returns 38/255.
  return std::round(std::clamp(grey, 0.0, 1.0) * 255) / 255;
}

// A factor above 1 brightens until a component reaches 1, so strong factors shift the hue; alpha
// is kept.
Color ColorRWAdditions::colorWithModifier(Color c, double f) {
  return {std::min(1.0, c.red * f), std::min(1.0, c.green * f), std::min(1.0, c.blue * f), c.alpha};
}

VQSize RWThumbnailUtilities::proportionalScaleSize(VQSize source, VQSize destination, int options) {
  const double w = std::trunc(source.width), h = std::trunc(source.height);
  // The smaller ratio makes both sides fit. Nothing limits it to 1, so small sources are enlarged.
  const double s = std::min(destination.width / w, destination.height / h);
  double w2 = w * s, h2 = h * s;
  // Bit 2 snaps widths that are nearly two thirds of the height. A 700 × 1000 source in 100 × 100
  // becomes 70 × 100; its ratio of 0.7 is within 0.072, so the width turns into 66.7.
  if ((options & 2) && std::fabs(w2 / h2 - 0.667) <= 0.072) w2 = h2 * 0.667;
  const double k = plat::device::mainScreenScale();
  // Rounds each side to a multiple of the screen scale: at scale 2, 66.7 becomes 2 × round(33.35)
  // = 66.
  return {k * std::round(w2 / k), k * std::round(h2 / k)};
}

ImageRef RWThumbnailUtilities::scaleImage(const ImageRef& image, VQSize size, int options) {
  if (!image) return nullptr;
  if (image->size() == size && options == 0) return image;
  const VQSize thumb = proportionalScaleSize(image->size(), size, options);
  // A source side below one point truncates to 0 and leads to a zero or NaN side here; the !(x >=
  // 1) form rejects both. The upper bound keeps the conversion to int in range.
  if (!(thumb.width >= 1) || !(thumb.height >= 1) || thumb.width > 1e6 || thumb.height > 1e6) return nullptr;
  auto bitmap = Bitmap::make(int(thumb.width), int(thumb.height));
  if (!bitmap.ok()) return nullptr;
  cairo_t* cr = cairo_create(bitmap->surface());
  // No alpha: pixels start black and opaque.
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  drawImage(cr, *image, makeRect(0, 0, std::trunc(thumb.width), std::trunc(thumb.height)));
  cairo_destroy(cr);
  bitmap->flush();
  return Image::make(std::move(*bitmap), 1.0);
}

namespace {

// The caps of 5 cover the corner radius of 3 and leave 11 - 5 - 5 = 1 point in the middle to
// stretch, so the corners keep their shape.
ImageRWAdditions::CappedImage roundedRectangle(Color color, bool isTemplate) {
  constexpr double kSide = 11, kRadius = 3, kCap = 5;
  auto context = Context::begin({kSide, kSide}, false, 0);
  if (!context) return {};
  cairo_t* cr = context->cr();
  cairo_new_sub_path(cr);
  cairo_arc(cr, kSide - kRadius, kRadius, kRadius, -M_PI / 2, 0);
  cairo_arc(cr, kSide - kRadius, kSide - kRadius, kRadius, 0, M_PI / 2);
  cairo_arc(cr, kRadius, kSide - kRadius, kRadius, M_PI / 2, M_PI);
  cairo_arc(cr, kRadius, kRadius, kRadius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
  setColor(cr, color);
  cairo_fill(cr);
  return {context->image(), kCap, isTemplate};
}

}  // namespace

ImageRWAdditions::CappedImage ImageRWAdditions::roundedCornerRectangleWithColor(Color color) {
  return roundedRectangle(color, true);
}

ImageRWAdditions::CappedImage ImageRWAdditions::roundedCornerRectangleWithColorNoTemplate(Color color) {
  return roundedRectangle(color, false);
}

std::shared_ptr<RWImage> ImageRWAdditions::stretchableMirroredImage(const ImageRef& image) {
  ImageRef mirrored = mirroredImage(image);
  if (!mirrored) return nullptr;
  // The left cap is as wide as the original image, so it ends at the mirror seam.
  return std::make_shared<RWImage>(mirrored)->stretchableImageWithLeftCapWidth(int(image->size().width), 0);
}

ImageRef ImageRWAdditions::makeDottedLineImageInRect(VQRect rect) {
  const int w = int(rect.size.width), h = int(rect.size.height);
  auto bitmap = Bitmap::make(w, h);
  if (!bitmap.ok()) return nullptr;
  cairo_t* cr = cairo_create(bitmap->surface());
  cairo_set_line_width(cr, 1);
  cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
  // One unit on and two off, entered one unit in, so the line begins with the gap: off from 0 to
  // 2, on from 2 to 3, off to 5, on to 6.
  const double dashes[] = {1, 2};
  cairo_set_dash(cr, dashes, 2, 1);
  // The bitmap's own y runs upward from its bottom row; ours runs down.
  cairo_move_to(cr, rect.origin.x, h - rect.origin.y);
  cairo_line_to(cr, rect.size.width, h - rect.size.height);
  cairo_stroke(cr);
  cairo_destroy(cr);
  bitmap->flush();
  ImageRef whole = Image::make(std::move(*bitmap));
  // Cut to the rect itself (in the picture's top-left pixels), as far as it
  // lies inside.
  return imageWithCropRect(whole, rect);
}

ImageRef ImageRWAdditions::scaledImageWithData(const std::vector<uint8_t>& data) {
  auto bitmap = plat::image::decode(data.data(), data.size());
  if (!bitmap.ok()) return nullptr;
  // The decoded pixels are taken as drawn for this screen: at scale 2 a picture 100 pixels wide is
  // 50 points wide. Scales below 1 count as 1.
  const double scale = plat::device::mainScreenScale();
  return Image::make(std::move(*bitmap), scale > 1 ? scale : 1.0);
}

ImageRef ImageRWAdditions::colorSliceImageWithColor(Color color, double height) {
  auto context = Context::begin({1, height}, false, 0);
  if (!context) return nullptr;
  setColor(context->cr(), color);
  cairo_paint(context->cr());
  return context->image();
}

bool ImageRWAdditions::dumpAsPNGToCachesNamed(const ImageRef& image, const std::string& name) {
  if (!image) return false;
  auto png = plat::image::encodePng(image->bitmap());
  if (!png.ok()) return false;
  std::string file = name;
  // Setting bit 0x20 lowers ASCII capitals, so "shot.PNG" is kept and "shot" becomes "shot.png".
  const bool endsInPng = file.size() >= 3 && (file[file.size() - 3] | 0x20) == 'p' &&
                         (file[file.size() - 2] | 0x20) == 'n' && (file[file.size() - 1] | 0x20) == 'g';
  if (!endsInPng) file += ".png";
  const std::string path = ApplicationRWCompatibility::applicationCacheDirectory() + "/" + file;
  // Straight into the file: a debugging copy, no temporary name.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  // write may take only part of the data, so the loop goes on from what was accepted. An error or
  // a zero count stops it and shows up below as a short total.
  while (done < png->size()) {
    const ssize_t n = ::write(fd, png->data() + done, png->size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  // close comes first in the condition so that the descriptor is released even after a short
  // write.
  const bool ok = ::close(fd) == 0 && done == png->size();
  return ok;
}

// from is in the image's points and to in the context's points. Without tiling the part is
// stretched over to; with tiling it keeps its size and repeats, starting at the top left of to.
void ImageRWAdditions::drawPartInCurrentContext(const Image& image, VQRect from, VQRect to, bool tile, int blendMode,
                                                double alpha) {
  cairo_t* cr = plat::image::ImageContext::current();
  if (!cr) return;
  if (!(from.size.width > 0) || !(from.size.height > 0) || !(to.size.width > 0) || !(to.size.height > 0)) return;
  const double s = image.scale() > 0 ? image.scale() : 1;
  // The part as a surface of its own, so filtering at its edges never reads
  // the pixels beyond them.
  cairo_surface_t* part = cairo_surface_create_for_rectangle(image.bitmap().surface(), from.origin.x * s,
                                                             from.origin.y * s, from.size.width * s,
                                                             from.size.height * s);
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(part);
  cairo_matrix_t m;
  // Destination points to the part's pixels.
  const double sx = tile ? s : s * from.size.width / to.size.width;
  const double sy = tile ? s : s * from.size.height / to.size.height;
  cairo_matrix_init_scale(&m, sx, sy);
  cairo_matrix_translate(&m, -to.origin.x, -to.origin.y);
  cairo_pattern_set_matrix(pattern, &m);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
  cairo_pattern_set_extend(pattern, tile ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_PAD);
  cairo_save(cr);
  cairo_set_operator(cr, cairoOperator(blendMode));
  cairo_rectangle(cr, to.origin.x, to.origin.y, to.size.width, to.size.height);
  cairo_clip(cr);
  cairo_set_source(cr, pattern);
  cairo_paint_with_alpha(cr, alpha);
  cairo_restore(cr);
  cairo_pattern_destroy(pattern);
  cairo_surface_destroy(part);
}

