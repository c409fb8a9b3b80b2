// Title cleaning per episode title, beside the word breaking of the same
// title and prefix alone (the work it cannot avoid).
#include <benchmark/benchmark.h>

#include <string>

#include "platform/locale/TextBreaks.h"
#include "platform/text/AttributedString.h"
#include "podcasts/Source/Classes/Extensions/StringBWAdditions.h"

namespace {

const std::string kTitle = "The Daily Show Podcast: Episode 1234 \u2013 An Interview About Everything";
const std::string kPrefix = "The Daily Show Podcast";

void BM_CleanedTitle(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(StringBWAdditions::cleanedTitleStringWithPrefix(kTitle, kPrefix));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CleanedTitle);

void BM_WordBreaksAlone(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(plat::locale::TextBreaks::words(plat::text::toUTF16(kTitle)));
    benchmark::DoNotOptimize(plat::locale::TextBreaks::words(plat::text::toUTF16(kPrefix)));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WordBreaksAlone);

}  // namespace
