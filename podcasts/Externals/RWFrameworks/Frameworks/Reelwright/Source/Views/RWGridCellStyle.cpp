/*
 * Works out where an image sits inside a grid cell and builds the jitter animations, images and
 * texts the cells show. Placement takes two steps: scaledImageSize fits the image to the bounds,
 * then imageRect positions that fitted size by gravity. Nothing is stored between calls, though
 * the jitter builders draw random numbers and read the UI clock, so their results differ from call
 * to call.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/RWGridCellStyle.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/text/Format.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UIClock.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWAccessibilityLocalizedNumber.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ImageRWAdditions.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWImage.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"

using plat::image::Rect;
using plat::image::Size;

double RWGridCellStyle::roundHalfAway(double v) { return std::round(v); }

// In single precision, as the rule is stated.
Size RWGridCellStyle::scaledImageSize(Size image, Rect bounds) {
  const float w = float(bounds.size.width), h = float(bounds.size.height);
  // An empty image or empty bounds gets the bounds' own size, which also keeps zero out of the
  // divisions below.
  if (image.width <= 0 || image.height <= 0 || w <= 0 || h <= 0) return bounds.size;
  const float a = float(image.width) / float(image.height), b = w / h;
  // The wider shape keeps the full width. A 20x10 image in 100x150 has a = 2 and b = 0.667, so the
  // height is 150 * 0.667 / 2 = 50.
  if (a > b) return {w, std::round(h * b / a)};
  if (a < b) return {std::round(w * a / b), h};
  return {w, h};
}

Rect RWGridCellStyle::imageRect(Size fitted, Rect bounds, int gravity) {
  const double W = bounds.size.width, H = bounds.size.height, w = fitted.width, h = fitted.height;
  // A half point left over goes to the left margin: 75 wide in 100 leaves 12.5, which becomes 13.
  const double centredX = std::ceil((W - w) / 2);
  switch (gravity) {
    case 1: return {{centredX, std::ceil((H - h) / 2)}, fitted};
    case 2: return {{centredX, 0}, fitted};
    case 3: return {{W - w, 0}, fitted};
    case 4: return {{0, H - h}, fitted};  // H is already the height above the title
    default: return {{centredX, H - h}, fitted};
  }
}

namespace {

// floor(r / 1000 * 2 * 0.25 - 0.25) in single precision: -1 or 0.
double jitterOffset() {
  const float r = float(random() % 1000);
  // Draws below 500 give -1, the rest give 0.
  return std::floor(r / 1000.0f * 2.0f * 0.25f - 0.25f);
}

// A multiple of 0.05 s from 0.05 to 10 s.
double jitterDelay() {
  // The factor is just under 0.2, so multiples of five don't spill into the next step: 5 gives
  // 0.05 s and 1000 gives 10 s.
  const float product = float(random() % 1000 + 1) * 0.19999999f;
  return std::ceil(product) * 0.05;
}

}  // namespace

plat::ui::AnimationRef RWGridCellStyle::jitterPositionAnimation(plat::image::Point base) {
  std::vector<plat::ui::Animation::Value> values;
  for (int i = 0; i < 4; ++i) values.push_back({base.x + jitterOffset(), base.y + jitterOffset()});
  // Ends the path on its first point, so it closes without a jump.
  values.push_back(values.front());
  auto a = plat::ui::Animation::keyframe("position", std::move(values), {}, 0.25);
  a->beginTime = plat::ui::UIClock::now() + jitterDelay();
  return a;
}

plat::ui::AnimationRef RWGridCellStyle::jitterTransformAnimation() {
  // In radians, about 1.2 degrees either way.
  const double angle = 0.02094395;
  auto a = plat::ui::Animation::keyframe("transform.rotation.z", {{-angle}, {angle}, {-angle}}, {}, 0.25);
  a->beginTime = plat::ui::UIClock::now() + jitterDelay();
  return a;
}

plat::image::ImageRef RWGridCellStyle::namedImage(const char* name) {
  auto image = RWImage::imageNamed(name);
  return image ? image->image() : nullptr;
}

plat::image::ImageRef RWGridCellStyle::badgeImage() {
  auto image = RWImage::imageNamed("TVBadge.png");
  if (!image) return nullptr;
  auto stretched = image->stretchableImageWithLeftCapWidth(15, 0);
  // Falls back to the unstretched image if stretching yields nothing.
  return stretched ? stretched->image() : image->image();
}

std::string RWGridCellStyle::newBadgeText() { return RWLocalization::string("NewItemsLabelNoNumber"); }

std::string RWGridCellStyle::unwatchedText(int64_t number) {
  return plat::text::format(RWLocalization::format("UnwatchedNumber", "%@"), RWAccessibilityLocalizedNumber(number));
}

plat::image::ImageRef RWGridCellStyle::maskedImage(const plat::image::ImageRef& image, plat::image::Color color) {
  return ImageRWAdditions::imageMaskWithColor(image, color);
}

double RWGridCellStyle::screenScale() { return plat::ui::Screen::main().scale(); }
