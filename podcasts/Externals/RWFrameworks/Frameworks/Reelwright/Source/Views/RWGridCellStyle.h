// RWGridCellStyle: the grid cells' shared rules (RWGridCellImpl): image
// fitting and placement by gravity, the jitter animations, their images
// and badge texts. Main thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/image/Color.h"
#include "platform/image/Geometry.h"
#include "platform/image/Image.h"
#include "platform/ui/Animation.h"

struct RWGridCellStyle {
  using Rect = plat::image::Rect;
  using Size = plat::image::Size;
  // Gravity: 0 bottom centre, 1 centre, 2 top centre, 3 top right, 4 bottom left above the title.
  static Size scaledImageSize(Size image, Rect bounds);
  static Rect imageRect(Size fitted, Rect bounds, int gravity);
  static double roundHalfAway(double v);
  static plat::ui::AnimationRef jitterPositionAnimation(plat::image::Point base);
  static plat::ui::AnimationRef jitterTransformAnimation();
  static plat::image::ImageRef namedImage(const char* name);
  static plat::image::ImageRef badgeImage();
  static std::string newBadgeText();
  static std::string unwatchedText(int64_t number);
  static plat::image::ImageRef maskedImage(const plat::image::ImageRef& image, plat::image::Color color);
  static double screenScale();
};

