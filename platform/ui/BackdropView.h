// plat::ui::BackdropView: a view that stands for a blur of what lies behind
// it, chosen by a style number, with a group name (backdrops of one group
// share their blur).
//
// The styles are ours: each blurs by three box-blur passes of its radius
// (pixels at scale 1, times the scale), then scales the colour saturation
// and lays its tint over the result. blurredImage() gives that of an image.
// The view draws that of the pixels already drawn beneath its bounds when
// the renderer reaches it (what lies behind it on screen, or in a snapshot).
// Beneath a group the renderer draws apart (an ancestor's opacity below 1,
// filters, a shadow), only what the group drew so far lies behind it. A
// background colour of its own is drawn first and so blurred with the
// rest; an opaque one hides what is behind, and then shows as it is.
// Main thread.
#pragma once

#include <optional>
#include <string>

#include "platform/image/Color.h"
#include "platform/image/Image.h"
#include "platform/ui/View.h"

namespace plat::ui {

struct BackdropStyle {
  int style;
  int radius;         // box radius of each of the three passes
  double saturation;  // 1 keeps the colours
  image::Color tint;  // laid over the blur (alpha 0: none)
};

// The styles the application uses: 2010 behind floating section headers,
// 2020 under artwork backgrounds (strong enough that artwork is not
// recognisable behind a 62 % blend colour).
inline constexpr BackdropStyle kBackdropStyles[] = {
    {2010, 10, 1.8, {0.97, 0.97, 0.97, 0.8}},
    {2020, 24, 1.4, {0, 0, 0, 0}},
};

class BackdropView : public View {
  PLAT_UI_CLASS(BackdropView)
 public:
  explicit BackdropView(int style, image::Rect frame = {});

  // The style's entry; the first one's for an unknown number.
  static const BackdropStyle& styleFor(int style);
  // The image blurred, saturated and tinted as the style says, at its own
  // size; nullptr without an image or when no bitmap can be made.
  static image::ImageRef blurredImage(const image::ImageRef& image, int style);

  int style() const { return style_; }
  const std::string& groupName() const { return groupName_; }
  void setGroupName(std::string name) { groupName_ = std::move(name); }
  void describe(Value::Dict& out) const override;
  bool drawsContent() const override { return true; }
  void drawRect(cairo_t* cr, const image::Rect& rect) override;

 private:
  int style_;
  std::string groupName_;
};

}  // namespace plat::ui
