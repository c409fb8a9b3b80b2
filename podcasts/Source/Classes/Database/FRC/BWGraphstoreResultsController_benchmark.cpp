// An Unplayed-tab section over a 50 000-episode library: main-thread time
// from the merge of an import that adds 1000 episodes to the controller's
// did-change, beside the same merge followed by a full refetch of the
// request and a diff of the two lists (what a screen without a controller
// would do).
#include <benchmark/benchmark.h>

#include <thread>

#include "platform/clock/Clock.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWEpisodePredicate.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/FRC/BWGraphstoreResultsController.h"
#include "podcasts/Source/Classes/Database/FRC/BWResultsChangeGenerator.h"
#include "podcasts/Source/Classes/Views/BWEpisodeLockup.h"

namespace {

using namespace plat::objectgraph;

constexpr int kLibrary = 50000;
constexpr int kImport = 1000;

// Counts batches so that the timed loop can tell that the merge reached the delegate.
class Counter : public BWResultsControllerDelegate {
 public:
  void controllerWillChangeContent(BWResultsController&) override {}
  void controllerDidChangeObject(BWResultsController&, const BWResultsObject&, std::optional<BWIndexPath>, BWResultsChangeType,
                                 std::optional<BWIndexPath>) override {
    ++changes;
  }
  void controllerDidChangeContent(BWResultsController&) override { ++batches; }
  int changes = 0, batches = 0;
};

// Does nothing but count, which keeps the cost of handling changes out of the timed diff.
class DiffCounter : public BWResultsChangeGeneratorDelegate {
 public:
  void generatorDidChangeObject(BWResultsChangeGenerator&, const BWResultsObject&, std::optional<BWIndexPath>, BWResultsChangeType,
                                std::optional<BWIndexPath>) override {
    ++changes;
  }
  int changes = 0;
};

// Both benchmarks use this request, so their figures are for the same rows: newest first, then by
// rising level, then by title.
FetchRequest unplayedRequest() {
  FetchRequest r("BWEpisode");
  r.predicate = BWEpisodePredicate::predicateForEpisodesOnUnplayedTab();
  r.sortDescriptors = {{"pubDate", false}, {"episodeLevel", true}, {"title", true}};
  return r;
}

// Adds `count` unplayed episodes in the import context and answers its save.
SaveNotification importOnThisThread(int count, int& serial) {
  auto ctx = BWLibrary::sharedInstance().importContext();
  SaveNotification note;
  uint64_t token = ObjectContext::addDidSaveObserver([&](const SaveNotification& n) {
    // The observer is not tied to one context, so saves of other contexts are filtered out.
    if (n.context == ctx) note = n;
  });
  ctx->performAndWait([&] {
    FetchRequest first("BWPodcast");
    auto podcasts = ctx->fetchObjects(first);
    // The first podcast found is reused and one is inserted only into an empty library, so later
    // imports add episodes alone.
    BWPodcast podcast = podcasts.ok() && !podcasts->empty() ? BWPodcast((*podcasts)[0])
                                                            : BWPodcast::insertNewPodcast(*ctx, true, "http://127.0.0.1/f.xml", "Feed",
                                                                                          "", "", std::nullopt, "", "");
    double now = plat::Clock::referenceNow();
    for (int i = 0; i < count; ++i, ++serial) {
      BWEpisode e = BWEpisode::insertNewEpisode(*ctx);
      e.setPodcast(podcast);
      e.setTitle("Episode " + std::to_string(serial));
      // One minute older per serial: serial 0 is dated now, serial 60 an hour earlier. A run uses
      // 50,000 serials in setUp and 5 times 1000 after it, so the modulo never wraps at 100,000.
      e.setPubDate(now - 60.0 * (serial % 100000));
      e.setEpisodeLevel(serial % 7);
      e.setBoolean("unplayedTab", true);
    }
    // Without a save there is nothing to merge and the timing would mean nothing, so the run ends
    // here.
    if (!ctx->save().ok()) std::abort();
  });
  // The observer holds references to locals of this function and must be gone before it returns.
  ObjectContext::removeDidSaveObserver(token);
  // The merge carries ids only, as the library's merge does.
  SaveNotification carried;
  carried.context = note.context;
  carried.insertedIDs = note.insertedIDs;
  carried.updatedIDs = note.updatedIDs;
  carried.deletedIDs = note.deletedIDs;
  return carried;
}

// From a thread of its own, as the feed import runs.
SaveNotification import(int count, int& serial) {
  SaveNotification note;
  // The join makes it sound to capture by reference and ensures that note is filled before it is
  // returned.
  std::thread([&] { note = importOnThisThread(count, serial); }).join();
  return note;
}

void setUp(int& serial) {
  BWLibrary::registerDefaults();
  // Merges are made by hand, on this (the main) thread, inside the timing.
  BWDB::sharedInstance().stopObservingLibraryChanges();
  // Ten saves of 5000 episodes each, rather than a single one of 50,000.
  for (int done = 0; done < kLibrary; done += 5000) import(5000, serial);
}

void BM_UnplayedControllerFollowsAnImportMerge(benchmark::State& state) {
  // Declared first and so destroyed last, after the controller and the context pointer below.
  bw_testing::LibraryRoot library;
  int serial = 0;
  setUp(serial);
  auto main = BWLibrary::sharedInstance().mainQueueContext();
  // Created after setUp, so the first fetch of the whole library stays outside the timing.
  auto controller = BWGraphstoreResultsController::create(unplayedRequest(), BWEpisodeLockup::dependentPropertyKeys());
  auto counter = std::make_shared<Counter>();
  controller->setDelegate(counter);
  for (auto _ : state) {
    state.PauseTiming();
    SaveNotification note = import(kImport, serial);
    // Read after the import, so that only a batch sent by the merge counts. Did-change has to
    // arrive before mergeChangesFromSave returns, and exactly once; otherwise the time measured
    // would not cover the controller's work.
    int before = counter->batches;
    state.ResumeTiming();
    main->mergeChangesFromSave(note);
    if (counter->batches != before + 1) state.SkipWithError("no batch");
  }
  state.counters["rows"] = static_cast<double>(controller->numberOfObjects());
  // Undoes the stop in setUp, as the BWDB instance is shared and outlives this benchmark.
  BWDB::sharedInstance().startObservingLibraryChanges();
}
// The count is fixed because every iteration leaves 1000 more episodes behind: the library ends at
// 55,000.
BENCHMARK(BM_UnplayedControllerFollowsAnImportMerge)->Iterations(5)->Unit(benchmark::kMillisecond);

// Times the merge, the refetch, the wrapping of the objects as rows and the diff; the import
// itself is paused out, as in the benchmark above.
void BM_UnplayedRefetchAndDiffAfterAnImportMerge(benchmark::State& state) {
  bw_testing::LibraryRoot library;
  int serial = 0;
  setUp(serial);
  auto main = BWLibrary::sharedInstance().mainQueueContext();
  const FetchRequest request = unplayedRequest();
  auto toRows = [](const std::vector<ObjectRef>& objects) {
    std::vector<BWResultsObject> rows;
    rows.reserve(objects.size());
    for (const auto& o : objects) rows.emplace_back(o);
    return rows;
  };
  // The rows before the first import, which the first diff starts from.
  std::vector<BWResultsObject> shown = toRows(*main->fetchObjects(request));
  DiffCounter diff;
  BWResultsChangeGenerator generator(&diff);
  for (auto _ : state) {
    state.PauseTiming();
    SaveNotification note = import(kImport, serial);
    state.ResumeTiming();
    main->mergeChangesFromSave(note);
    auto fresh = main->fetchObjects(request);
    if (!fresh.ok()) state.SkipWithError("fetch failed");
    std::vector<BWResultsObject> rows = toRows(*fresh);
    generator.generateChangesForExistingObjects(shown, rows, 0);
    // The new rows become the old list of the next round, so each diff covers one import. Without
    // this the second diff would span 2000 added episodes, the third 3000.
    shown = std::move(rows);
  }
  state.counters["rows"] = static_cast<double>(shown.size());
  BWDB::sharedInstance().startObservingLibraryChanges();
}
BENCHMARK(BM_UnplayedRefetchAndDiffAfterAnImportMerge)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
