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
  line.resize(static_cast<size_t>(length) * 4);
  const int window = 2 * radius + 1;
  for (int l = 0; l < count; ++l) {
    uint8_t* base = data + l * lineStep;
    for (int i = 0; i < length; ++i)
      for (int c = 0; c < 4; ++c) line[static_cast<size_t>(i) * 4 + c] = base[i * pixelStep + c];
    uint32_t sum[4] = {0, 0, 0, 0};
    auto at = [&](int i, int c) { return line[static_cast<size_t>(std::clamp(i, 0, length - 1)) * 4 + c]; };
    for (int c = 0; c < 4; ++c)
      for (int i = -radius; i <= radius; ++i) sum[c] += at(i, c);
    for (int i = 0; i < length; ++i) {
      for (int c = 0; c < 4; ++c) {
        base[i * pixelStep + c] = static_cast<uint8_t>((sum[c] + window / 2) / window);
        sum[c] += at(i + radius + 1, c);
        sum[c] -= at(i - radius, c);
      }
    }
  }
}

}  // namespace

BackdropView::BackdropView(int style, image::Rect frame) : View(frame), style_(style) {
  const image::Color tint = styleFor(style).tint;
  if (tint.alpha > 0) setBackgroundColor(tint);
  setUserInteractionEnabled(false);
}

const BackdropStyle& BackdropView::styleFor(int style) {
  for (const BackdropStyle& s : kBackdropStyles)
    if (s.style == style) return s;
  return kBackdropStyles[0];
}

image::ImageRef BackdropView::blurredImage(const image::ImageRef& source, int style) {
  if (!source || source->bitmap().empty()) return nullptr;
  auto copied = source->bitmap().copy();
  if (!copied.ok()) return nullptr;
  image::Bitmap bitmap = std::move(*copied);
  bitmap.flush();
  const BackdropStyle& s = styleFor(style);
  const int w = bitmap.width(), h = bitmap.height(), stride = bitmap.stride();
  const int radius = std::max(1, static_cast<int>(std::lround(s.radius * source->scale())));
  uint8_t* data = bitmap.data();
  std::vector<uint32_t> line;
  for (int pass = 0; pass < 3; ++pass) {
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
      auto sat = [&](double c) { return std::clamp(lum + (c - lum) * s.saturation, 0.0, a); };
      r = sat(r);
      g = sat(g);
      b = sat(b);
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
  bitmap.markDirty();
  return image::Image::make(std::move(bitmap), source->scale(), source->orientation());
}

void BackdropView::describe(Value::Dict& out) const {
  View::describe(out);
  out["style"] = Value::int64(style_);
  if (!groupName_.empty()) out["groupName"] = Value::string(groupName_);
}

}  // namespace plat::ui
