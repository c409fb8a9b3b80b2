// View(RWAdditions): the library's helpers on the toolkit's views: debug
// highlights, snapshots, searches of the view tree, chosen rounded corners,
// the pop-up animation, full-screen and size-class tests. Main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/image/Color.h"
#include "platform/image/Image.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

class ViewRWAdditions {
 public:
  using View = plat::ui::View;
  using ViewRef = plat::ui::ViewRef;
  using Color = plat::image::Color;

  // Corner bits of setRoundedCornersRadius.
  static constexpr unsigned kTopLeft = 1, kTopRight = 2, kBottomLeft = 4, kBottomRight = 8;

  static void debugHighlightView(View& view);
  static void debugHighlightViewBlue(View& view);
  static void debugHighlightViewWithColorWidth(View& view, Color color, double width);
  static std::optional<Color> debugingBorderColor(const View& view);
  static void setDebugingBorderColor(View& view, std::optional<Color> color);

  // The view's layer drawn into a bitmap of its bounds (whole points, scale
  // 1), read back as big-endian, premultiplied, alpha-last bytes (R, G, B, A
  // per pixel, width × 4 per row): the image is made from those bytes.
  struct Snapshot {
    plat::image::ImageRef image;
    int width = 0, height = 0;
    std::vector<uint8_t> bytes;
  };
  static Snapshot snapshotVqBytes(View& view);
  static plat::image::ImageRef snapshot_vq(View& view);
  // At the screen's scale in a drawing context of the bounds' size; a view
  // of no width or height gives none and one log line.
  static plat::image::ImageRef imageSnapshot(View& view);

  // The direct subviews first, then each subview's tree in order.
  static ViewRef subviewOfClass(View& view, const std::string& className);
  static View* ancestorOfClass(View& view, const std::string& className);
  static ViewRef findFirstResponder(View& view);
  static void printResponderChain(View& view);

  static void setRoundedCornersRadius(View& view, unsigned corners, double radius);
  static void attachPopUpAnimation(View& view);
  static bool isViewSizeFullScreenInWindowIgnoreInWindowCheck(View& view, plat::ui::Window* window, bool ignore);
  static plat::image::Rect adjustRectCenterFromView(View& view, plat::image::Rect rect, const View* from);

  static bool isHorizontallySpecified(const View& view);
  static bool isHorizontallyCompact(const View& view);
  static bool isHorizontallyRegular(const View& view);
  static bool isVerticallySpecified(const View& view);
  static bool isVerticallyCompact(const View& view);
  static bool isVerticallyRegular(const View& view);
};

// View(RWToolbar): what the library's toolbar tells its views of the mini
// player bar; a view class reacting to it does so here (nothing by default).
class ViewRWToolbar {
 public:
  static void RWToolbarUpdateForMiniBarState(plat::ui::View& view, bool miniBarShown);
};
