// An episode list of 5000 episodes on screen: main-thread time from the merge
// of another context's save that retitles N of them (spread over the list) to
// the end of the table's batch and its layout, beside the same merge followed
// by a full reload of the same table. The batch reconfigures only the rows on
// screen, so it grows with the changes and the visible rows, not the list.
#include <benchmark/benchmark.h>

#include <string>
#include <thread>

#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWEpisodePredicate.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/FRC/BWGraphstoreResultsController.h"
#include "podcasts/Source/Classes/View Controllers/BWEpisodeListViewController.h"
#include "podcasts/Source/Classes/Views/BWEpisodeLockup.h"

namespace {

using namespace plat::objectgraph;

// Large enough that both arguments spread evenly over the list: 50 changes touch each 100th
// episode, 500 each 10th.
constexpr int kEpisodes = 5000;

class Episodes : public BWEpisodeListViewController {
 public:
  using BWEpisodeListViewController::BWEpisodeListViewController;
  void playEpisodeAtIndexPath(const IndexPath&) override {}
};

// Runs work on an import context in a thread of its own and returns what its save reported. The
// join makes the call synchronous, so the references captured by the lambdas stay valid and the
// save is finished when the caller merges it.
template <typename F>
SaveNotification saveElsewhere(F&& work) {
  SaveNotification carried;
  std::thread([&] {
    auto ctx = BWLibrary::sharedInstance().importContext();
    SaveNotification note;
    // Observers are registered on the class rather than on ctx, so the comparison keeps another
    // context's save from replacing the note.
    const uint64_t token = ObjectContext::addDidSaveObserver([&](const SaveNotification& n) {
      if (n.context == ctx) note = n;
    });
    ctx->performAndWait([&] {
      work(*ctx);
      // A failed save would leave the benchmark merging an empty note, so the process stops
      // instead.
      if (!ctx->save().ok()) std::abort();
    });
    // The observer holds references to ctx and note, locals of this thread, and has to go before
    // they do.
    ObjectContext::removeDidSaveObserver(token);
    carried.context = note.context;
    carried.insertedIDs = note.insertedIDs;
    carried.updatedIDs = note.updatedIDs;
    carried.deletedIDs = note.deletedIDs;
  }).join();
  return carried;
}

// Builds the library and brings the list on screen before the timing starts. The episodes are
// saved before the main context is asked for, so the list's fetch finds them in the library.
struct Fixture {
  Fixture() {
    BWLibrary::registerDefaults();
    BWDB::sharedInstance().stopObservingLibraryChanges();
    saveElsewhere([&](ObjectContext& ctx) {
      BWPodcast p = BWPodcast::insertNewPodcast(ctx, true, "http://127.0.0.1/long.xml", "Long", "", "", std::nullopt,
                                                "", "");
      podcast = p.uuid();
      for (int i = 0; i < kEpisodes; ++i) {
        BWEpisode e = BWEpisode::insertNewEpisode(ctx);
        e.setPodcast(p);
        e.setTitle("Episode " + std::to_string(i));
        e.setGuid("guid-" + std::to_string(i));
        // Each episode is a minute older than the one before. Sorted by falling pubDate, episode i
        // lands in row i, so uuids[0] is the top row that shownTitle reads.
        e.setPubDate(1e8 - i * 60.0);
        uuids.push_back(e.uuid());
      }
    });
    main = BWLibrary::sharedInstance().mainQueueContext();
    auto frc = BWGraphstoreResultsController::create(BWEpisode::kEntityName,
                                                     BWEpisodePredicate::predicateForAllEpisodesOnPodcastUuid(podcast),
                                                     std::vector<SortDescriptor>{{"pubDate", false}},
                                                     BWEpisodeLockup::dependentPropertyKeys());
    list = plat::ui::ViewController::make<Episodes>(BWCompositeResultsController::controllerWithControllers({frc}));
    list->view()->setFrame(plat::image::makeRect(0, 0, 1920, 1080));
    list->sendViewWillAppear(false);
    list->sendViewDidAppear(false);
    // Laid out here so the first timed merge meets rows that already have cells and does not pay
    // for creating them.
    list->view()->layoutIfNeeded();
  }
  ~Fixture() { BWDB::sharedInstance().startObservingLibraryChanges(); }

  // Retitles `changes` episodes spread over the list, the first rows on screen among them.
  SaveNotification retitle(int changes, int serial) {
    return saveElsewhere([&](ObjectContext& ctx) {
      // Changes must lie between 1 and kEpisodes. With 50 the step is 100 and rows 0, 100, up to
      // 4900 are retitled; i = 0 puts row 0 in each round.
      const int step = kEpisodes / changes;
      for (int i = 0; i < changes; ++i)
        BWEpisode::episodeForUuid(ctx, uuids[size_t(i * step)]).setTitle("Episode " + std::to_string(serial));
    });
  }
  std::string shownTitle() {
    auto cell = std::dynamic_pointer_cast<BWEpisodeCell>(list->tableView().cellForRow({0, 0}));
    // Without a cell for row 0 the empty title matches no expected one, and the caller reports an
    // error.
    return cell ? cell->episode().title() : "";
  }

  // Declared first so it is destroyed last, after the list and the context that work on it.
  bw_testing::LibraryRoot library;
  std::string podcast;
  std::vector<std::string> uuids;
  std::shared_ptr<BWManagedObjectContext> main;
  std::shared_ptr<Episodes> list;
};

void BM_EpisodeListReplaysTheChanges(benchmark::State& state) {
  Fixture f;
  int serial = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The new serial gives each round a title the rows do not have yet, so an earlier round's text
    // cannot pass the check below. The save stays outside the timing.
    SaveNotification note = f.retitle(int(state.range(0)), ++serial);
    state.ResumeTiming();
    f.main->mergeChangesFromSave(note);
    f.list->tableView().layoutIfNeeded();
    state.PauseTiming();
    if (f.shownTitle() != "Episode " + std::to_string(serial)) state.SkipWithError("the row was not redrawn");
    state.ResumeTiming();
  }
  state.counters["rows"] = static_cast<double>(f.list->tableView().numberOfRows(0));
}
// The iteration count is fixed because each round also costs an untimed save, which the library
// would otherwise repeat until enough timed work had gathered.
BENCHMARK(BM_EpisodeListReplaysTheChanges)->Arg(50)->Arg(500)->Iterations(10)->Unit(benchmark::kMillisecond);

// The floor: the same merge, the changes kept from the table, then one full reload.
void BM_EpisodeListReloadsAfterTheChanges(benchmark::State& state) {
  Fixture f;
  // Held for the whole run, so the merge leaves the table alone and the timed table work is the
  // reload.
  f.list->setChangeIsUserDriven(true);
  int serial = 0;
  for (auto _ : state) {
    state.PauseTiming();
    SaveNotification note = f.retitle(int(state.range(0)), ++serial);
    state.ResumeTiming();
    f.main->mergeChangesFromSave(note);
    f.list->tableView().reloadData();
    f.list->tableView().layoutIfNeeded();
    state.PauseTiming();
    if (f.shownTitle() != "Episode " + std::to_string(serial)) state.SkipWithError("the table was not reloaded");
    state.ResumeTiming();
  }
  state.counters["rows"] = static_cast<double>(f.list->tableView().numberOfRows(0));
  // Balances the call above before the fixture is torn down.
  f.list->setChangeIsUserDriven(false);
}
BENCHMARK(BM_EpisodeListReloadsAfterTheChanges)->Arg(50)->Arg(500)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
