/*
 * Turns a family, size, weight and slant into a Pango description string, and finds both the
 * metrics and the face's file by parsing that string again. The constructor and fromValue each
 * turn away unusable sizes, so a font's size stays positive and finite whichever way it was made.
 * Styles and plain lengths scale through the same multiplier table but round differently.
 */
#include "platform/ui/Font.h"

#include <hb-ot.h>
#include <hb.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <map>
#include <tuple>

#include "platform/ui/internal/FontLibrary.h"

namespace plat::ui {

double textSizeMultiplier(const std::string& textSize) {
  static const std::map<std::string, double> table = {
      {"extraSmall", 0.82}, {"small", 0.88}, {"medium", 0.94}, {"large", 1.0},
      {"extraLarge", 1.12}, {"extraExtraLarge", 1.24}, {"extraExtraExtraLarge", 1.35}};
  auto it = table.find(textSize);
  // An unknown name scales like "large".
  return it == table.end() ? 1.0 : it->second;
}

double scaledLength(double length, const std::string& textSize) {
  // Doubling before the round and halving after it gives the half-point steps: 10 at "small" is
  // 8.8, doubled 17.6, rounded 18, so 9.
  return std::round(length * textSizeMultiplier(textSize) * 2) / 2;
}

Font::Font(std::string family, double size, int weight, bool italic)
    : family_(std::move(family)), size_(size > 0 && std::isfinite(size) ? size : kSystemFontSize),
      weight_(weight), italic_(italic) {}

Font Font::system(double size, bool bold) { return Font("DejaVu Sans", size, bold ? 700 : 400); }

Font Font::preferred(TextStyle style, const std::string& textSize) {
  const TextStyleSpec& spec = kTextStyles[static_cast<int>(style)];
  // Rounds to whole points: body at "small" is 29 * 0.88 = 25.52, so 26.
  return Font(spec.family, std::round(spec.size * textSizeMultiplier(textSize)), spec.weight);
}

std::string Font::description() const {
  std::string d = family_;
  // Weight reaches Pango only as Bold or not, so 400 and 500 measure alike, though they compare
  // unequal.
  if (weight_ >= 600) d += " Bold";
  if (italic_) d += " Oblique";
  char size[32];
  std::snprintf(size, sizeof size, " %g", size_);
  return d + size;
}

ValueRef Font::toValue() const {
  return Value::dictionary({{"family", Value::string(family_)},
                            {"size", Value::float64(size_)},
                            {"weight", Value::int64(weight_)},
                            {"italic", Value::boolean(italic_)}});
}

// Each entry is checked by itself: a weight of 1000 leaves 400 in place while a good family beside
// it still applies.
Font Font::fromValue(const ValueRef& v) {
  Font f;
  if (!v || !v->is(Kind::Dictionary)) return f;
  if (auto family = v->entry("family"); family && family->is(Kind::String) && !family->str().empty())
    f.family_ = family->str();
  double size = 0;
  if (auto s = v->entry("size"); s && s->is(Kind::Number) && s->numberAs(size) && size > 0 && size < 10000)
    f.size_ = size;
  int64_t weight = 0;
  if (auto w = v->entry("weight"); w && w->is(Kind::Number) && w->numberAs(weight) && weight > 0 && weight < 1000)
    f.weight_ = int(weight);
  if (auto i = v->entry("italic"); i && i->is(Kind::Boolean)) f.italic_ = i->boolValue();
  return f;
}

Font::Metrics Font::metrics() const {
  // Shared by all fonts and used without a lock, so calls must not overlap across threads. Entries
  // are never dropped, and a face that failed to load is remembered with zero metrics.
  static std::map<std::tuple<std::string, double, int, bool>, Metrics> cache;
  auto key = std::make_tuple(family_, size_, weight_, italic_);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  Metrics m;
  PangoFontDescription* desc = pango_font_description_from_string(description().c_str());
  PangoContext* ctx = internal::FontLibrary::context();
  if (PangoFont* font = pango_font_map_load_font(pango_context_get_font_map(ctx), ctx, desc)) {
    // The HarfBuzz font belongs to the Pango font, so only the latter is released below.
    if (hb_font_t* hb = pango_font_get_hb_font(font)) {
      int xScale = 0, yScale = 0;
      hb_font_get_scale(hb, &xScale, &yScale);
      // Pango scales its HarfBuzz font to the size in Pango units.
      const double unit = double(PANGO_SCALE);
      hb_position_t v = 0;
      if (hb_ot_metrics_get_position(hb, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, &v)) m.ascender = v / unit;
      // HarfBuzz counts up from the baseline, which makes a descender negative; the sign is turned
      // so that lineHeight can add it.
      if (hb_ot_metrics_get_position(hb, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, &v)) m.descender = -v / unit;
      if (hb_ot_metrics_get_position(hb, HB_OT_METRICS_TAG_HORIZONTAL_LINE_GAP, &v)) m.lineGap = v / unit;
      if (hb_ot_metrics_get_position(hb, HB_OT_METRICS_TAG_CAP_HEIGHT, &v)) m.capHeight = v / unit;
    }
    g_object_unref(font);
  }
  pango_font_description_free(desc);
  cache.emplace(key, m);
  return m;
}

double Font::ascender() const { return metrics().ascender; }
double Font::descender() const { return metrics().descender; }
double Font::capHeight() const { return metrics().capHeight; }
double Font::lineHeight() const {
  const Metrics m = metrics();
  return m.ascender + m.descender + m.lineGap;
}

std::string Font::file() const {
  PangoFontDescription* desc = pango_font_description_from_string(description().c_str());
  std::string path = internal::FontLibrary::fileFor(desc);
  pango_font_description_free(desc);
  return path;
}

}  // namespace plat::ui
