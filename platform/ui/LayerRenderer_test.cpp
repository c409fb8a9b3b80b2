/*
 * Checks LayerRenderer::renderToBitmap by drawing small layer trees and comparing pixels. The
 * first table pairs each tree with a reference picture drawn straight in cairo, under a tolerance
 * set per case; the second renders one scene twice, on bounded and on canvas-sized bitmaps, and
 * wants identical pixels. Single tests between them read chosen pixels of their own scenes. Trees
 * are laid out in points and references in pixels, so a case at scale 2 has doubled numbers on the
 * reference side. The switch between the two bitmap sizes belongs to LayerRenderer and outlives a
 * test, so the second table's fixture resets it.
 */
#include "platform/ui/LayerRenderer.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace plat::ui {
namespace {

// The canvas of the first table in pixels, whatever the scale: a case at scale 2 has 32 x 24
// points to lay out in.
constexpr int kW = 64, kH = 48;

// maxDiff is the largest channel difference found, tolerated or not, so a failed case can report
// how far off it was.
struct Compare {
  int maxDiff = 0;
  double fractionOver = 0;  // of pixels with a channel off by more than the tolerance
};

// The loops run over a's size, so b must be at least as large, and a must have pixels because its
// area is the divisor. A pixel counts once, by its worst channel: 0xFF102030 against 0xFF122038
// differs by 2 and by 8, so worst is 8, which is over a tolerance of 7 but not of 8.
Compare compare(const image::Bitmap& a, const image::Bitmap& b, int tolerance) {
  Compare c;
  int over = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const uint32_t p = a.pixelARGB(x, y), q = b.pixelARGB(x, y);
      int worst = 0;
      // The shifts 0, 8, 16 and 24 take in blue, green, red and alpha, so a wrongly transparent
      // pixel is caught as well as a wrong colour.
      for (int s = 0; s < 32; s += 8) worst = std::max(worst, std::abs(int((p >> s) & 0xFF) - int((q >> s) & 0xFF)));
      c.maxDiff = std::max(c.maxDiff, worst);
      if (worst > tolerance) ++over;
    }
  c.fractionOver = double(over) / (a.width() * a.height());
  return c;
}

image::Bitmap blank(int w, int h) {
  auto bm = image::Bitmap::make(w, h);
  EXPECT_TRUE(bm.ok());
  return *bm;
}

// Bounds start at (0, 0) and match the frame in size, so sublayer coordinates count from this
// layer's top left corner without scaling.
LayerRef layerAt(double x, double y, double w, double h, image::Color color) {
  LayerRef l = Layer::make();
  l->setFrame(image::makeRect(x, y, w, h));
  l->setBounds(image::makeRect(0, 0, w, h));
  l->setBackgroundColor(color);
  return l;
}

// A Gaussian blur of an ARGB32 bitmap by its definition (separable kernel out to 4 sigma).
void exactGaussian(const image::Bitmap& bm, double sigma) {
  // The loops below bypass cairo and touch the pixel memory, so pending drawing must land first;
  // markDirty() at the end tells cairo about the edits.
  bm.flush();
  // Four sigma each way: sigma 3 gives r = 12 and 25 weights, sigma 2 gives r = 8 and 17 weights.
  const int w = bm.width(), h = bm.height(), r = int(std::ceil(sigma * 4));
  std::vector<double> k(size_t(2 * r + 1));
  double sum = 0;
  for (int i = -r; i <= r; ++i) sum += k[size_t(i + r)] = std::exp(-i * i / (2 * sigma * sigma));
  // Scaled to a sum of 1, so an even area wider than the kernel keeps its value.
  for (auto& v : k) v /= sum;
  std::vector<double> ch(size_t(w * h)), tmp(ch.size());
  // Each byte is blurred on its own, alpha like the colours. That is right because ARGB32 colours
  // are premultiplied; blurring unmultiplied colours would let transparent pixels tint the edges.
  for (int s = 0; s < 32; s += 8) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) ch[size_t(y * w + x)] = (bm.pixelARGB(x, y) >> s) & 0xFF;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Neighbours outside the bitmap add nothing and the weights are not scaled up to make up
        // for them, so the outside acts as transparent and values fall off towards the border.
        double v = 0;
        for (int i = -r; i <= r; ++i)
          if (x + i >= 0 && x + i < w) v += k[size_t(i + r)] * ch[size_t(y * w + x + i)];
        // The first pass stays in doubles; rounding happens once, when the second pass writes the
        // byte.
        tmp[size_t(y * w + x)] = v;
      }
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        double v = 0;
        for (int i = -r; i <= r; ++i)
          if (y + i >= 0 && y + i < h) v += k[size_t(i + r)] * tmp[size_t((y + i) * w + x)];
        auto* row = reinterpret_cast<uint32_t*>(bm.data() + size_t(y) * size_t(bm.stride()));
        // Replaces only the byte at s. Channels not yet visited must keep their source values,
        // since ch is read from this same bitmap at the start of each round.
        row[x] = (row[x] & ~(0xFFu << s)) | uint32_t(std::lround(std::clamp(v, 0.0, 255.0))) << s;
      }
  }
  bm.markDirty();
}

// One row of the first table. The tree is built in points and rendered at scale, while reference
// draws the same picture in pixels. A pixel is over when one channel differs by more than
// tolerance, and allowedFraction is the share of such pixels a case may have; 0 allows none.
struct DrawingCase {
  std::string name;
  double scale;
  std::function<LayerRef()> tree;
  std::function<void(cairo_t*, const image::Bitmap&)> reference;  // drawn in pixels
  int tolerance;
  double allowedFraction;
};

// 40 x 40 pixels: red, green, blue and white quarters.
image::ImageRef quarters() {
  image::Bitmap bm = blank(40, 40);
  cairo_t* cr = cairo_create(bm.surface());
  const double colours[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
  for (int i = 0; i < 4; ++i) {
    cairo_set_source_rgb(cr, colours[i][0], colours[i][1], colours[i][2]);
    // i % 2 picks the column and i / 2 the row, so red is top left, green top right, blue bottom
    // left and white bottom right. Four distinct quarters make a flipped or shifted image show up.
    cairo_rectangle(cr, (i % 2) * 20, (i / 2) * 20, 20, 20);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  bm.flush();
  return image::Image::make(bm);
}

std::vector<DrawingCase> drawingCases() {
  std::vector<DrawingCase> cases;
  cases.push_back({"zOrderByPositionThenOrder", 1,
                   [] {
                     LayerRef root = layerAt(0, 0, kW, kH, {1, 1, 1, 1});
                     LayerRef red = layerAt(4, 4, 30, 30, {1, 0, 0, 1});
                     LayerRef blue = layerAt(20, 10, 30, 30, {0, 0, 1, 1});
                     // The two overlap in x 20 to 34 and y 10 to 34. By order of adding alone blue
                     // would cover that area; the z position has to win, which is why the
                     // reference paints red second.
                     red->setZPosition(1);  // added first, drawn last
                     root->addSublayer(red);
                     root->addSublayer(blue);
                     return root;
                   },
                   [](cairo_t* cr, const image::Bitmap&) {
                     cairo_set_source_rgb(cr, 1, 1, 1);
                     cairo_paint(cr);
                     cairo_set_source_rgb(cr, 0, 0, 1);
                     cairo_rectangle(cr, 20, 10, 30, 30);
                     cairo_fill(cr);
                     cairo_set_source_rgb(cr, 1, 0, 0);
                     cairo_rectangle(cr, 4, 4, 30, 30);
                     cairo_fill(cr);
                   },
                   0, 0});
  cases.push_back({"opacityFadesTheGroupNotEachSublayer", 1,
                   [] {
                     LayerRef root = layerAt(0, 0, kW, kH, {1, 1, 1, 1});
                     LayerRef group = layerAt(0, 0, kW, kH, {0, 0, 0, 0});
                     group->addSublayer(layerAt(4, 4, 30, 30, {1, 0, 0, 1}));
                     group->addSublayer(layerAt(20, 10, 30, 30, {0, 0, 1, 1}));
                     // In the overlap the group shows only blue, so half of it over white is (0.5,
                     // 0.5, 1). Fading each sublayer by itself would let red through: blue at half
                     // over (1, 0.5, 0.5) gives (0.5, 0.25, 0.75).
                     group->setOpacity(0.5);
                     root->addSublayer(group);
                     return root;
                   },
                   [](cairo_t* cr, const image::Bitmap&) {
                     cairo_set_source_rgb(cr, 1, 1, 1);
                     cairo_paint(cr);
                     // The cairo group composes both rectangles opaquely first, so the alpha of
                     // 0.5 is applied once to the finished pair.
                     cairo_push_group(cr);
                     cairo_set_source_rgb(cr, 1, 0, 0);
                     cairo_rectangle(cr, 4, 4, 30, 30);
                     cairo_fill(cr);
                     cairo_set_source_rgb(cr, 0, 0, 1);
                     cairo_rectangle(cr, 20, 10, 30, 30);
                     cairo_fill(cr);
                     cairo_pop_group_to_source(cr);
                     cairo_paint_with_alpha(cr, 0.5);
                   },
                   1, 0});
  cases.push_back({"roundedClipAtScale2", 2,
                   [] {
                     LayerRef root = layerAt(0, 0, kW / 2.0, kH / 2.0, {0, 0, 0, 1});
                     LayerRef clip = layerAt(2, 2, 20, 16, {0, 0, 0, 0});
                     clip->setMasksToBounds(true);
                     clip->setCornerRadius(6);
                     // In root points this green square runs from -3 to 37 both ways and the clip
                     // only from 2 to 22 and 2 to 18, so green fills the whole clip and the
                     // visible outline comes from the rounded clip alone.
                     clip->addSublayer(layerAt(-5, -5, 40, 40, {0, 1, 0, 1}));
                     root->addSublayer(clip);
                     return root;
                   },
                   [](cairo_t* cr, const image::Bitmap&) {
                     cairo_set_source_rgb(cr, 0, 0, 0);
                     cairo_paint(cr);
                     // The clip's points doubled: the origin 2 becomes 4, the size 20 x 16 becomes
                     // 40 x 32 and the radius 6 becomes 12. Clipping at one pixel per point and
                     // enlarging afterwards would give coarser corners.
                     const double x = 4, y = 4, w = 40, h = 32, r = 12;
                     cairo_new_sub_path(cr);
                     cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
                     cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
                     cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
                     cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
                     cairo_close_path(cr);
                     cairo_set_source_rgb(cr, 0, 1, 0);
                     cairo_fill(cr);
                   },
                   2, 0});
  cases.push_back({"contentsByGravityScaledDown", 1,
                   [] {
                     LayerRef root = layerAt(0, 0, kW, kH, {0, 0, 0, 1});
                     LayerRef fill = layerAt(2, 2, 20, 20, {0, 0, 0, 0});
                     fill->setContents(quarters());
                     LayerRef fit = layerAt(30, 2, 30, 20, {0, 0, 0, 0});
                     fit->setContents(quarters());
                     // The aspect fit takes the smaller of 30 / 40 and 20 / 40, so the image is
                     // drawn at half size, 20 x 20, and the 10 points left over in width are split
                     // into 5 on each side.
                     fit->setContentsGravity("resizeAspect");
                     root->addSublayer(fill);
                     root->addSublayer(fit);
                     return root;
                   },
                   [](cairo_t* cr, const image::Bitmap&) {
                     cairo_set_source_rgb(cr, 0, 0, 0);
                     cairo_paint(cr);
                     const image::ImageRef img = quarters();
                     // Scaled into 20 x 20 at (2, 2), and fitted into 30 x 20 at (30, 2): 20 x 20 at (35, 2).
                     for (double x : {2.0, 35.0}) {
                       cairo_save(cr);
                       cairo_translate(cr, x, 2);
                       cairo_scale(cr, 0.5, 0.5);
                       cairo_set_source_surface(cr, img->bitmap().surface(), 0, 0);
                       cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
                       // The rectangle is in image units under the 0.5 scale, so it covers 20 x 20
                       // pixels and ends exactly at the image's edge; a larger one would not
                       // change the picture, since nothing lies beyond the source.
                       cairo_rectangle(cr, 0, 0, 40, 40);
                       cairo_fill(cr);
                       cairo_restore(cr);
                     }
                   },
                   2, 0});
  cases.push_back({"maskAlphaClipsLayerAndSublayers", 1,
                   [] {
                     LayerRef root = layerAt(0, 0, kW, kH, {1, 1, 1, 1});
                     LayerRef masked = layerAt(8, 8, 40, 30, {0, 0, 1, 1});
                     masked->addSublayer(layerAt(10, 10, 40, 40, {1, 0, 0, 1}));
                     // The mask sits in the masked layer's coordinates, so it covers x 8 to 28 and
                     // y 8 to 38 of the canvas. Its alpha of 0.5 fades what it covers, and
                     // everything outside it disappears, including the red sublayer that reaches
                     // past its parent.
                     masked->setMask(layerAt(0, 0, 20, 30, {0, 0, 0, 0.5}));
                     root->addSublayer(masked);
                     return root;
                   },
                   [](cairo_t* cr, const image::Bitmap&) {
                     cairo_set_source_rgb(cr, 1, 1, 1);
                     cairo_paint(cr);
                     cairo_push_group(cr);
                     cairo_set_source_rgb(cr, 0, 0, 1);
                     cairo_rectangle(cr, 8, 8, 40, 30);
                     cairo_fill(cr);
                     cairo_set_source_rgb(cr, 1, 0, 0);
                     cairo_rectangle(cr, 18, 18, 40, 40);
                     cairo_fill(cr);
                     cairo_pop_group_to_source(cr);
                     // Clip and alpha apply to the finished group, so where red lies over blue the
                     // result is half red over white, (1, 0.5, 0.5), with no blue mixed in.
                     cairo_rectangle(cr, 8, 8, 20, 30);
                     cairo_clip(cr);
                     cairo_paint_with_alpha(cr, 0.5);
                   },
                   1, 0});
  // The scale is captured by value because the closures run long after this loop has ended.
  for (double scale : {1.0, 2.0})
    cases.push_back({"hairlineAtScale" + std::to_string(int(scale)), scale,
                     [scale] {
                       LayerRef root = layerAt(0, 0, kW / scale, kH / scale, {1, 1, 1, 1});
                       // 1 / scale points is one device pixel: at scale 2 the layer is half a
                       // point high and starts at y = 10 points, so it fills row 20 alone. With a
                       // tolerance of 0, a line smeared over two rows or rounded away fails.
                       root->addSublayer(layerAt(2, 10, 20, 1 / scale, {0, 0, 0, 1}));
                       return root;
                     },
                     [scale](cairo_t* cr, const image::Bitmap&) {
                       cairo_set_source_rgb(cr, 1, 1, 1);
                       cairo_paint(cr);
                       cairo_set_source_rgb(cr, 0, 0, 0);
                       cairo_rectangle(cr, 2 * scale, 10 * scale, 20 * scale, 1);  // exactly one pixel row
                       cairo_fill(cr);
                     },
                     0, 0});
  cases.push_back({"shadowIsTheBlurredAlphaAtTheOffset", 1,
                   [] {
                     // This root has no background, so the canvas stays transparent around the
                     // layer and the comparison covers the alpha of the shadow too.
                     LayerRef root = Layer::make();
                     root->setFrame(image::makeRect(0, 0, kW, kH));
                     root->setBounds(image::makeRect(0, 0, kW, kH));
                     LayerRef l = layerAt(16, 12, 24, 16, {1, 0, 0, 1});
                     // The shadow radius is twice the sigma of the Gaussian: 6 here is matched by
                     // a sigma of 3 in the reference. The offset (3, 4) moves the caster from (16,
                     // 12) to (19, 16).
                     l->setShadow(image::Color{0, 0, 0, 1}, 0.75, {3, 4}, 6);
                     root->addSublayer(l);
                     return root;
                   },
                   [](cairo_t* cr, const image::Bitmap& target) {
                     auto shadow = blank(kW, kH);
                     cairo_t* s = cairo_create(shadow.surface());
                     cairo_set_source_rgba(s, 0, 0, 0, 0.75);
                     cairo_rectangle(s, 19, 16, 24, 16);
                     cairo_fill(s);
                     cairo_destroy(s);
                     // The 0.75 is already in the rectangle's alpha when it is blurred. The shadow
                     // is painted before the red layer, which has to cover the part of it that
                     // lies beneath.
                     exactGaussian(shadow, 3);
                     (void)target;
                     cairo_set_source_surface(cr, shadow.surface(), 0, 0);
                     cairo_paint(cr);
                     cairo_set_source_rgb(cr, 1, 0, 0);
                     cairo_rectangle(cr, 16, 12, 24, 16);
                     cairo_fill(cr);
                   },
                   8, 0});
  cases.push_back({"gaussianBlurFilter", 1,
                   [] {
                     LayerRef root = Layer::make();
                     root->setFrame(image::makeRect(0, 0, kW, kH));
                     root->setBounds(image::makeRect(0, 0, kW, kH));
                     LayerRef l = layerAt(20, 14, 20, 18, {0, 0.5, 1, 1});
                     // A filter radius of 4 corresponds to a sigma of 2, the same halving as for
                     // shadows.
                     l->setFilters({{"gaussianBlur", 4, {}}});
                     root->addSublayer(l);
                     return root;
                   },
                   [](cairo_t* cr, const image::Bitmap& target) {
                     cairo_set_source_rgb(cr, 0, 0.5, 1);
                     cairo_rectangle(cr, 20, 14, 20, 18);
                     cairo_fill(cr);
                     // exactGaussian rewrites the very bitmap cr draws on, so the rectangle has to
                     // be in its pixels first. Nothing may be drawn through cr before the blur
                     // without being blurred too.
                     cairo_surface_flush(cairo_get_target(cr));
                     exactGaussian(target, 2);
                   },
                   // Three box passes stand for the Gaussian: within 8 / 255.
                   8, 0});
  cases.push_back({"tintKeepsAlphaAndTakesTheColour", 1,
                   [] {
                     LayerRef root = layerAt(0, 0, kW, kH, {1, 1, 1, 1});
                     LayerRef l = layerAt(10, 10, 30, 20, {0.2, 0.9, 0.1, 0.6});
                     // The layer's own colour must vanish while its alpha of 0.6 stays: magenta at
                     // 0.6 over white leaves red and blue at 255 and green at 0.4 x 255 = 102.
                     l->setFilters({{"colorTint", 0, {1, 0, 1, 1}}});
                     root->addSublayer(l);
                     return root;
                   },
                   [](cairo_t* cr, const image::Bitmap&) {
                     cairo_set_source_rgb(cr, 1, 1, 1);
                     cairo_paint(cr);
                     cairo_set_source_rgba(cr, 1, 0, 1, 0.6);
                     cairo_rectangle(cr, 10, 10, 30, 20);
                     cairo_fill(cr);
                   },
                   1, 0});
  cases.push_back({"plusDarkerCompositing", 1,
                   [] {
                     LayerRef root = layerAt(0, 0, kW, kH, {0.8, 0.6, 0.9, 1});
                     LayerRef l = layerAt(10, 10, 30, 20, {0.5, 0.7, 0.2, 1});
                     // Channel by channel: 0.5 + 0.8 - 1 = 0.3, 0.7 + 0.6 - 1 = 0.3 and 0.2 + 0.9
                     // - 1 = 0.1.
                     l->setCompositingFilter("plusDarker");
                     root->addSublayer(l);
                     return root;
                   },
                   [](cairo_t* cr, const image::Bitmap&) {
                     cairo_set_source_rgb(cr, 0.8, 0.6, 0.9);
                     cairo_paint(cr);
                     // max(0, S + D - 1) on opaque colours.
                     cairo_set_source_rgb(cr, 0.3, 0.3, 0.1);
                     cairo_rectangle(cr, 10, 10, 30, 20);
                     cairo_fill(cr);
                   },
                   1, 0});
  cases.push_back({"rotationAboutYWithPerspective", 1,
                   [] {
                     LayerRef root = layerAt(0, 0, kW, kH, {0, 0, 0, 1});
                     LayerRef card = layerAt(12, 8, 40, 32, {1, 1, 0, 1});
                     // The rotation comes first in the product, since it gives the flat card the
                     // depth that the perspective then divides by. In the other order the card
                     // would still be at depth 0 when projected.
                     card->setTransform(Transform3D::rotation(0.6, 0, 1, 0).concat(Transform3D::perspective(400)));
                     root->addSublayer(card);
                     return root;
                   },
                   [](cairo_t* cr, const image::Bitmap&) {
                     cairo_set_source_rgb(cr, 0, 0, 0);
                     cairo_paint(cr);
                     // The card's corners about its centre (32, 24), turned about y
                     // and projected from an eye 400 points away.
                     cairo_set_source_rgb(cr, 1, 1, 0);
                     const double corners[4][2] = {{-20, -16}, {20, -16}, {20, 16}, {-20, 16}};
                     for (int i = 0; i < 4; ++i) {
                       const double x = corners[i][0], y = corners[i][1];
                       const double xr = x * std::cos(0.6), z = x * std::sin(0.6);
                       // For the right edge x = 20, so xr is about 16.5, z about 11.3 and w about
                       // 1.028: it lands near 32 + 16.1 and shrinks. The left edge has w about
                       // 0.972, lands near 32 - 17.0 and grows.
                       const double w = 1 + z / 400;
                       if (i == 0)
                         cairo_move_to(cr, 32 + xr / w, 24 + y / w);
                       else
                         cairo_line_to(cr, 32 + xr / w, 24 + y / w);
                     }
                     cairo_close_path(cr);
                     cairo_fill(cr);
                   },
                   // Pixels take the affine fit of the foreshortened card: its
                   // slanted edges are off by a pixel or so.
                   255, 0.06});
  return cases;
}

// GoogleTest finds this by argument lookup, so it must stay in the namespace of DrawingCase.
// Failures then print the case's name instead of its raw bytes.
void PrintTo(const DrawingCase& c, std::ostream* os) { *os << c.name; }

class DrawingTable : public ::testing::TestWithParam<DrawingCase> {};

TEST_P(DrawingTable, SnapshotMatchesTheReference) {
  const DrawingCase& c = GetParam();
  LayerRef tree = c.tree();
  // Dividing by the scale keeps the bitmap at 64 x 48 pixels, the size of the reference.
  const image::Size size{kW / c.scale, kH / c.scale};
  auto drawn = LayerRenderer::renderToBitmap(*tree, size, c.scale, 0);
  ASSERT_TRUE(drawn.ok()) << drawn.status().toString();
  // compare() takes its limits from the drawn bitmap, so a wider one would index past the
  // reference; the test has to stop here.
  ASSERT_EQ(drawn->width(), kW);
  image::Bitmap reference = blank(kW, kH);
  cairo_t* cr = cairo_create(reference.surface());
  c.reference(cr, reference);
  // The context goes first and the flush follows, so all of the reference is in memory before
  // pixelARGB reads it.
  cairo_destroy(cr);
  reference.flush();
  const Compare result = compare(*drawn, reference, c.tolerance);
  EXPECT_LE(result.fractionOver, c.allowedFraction) << "largest difference " << result.maxDiff;
}

// The case name becomes part of the test name, so names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Layers, DrawingTable, ::testing::ValuesIn(drawingCases()),
                         [](const auto& info) { return info.param.name; });

TEST(LayerRendererTest, HiddenAndTransparentLayersDrawNothing) {
  LayerRef root = layerAt(0, 0, 8, 8, {1, 1, 1, 1});
  LayerRef hidden = layerAt(0, 0, 8, 8, {1, 0, 0, 1});
  hidden->setHidden(true);
  LayerRef clear = layerAt(0, 0, 8, 8, {0, 1, 0, 1});
  // Both sublayers are opaque in colour and cover the whole root, so if either one is drawn the
  // sampled pixel is no longer white.
  clear->setOpacity(0);
  root->addSublayer(hidden);
  root->addSublayer(clear);
  auto drawn = LayerRenderer::renderToBitmap(*root, {8, 8}, 1, 0);
  ASSERT_TRUE(drawn.ok());
  EXPECT_EQ(drawn->pixelARGB(4, 4), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace plat::ui

namespace plat::ui {
namespace {

// A sublayer at z under a perspective of -1/1000 on its superlayer is drawn
// scaled by 1000 / (1000 - z) about the superlayer's anchor point.
TEST(LayerRendererTest, SublayerTransformPerspectiveScalesByDepth) {
  LayerRef root = layerAt(0, 0, 200, 200, {0, 0, 0, 1});
  Transform3D perspective;
  // A point at depth z gets w = 1 + z * m[2][3], here 1 - 200 / 1000 = 0.8, and dividing by it
  // enlarges by 1.25.
  perspective.m[2][3] = -0.001;
  root->setSublayerTransform(perspective);
  LayerRef card = layerAt(60, 60, 80, 80, {1, 1, 1, 1});
  card->setZPosition(200);  // 1000 / 800 = 1.25: 100 points wide about (100, 100)
  root->addSublayer(card);
  auto drawn = LayerRenderer::renderToBitmap(*root, {200, 200}, 1, 0);
  ASSERT_TRUE(drawn.ok());
  // 52 and 148 lie outside the card's unscaled span of 60 to 140, so they are white only if the
  // perspective took effect. The samples keep two pixels or more from the edges at 50 and 150,
  // clear of smoothing.
  EXPECT_EQ(drawn->pixelARGB(52, 100), 0xFFFFFFFFu);   // inside 50 ... 150
  EXPECT_EQ(drawn->pixelARGB(148, 148), 0xFFFFFFFFu);
  EXPECT_EQ(drawn->pixelARGB(47, 100), 0xFF000000u);   // outside
  EXPECT_EQ(drawn->pixelARGB(153, 100), 0xFF000000u);
  // The model keeps the depth: the frame is the layer's own.
  EXPECT_EQ(card->frame(), image::makeRect(60, 60, 80, 80));
}

TEST(LayerRendererTest, SaturationFilterAndDestinationOutBlend) {
  // Saturation 1.2 pushes each channel away from the luminance.
  LayerRef root = layerAt(0, 0, 20, 10, {0, 0, 0, 1});
  LayerRef tile = layerAt(0, 0, 10, 10, {0.6, 0.4, 0.4, 1});
  LayerFilter saturation;
  saturation.name = "saturation";
  saturation.amount = 1.2;
  tile->setFilters({saturation});
  root->addSublayer(tile);
  // A white square cut by a black destination-out sublayer over its right
  // half; the square is drawn apart (its opacity), so the cut ends there.
  LayerRef cut = layerAt(10, 0, 10, 10, {1, 1, 1, 1});
  // 0.99 is close enough to 1 to leave white at about 252, yet it makes the square a group.
  // Without the group, the hole would erase the root as well and leave a transparent pixel instead
  // of black.
  cut->setOpacity(0.99);
  // Destination-out uses only the alpha of the hole, which is 1, so the group is emptied there. In
  // root coordinates the hole spans x 15 to 20.
  LayerRef hole = layerAt(5, 0, 5, 10, {0, 0, 0, 1});
  hole->setCompositingFilter("destinationOut");
  cut->addSublayer(hole);
  root->addSublayer(cut);
  auto drawn = LayerRenderer::renderToBitmap(*root, {20, 10}, 1, 0);
  ASSERT_TRUE(drawn.ok());
  const double r = 0.6 * 255, g = 0.4 * 255;
  // Blue equals green in this tile, so g stands in for both. With r = 153 and g = 102 the
  // luminance is about 112.8, which puts red near 161.0 and green near 99.8.
  const double lum = 0.2126 * r + 0.7152 * g + 0.0722 * g;
  const uint32_t px = drawn->pixelARGB(5, 5);
  EXPECT_NEAR(double((px >> 16) & 0xFF), lum + (r - lum) * 1.2, 1.5);
  EXPECT_NEAR(double((px >> 8) & 0xFF), lum + (g - lum) * 1.2, 1.5);
  EXPECT_GE((drawn->pixelARGB(12, 5) >> 16) & 0xFF, 250u);  // the white half
  EXPECT_EQ(drawn->pixelARGB(17, 5), 0xFF000000u);          // cut through to the black below
}

TEST(LayerRendererTest, AShadowPathCastsTheOutlineWhateverTheLayerShows) {
  LayerRef root = layerAt(0, 0, 60, 60, {1, 1, 1, 1});
  LayerRef empty = Layer::make();  // no background: no alpha of its own
  empty->setFrame(image::makeRect(20, 20, 20, 20));
  // Full opacity, no offset and no blur give the shadow hard edges and pure black, so exact values
  // can be expected.
  empty->setShadow(image::Color{0, 0, 0, 1}, 1, {0, 0}, 0);
  auto path = std::make_shared<LayerPath>();
  // The path is in the layer's own coordinates and so covers 20 to 40 of the root. The sample at
  // (30, 30) falls inside it and the one at (10, 10) outside.
  path->rect = image::makeRect(0, 0, 20, 20);
  empty->setShadowPath(path);
  root->addSublayer(empty);
  auto drawn = LayerRenderer::renderToBitmap(*root, {60, 60}, 1, 0);
  ASSERT_TRUE(drawn.ok());
  EXPECT_EQ(drawn->pixelARGB(30, 30), 0xFF000000u);
  EXPECT_EQ(drawn->pixelARGB(10, 10), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace plat::ui

namespace plat::ui {
namespace {

// Layers drawn apart on bitmaps covering only what they can reach give the
// pixels of the same layers drawn apart on bitmaps the size of the canvas.
struct ApartCase {
  std::string name;
  double scale;
  // Adds its layers to a 400 x 300 point root that the test has already given a background.
  std::function<void(Layer& root)> build;
};

// The shadow is what makes the renderer draw this layer apart, so scenes built from it exercise
// the bounded bitmaps.
LayerRef shadowed(double x, double y, double w, double h, image::Size offset, double radius) {
  LayerRef l = layerAt(x, y, w, h, {0.9, 0.5, 0.2, 1});
  l->setCornerRadius(6);
  l->setShadow(image::Color{0.1, 0, 0.3, 1}, 0.8, offset, radius);
  return l;
}

std::vector<ApartCase> apartCases() {
  std::vector<ApartCase> cases;
  cases.push_back({"farFromTheOrigin", 1, [](Layer& root) {
                     // A bounded bitmap starts near the layer instead of at (0, 0), so drawing
                     // that forgets to subtract its origin lands visibly elsewhere.
                     root.addSublayer(shadowed(300, 210, 40, 30, {3, 5}, 8));
                   }});
  cases.push_back({"acrossEveryEdge", 1, [](Layer& root) {
                     // The frames end at x = 430 and y = 330 on the 400 x 300 canvas, and the last
                     // one begins at negative coordinates, so the blur meets cut-off pixels on all
                     // four sides.
                     root.addSublayer(shadowed(370, 120, 60, 40, {4, 4}, 10));   // right
                     root.addSublayer(shadowed(150, 280, 50, 50, {0, 6}, 12));   // bottom
                     root.addSublayer(shadowed(-25, -20, 60, 50, {-5, -5}, 9));  // top left
                   }});
  cases.push_back({"shadowOffsetBringsCutPixelsNear", 1, [](Layer& root) {
                     // Wholly beyond the right edge with its shadow thrown back
                     // onto the canvas: the canvas cuts it before the offset.
                     root.addSublayer(shadowed(405, 100, 30, 30, {-30, 0}, 4));
                   }});
  cases.push_back({"shadowPathAtTwicePixels", 2, [](Layer& root) {
                     LayerRef l = shadowed(160, 240, 50, 40, {7, -3}, 6);
                     auto path = std::make_shared<LayerPath>();
                     // The path reaches 10 points past the layer left and right and 5 above and
                     // below, so a bitmap sized from the layer's frame alone would cut the shadow.
                     path->rect = image::makeRect(-10, -5, 70, 50);
                     path->cornerRadius = 8;
                     l->setShadowPath(path);
                     root.addSublayer(l);
                   }});
  cases.push_back({"rotatedWithABlurFilterAndFractionalOffset", 1, [](Layer& root) {
                     LayerRef l = shadowed(280, 60, 70, 30, {2.5, 3.25}, 5);
                     // Turned by 0.4 radians, the 70 x 30 layer needs a box of about 76 x 55. The
                     // filter's blur, the shadow's blur and a fractional offset then add to what
                     // the bitmap has to cover.
                     l->setTransform(Transform3D::rotation(0.4, 0, 0, 1));
                     LayerFilter blur;
                     blur.name = "gaussianBlur";
                     blur.radius = 6;
                     l->setFilters({blur});
                     root.addSublayer(l);
                   }});
  cases.push_back({"nestedShadowsUnderASublayerTransform", 2, [](Layer& root) {
                     LayerRef outer = shadowed(120, 90, 80, 60, {4, 4}, 6);
                     // Scaling by 1.5 about the centre (40, 30) carries inner from x 50 to 90 out
                     // to 55 to 115, well past outer's width of 80, so the reach must be taken
                     // after the sublayer transform.
                     outer->setSublayerTransform(Transform3D::scale(1.5, 1.5, 1));
                     LayerRef inner = shadowed(50, 40, 40, 30, {6, 2}, 4);
                     outer->addSublayer(inner);
                     LayerRef darker = layerAt(60, 10, 30, 30, {0.2, 0.6, 0.9, 0.8});
                     // This blend reads the pixels beneath it, so a bounded bitmap must hold the
                     // same backdrop as a canvas-sized one.
                     darker->setCompositingFilter("plusDarker");
                     outer->addSublayer(darker);
                     root.addSublayer(outer);
                   }});
  cases.push_back({"ownDrawingReachingAnywhere", 1, [](Layer& root) {
                     LayerRef l = shadowed(200, 150, 20, 20, {3, 3}, 6);
                     LayerRef drawn = Layer::make();
                     drawn->setFrame(image::makeRect(0, 0, 10, 10));
                     drawn->setDrawer([](cairo_t* cr, const image::Rect&) {
                       // In root coordinates this is (50, 50) to (90, 80), far from the layer at
                       // (200, 150). A drawer's reach cannot be told from its frame.
                       cairo_rectangle(cr, -150, -100, 40, 30);  // well outside its bounds
                       cairo_fill(cr);
                     });
                     l->addSublayer(drawn);
                     LayerRef clipped = shadowed(300, 40, 30, 30, {2, 2}, 5);
                     // Here the bounds do limit the reach: the 200 x 200 rectangle drawn inside is
                     // cut to 30 x 30 before the shadow is taken.
                     clipped->setMasksToBounds(true);
                     LayerRef inside = Layer::make();
                     inside->setFrame(image::makeRect(5, 5, 10, 10));
                     inside->setDrawer([](cairo_t* cr, const image::Rect&) {
                       cairo_rectangle(cr, -50, -50, 200, 200);
                       cairo_fill(cr);
                     });
                     clipped->addSublayer(inside);
                     root.addSublayer(l);
                     root.addSublayer(clipped);
                   }});
  cases.push_back({"groupsForOpacityAndMaskAcrossAnEdge", 1, [](Layer& root) {
                     // Runs to x = 430 and y = 320, so the canvas cuts the faded group at its
                     // bottom right corner.
                     LayerRef faded = layerAt(350, 250, 80, 70, {0.2, 0.3, 0.8, 1});
                     faded->setOpacity(0.6);
                     faded->setBorder(3, {0, 0, 0, 1});
                     faded->addSublayer(layerAt(20, 20, 30, 30, {0.9, 0.1, 0.1, 1}));
                     root.addSublayer(faded);
                     LayerRef masked = layerAt(40, 200, 60, 60, {0.1, 0.7, 0.3, 1});
                     LayerRef mask = layerAt(10, 10, 40, 40, {0, 0, 0, 0.5});
                     // A radius of half the 40 point side turns the mask into a disc, so its
                     // smoothed edge is compared as well.
                     mask->setCornerRadius(20);
                     masked->setMask(mask);
                     root.addSublayer(masked);
                   }});
  return cases;
}

// TearDown runs even when an ASSERT leaves the test early, so the static switch cannot stay on for
// the tests that follow.
class ApartTable : public ::testing::TestWithParam<ApartCase> {
 protected:
  void TearDown() override { LayerRenderer::setApartOnWholeCanvas(false); }
};

TEST_P(ApartTable, BoundedBitmapsDrawTheWholeCanvasPixels) {
  const ApartCase& c = GetParam();
  LayerRef root = layerAt(0, 0, 400, 300, {0.95, 0.95, 0.9, 1});
  c.build(*root);
  // Drawn before the switch is turned on; both renderings use the same tree and differ only in
  // that setting.
  auto bounded = LayerRenderer::renderToBitmap(*root, {400, 300}, c.scale, 0);
  LayerRenderer::setApartOnWholeCanvas(true);
  auto whole = LayerRenderer::renderToBitmap(*root, {400, 300}, c.scale, 0);
  ASSERT_TRUE(bounded.ok() && whole.ok());
  // Each blur sums the same pixels in the same order, so not even rounding differs.
  EXPECT_EQ(compare(*bounded, *whole, 0).maxDiff, 0) << c.name;
  // The scene shows a shadow at all: something differs from the background.
  LayerRef plain = layerAt(0, 0, 400, 300, {0.95, 0.95, 0.9, 1});
  auto background = LayerRenderer::renderToBitmap(*plain, {400, 300}, c.scale, 0);
  ASSERT_TRUE(background.ok());
  // The exempt case has its layer wholly off the canvas and cut before the offset, so its picture
  // may equal the plain background.
  if (c.name != "shadowOffsetBringsCutPixelsNear") {
    // A single pixel more than 8 steps off is enough. Without this check two equally empty
    // renderings would pass as equal.
    EXPECT_GT(compare(*bounded, *background, 8).maxDiff, 8) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Layers, ApartTable, ::testing::ValuesIn(apartCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace plat::ui
