/*
 * Blurs, saturates and tints pixels in place, either for a copy of an image or for what has
 * already been drawn beneath a view. Both ways end in applyStyle, which runs boxPass along rows
 * and columns and then adjusts each pixel. The view's way first maps its bounds to pixels of the
 * cairo target, copies that region out, styles it and paints it back, so the result depends on
 * what was drawn before it.
 */
#include "platform/ui/BackdropView.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/image/Bitmap.h"

namespace plat::ui {

PLAT_UI_REGISTER_CLASS(BackdropView, "View");

namespace {

// One box pass over rows (step 4 bytes) or columns (step stride) of ARGB32,
// edges clamped, all four channels (premultiplied, so alpha blurs with them).
void boxPass(uint8_t* data, int count, int length, ptrdiff_t lineStep, ptrdiff_t pixelStep, int radius,
             std::vector<uint32_t>& line) {
  // Each line is copied first, because the output overwrites the pixels that later windows still
  // have to read.
  line.resize(static_cast<size_t>(length) * 4);
  const int window = 2 * radius + 1;
  for (int l = 0; l < count; ++l) {
    uint8_t* base = data + l * lineStep;
    for (int i = 0; i < length; ++i)
      for (int c = 0; c < 4; ++c) line[static_cast<size_t>(i) * 4 + c] = base[i * pixelStep + c];
    uint32_t sum[4] = {0, 0, 0, 0};
    // Positions beyond either end repeat the edge pixel, so the window always holds 2 * radius + 1
    // samples and edges do not darken.
    auto at = [&](int i, int c) { return line[static_cast<size_t>(std::clamp(i, 0, length - 1)) * 4 + c]; };
    for (int c = 0; c < 4; ++c)
      for (int i = -radius; i <= radius; ++i) sum[c] += at(i, c);
    for (int i = 0; i < length; ++i) {
      for (int c = 0; c < 4; ++c) {
        // The sum slides by one sample in and one out, so the cost does not grow with the radius;
        // adding window / 2 rounds to nearest. With radius 1, the values 0, 0, 30 give sums 0, 30,
        // 60 and become 0, 10, 20.
        base[i * pixelStep + c] = static_cast<uint8_t>((sum[c] + window / 2) / window);
        sum[c] += at(i + radius + 1, c);
        sum[c] -= at(i - radius, c);
      }
    }
  }
}

// The style applied to premultiplied ARGB32 pixels in place, the radius in
// pixels at scale 1.
void applyStyle(uint8_t* data, int w, int h, int stride, const BackdropStyle& s, double scale) {
  if (w <= 0 || h <= 0) return;
  // The radius grows with the scale to cover the same distance in points: 24 at scale 2 is 48
  // pixels. It is at least 1, so some blur remains at small scales.
  const int radius = std::max(1, static_cast<int>(std::lround(s.radius * scale)));
  std::vector<uint32_t> line;
  for (int pass = 0; pass < 3; ++pass) {
    // Rows first, then columns, by swapping the two steps. The radius is capped at the line's
    // length, which bounds the work on small regions.
    boxPass(data, h, w, stride, 4, std::min(radius, std::max(1, w)), line);
    boxPass(data, w, h, 4, stride, std::min(radius, std::max(1, h)), line);
  }
  // Saturation about the luminance, then the tint over it (premultiplied words: B G R A in memory).
  const double ta = s.tint.alpha;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = data + static_cast<ptrdiff_t>(y) * stride;
    for (int x = 0; x < w; ++x) {
      uint8_t* p = row + x * 4;
      const double a = p[3];
      double b = p[0], g = p[1], r = p[2];
      const double lum = 0.2126 * r + 0.7152 * g + 0.0722 * b;
      // Moves the colour away from its grey for factors above 1. The upper limit is the pixel's
      // alpha, not 255, since a premultiplied channel may not exceed it.
      auto sat = [&](double c) { return std::clamp(lum + (c - lum) * s.saturation, 0.0, a); };
      r = sat(r);
      g = sat(g);
      b = sat(b);
      // The tint is laid source-over. At tint alpha 0.8 and red 0.97, an opaque pixel with red 0
      // becomes about 198 and one with red 255 about 249; a tint alpha of 0 leaves the pixel as it
      // is.
      const double outA = ta * 255 + a * (1 - ta);
      r = s.tint.red * ta * 255 + r * (1 - ta);
      g = s.tint.green * ta * 255 + g * (1 - ta);
      b = s.tint.blue * ta * 255 + b * (1 - ta);
      p[0] = static_cast<uint8_t>(std::lround(std::min(b, outA)));
      p[1] = static_cast<uint8_t>(std::lround(std::min(g, outA)));
      p[2] = static_cast<uint8_t>(std::lround(std::min(r, outA)));
      p[3] = static_cast<uint8_t>(std::lround(outA));
    }
  }
}

}  // namespace

BackdropView::BackdropView(int style, image::Rect frame) : View(frame), style_(style) {
  setUserInteractionEnabled(false);
  setNeedsDisplay();
}

