/*
 * Draws a layer tree into a bitmap with Cairo, parent before children. renderLayer() places a
 * layer with its presentation values and either draws it straight onto the target, in a group when
 * it is faded or masked, or draws it apart in a bitmap of its own when it has a shadow, a filter
 * or a compositing filter. The extent functions estimate beforehand which pixels a layer can
 * touch, so that groups and bitmaps stay small; they have to cover whatever the drawing functions
 * do, or edges are cut off. Matrices lead from layer coordinates to canvas pixels throughout, and
 * pixels are premultiplied ARGB. The blur is three box passes close to a Gaussian.
 */
#include "platform/ui/LayerRenderer.h"

#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

namespace plat::ui {
namespace {

// Only adds the path; the caller fills, strokes or clips. The radius is held to half the shorter
// side, so 15 on a 60 x 20 rectangle becomes 10 and the ends are half circles.
void roundedRect(cairo_t* cr, const image::Rect& r, double radius) {
  const double x = r.origin.x, y = r.origin.y, w = r.size.width, h = r.size.height;
  radius = std::clamp(radius, 0.0, std::min(w, h) / 2);
  if (radius <= 0) {
    cairo_rectangle(cr, x, y, w, h);
    return;
  }
  // Starts afresh so that Cairo draws no line from an earlier current point to the first arc.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - radius, y + radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, x + w - radius, y + h - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, x + radius, y + h - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// Where an image lands in the bounds. For a 200 x 100 image in 100 x 100 bounds, "resizeAspect"
// scales by 0.5 to 100 x 50 at y 25, and "resizeAspectFill" scales by 1 to 200 x 100 at x -50. The
// placing gravities keep the image's own size, centred on each axis they do not name. An image
// without size gets the whole bounds.
image::Rect contentsRect(const image::Rect& b, image::Size img, const std::string& gravity) {
  if (gravity == "resize" || img.width <= 0 || img.height <= 0) return b;
  double w = img.width, h = img.height;
  if (gravity == "resizeAspect" || gravity == "resizeAspectFill") {
    const double sx = b.size.width / img.width, sy = b.size.height / img.height;
    const double s = gravity == "resizeAspect" ? std::min(sx, sy) : std::max(sx, sy);
    w = img.width * s;
    h = img.height * s;
  }
  double x = b.origin.x + (b.size.width - w) / 2, y = b.origin.y + (b.size.height - h) / 2;
  // Both spellings are looked for because "left" stands alone while the corners write "topLeft"
  // and "bottomLeft".
  if (gravity.find("left") != std::string::npos || gravity.find("Left") != std::string::npos) x = b.origin.x;
  if (gravity.find("right") != std::string::npos || gravity.find("Right") != std::string::npos)
    x = b.origin.x + b.size.width - w;
  // rfind from position 0 tests for a prefix, which fits both "top" and "topRight".
  if (gravity.rfind("top", 0) == 0) y = b.origin.y;
  if (gravity.rfind("bottom", 0) == 0) y = b.origin.y + b.size.height - h;
  return image::makeRect(x, y, w, h);
}

// A name without an entry, the empty one included, draws with the normal OVER operator and sets
// known to false. "plusDarker" has no Cairo operator and is handled by a function of its own.
cairo_operator_t operatorFor(const std::string& name, bool& known) {
  static const std::pair<const char*, cairo_operator_t> table[] = {
      {"plusLighter", CAIRO_OPERATOR_ADD}, {"multiply", CAIRO_OPERATOR_MULTIPLY},
      {"screen", CAIRO_OPERATOR_SCREEN}, {"overlay", CAIRO_OPERATOR_OVERLAY},
      {"darken", CAIRO_OPERATOR_DARKEN}, {"lighten", CAIRO_OPERATOR_LIGHTEN},
      {"colorDodge", CAIRO_OPERATOR_COLOR_DODGE}, {"colorBurn", CAIRO_OPERATOR_COLOR_BURN},
      {"softLight", CAIRO_OPERATOR_SOFT_LIGHT}, {"hardLight", CAIRO_OPERATOR_HARD_LIGHT},
      {"difference", CAIRO_OPERATOR_DIFFERENCE}, {"exclusion", CAIRO_OPERATOR_EXCLUSION},
      {"sourceAtop", CAIRO_OPERATOR_ATOP}, {"destinationOut", CAIRO_OPERATOR_DEST_OUT}};
  known = true;
  for (const auto& [n, op] : table)
    if (name == n) return op;
  known = false;
  return CAIRO_OPERATOR_OVER;
}

// What stays the same for one whole render: the target's size in pixels, the pixels per point and
// the time at which animations are read.
struct Canvas {
  int width, height;
  double scale;
  double now;
};

// When set, the reach estimates are not used: layers drawn apart get bitmaps of the canvas size
// and groups are not clipped. It holds for all renders in the process.
std::atomic<bool> wholeCanvasApart{false};

void renderLayer(cairo_t* cr, const Layer& layer, const Transform3D& parent, const Canvas& canvas);
int blurReach(double sigma);

// A device-space box; the empty one holds no point, a line or point is not
// empty (its antialiasing still touches pixels).
struct Box {
  // The empty box is inside out, so the first add() simply takes over the other box, and adding an
  // empty one changes nothing.
  double x1 = HUGE_VAL, y1 = HUGE_VAL, x2 = -HUGE_VAL, y2 = -HUGE_VAL;
  // Written as a negation so that a box with NaN in it counts as empty.
  bool empty() const { return !(x1 <= x2 && y1 <= y2); }
  void add(const Box& o) {
    x1 = std::min(x1, o.x1), y1 = std::min(y1, o.y1), x2 = std::max(x2, o.x2), y2 = std::max(y2, o.y2);
  }
  Box grown(double by) const { return empty() ? *this : Box{x1 - by, y1 - by, x2 + by, y2 + by}; }
  Box moved(double dx, double dy) const { return empty() ? *this : Box{x1 + dx, y1 + dy, x2 + dx, y2 + dy}; }
};

// An affine matrix keeps straight edges straight, so the box around the four mapped corners holds
// the whole rectangle.
Box boxOf(const AffineTransform& a, const image::Rect& r) {
  Box box;
  for (double x : {r.origin.x, r.origin.x + r.size.width})
    for (double y : {r.origin.y, r.origin.y + r.size.height}) {
      const double dx = a.a * x + a.c * y + a.tx, dy = a.b * x + a.d * y + a.ty;
      box.add({dx, dy, dx, dy});
    }
  // A box that is valid on one axis only is swapped for the plain empty one; otherwise a later
  // add() would take in its good half.
  return box.empty() ? Box{} : box;
}

// A layer ready to draw: its presentation values, the full matrix down to canvas pixels for its
// children, and the affine fit of that matrix that Cairo can use for the layer itself.
struct Placed {
  Layer::Properties p;
  Transform3D m;
  AffineTransform a;
};

// The layer as it is drawn, or nullopt when it draws nothing.
std::optional<Placed> place(const Layer& layer, const Transform3D& parent, const Canvas& canvas) {
  Placed l{layer.presentation(canvas.now), {}, {}};
  // Negated so that an opacity of NaN draws nothing either.
  if (l.p.hidden || !(l.p.opacity > 0)) return std::nullopt;
  l.m = Layer::matrixToSuperlayer(l.p).concat(parent);
  // When the matrix has no affine fit over the bounds, the layer is left out together with its
  // sublayers.
  if (!l.m.affineFit(l.p.bounds, l.a)) return std::nullopt;
  return l;
}

// These effects need the layer's finished pixels before they meet the background. Opacity and a
// mask alone do not count, since a Cairo group serves them.
bool drawnApart(const Layer::Properties& p) {
  return p.shadowOpacity > 0 || !p.filters.empty() || !p.compositingFilter.empty();
}

// Declared ahead because it and bodyExtent() call each other down the tree. An empty box means
// nothing is drawn, nullopt means no limit is known, and a nullopt from a sublayer is passed up
// unless masksToBounds holds it in.
std::optional<Box> extentOf(const Layer& layer, const Transform3D& parent, const Canvas& canvas);

// What the layer's body (itself, its contents and sublayers, before any
// shadow or filter) can cover; nullopt when a drawing of its own is not
// held in by masksToBounds and so may reach anywhere.
std::optional<Box> bodyExtent(const Layer& layer, const Placed& l, const Canvas& canvas) {
  const Layer::Properties& p = l.p;
  Box own = boxOf(l.a, p.bounds);
  // A border wider than the bounds strokes beyond them.
  if (p.borderWidth > 0) {
    const image::Rect& b = p.bounds;
    // The stroke path is inset by half the width and turns inside out when the border is too wide.
    // On bounds of 4 with a border of 10 it runs from -1 to 5 and its ink from -6 to 10, within
    // the -10 to 14 taken here.
    own.add(boxOf(l.a, image::makeRect(b.origin.x - p.borderWidth, b.origin.y - p.borderWidth,
                                       b.size.width + 2 * p.borderWidth, b.size.height + 2 * p.borderWidth)));
  }
  // The clip in drawBody() holds contents, drawer and sublayers to the bounds, so none of them
  // needs looking at.
  if (p.masksToBounds) return own;
  if (layer.drawer()) return std::nullopt;
  if (p.contents) own.add(boxOf(l.a, contentsRect(p.bounds, p.contents->size(), p.contentsGravity)));
  Transform3D subs = l.m;
  if (!p.sublayerTransform.isIdentity()) {
    const image::Rect& b = p.bounds;
    const double ax = b.origin.x + p.anchorPoint.x * b.size.width, ay = b.origin.y + p.anchorPoint.y * b.size.height;
    // This has to stay the same product as in drawBody(), or the estimate would describe sublayers
    // somewhere other than where they are drawn.
    subs = Transform3D::translation(-ax, -ay, 0)
               .concat(p.sublayerTransform)
               .concat(Transform3D::translation(ax, ay, 0))
               .concat(l.m);
  }
  for (const LayerRef& sub : layer.sublayersInDrawingOrder()) {
    const std::optional<Box> e = extentOf(*sub, subs, canvas);
    if (!e) return std::nullopt;
    own.add(*e);
  }
  return own;
}

// The pixels a layer drawn apart needs: its body with the path shadow, grown
// by every blur that spreads those pixels. Pixels beyond the canvas are cut
// before any blur, as on a bitmap the size of the canvas.
std::optional<Box> apartExtent(const Layer& layer, const Placed& l, const Canvas& canvas) {
  const Layer::Properties& p = l.p;
  std::optional<Box> box = bodyExtent(layer, l, canvas);
  if (!box) return std::nullopt;
  const int shadowReach = p.shadowOpacity > 0 ? blurReach(p.shadowRadius / 2 * canvas.scale) : 0;
  if (p.shadowPath && p.shadowOpacity > 0) {
    // A path shadow is drawn under the layer's matrix, so its offset turns and scales with the
    // layer. The shadow taken from the alpha is moved in canvas pixels instead.
    AffineTransform at = l.a;
    at.tx += at.a * p.shadowOffset.width + at.c * p.shadowOffset.height;
    at.ty += at.b * p.shadowOffset.width + at.d * p.shadowOffset.height;
    box->add(boxOf(at, p.shadowPath->rect).grown(shadowReach + 1));
  }
  // Blurs run one after another on the same bitmap, so their reaches add up. The first pixel
  // allows for antialiased edges.
  double reach = 1;
  for (const LayerFilter& f : p.filters)
    if (f.name == "gaussianBlur") reach += blurReach(f.radius / 2 * canvas.scale);
  // The alpha shadow is blurred in a bitmap of this same area and needs room for its spread.
  if (p.shadowOpacity > 0 && !p.shadowPath) reach += shadowReach;
  return box->grown(reach);
}

// What drawing the layer can change on its target.
std::optional<Box> extentOf(const Layer& layer, const Transform3D& parent, const Canvas& canvas) {
  const std::optional<Placed> l = place(layer, parent, canvas);
  // A layer that draws nothing gives an empty box, not nullopt, so it does not spoil the estimate
  // of its parent.
  if (!l) return Box{};
  if (!drawnApart(l->p)) return bodyExtent(layer, *l, canvas);
  std::optional<Box> box = apartExtent(layer, *l, canvas);
  // The alpha shadow covers the same area a second time, moved by its offset. The extra pixel
  // covers offsets that are not whole pixels.
  if (box && l->p.shadowOpacity > 0 && !l->p.shadowPath)
    box->add(box->moved(l->p.shadowOffset.width * canvas.scale, l->p.shadowOffset.height * canvas.scale).grown(1));
  return box;
}

// Whole pixels of the canvas a layer drawn apart is drawn into.
struct Area {
  int x = 0, y = 0, width = 0, height = 0;
};

// Rounds outwards and cuts to the canvas: a reach from 10.3 to 20.2 gives x 10 and width 11.
// Without a known limit the whole canvas is used, and a layer with no reach or wholly outside gets
// a zero area, which is not drawn.
Area apartArea(const Layer& layer, const Placed& l, const Canvas& canvas) {
  const Area whole{0, 0, canvas.width, canvas.height};
  if (wholeCanvasApart.load(std::memory_order_relaxed)) return whole;
  const std::optional<Box> box = apartExtent(layer, l, canvas);
  if (!box) return whole;
  if (box->empty()) return {};
  const double x1 = std::max(0.0, std::floor(box->x1)), y1 = std::max(0.0, std::floor(box->y1));
  const double x2 = std::min(double(canvas.width), std::ceil(box->x2));
  const double y2 = std::min(double(canvas.height), std::ceil(box->y2));
  // Tested before the conversion to int; past this line the values lie within the canvas and fit.
  if (!(x1 < x2 && y1 < y2)) return {};
  return {int(x1), int(y1), int(x2 - x1), int(y2 - y1)};
}

// Contents into `dest` (layer coordinates under the matrix `a`). Placed
// without rotation or skew, the picture is scaled once to the pixels it
// fills and kept with the layer; each frame then copies those pixels.
void drawContents(cairo_t* cr, const Layer& layer, const image::ImageRef& image, const image::Rect& dest,
                  const AffineTransform& a) {
  cairo_save(cr);
  cairo_rectangle(cr, dest.origin.x, dest.origin.y, dest.size.width, dest.size.height);
  cairo_clip(cr);
  const double pw = dest.size.width * a.a, ph = dest.size.height * a.d;
  const bool upright = a.b == 0 && a.c == 0 && a.a > 0 && a.d > 0;
  const int w = int(std::lround(pw)), h = int(std::lround(ph));
  // Kept pixels are only used when they can match device pixels one to one, so the filled size
  // must be whole up to rounding error. Anything else is sampled from the full image at each draw.
  const bool whole = upright && std::fabs(pw - w) < 1e-6 && std::fabs(ph - h) < 1e-6 && w > 0 && h > 0;
  const bool scaled = w != image->pixelWidth() || h != image->pixelHeight();
  // Only sizes with no more pixels than the image itself are kept, so the copy never takes more
  // pixels than its source. A 4000 x 3000 picture shown at 400 x 300 keeps 120,000 pixels and
  // spares reading 12 million per frame.
  if (whole && scaled && uint64_t(w) * uint64_t(h) <= uint64_t(image->pixelWidth()) * uint64_t(image->pixelHeight())) {
    Layer::ScaledContents& cache = layer.scaledContents();
    if (cache.source != image || cache.width != w || cache.height != h) {
      // Emptied first, so that if no bitmap can be made the cache holds nothing stale and the code
      // falls through to drawing the image directly.
      cache = {};
      if (auto bm = image::Bitmap::make(w, h); bm.ok()) {
        cairo_t* s = cairo_create(bm->surface());
        cairo_scale(s, double(w) / image->pixelWidth(), double(h) / image->pixelHeight());
        cairo_set_source_surface(s, image->bitmap().surface(), 0, 0);
        cairo_pattern_set_filter(cairo_get_source(s), CAIRO_FILTER_GOOD);
        cairo_paint(s);
        cairo_destroy(s);
        bm->flush();
        cache = {image, w, h, *bm};
      }
    }
    if (!cache.pixels.empty()) {
      cairo_translate(cr, dest.origin.x, dest.origin.y);
      // Undoes the layer's scale for the kept pixels: a width of 50 points at 2 pixels per point
      // has w 100, and 50 / 100 * 2 = 1.
      cairo_scale(cr, dest.size.width / w, dest.size.height / h);
      cairo_set_source_surface(cr, cache.pixels.surface(), 0, 0);
      cairo_paint(cr);
      cairo_restore(cr);
      return;
    }
  }
  cairo_translate(cr, dest.origin.x, dest.origin.y);
  cairo_scale(cr, dest.size.width / image->pixelWidth(), dest.size.height / image->pixelHeight());
  cairo_set_source_surface(cr, image->bitmap().surface(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_restore(cr);
}

// The layer's own pixels and its sublayers', in the matrix it is placed by.
void drawBody(cairo_t* cr, const Layer& layer, const Layer::Properties& p, const Transform3D& m,
              const AffineTransform& a, const Canvas& canvas) {
  cairo_matrix_t matrix;
  cairo_matrix_init(&matrix, a.a, a.b, a.c, a.d, a.tx, a.ty);
  cairo_save(cr);
  cairo_set_matrix(cr, &matrix);
  const image::Rect& b = p.bounds;
  // The background is filled before the clip is set, then come contents, the drawer, sublayers and
  // last the border, each over the one before.
  if (p.backgroundColor && p.backgroundColor->alpha > 0) {
    const image::Color& c = *p.backgroundColor;
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
    roundedRect(cr, b, p.cornerRadius);
    cairo_fill(cr);
  }
  // The clip lasts until the final restore, so it also cuts sublayers and the border to the
  // rounded bounds.
  if (p.masksToBounds) {
    roundedRect(cr, b, p.cornerRadius);
    cairo_clip(cr);
  }
  if (p.contents && !p.contents->bitmap().empty()) {
    const image::Rect dest = contentsRect(b, p.contents->size(), p.contentsGravity);
    if (dest.size.width > 0 && dest.size.height > 0) drawContents(cr, layer, p.contents, dest, a);
  }
  if (layer.drawer()) {
    // The drawer starts with an opaque black source, and whatever it changes in Cairo's state ends
    // with the restore.
    cairo_save(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    layer.drawer()(cr, b);
    cairo_restore(cr);
  }
  // Sublayers set their own matrices; the clip stays in device space. The
  // sublayer transform acts about the anchor point.
  Transform3D subs = m;
  if (!p.sublayerTransform.isIdentity()) {
    const double ax = b.origin.x + p.anchorPoint.x * b.size.width, ay = b.origin.y + p.anchorPoint.y * b.size.height;
    subs = Transform3D::translation(-ax, -ay, 0)
               .concat(p.sublayerTransform)
               .concat(Transform3D::translation(ax, ay, 0))
               .concat(m);
  }
  for (const LayerRef& sub : layer.sublayersInDrawingOrder()) renderLayer(cr, *sub, subs, canvas);
  if (p.borderWidth > 0) {
    cairo_set_matrix(cr, &matrix);
    // Cairo strokes half the width to each side of the path, so the inset keeps the border inside
    // the bounds. A border of 4 on 100 x 50 with radius 10 follows a path of 96 x 46 with radius
    // 8, and its outer edge has radius 10 again.
    const double inset = p.borderWidth / 2;
    roundedRect(cr, image::makeRect(b.origin.x + inset, b.origin.y + inset, b.size.width - p.borderWidth,
                                    b.size.height - p.borderWidth),
                std::max(0.0, p.cornerRadius - inset));
    cairo_set_line_width(cr, p.borderWidth);
    cairo_set_source_rgba(cr, p.borderColor.red, p.borderColor.green, p.borderColor.blue, p.borderColor.alpha);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

// Changes the bitmap in place. Colours are premultiplied, so a channel runs from 0 to the pixel's
// alpha, not to 255, and each branch keeps to that range.
void applyFilter(const image::Bitmap& bm, const LayerFilter& f, double scale) {
  bm.flush();
  if (f.name == "gaussianBlur") {
    LayerRenderer::blur(bm, f.radius / 2 * scale);
    return;
  }
  uint8_t* data = bm.data();
  const int stride = bm.stride();
  for (int y = 0; y < bm.height(); ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
    for (int x = 0; x < bm.width(); ++x) {
      uint32_t px = row[x];
      const double a = (px >> 24) & 0xFF;
      double r = (px >> 16) & 0xFF, g = (px >> 8) & 0xFF, bl = px & 0xFF;
      if (f.name == "colorTint") {
        // Colour components run from 0 to 1, so multiplying by alpha gives the premultiplied
        // value.
        r = f.color.red * a;
        g = f.color.green * a;
        bl = f.color.blue * a;
      } else if (f.name == "colorInvert") {
        // Full strength is the alpha here: with alpha 128 a red of 100 becomes 28, and a
        // transparent pixel stays transparent.
        r = a - r;
        g = a - g;
        bl = a - bl;
      } else if (f.name == "desaturate") {
        r = g = bl = 0.2126 * r + 0.7152 * g + 0.0722 * bl;
      } else if (f.name == "saturation") {
        // Away from (or towards) the pixel's luminance, kept within its alpha.
        const double lum = 0.2126 * r + 0.7152 * g + 0.0722 * bl;
        // An amount of 0 leaves the luminance alone, 1 the pixel as it was, and 2 doubles its
        // distance from grey.
        r = std::clamp(lum + (r - lum) * f.amount, 0.0, a);
        g = std::clamp(lum + (g - lum) * f.amount, 0.0, a);
        bl = std::clamp(lum + (bl - lum) * f.amount, 0.0, a);
      } else {
        // A filter name not known here leaves the pixels as they are.
        continue;
      }
      auto c = [](double v) { return uint32_t(std::clamp(std::lround(v), 0L, 255L)); };
      row[x] = (px & 0xFF000000u) | c(r) << 16 | c(g) << 8 | c(bl);
    }
  }
  // The pixels were written behind Cairo's back, so it has to be told before the surface is used
  // again.
  bm.markDirty();
}

// `source` lies at (sx, sy) of the canvas; the target may be a bitmap of a
// layer drawn apart, offset by its device offset.
void plusDarker(cairo_t* cr, const image::Bitmap& source, int sx, int sy, double opacity) {
  cairo_surface_t* target = cairo_get_target(cr);
  cairo_surface_flush(target);
  if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return;
  source.flush();
  // The group's clip (superlayers' masksToBounds) bounds the pixels changed.
  double x1, y1, x2, y2;
  cairo_save(cr);
  cairo_identity_matrix(cr);
  // With the identity matrix set, the clip comes back in canvas coordinates, the ones the source
  // is placed by.
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  cairo_restore(cr);
  double offX = 0, offY = 0;
  // A bitmap for an area starting at x 30 has the offset -30, so canvas column 35 is its pixel
  // column 5.
  cairo_surface_get_device_offset(target, &offX, &offY);
  const int tx = int(std::lround(offX)), ty = int(std::lround(offY));
  // Canvas coordinates covered by both bitmaps and the clip.
  const int left = std::max({sx, -tx, int(x1)});
  const int right = std::min({sx + source.width(), cairo_image_surface_get_width(target) - tx, int(std::ceil(x2))});
  const int top = std::max({sy, -ty, int(y1)});
  const int bottom =
      std::min({sy + source.height(), cairo_image_surface_get_height(target) - ty, int(std::ceil(y2))});
  uint8_t* d = cairo_image_surface_get_data(target);
  const int ds = cairo_image_surface_get_stride(target);
  for (int y = top; y < bottom; ++y) {
    // Both row pointers are shifted so that the same canvas x indexes source and target.
    auto* drow = reinterpret_cast<uint32_t*>(d + size_t(y + ty) * size_t(ds)) + tx;
    auto* srow = reinterpret_cast<const uint32_t*>(source.data() + size_t(y - sy) * size_t(source.stride())) - sx;
    for (int x = left; x < right; ++x) {
      const uint32_t s = srow[x];
      // A transparent source pixel leaves the target untouched.
      if (!(s >> 24)) continue;
      const uint32_t dp = drow[x];
      const double sa = ((s >> 24) & 0xFF) / 255.0 * opacity, da = ((dp >> 24) & 0xFF) / 255.0;
      uint32_t out = 0;
      for (int shift = 0; shift < 24; shift += 8) {
        const double sc = ((s >> shift) & 0xFF) / 255.0 * opacity, dc = ((dp >> shift) & 0xFF) / 255.0;
        // Adds the colours and takes off the product of the alphas. Where both are opaque, 0.7 on
        // 0.6 gives 0.3, white leaves 0.6 as it is, and black gives 0 after the clamp.
        const double v = std::max(0.0, sc + dc - sa * da);
        out |= uint32_t(std::lround(std::min(1.0, v) * 255)) << shift;
      }
      // Alpha builds up as in normal drawing: 0.5 over 0.5 gives 0.75.
      out |= uint32_t(std::lround(std::min(1.0, sa + da - sa * da) * 255)) << 24;
      drow[x] = out;
    }
  }
  cairo_surface_mark_dirty(target);
}

void renderLayer(cairo_t* cr, const Layer& layer, const Transform3D& parent, const Canvas& canvas) {
  const std::optional<Placed> placed = place(layer, parent, canvas);
  if (!placed) return;
  const Layer::Properties& p = placed->p;
  const Transform3D& m = placed->m;
  const AffineTransform& a = placed->a;
  // An opacity above 1 counts as 1; place() has already turned away 0 and below.
  const double opacity = std::min(1.0, p.opacity);
  const bool apart = drawnApart(p);

  // With a mask, body and mask go into two separate groups, and the mask's alpha then scales the
  // body's pixels. The mask is drawn as a layer with m as its parent, so its position is in this
  // layer's bounds coordinates.
  auto drawMasked = [&](cairo_t* target) {
    if (!layer.mask()) {
      drawBody(target, layer, p, m, a, canvas);
      return;
    }
    cairo_push_group(target);
    drawBody(target, layer, p, m, a, canvas);
    cairo_pattern_t* content = cairo_pop_group(target);
    cairo_push_group(target);
    renderLayer(target, *layer.mask(), m, canvas);
    cairo_pattern_t* mask = cairo_pop_group(target);
    cairo_save(target);
    cairo_identity_matrix(target);
    cairo_set_source(target, content);
    cairo_mask(target, mask);
    cairo_restore(target);
    cairo_pattern_destroy(content);
    cairo_pattern_destroy(mask);
  };

  if (!apart) {
    // A group is as large as the clip: held to whole pixels around what the
    // layer can reach, it changes no pixel and spares clearing the canvas.
    const bool grouped = opacity < 1 || layer.mask();
    std::optional<Box> reach;
    if (grouped && !wholeCanvasApart.load(std::memory_order_relaxed)) reach = bodyExtent(layer, *placed, canvas);
    if (reach) {
      if (reach->empty()) return;
      cairo_save(cr);
      cairo_identity_matrix(cr);
      // One pixel more on each side leaves room for antialiasing: a reach from 10.4 to 20.6 is
      // clipped to 9 to 22.
      const double x1 = std::floor(reach->x1) - 1, y1 = std::floor(reach->y1) - 1;
      cairo_rectangle(cr, x1, y1, std::ceil(reach->x2) + 1 - x1, std::ceil(reach->y2) + 1 - y1);
      cairo_clip(cr);
    }
    // The layer and its sublayers are faded once as a whole. Fading each part by itself would let
    // the lower ones show through where they overlap.
    if (opacity < 1) cairo_push_group(cr);
    drawMasked(cr);
    if (opacity < 1) {
      cairo_pop_group_to_source(cr);
      cairo_save(cr);
      cairo_identity_matrix(cr);
      cairo_paint_with_alpha(cr, opacity);
      cairo_restore(cr);
    }
    if (reach) cairo_restore(cr);
    return;
  }

  // Only the pixels the layer can reach are drawn apart; the bitmap's device
  // offset places them while drawing into it, the area's origin when they
  // are composited back.
  const Area area = apartArea(layer, *placed, canvas);
  if (area.width <= 0 || area.height <= 0) return;
  auto apartBitmap = image::Bitmap::make(area.width, area.height);
  // If no bitmap can be made, this layer and its sublayers are left out and the rest of the tree
  // still draws.
  if (!apartBitmap.ok()) return;
  const image::Bitmap& body = *apartBitmap;
  // With this offset, canvas point area.x, area.y falls on the bitmap's first pixel, so the body
  // draws with the same matrices as on the canvas.
  cairo_surface_set_device_offset(body.surface(), -area.x, -area.y);
  // A shadow path's shadow lies in the layer's own pixels, under its
  // sublayers, so that a sublayer blending "destinationOut" cuts it.
  const bool pathShadow = p.shadowPath && p.shadowOpacity > 0;
  if (pathShadow) {
    cairo_t* s = cairo_create(body.surface());
    const image::Color c = p.shadowColor.value_or(image::Color{0, 0, 0, 1});
    cairo_set_source_rgba(s, c.red, c.green, c.blue, c.alpha * std::min(1.0, p.shadowOpacity));
    const cairo_matrix_t pm{a.a, a.b, a.c, a.d, a.tx, a.ty};
    cairo_set_matrix(s, &pm);
    cairo_translate(s, p.shadowOffset.width, p.shadowOffset.height);
    roundedRect(s, p.shadowPath->rect, p.shadowPath->cornerRadius);
    cairo_fill(s);
    cairo_destroy(s);
    // Blurred while the bitmap holds nothing but the shadow; the body comes after this and stays
    // sharp.
    LayerRenderer::blur(body, p.shadowRadius / 2 * canvas.scale);
  }
  {
    cairo_t* own = cairo_create(body.surface());
    drawMasked(own);
    cairo_destroy(own);
  }
  // From here on the area's origin is given explicitly wherever the bitmap is used, so an offset
  // left in place would shift it twice.
  cairo_surface_set_device_offset(body.surface(), 0, 0);
  // Filters run in list order, each on the result of the one before. A path shadow is already part
  // of these pixels and is filtered with them.
  for (const LayerFilter& f : p.filters) applyFilter(body, f, canvas.scale);
  cairo_save(cr);
  cairo_identity_matrix(cr);
  if (p.shadowOpacity > 0 && !pathShadow) {
    auto shadow = image::Bitmap::make(area.width, area.height);
    if (shadow.ok()) {
      cairo_t* s = cairo_create(shadow->surface());
      const image::Color c = p.shadowColor.value_or(image::Color{0, 0, 0, 1});
      cairo_set_source_rgba(s, c.red, c.green, c.blue, c.alpha * std::min(1.0, p.shadowOpacity));
      // Fills the shadow colour through the alpha of the filtered body, so the shadow has the
      // shape that will really be seen.
      cairo_mask_surface(s, body.surface(), 0, 0);
      cairo_destroy(s);
      LayerRenderer::blur(*shadow, p.shadowRadius / 2 * canvas.scale);
      // The offset moves along canvas axes: 0, -3 at scale 2 puts the shadow 6 pixels up, however
      // the layer is turned.
      cairo_set_source_surface(cr, shadow->surface(), area.x + p.shadowOffset.width * canvas.scale,
                               area.y + p.shadowOffset.height * canvas.scale);
      cairo_paint_with_alpha(cr, opacity);
    }
  }
  if (p.compositingFilter == "plusDarker") {
    plusDarker(cr, body, area.x, area.y, opacity);
  } else {
    bool known = false;
    cairo_set_operator(cr, operatorFor(p.compositingFilter, known));
    cairo_set_source_surface(cr, body.surface(), area.x, area.y);
    cairo_paint_with_alpha(cr, opacity);
  }
  cairo_restore(cr);
}

// Box sizes whose three passes approximate a Gaussian of the deviation.
std::vector<int> boxesForGauss(double sigma) {
  const double ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
  int wl = int(std::floor(ideal));
  if (wl % 2 == 0) --wl;
  const int wu = wl + 2;
  const double mIdeal = (12 * sigma * sigma - 3.0 * wl * wl - 4.0 * 3 * wl - 3.0 * 3) / (-4.0 * wl - 4);
  const long m = std::lround(mIdeal);
  std::vector<int> sizes;
  for (int i = 0; i < 3; ++i) sizes.push_back(i < m ? wl : wu);
  return sizes;
}

// How far the three passes spread a pixel.
int blurReach(double sigma) {
  // The threshold and the cap must match those in blur(), because the room around a layer drawn
  // apart is reserved from this result. Sigma 2 gives 1 + 1 + 2 = 4 pixels.
  if (!(sigma > 0.25)) return 0;
  int reach = 0;
  for (int size : boxesForGauss(std::min(sigma, 500.0))) reach += (size - 1) / 2;
  return reach;
}

// One box pass along rows. Outside the bitmap is transparent; a row with
// nothing in it stays empty.
void boxRows(const std::vector<float>& src, std::vector<float>& dst, int w, int h, int r) {
  const float inv = 1.0f / float(2 * r + 1);
  for (int y = 0; y < h; ++y) {
    const float* in = src.data() + size_t(y) * size_t(w);
    float* out = dst.data() + size_t(y) * size_t(w);
    if (std::all_of(in, in + w, [](float v) { return v == 0; })) {
      std::fill(out, out + w, 0.0f);
      continue;
    }
    // The window's sum is carried along, one pixel entering and one leaving, so the cost does not
    // depend on r. With r 1 the row 9, 0, 0 becomes 3, 3, 0; the share past the edge is lost. The
    // sum is a double to keep rounding drift small.
    double sum = 0;
    for (int i = 0; i <= r && i < w; ++i) sum += in[i];
    for (int i = 0; i < w; ++i) {
      out[i] = float(sum * inv);
      const int add = i + r + 1, drop = i - r;
      if (add < w) sum += in[add];
      if (drop >= 0) sum -= in[drop];
    }
  }
}

// The same pass along columns, a row at a time with a running sum per column
// (the same sums in the same order as down each column, and kind to caches).
void boxColumns(const std::vector<float>& src, std::vector<float>& dst, int w, int h, int r,
                std::vector<double>& sums) {
  const float inv = 1.0f / float(2 * r + 1);
  // The caller lends the buffer so that it is allocated once for all passes; its old values are
  // cleared here.
  sums.assign(size_t(w), 0.0);
  auto row = [&](const std::vector<float>& v, int y) { return v.data() + size_t(y) * size_t(w); };
  for (int i = 0; i <= r && i < h; ++i) {
    const float* in = row(src, i);
    for (int x = 0; x < w; ++x) sums[size_t(x)] += in[x];
  }
  for (int i = 0; i < h; ++i) {
    float* out = dst.data() + size_t(i) * size_t(w);
    // The row is written before the window moves on. src and dst must be different buffers,
    // because a row is read again r rows later, when it leaves the window.
    for (int x = 0; x < w; ++x) out[x] = float(sums[size_t(x)] * inv);
    const int add = i + r + 1, drop = i - r;
    if (add < h) {
      const float* in = row(src, add);
      for (int x = 0; x < w; ++x) sums[size_t(x)] += in[x];
    }
    if (drop >= 0) {
      const float* in = row(src, drop);
      for (int x = 0; x < w; ++x) sums[size_t(x)] -= in[x];
    }
  }
}

// Rounds half away from zero as lround does, and holds to 0..255; the value
// and a half are exact in double.
uint32_t toByte(float v) {
  // Also catches NaN and the tiny negative values a running sum may leave behind.
  if (!(v > 0)) return 0;
  const double rounded = std::floor(double(v) + 0.5);
  return rounded >= 255 ? 255u : uint32_t(rounded);
}

}  // namespace

void LayerRenderer::blur(const image::Bitmap& bm, double sigma) {
  // Up to a sigma of 0.25 the bitmap is left as it is.
  if (!(sigma > 0.25) || bm.empty()) return;
  sigma = std::min(sigma, 500.0);
  bm.flush();
  const int w = bm.width(), h = bm.height();
  std::vector<float> a(size_t(w) * size_t(h)), b(a.size());
  std::vector<double> sums;
  const std::vector<int> boxes = boxesForGauss(sigma);
  // Blurs alpha and the three colours one byte at a time with the same boxes. Since the colours
  // are premultiplied, transparent pixels bring no colour of their own into their neighbours.
  for (int shift = 0; shift < 32; shift += 8) {
    for (int y = 0; y < h; ++y) {
      auto* row = reinterpret_cast<const uint32_t*>(bm.data() + size_t(y) * size_t(bm.stride()));
      for (int x = 0; x < w; ++x) a[size_t(y) * size_t(w) + size_t(x)] = float((row[x] >> shift) & 0xFF);
    }
    for (int size : boxes) {
      const int r = (size - 1) / 2;
      // Rows go from a to b and columns back from b to a, so after each box the result is in a,
      // ready for the next.
      boxRows(a, b, w, h, r);
      boxColumns(b, a, w, h, r, sums);
    }
    for (int y = 0; y < h; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(bm.data() + size_t(y) * size_t(bm.stride()));
      for (int x = 0; x < w; ++x) {
        const uint32_t v = toByte(a[size_t(y) * size_t(w) + size_t(x)]);
        // Replaces this channel's byte only; the others still hold the values their own turn will
        // read or has written.
        row[x] = (row[x] & ~(0xFFu << shift)) | v << shift;
      }
    }
  }
  // Premultiplied colour never exceeds alpha.
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(bm.data() + size_t(y) * size_t(bm.stride()));
    for (int x = 0; x < w; ++x) {
      const uint32_t alpha = row[x] >> 24;
      uint32_t px = row[x];
      for (int shift = 0; shift < 24; shift += 8)
        if (((px >> shift) & 0xFF) > alpha) px = (px & ~(0xFFu << shift)) | alpha << shift;
      row[x] = px;
    }
  }
  bm.markDirty();
}

void LayerRenderer::setApartOnWholeCanvas(bool whole) { wholeCanvasApart.store(whole); }

// Draws over what the target already holds, without clearing it. An empty target is left alone.
void LayerRenderer::render(const Layer& root, const image::Bitmap& target, double scale, double now) {
  if (target.empty()) return;
  cairo_t* cr = cairo_create(target.surface());
  const Canvas canvas{target.width(), target.height(), scale, now};
  // The root's own position places it; the screen's scale makes pixels.
  renderLayer(cr, root, Transform3D::scale(scale, scale, 1), canvas);
  cairo_destroy(cr);
  target.flush();
}

StatusOr<image::Bitmap> LayerRenderer::renderToBitmap(const Layer& root, image::Size size, double scale, double now,
                                                      std::optional<image::Color> background) {
  // Negated comparisons turn away NaN as well as zero and negative sizes.
  if (!(scale > 0) || !(size.width > 0) || !(size.height > 0)) return invalidArgumentError("nothing to draw");
  // Rounded up so that a part pixel at the edge still has room: 10.2 points at scale 2 make 21
  // pixels.
  auto bm = image::Bitmap::make(int(std::ceil(size.width * scale)), int(std::ceil(size.height * scale)));
  if (!bm.ok()) return bm.status();
  if (background) {
    cairo_t* cr = cairo_create(bm->surface());
    cairo_set_source_rgba(cr, background->red, background->green, background->blue, background->alpha);
    cairo_paint(cr);
    cairo_destroy(cr);
  }
  render(root, *bm, scale, now);
  return bm;
}

}  // namespace plat::ui
