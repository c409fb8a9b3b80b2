// A cached dynamic-type font lookup, beside making the Pango font of the
// same description anew (the font map's own caches warm, as after a first use).
#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include "podcasts/Source/Classes/Extensions/FontBWAdditions.h"

namespace {

void BM_CachedFontLookup(benchmark::State& state) {
  FontBWAdditions::bw_preferredFontForTextStyle("caption2", FontBWAdditions::kTraitBold, 1);
  for (auto _ : state)
    benchmark::DoNotOptimize(FontBWAdditions::bw_preferredFontForTextStyle("caption2", FontBWAdditions::kTraitBold, 1));
}
BENCHMARK(BM_CachedFontLookup);

void BM_PangoFontAnew(benchmark::State& state) {
  const std::string description =
      FontBWAdditions::bw_preferredFontForTextStyle("caption2", FontBWAdditions::kTraitBold, 1).description();
  PangoFontMap* map = pango_cairo_font_map_get_default();
  PangoContext* context = pango_font_map_create_context(map);
  for (auto _ : state) {
    PangoFontDescription* desc = pango_font_description_from_string(description.c_str());
    PangoFont* font = pango_font_map_load_font(map, context, desc);
    benchmark::DoNotOptimize(font);
    if (font) g_object_unref(font);
    pango_font_description_free(desc);
  }
  g_object_unref(context);
}
BENCHMARK(BM_PangoFontAnew);

}  // namespace
