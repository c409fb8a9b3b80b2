/*
 * Gathers debugging outlines, snapshots, tree searches, corner masks, a pop-up animation and size
 * checks for views. The functions keep no state of their own; lasting changes go to the view's
 * layer. Both snapshot routes render that layer at the UI clock's current time, one into tightly
 * packed bytes at scale 1, the other into an image context at the context's scale. Searches walk
 * down subviews or up superviews and give null when nothing matches.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/ViewRWAdditions.h"

#include <cairo.h>

#include <cmath>
#include <cstdio>

#include "platform/app/ClassRegistry.h"
#include "platform/image/Bitmap.h"
#include "platform/image/ImageContext.h"
#include "platform/ui/Animation.h"
#include "platform/ui/LayerRenderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Transform3D.h"
#include "platform/ui/UIClock.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/VQImageFunctions.h"

using plat::image::Rect;
using plat::ui::View;

namespace {

std::string describe(const plat::ui::Responder& r) {
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(&r));
  return std::string("<") + r.className() + ": " + address + ">";
}

// Matches by class name through the registry, not by C++ type.
bool kindOf(const View& v, const std::string& name) { return plat::app::ClassRegistry::isKindOf(v.className(), name); }

}  // namespace

void ViewRWAdditions::debugHighlightView(View& v) { debugHighlightViewWithColorWidth(v, {1, 0, 0, 1}, 2); }
void ViewRWAdditions::debugHighlightViewBlue(View& v) { debugHighlightViewWithColorWidth(v, {0, 0, 1, 1}, 2); }

// Overwrites the layer's corner radius and background as well as its border; the fill's alpha is
// 0.3 whatever alpha the colour brings.
void ViewRWAdditions::debugHighlightViewWithColorWidth(View& v, Color color, double width) {
  v.layer()->setBorder(width, color);
  v.layer()->setCornerRadius(4);
  Color faint = color;
  faint.alpha = 0.3;
  v.layer()->setBackgroundColor(faint);
}

std::optional<plat::image::Color> ViewRWAdditions::debugingBorderColor(const View& v) {
  // Width decides whether a border exists, which pairs with the setter below: no colour gives
  // width 0, and reading it back gives no colour.
  if (v.layer()->model().borderWidth <= 0) return std::nullopt;
  return v.layer()->model().borderColor;
}

void ViewRWAdditions::setDebugingBorderColor(View& v, std::optional<Color> color) {
  v.layer()->setBorder(color ? 1 : 0, color.value_or(Color{0, 0, 0, 1}));
}

// Fractions of a point are cut off, so a width of 10.9 gives 10 pixels. On an empty size or failed
// bitmap the result carries the dimensions but no bytes or image.
ViewRWAdditions::Snapshot ViewRWAdditions::snapshotVqBytes(View& v) {
  Snapshot s;
  s.width = int(v.bounds().size.width);
  s.height = int(v.bounds().size.height);
  auto bm = plat::image::Bitmap::make(std::max(s.width, 0), std::max(s.height, 0));
  if (!bm.ok() || s.width <= 0 || s.height <= 0) return s;
  plat::ui::LayerRenderer::render(*v.layer(), *bm, 1, plat::ui::UIClock::now());
  // Cairo keeps one native-endian word per pixel, alpha in the top byte.
  s.bytes.resize(size_t(s.width) * size_t(s.height) * 4);
  // Pending cairo drawing must reach memory before the pixels are read directly.
  cairo_surface_flush(bm->surface());
  const uint8_t* data = bm->data();
  for (int y = 0; y < s.height; ++y) {
    // Source rows are found by stride, which may exceed width times 4; the output rows have no
    // padding.
    const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(bm->stride()));
    uint8_t* out = s.bytes.data() + size_t(y) * size_t(s.width) * 4;
    for (int x = 0; x < s.width; ++x) {
      const uint32_t p = row[x];
      // Word 0x80402010 becomes bytes 40 20 10 80, in the order red, green, blue, alpha. The
      // colours stay premultiplied, as cairo stores them.
      out[x * 4 + 0] = uint8_t(p >> 16);
      out[x * 4 + 1] = uint8_t(p >> 8);
      out[x * 4 + 2] = uint8_t(p);
      out[x * 4 + 3] = uint8_t(p >> 24);
    }
  }
  // The image is made from the bytes, back in the toolkit's pixel words.
  auto pixels = plat::image::Bitmap::make(s.width, s.height);
  // The bytes are already complete here, so a caller may get them without an image.
  if (!pixels.ok()) return s;
  uint8_t* dst = pixels->data();
  for (int y = 0; y < s.height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(dst + size_t(y) * size_t(pixels->stride()));
    const uint8_t* in = s.bytes.data() + size_t(y) * size_t(s.width) * 4;
    for (int x = 0; x < s.width; ++x)
      row[x] = uint32_t(in[x * 4 + 3]) << 24 | uint32_t(in[x * 4]) << 16 | uint32_t(in[x * 4 + 1]) << 8 | in[x * 4 + 2];
  }
  pixels->markDirty();
  s.image = plat::image::Image::make(std::move(*pixels), 1.0);
  return s;
}

plat::image::ImageRef ViewRWAdditions::snapshot_vq(View& v) { return snapshotVqBytes(v).image; }

plat::image::ImageRef ViewRWAdditions::imageSnapshot(View& v) {
  const plat::image::Size size = v.bounds().size;
  // Written as a negated test so that a NaN size is refused along with zero and negative ones.
  if (!(size.width > 0 && size.height > 0)) {
    RW_LOG("Snapshotting a VQSizeZero view: %@", describe(v));
    return nullptr;
  }
  RWGraphicsBeginImageContextWithOptions(size, v.isOpaque(), 0);
  cairo_t* cr = plat::image::ImageContext::current();
  if (!cr) return nullptr;
  const double scale = plat::image::ImageContext::currentScale();
  cairo_surface_t* target = cairo_get_target(cr);
  // The extra reference gives this wrapper its own hold on the surface, which the image context
  // still needs when the image is taken.
  plat::image::Bitmap view = plat::image::Bitmap::adopt(cairo_surface_reference(target));
  cairo_surface_flush(target);
  plat::ui::LayerRenderer::render(*v.layer(), view, scale, plat::ui::UIClock::now());
  // Tells cairo that the pixels may have changed outside its own drawing calls.
  view.markDirty();
  return plat::image::ImageContext::takeImageAndEnd(scale);
}

// All direct subviews are tested before any is searched deeper, so a direct match beats one nested
// under an earlier sibling. The view itself is not tested.
plat::ui::ViewRef ViewRWAdditions::subviewOfClass(View& v, const std::string& name) {
  for (const auto& s : v.subviews())
    if (kindOf(*s, name)) return s;
  for (const auto& s : v.subviews())
    if (auto found = subviewOfClass(*s, name)) return found;
  return nullptr;
}

View* ViewRWAdditions::ancestorOfClass(View& v, const std::string& name) {
  for (View* a = v.superview(); a; a = a->superview())
    if (kindOf(*a, name)) return a;
  return nullptr;
}

// Tests the view itself, then its subtree depth first; a view in no window cannot match.
plat::ui::ViewRef ViewRWAdditions::findFirstResponder(View& v) {
  if (plat::ui::Window* w = v.window(); w && w->firstResponder().get() == &v) return v.self();
  for (const auto& s : v.subviews())
    if (auto found = findFirstResponder(*s)) return found;
  return nullptr;
}

void ViewRWAdditions::printResponderChain(View& v) {
  unsigned long n = 1;
  for (const plat::ui::Responder* r = &v; r; r = r->nextResponder())
    std::printf("%lu. %s\n", n++, describe(*r).c_str());
  std::fflush(stdout);
}

// The outline is fixed from the bounds at the time of the call, so a view that is resized needs
// another call.
void ViewRWAdditions::setRoundedCornersRadius(View& v, unsigned corners, double radius) {
  const Rect b = v.bounds();
  const double minX = b.origin.x, maxX = b.origin.x + b.size.width, midY = b.origin.y + b.size.height / 2;
  const double minY = b.origin.y, maxY = b.origin.y + b.size.height;
  // Clockwise from the left edge's middle; each corner an arc when its bit is set.
  auto mask = plat::ui::Layer::make();
  mask->setFrame(b);
  mask->setDrawer([=](cairo_t* cr, const Rect&) {
    auto corner = [&](double cx, double cy, double sx, double sy, double from, bool round) {
      if (!round || radius <= 0) {
        cairo_line_to(cr, cx, cy);
        return;
      }
      // cairo_arc first draws a line from the current point to the arc's start, which makes the
      // straight edges. With maxX 100, minY 0 and radius 8, the top right arc has its centre at
      // (92, 8) and runs from (92, 0) to (100, 8).
      cairo_arc(cr, cx + sx * radius, cy + sy * radius, radius, from, from + M_PI / 2);
    };
    cairo_new_path(cr);
    cairo_move_to(cr, minX, midY);
    corner(minX, minY, 1, 1, M_PI, corners & kTopLeft);
    corner(maxX, minY, -1, 1, 3 * M_PI / 2, corners & kTopRight);
    corner(maxX, maxY, -1, -1, 0, corners & kBottomRight);
    corner(minX, maxY, 1, -1, M_PI / 2, corners & kBottomLeft);
    cairo_close_path(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_fill(cr);
  });
  v.layer()->setMask(nullptr);
  v.layer()->setMask(mask);
}

void ViewRWAdditions::attachPopUpAnimation(View& v) {
  auto scale = [](double s) {
    const plat::ui::Transform3D t = plat::ui::Transform3D::scale(s, s, 1);
    std::vector<double> v(16);
    for (int i = 0; i < 16; ++i) v[size_t(i)] = t.m[i / 4][i % 4];
    return v;
  };
  // Over 0.2 s the scale starts at 0.5, reaches 1.2 at 0.1 s, dips to 0.9 at 0.18 s and ends at 1.
  auto a = plat::ui::Animation::keyframe("transform", {scale(0.5), scale(1.2), scale(0.9), scale(1.0)},
                                         {0, 0.5, 0.9, 1}, 0.2);
  a->fillMode = plat::ui::FillMode::kForwards;
  a->removedOnCompletion = false;
  v.layer()->addAnimation(a, "popup");
}

bool ViewRWAdditions::isViewSizeFullScreenInWindowIgnoreInWindowCheck(View& v, plat::ui::Window* window, bool ignore) {
  plat::image::Size size = v.bounds().size;
  if (window && v.window()) {
    // The window's points are the screen's: it fills the screen at its origin.
    size = v.convertRectTo(v.bounds(), window).size;
  }
  const plat::image::Size screen = plat::ui::Screen::main().bounds().size;
  if (size.width == screen.width && size.height == screen.height) return true;
  // A size matching the screen turned on its side counts only when the caller ignores the window
  // check or the view has no window.
  if (size.height == screen.width && size.width == screen.height) return ignore || !v.window();
  return false;
}

// Only the centre is converted and the size is kept: a 20 by 20 rect at (10, 10) whose centre maps
// to (50, 60) moves to (40, 50).
Rect ViewRWAdditions::adjustRectCenterFromView(View& v, Rect r, const View* from) {
  const plat::image::Point c{r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
  const plat::image::Point moved = v.convertPointFrom(c, from);
  r.origin.x += moved.x - c.x;
  r.origin.y += moved.y - c.y;
  return r;
}

namespace {
using SC = plat::ui::SizeClass;
SC horizontal(const View& v) { return v.traitCollection().horizontalSizeClass; }
SC vertical(const View& v) { return v.traitCollection().verticalSizeClass; }
}  // namespace

// An unspecified size class answers false here and to both the compact and regular questions.
bool ViewRWAdditions::isHorizontallySpecified(const View& v) { return horizontal(v) != SC::kUnspecified; }
bool ViewRWAdditions::isHorizontallyCompact(const View& v) { return horizontal(v) == SC::kCompact; }
bool ViewRWAdditions::isHorizontallyRegular(const View& v) { return horizontal(v) == SC::kRegular; }
bool ViewRWAdditions::isVerticallySpecified(const View& v) { return vertical(v) != SC::kUnspecified; }
bool ViewRWAdditions::isVerticallyCompact(const View& v) { return vertical(v) == SC::kCompact; }
bool ViewRWAdditions::isVerticallyRegular(const View& v) { return vertical(v) == SC::kRegular; }

// Ignores both arguments and changes nothing.
void ViewRWToolbar::RWToolbarUpdateForMiniBarState(plat::ui::View&, bool) {}