const BackdropStyle& BackdropView::styleFor(int style) {
  for (const BackdropStyle& s : kBackdropStyles)
    if (s.style == style) return s;
  return kBackdropStyles[0];
}

image::ImageRef BackdropView::blurredImage(const image::ImageRef& source, int style) {
  if (!source || source->bitmap().empty()) return nullptr;
  // The style is applied in place, so it works on a copy and the source image keeps its pixels.
  auto copied = source->bitmap().copy();
  if (!copied.ok()) return nullptr;
  image::Bitmap bitmap = std::move(*copied);
  bitmap.flush();
  applyStyle(bitmap.data(), bitmap.width(), bitmap.height(), bitmap.stride(), styleFor(style), source->scale());
  bitmap.markDirty();
  return image::Image::make(std::move(bitmap), source->scale(), source->orientation());
}

void BackdropView::drawRect(cairo_t* cr, const image::Rect&) {
  if (backgroundColor() && backgroundColor()->alpha >= 1) return;  // nothing behind shows
  const image::Rect b = bounds();
  // Inside a pushed group this is the group's own surface, so only what that group has drawn so
  // far is read.
  cairo_surface_t* target = cairo_get_group_target(cr);
  if (!target || cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32)
    return;
  // The bounds in the target's pixels.
  double xs[4] = {b.origin.x, b.origin.x + b.size.width, b.origin.x, b.origin.x + b.size.width};
  double ys[4] = {b.origin.y, b.origin.y, b.origin.y + b.size.height, b.origin.y + b.size.height};
  double dx = 0, dy = 0;
  cairo_surface_get_device_offset(target, &dx, &dy);
  // All four corners are mapped, because under a rotation any of them can be the outermost one.
  double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
  for (int i = 0; i < 4; ++i) {
    cairo_user_to_device(cr, &xs[i], &ys[i]);
    x0 = std::min(x0, xs[i]);
    x1 = std::max(x1, xs[i]);
    y0 = std::min(y0, ys[i]);
    y1 = std::max(y1, ys[i]);
  }
  const int sw = cairo_image_surface_get_width(target), sh = cairo_image_surface_get_height(target);
  // Rounded outwards so that partly covered pixels are included, then cut to the surface: 10.4 to
  // 20.2 becomes 10 to 21. The device offset turns device coordinates into pixel positions.
  const int px0 = std::max(0, static_cast<int>(std::floor(x0 + dx))), py0 = std::max(0, static_cast<int>(std::floor(y0 + dy)));
  const int px1 = std::min(sw, static_cast<int>(std::ceil(x1 + dx))), py1 = std::min(sh, static_cast<int>(std::ceil(y1 + dy)));
  if (px1 <= px0 || py1 <= py0) return;
  auto region = image::Bitmap::make(px1 - px0, py1 - py0);
  if (!region.ok()) return;
  // Cairo may hold back drawing; without the flush the bytes read next could be stale.
  cairo_surface_flush(target);
  const uint8_t* src = cairo_image_surface_get_data(target);
  const int srcStride = cairo_image_surface_get_stride(target);
  region->flush();
  for (int y = py0; y < py1; ++y)
    std::memcpy(region->data() + static_cast<ptrdiff_t>(y - py0) * region->stride(),
                src + static_cast<ptrdiff_t>(y) * srcStride + static_cast<ptrdiff_t>(px0) * 4,
                static_cast<size_t>(px1 - px0) * 4);
  // The scale: device pixels per point along the user space's x axis.
  double ux = 1, uy = 0;
  // The length of the mapped unit vector is the scale even when rotated: at scale 2 and a quarter
  // turn, (1, 0) maps to (0, 2) or (0, -2), length 2.
  cairo_user_to_device_distance(cr, &ux, &uy);
  applyStyle(region->data(), region->width(), region->height(), region->stride(), styleFor(style_),
             std::hypot(ux, uy));
  region->markDirty();
  // Painted back inside the bounds, replacing what was there.
  cairo_save(cr);
  // The clip is set while the user matrix still applies, so it follows rotated bounds; only then
  // is the matrix reset, so that pixels land one to one.
  cairo_rectangle(cr, b.origin.x, b.origin.y, b.size.width, b.size.height);
  cairo_clip(cr);
  cairo_identity_matrix(cr);
  // The copy already contains what was there, so blending it over translucent pixels would count
  // them twice.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  // Undoes the offset added earlier: with dx = -20, device x 50 was pixel 30, and 30 + 20 is 50
  // again.
  cairo_set_source_surface(cr, region->surface(), px0 - dx, py0 - dy);
  cairo_paint(cr);
  cairo_restore(cr);
}

void BackdropView::describe(Value::Dict& out) const {
  View::describe(out);
  out["style"] = Value::int64(style_);
  if (!groupName_.empty()) out["groupName"] = Value::string(groupName_);
}

}  // namespace plat::ui
