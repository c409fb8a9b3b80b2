// One change pass of 100 changes (30 deletions, 30 insertions, 40 updates of
// off-screen items) through the composite, applied by the screen as one
// batch, beside the same collection reloaded from the same lists.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/testing/BenchmarkTiming.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UIClock.h"
#include "podcasts/Source/Classes/View Controllers/Collection View/BWFetchedCollectionWithSectionsViewController.h"
#include "podcasts/Source/Classes/Views/BWCollectionViewFlowLayout.h"

namespace {

// A child that sends the pass it is given.
class Child : public BWResultsController {
 public:
  std::optional<std::vector<BWResultsObject>> allObjects() const override { return objects; }
  uint64_t numberOfObjects() const override { return objects.size(); }
  struct Change {
    BWResultsChangeType type;
    std::optional<BWIndexPath> at, to;
  };
  // The pass goes out in a fixed order: the opening call, the new list, the changes, the closing
  // call. The list is swapped before any change is sent, so a listener that reads allObjects
  // during the changes or at the close gets the new items. The list comes in by value, so the
  // caller's copy stays usable.
  void apply(std::vector<BWResultsObject> after, const std::vector<Change>& changes) {
    sendWillChange();
    objects = std::move(after);
    // Every change carries the first object of the new list, whichever row it is about, or an
    // empty object when the list is empty. Only the kind and the paths tell the changes apart.
    for (const auto& c : changes) sendChange(objects.empty() ? BWResultsObject() : objects[0], c.at, c.type, c.to);
    sendDidChange();
  }
  std::vector<BWResultsObject> objects;
};

// Builds one screen over one child of numbered strings and lays it out once, so the first layout
// falls outside the timed part.
struct Scene {
  explicit Scene(int items) {
    child = std::make_shared<Child>();
    for (int i = 0; i < items; ++i) child->objects.push_back(BWResultsObject(plat::Value::string(std::to_string(i))));
    composite = BWCompositeResultsController::controllerWithControllers({child});
    auto layout = std::make_shared<BWCollectionViewFlowLayout>();
    layout->setItemSize({300, 60});
    screen = plat::ui::ViewController::make<BWFetchedCollectionWithSectionsViewController>(layout, composite);
    cv = screen->collectionView();
    cv->setFrame(plat::image::makeRect(0, 0, 1920, 1080));
    cv->layoutIfNeeded();
  }
  std::shared_ptr<Child> child;
  std::shared_ptr<BWCompositeResultsController> composite;
  std::shared_ptr<BWFetchedCollectionWithSectionsViewController> screen;
  std::shared_ptr<plat::ui::CollectionView> cv;
};

void BM_ChangePassBesideReload(benchmark::State& state) {
  plat::ui::Screen::main();
  plat::ui::UIClock::setInstant(true);
  Scene batched(1000), reloaded(1000);
  // Starts above the initial strings "0" to "999", so each inserted string is new to the list.
  int next = 100000;
  std::vector<double> ratios;
  double batchSeconds = 0, reloadSeconds = 0;
  for (auto _ : state) {
    auto& items = batched.child->objects;
    std::vector<Child::Change> changes;
    std::vector<BWResultsObject> after;
    // Deletes old rows 3, 36, 69 and so on up to 960, which is 3 + 33 * 29. Their paths count in
    // the list as it was before the pass.
    for (size_t i = 0; i < items.size(); ++i)
      if (i < 3 || (i - 3) % 33 != 0 || (i - 3) / 33 >= 30) after.push_back(items[i]);
      else changes.push_back({BWResultsChangeType::kDelete, BWIndexPath{0, i}, std::nullopt});
    for (size_t k = 0; k < 30; ++k) {
      // Going upwards means a later insertion never shifts an earlier one: rows 1, 32, 63 up to
      // 900 are also the final paths. With 30 out and 30 in, the list is 1000 long again for the
      // next iteration.
      after.insert(after.begin() + long(1 + k * 31), BWResultsObject(plat::Value::string(std::to_string(next++))));
      changes.push_back({BWResultsChangeType::kInsert, std::nullopt, BWIndexPath{0, 1 + k * 31}});
    }
    // Rows 200 to 941 in steps of 19. At most 6 items of 300 by 60 fit across and 18 down the 1920
    // by 1080 frame, about 108 in all, so row 200 lies below it.
    for (size_t k = 0; k < 40; ++k)
      changes.push_back({BWResultsChangeType::kUpdate, BWIndexPath{0, 200 + k * 19}, std::nullopt});
    const double t0 = plat::testing::threadCpuSeconds();
    batched.child->apply(after, changes);
    batched.cv->layoutIfNeeded();
    const double t1 = plat::testing::threadCpuSeconds();
    // The list is set without sending a pass, so this screen learns of it only through the reload
    // calls below, data source first and then the view.
    reloaded.child->objects = after;
    reloaded.screen->reloadDataSource();
    reloaded.cv->reloadData();
    reloaded.cv->layoutIfNeeded();
    const double t2 = plat::testing::threadCpuSeconds();
    batchSeconds += t1 - t0;
    reloadSeconds += t2 - t1;
    // The floor of one nanosecond keeps a reload too short to measure from dividing by zero.
    ratios.push_back((t1 - t0) / std::max(1e-9, t2 - t1));
  }
  const double n = double(state.iterations());
  state.counters["batch_us"] = batchSeconds / n * 1e6;
  state.counters["reload_us"] = reloadSeconds / n * 1e6;
  // The median of the ratios per iteration, not the ratio of the two averages above, so a few slow
  // iterations barely move it.
  state.counters["batch_over_reload"] = plat::testing::medianOf(ratios);
  plat::ui::UIClock::setInstant(false);
}
BENCHMARK(BM_ChangePassBesideReload)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace
