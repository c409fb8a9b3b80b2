// plat::ui::LayerRenderer: draws a layer tree with Cairo into a bitmap.
//
// The tree is drawn as it shows at UIClock time `now` (running animations
// included) at a scale of pixels per point. What it does per layer, in order:
// skip when hidden or fully transparent; place the layer by the affine fit
// of its projected corners (exact for 2-D transforms); fill the background
// (rounded by the corner radius), draw contents by gravity and the layer's
// own drawing, then the sublayers (clipped to the rounded bounds with
// masksToBounds), then the border. Opacity applies to the layer and its
// sublayers as one group; a mask layer's alpha clips that group. A layer
// with a shadow, filters or a compositing filter is drawn apart first: its
// filters run on those pixels ("gaussianBlur": a Gaussian of standard
// deviation radius / 2 points, "colorTint", "colorInvert", "desaturate"),
// the shadow is the blurred alpha in the shadow colour at the offset (in
// points, y down), and the result is composited by the filter's blend
// ("plusDarker": max(0, S + D - Sa·Da) per premultiplied channel;
// "plusLighter", "multiply", "screen", "overlay", "darken", "lighten",
// "colorDodge", "colorBurn", "softLight", "hardLight", "difference",
// "exclusion", "sourceAtop" as Cairo's operators; any other as normal).
#pragma once

#include "platform/image/Bitmap.h"
#include "platform/ui/Layer.h"

namespace plat::ui {

class LayerRenderer {
 public:
  // Draws over what the bitmap holds.
  static void render(const Layer& root, const image::Bitmap& target, double scale, double now);
  // A new bitmap of the size times the scale (rounded up), the tree drawn over
  // `background` (clear when nullopt).
  static StatusOr<image::Bitmap> renderToBitmap(const Layer& root, image::Size size, double scale, double now,
                                                std::optional<image::Color> background = std::nullopt);

  // The blur the filters and shadows use, on an ARGB32 bitmap in place:
  // sigma in pixels.
  static void blur(const image::Bitmap& bitmap, double sigma);

  // A layer drawn apart is drawn into a bitmap covering only the pixels it
  // can reach; this draws every one on a bitmap the size of the canvas
  // instead, the plain way the bounded one is checked against.
  static void setApartOnWholeCanvas(bool whole);
};

}  // namespace plat::ui
