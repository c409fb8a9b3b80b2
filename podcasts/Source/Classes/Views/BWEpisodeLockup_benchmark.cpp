// 1000 episode lockups measured cold (sizes, margins and the description
// forgotten) and again from their size cache, beside Pango measuring the
// same titles and descriptions at the same widths on kept layouts: the work
// a cold measurement cannot avoid.
#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <memory>
#include <string>
#include <vector>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"
#include "podcasts/Source/Classes/Views/BWEpisodeLockup.h"

namespace {

constexpr int kCount = 1000;
constexpr double kWidth = 1100;
// A height no lockup reaches, so the width alone limits the measurement. It is part of the
// proposed size, so the cached benchmark must pass the same value when it fills the cache and when
// it reads it.
constexpr double kUnbounded = 1e9;

struct Item {
  std::string title, description;
};

// Built on the first call and kept for the whole run: the list is allocated with new and never
// deleted, so no destructor runs at exit. The index in both strings makes every item's text
// different.
const std::vector<Item>& items() {
  static const std::vector<Item>& list = *[] {
    auto* out = new std::vector<Item>();
    for (int i = 0; i < kCount; ++i)
      out->push_back({"Episode " + std::to_string(i) + ": the harbour, the weather and the lighthouse keeper",
                      "Today on the programme, part " + std::to_string(i) +
                          ": what the fishermen said about the winter, the market, the news and the music of the "
                          "evening, with letters from listeners and the forecast for the week ahead."});
    return out;
  }();
  return list;
}

// Both lockup benchmarks share these lockups and call this before their loops, so building them is
// not timed. A size cache filled by one benchmark is still filled when the next one starts.
std::vector<std::shared_ptr<BWEpisodeLockup>>& lockups() {
  static auto& list = *[] {
    rw_testing::useBuildTreeMainBundle();
    auto* out = new std::vector<std::shared_ptr<BWEpisodeLockup>>();
    for (const auto& item : items()) {
      BWEpisode e = BWEpisodeLockup::mockEpisode();
      e.setString("title", item.title);
      e.setString("cleanedTitle", item.title);
      e.setString("itemDescription", item.description);
      e.setString("uuid", "benchmark-" + item.title);
      auto lockup = std::make_shared<BWEpisodeLockup>();
      lockup->setStyle(1);
      lockup->setEpisode(e);
      out->push_back(lockup);
    }
    return out;
  }();
  return list;
}

void BM_LockupMeasureCold(benchmark::State& state) {
  auto& list = lockups();
  for (auto _ : state)
    for (auto& lockup : list) {
      // Stored margins outlive a measurement at another width, so a cold pass forgets them as well
      // as the sizes.
      lockup->invalidateSizeMetrics();
      lockup->invalidateLayoutMargins();
      benchmark::DoNotOptimize(lockup->sizeThatFits({kWidth, kUnbounded}));
    }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_LockupMeasureCold)->Unit(benchmark::kMillisecond);

void BM_LockupMeasureFromSizeCache(benchmark::State& state) {
  auto& list = lockups();
  // Fills the size caches untimed with the very size asked for below; otherwise the first timed
  // pass would measure instead of looking up.
  for (auto& lockup : list) lockup->sizeThatFits({kWidth, kUnbounded});
  for (auto _ : state)
    for (auto& lockup : list) benchmark::DoNotOptimize(lockup->sizeThatFits({kWidth, kUnbounded}));
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_LockupMeasureFromSizeCache)->Unit(benchmark::kMillisecond);

// The floor: the title and the description laid out by Pango at the
// lockup's column widths, on layouts kept from one run to the next.
void BM_PangoMeasureKeptLayouts(benchmark::State& state) {
  // Repeated here because a benchmark filter can run this one without lockups() ever being called.
  rw_testing::useBuildTreeMainBundle();
  PangoFontMap* map = pango_cairo_font_map_get_default();
  PangoContext* context = pango_font_map_create_context(map);
  PangoFontDescription* titleFont =
      pango_font_description_from_string(BWEpisodeLockup::titleFontForStyle(1).description().c_str());
  PangoFontDescription* descriptionFont =
      pango_font_description_from_string(BWEpisodeLockup::descriptionFont().description().c_str());
  std::vector<std::pair<PangoLayout*, PangoLayout*>> layouts;
  for (const auto& item : items()) {
    PangoLayout* t = pango_layout_new(context);
    pango_layout_set_font_description(t, titleFont);
    pango_layout_set_text(t, item.title.c_str(), -1);
    pango_layout_set_wrap(t, PANGO_WRAP_WORD);
    pango_layout_set_height(t, -2);
    PangoLayout* d = pango_layout_new(context);
    pango_layout_set_font_description(d, descriptionFont);
    pango_layout_set_text(d, item.description.c_str(), -1);
    pango_layout_set_wrap(d, PANGO_WRAP_WORD);
    pango_layout_set_height(d, -3);
    layouts.emplace_back(t, d);
  }
  // From 0 the first pass takes 1000, the next 1001, then 1000 again. Pango keeps its lines when
  // the new width equals the old one.
  int width = 0;
  for (auto _ : state) {
    // A width change makes Pango lay the text out again, as a cold measurement must.
    width = width == 1000 ? 1001 : 1000;
    for (auto& [t, d] : layouts) {
      int w = 0, h = 0;
      // Pango counts widths in units of 1/PANGO_SCALE, so 1000 is passed as 1024000.
      pango_layout_set_width(t, width * PANGO_SCALE);
      // Setting the width only drops the old lines; asking for the size is what makes Pango lay
      // the text out.
      pango_layout_get_pixel_size(t, &w, &h);
      benchmark::DoNotOptimize(h);
      pango_layout_set_width(d, width * PANGO_SCALE);
      pango_layout_get_pixel_size(d, &w, &h);
      benchmark::DoNotOptimize(h);
    }
  }
  state.SetItemsProcessed(state.iterations() * kCount);
  // The layouts, the font descriptions and the context were created here, so they are released
  // here. The font map is Pango's shared default, which the caller does not own, and is left
  // alone.
  for (auto& [t, d] : layouts) {
    g_object_unref(t);
    g_object_unref(d);
  }
  pango_font_description_free(titleFont);
  pango_font_description_free(descriptionFont);
  g_object_unref(context);
}
BENCHMARK(BM_PangoMeasureKeptLayouts)->Unit(benchmark::kMillisecond);

}  // namespace
