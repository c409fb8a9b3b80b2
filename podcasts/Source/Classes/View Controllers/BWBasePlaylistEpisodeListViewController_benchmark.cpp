// A 2000-episode station whose order changed (every tenth episode moved to
// the front): the row diff that brings the table from the old order to the
// new one with the ordered set's constant-time look-ups, beside the floor,
// the section's reload of the same table. Every row is on screen, so the
// diff moves rows instead of reloading.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/ui/Screen.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "podcasts/Source/Classes/View Controllers/BWBasePlaylistEpisodeListViewController.h"

namespace {

using Ordered = BWBasePlaylistEpisodeListViewController::OrderedUuids;
constexpr int kEpisodes = 2000;

class Rows : public plat::ui::TableViewDataSource {
 public:
  int64_t numberOfRows(plat::ui::TableView&, int64_t) override { return int64_t(shown->size()); }
  std::shared_ptr<plat::ui::TableViewCell> cellForRow(plat::ui::TableView& table, const plat::ui::IndexPath&) override {
    auto cell = table.dequeueReusableCell("row");
    return cell ? cell : plat::ui::View::make<plat::ui::TableViewCell>(plat::ui::TableViewCellStyle::kDefault, "row");
  }
  const Ordered* shown = nullptr;
};

struct Fixture {
  Fixture() {
    plat::ui::Screen::main();
    std::vector<std::string> before, moved, rest;
    for (int i = 0; i < kEpisodes; ++i) {
      std::string uuid = "episode-" + std::to_string(i);
      before.push_back(uuid);
      (i % 10 == 0 ? moved : rest).push_back(uuid);
    }
    moved.insert(moved.end(), rest.begin(), rest.end());
    orders[0] = before;
    orders[1] = std::move(moved);
    sets[0] = Ordered(orders[0]);
    rows.shown = &sets[0];
    table = plat::ui::View::make<plat::ui::TableView>(plat::image::makeRect(0, 0, 1920, kEpisodes));
    table->setRowHeight(1);
    table->setDataSource(&rows);
    table->layoutIfNeeded();
  }
  plat::ui::TableView& tableView() { return *table; }

  std::vector<std::string> orders[2];
  Ordered sets[2];
  Rows rows;
  std::shared_ptr<plat::ui::TableView> table;
};

void BM_StationRowDiff(benchmark::State& state) {
  Fixture f;
  size_t at = 0;
  for (auto _ : state) {
    const size_t next = 1 - at;
    // The list read again: the set made from the station's uuids, then the batch.
    f.sets[next] = Ordered(f.orders[next]);
    f.table->beginUpdates();
    BWBasePlaylistEpisodeListViewController::updateTableWithEpisodes(*f.table, f.sets[next], &f.sets[at], false, 0);
    f.rows.shown = &f.sets[next];
    f.table->endUpdates();
    f.table->layoutIfNeeded();
    at = next;
    auto batch = f.table->lastBatchDescription();
    if (!batch || batch->entry("invalid") || batch->entry("changes")->size() < size_t(kEpisodes / 2))
      state.SkipWithError("the diff did not move the rows");
  }
}
BENCHMARK(BM_StationRowDiff)->Unit(benchmark::kMillisecond);

// The floor: the same new list, and the section reloaded.
void BM_StationSectionReload(benchmark::State& state) {
  Fixture f;
  size_t at = 0;
  for (auto _ : state) {
    const size_t next = 1 - at;
    f.sets[next] = Ordered(f.orders[next]);
    f.table->beginUpdates();
    f.table->reloadSections({0}, plat::ui::TableViewRowAnimation::kAutomatic);
    f.rows.shown = &f.sets[next];
    f.table->endUpdates();
    f.table->layoutIfNeeded();
    at = next;
  }
}
BENCHMARK(BM_StationSectionReload)->Unit(benchmark::kMillisecond);

}  // namespace

