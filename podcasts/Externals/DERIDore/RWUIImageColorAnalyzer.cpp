#include "podcasts/Externals/DERIDore/RWUIImageColorAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

using plat::image::Color;

// At most this many samples a side: the answer does not need every pixel.
constexpr int kGrid = 64;
// Lightness apart from the background for a pixel to count as text colour.
constexpr double kContrast = 0.35;
// Share of the inner samples that must stand out to give the text colour.
constexpr double kMinTextShare = 0.02;

double luminance(const Color& c) { return 0.2126 * c.red + 0.7152 * c.green + 0.0722 * c.blue; }

// The pixel's straight (not premultiplied) colour over a white page; alpha 1.
Color sample(const plat::image::Bitmap& bitmap, int x, int y) {
  const uint32_t argb = bitmap.pixelARGB(x, y);
  const double a = double(argb >> 24) / 255;
  auto channel = [&](int shift) { return double((argb >> shift) & 0xff) / 255 + (1 - a); };
  return {std::min(channel(16), 1.0), std::min(channel(8), 1.0), std::min(channel(0), 1.0), 1};
}

struct Mean {
  double r = 0, g = 0, b = 0;
  int n = 0;
  void add(const Color& c) { r += c.red, g += c.green, b += c.blue, ++n; }
  Color color() const { return n ? Color{r / n, g / n, b / n, 1} : Color{}; }
};

}  // namespace

std::optional<RWUIImageColorAnalyzer::Analysis> RWUIImageColorAnalyzer::analyzeImage(
    const plat::image::ImageRef& image) {
  if (!image || image->bitmap().empty() || image->pixelWidth() < 1 || image->pixelHeight() < 1) return std::nullopt;
  const auto& bitmap = image->bitmap();
  const int w = image->pixelWidth(), h = image->pixelHeight();
  const int cols = std::min(w, kGrid), rows = std::min(h, kGrid);
  auto at = [&](int col, int row) { return sample(bitmap, col * (w - 1) / std::max(cols - 1, 1), row * (h - 1) / std::max(rows - 1, 1)); };

  Mean edge;
  for (int col = 0; col < cols; ++col) {
    edge.add(at(col, 0));
    if (rows > 1) edge.add(at(col, rows - 1));
  }
  for (int row = 1; row + 1 < rows; ++row) {
    edge.add(at(0, row));
    if (cols > 1) edge.add(at(cols - 1, row));
  }
  Analysis analysis;
  analysis.backgroundColor = edge.color();
  const double background = luminance(analysis.backgroundColor);
  analysis.isBackgroundLight = background > 0.5;

  Mean text;
  int inner = 0;
  for (int row = 1; row + 1 < rows; ++row) {
    for (int col = 1; col + 1 < cols; ++col, ++inner) {
      Color c = at(col, row);
      if (std::abs(luminance(c) - background) >= kContrast) text.add(c);
    }
  }
  const double fallback = analysis.isBackgroundLight ? 0 : 1;
  analysis.textPrimaryColor = inner > 0 && text.n >= std::max(1.0, kMinTextShare * inner)
                                  ? text.color()
                                  : Color{fallback, fallback, fallback, 1};
  const Color& p = analysis.textPrimaryColor;
  const Color& b = analysis.backgroundColor;
  analysis.textSecondaryColor = {(p.red + b.red) / 2, (p.green + b.green) / 2, (p.blue + b.blue) / 2, 1};
  return analysis;
}
