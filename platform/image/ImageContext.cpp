/*
 * Keeps a stack of bitmaps for each thread, with a cairo context drawing on each. begin() pushes
 * an entry, the getters read the top one, and end() or takeImageAndEnd() pops it, so calls have to
 * nest on one thread. Entry does not release its cairo_t: both popping methods destroy it by hand
 * first.
 */
#include "platform/image/ImageContext.h"

#include <cairo.h>

#include <cmath>
#include <vector>

#include "platform/device/Hardware.h"

namespace plat::image {

namespace {

struct Entry {
  Bitmap bitmap;
  cairo_t* cr = nullptr;
  double scale = 1;
};

std::vector<Entry>& stack() {
  thread_local std::vector<Entry> contexts;
  return contexts;
}

}  // namespace

bool ImageContext::begin(Size size, bool opaque, double scale) {
  if (scale == 0) scale = device::mainScreenScale();
  // Negated comparisons also refuse NaN, for which every comparison is false.
  if (!(scale > 0) || !(size.width > 0) || !(size.height > 0)) return false;
  // 2.1 points at scale 2 are 4.2 pixels, so 5. The limit below keeps the casts to int in range.
  double w = std::ceil(size.width * scale), h = std::ceil(size.height * scale);
  if (w > 1e6 || h > 1e6) return false;
  auto bitmap = Bitmap::make(int(w), int(h));
  if (!bitmap.ok()) return false;
  Entry e{std::move(*bitmap), nullptr, scale};
  e.cr = cairo_create(e.bitmap.surface());
  if (opaque) {
    cairo_set_source_rgb(e.cr, 0, 0, 0);
    cairo_paint(e.cr);
  }
  cairo_scale(e.cr, scale, scale);
  stack().push_back(std::move(e));
  return true;
}

cairo_t* ImageContext::current() { return stack().empty() ? nullptr : stack().back().cr; }

double ImageContext::currentScale() { return stack().empty() ? 0 : stack().back().scale; }

ImageRef ImageContext::imageFromCurrent() {
  if (stack().empty()) return nullptr;
  const Entry& e = stack().back();
  // Cairo may hold back drawing, so flush before the pixels are read.
  e.bitmap.flush();
  auto copy = e.bitmap.copy();
  if (!copy.ok()) return nullptr;
  return Image::make(std::move(*copy), e.scale);
}

void ImageContext::end() {
  if (stack().empty()) return;
  cairo_destroy(stack().back().cr);
  stack().pop_back();
}

ImageRef ImageContext::takeImageAndEnd(double scale, Orientation orientation) {
  if (stack().empty()) return nullptr;
  Entry& e = stack().back();
  cairo_destroy(e.cr);
  e.bitmap.flush();
  ImageRef image = Image::make(std::move(e.bitmap), scale, orientation);
  stack().pop_back();
  return image;
}

}  // namespace plat::image
