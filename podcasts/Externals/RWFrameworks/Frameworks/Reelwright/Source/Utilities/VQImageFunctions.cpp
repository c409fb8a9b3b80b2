/*
 * Loads images from files, copies them into drawable bitmaps, shifts their hue, saturation and
 * brightness, and passes drawing contexts and saved photos on to the platform. The colour
 * adjustment ties the pieces together: it copies the source with VQBitmapContextCreateWithImage(),
 * rewrites each pixel through adjustPixel() and wraps the copy as a new image. The source image's
 * pixels are not written to.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/VQImageFunctions.h"

#include <cairo.h>

#include <cstring>
#include <vector>

#include "platform/files/Files.h"
#include "platform/image/Codec.h"
#include "platform/image/ImageContext.h"
#include "platform/photos/SavedPhotosAlbum.h"

// A file that cannot be read and data that cannot be decoded both give null.
plat::image::ImageRef VQImageCreateWithURL(const std::string& path) {
  auto bytes = plat::files::readAll(path);
  if (!bytes.ok()) return nullptr;
  auto bitmap = plat::image::decode(bytes->data(), bytes->size());
  if (!bitmap.ok()) return nullptr;
  return plat::image::Image::make(std::move(*bitmap));
}

// Paints the image into a new bitmap of the same pixel size. A null or empty image, or a failed
// allocation, gives an empty bitmap, which callers have to test for.
plat::image::Bitmap VQBitmapContextCreateWithImage(const plat::image::ImageRef& image) {
  if (!image || image->bitmap().empty()) return {};
  auto context = plat::image::Bitmap::make(image->pixelWidth(), image->pixelHeight(), UINT64_MAX);
  if (!context.ok()) return {};
  cairo_t* cr = cairo_create(context->surface());
  cairo_set_source_surface(cr, image->bitmap().surface(), 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  // cairo wants pending drawing flushed before pixels are accessed directly, as the adjusting loop
  // does with this bitmap.
  context->flush();
  return std::move(*context);
}

namespace {

// Converts the colour to hue, saturation and value, adjusts these and converts back in place. The
// alpha in rgba[3] is left alone.
void adjustPixel(uint8_t rgba[4], float hue, float saturation, float brightness) {
  float r = rgba[0] / 255.0f, g = rgba[1] / 255.0f, b = rgba[2] / 255.0f;
  // Ties go to red, then green, then blue.
  int maxIndex = 0, minIndex = 0;
  float c[3] = {r, g, b};
  for (int i = 1; i < 3; ++i) {
    if (c[i] > c[maxIndex]) maxIndex = i;
    if (c[i] < c[minIndex]) minIndex = i;
  }
  float mx = c[maxIndex], mn = c[minIndex];
  float v = mx, s = 0, h = 0;
  // Black has mx = 0, so the test avoids a division by zero and leaves the saturation at 0.
  if (v > 0) s = (mx - mn) / mx;
  if (s != 0) {
    float d = mx - mn;
    // `h` counts sixths of the colour circle from 0 to 6. Pure red has its minimum at green, so h
    // = 5 + 1 / 1 = 6, the same hue as 0.
    if (maxIndex == 0) h = minIndex == 1 ? 5 + (mx - b) / d : 1 - (mx - g) / d;
    else if (maxIndex == 1) h = minIndex == 2 ? 1 + (mx - r) / d : 3 - (mx - b) / d;
    else h = minIndex == 0 ? 3 + (mx - g) / d : 5 - (mx - r) / d;
  } else {
    h = 0, s = 0;
  }
  float nh = hue + h / 6;
  // Both terms reach at most 1, so one subtraction brings the sum back into range. A result of
  // exactly 6 becomes 0 below, which keeps the sector within 0 to 5.
  if (nh > 1) nh -= 1;
  nh *= 6;
  if (nh == 6) nh = 0;
  int sector = int(nh);
  float f = nh - float(sector);
  // A negative amount scales towards 0 and a positive one moves towards 1 by that share of the
  // gap: s = 0.4 with +0.5 gives 0.4 + 0.5 * 0.6 = 0.7.
  s = saturation < 0 ? (saturation + 1) * s : s + saturation * (1 - s);
  v = brightness < 0 ? (brightness + 1) * v : v + brightness * (1 - v);
  float p = v * (1 - s), q = v * (1 - f * s), t = v * (1 - (1 - f) * s);
  float out[3];
  switch (sector) {
    case 0: out[0] = v, out[1] = t, out[2] = p; break;
    case 1: out[0] = q, out[1] = v, out[2] = p; break;
    case 2: out[0] = p, out[1] = v, out[2] = t; break;
    case 3: out[0] = p, out[1] = q, out[2] = v; break;
    case 4: out[0] = t, out[1] = p, out[2] = v; break;
    default: out[0] = v, out[1] = p, out[2] = q; break;
  }
  // The conversion truncates: 0.5 * 255 = 127.5 is stored as 127.
  for (int i = 0; i < 3; ++i) rgba[i] = uint8_t(int(out[i] * 255));
}

}  // namespace

plat::image::ImageRef VQImageCreateFromImageAdjustingHSL(const plat::image::ImageRef& image, float hue,
                                                         float saturation, float brightness) {
  if (!image) return nullptr;
  // Degrees become a fraction of the circle, negative ones wrapped round: -90 gives -0.25 and then
  // 0.75. This relies on a hue between -360 and 360.
  hue /= 360;
  if (hue < 0) hue += 1;
  saturation /= 100;
  brightness /= 100;
  // With nothing to change, the caller gets the same image object back, not a copy.
  if (saturation == 0 && brightness == 0 && (hue == 0 || hue == 1)) return image;
  plat::image::Bitmap context = VQBitmapContextCreateWithImage(image);
  if (context.empty()) return nullptr;
  // The components are the premultiplied ones; they are adjusted as they are.
  for (int y = 0; y < context.height(); ++y) {
    // Rows are found by the stride, which may be larger than the width times four bytes.
    auto* row = reinterpret_cast<uint32_t*>(context.data() + size_t(y) * size_t(context.stride()));
    for (int x = 0; x < context.width(); ++x) {
      uint32_t w = row[x];
      // Each pixel is one 32-bit word with alpha in the top byte, then red, green and blue. Shifts
      // make the unpacking independent of byte order.
      uint8_t rgba[4] = {uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w), uint8_t(w >> 24)};
      adjustPixel(rgba, hue, saturation, brightness);
      row[x] = (uint32_t(rgba[3]) << 24) | (uint32_t(rgba[0]) << 16) | (uint32_t(rgba[1]) << 8) | rgba[2];
    }
  }
  // Tells the surface that its pixels were changed behind cairo's back, so that nothing cached
  // from before is used.
  context.markDirty();
  return plat::image::Image::make(std::move(context));
}

void RWGraphicsBeginImageContextWithOptions(plat::image::Size size, bool opaque, double scale) {
  plat::image::ImageContext::begin(size, opaque, scale);
}

// Returns nothing, so the caller does not learn how the save went.
void RWImageWrite(const plat::image::ImageRef& image) { plat::photos::SavedPhotosAlbum::shared().save(image); }
