// A list's lines: 10 000 unplayed-and-saved counts and friendly dates,
// beside ICU formatting the same numbers and dates with kept formatters.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/locale/DateFormatter.h"
#include "platform/locale/NumberFormatter.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"
#include "podcasts/Source/Classes/Extensions/DateBWAdditions.h"
#include "podcasts/Source/Classes/Utility/BWPodcastUtil.h"

namespace {

constexpr int kRows = 10000;
// Monday 4 January 2027, noon UTC.
constexpr double kNow = 820756800;

struct Row {
  uint64_t unplayed, saved;
  double date;
};

const std::vector<Row>& rows() {
  // Built on the first call and kept, so both benchmarks read the same rows and the language and
  // zone are set before any timed loop starts.
  static const std::vector<Row> list = [] {
    rw_testing::useEnglishDatesInBerlin();
    std::vector<Row> out;
    // Row 41, for example, has 1 unplayed (41 % 40), 2 saved (41 % 3) and a date 41 days and one
    // hour before kNow. Dates go back 499 days at most, then repeat.
    for (int i = 0; i < kRows; ++i)
      out.push_back({static_cast<uint64_t>(i % 40), static_cast<uint64_t>(i % 3), kNow - (i % 500) * 86400.0 - 3600});
    return out;
  }();
  return list;
}

void BM_ListLines(benchmark::State& state) {
  const auto& list = rows();
  for (auto _ : state) {
    for (const Row& r : list) {
      // DoNotOptimize keeps the compiler from dropping a text nobody reads.
      benchmark::DoNotOptimize(BWPodcastUtil::stringForUnplayedEpisodeCountWithSavedEpisodeCount(r.unplayed, r.saved));
      benchmark::DoNotOptimize(DateBWAdditions::friendlyDisplayString(r.date, kNow));
    }
  }
  // Counts rows, not passes, so the reported rate is lines per second.
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ListLines)->Unit(benchmark::kMillisecond);

void BM_IcuFormattingAlone(benchmark::State& state) {
  const auto& list = rows();
  // Made after rows() has set the language, and outside the loop, so their construction is not
  // timed.
  auto numbers = std::move(*plat::locale::NumberFormatter::decimal());
  auto dates = std::move(*plat::locale::DateFormatter::withPattern("MMM d, yyyy"));
  for (auto _ : state) {
    // Two numbers and one date, the same inputs a list line gets.
    for (const Row& r : list) {
      benchmark::DoNotOptimize(numbers->format(static_cast<int64_t>(r.unplayed)));
      benchmark::DoNotOptimize(numbers->format(static_cast<int64_t>(r.saved)));
      benchmark::DoNotOptimize(dates->format(r.date));
    }
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_IcuFormattingAlone)->Unit(benchmark::kMillisecond);

}  // namespace
