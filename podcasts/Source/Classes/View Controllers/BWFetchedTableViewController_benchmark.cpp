// A podcasts list of 500 podcasts on screen: main-thread time from the merge
// of another context's save that renames one podcast to its row configured
// and laid out again, beside the same merge followed by a full reload of
// the same table (what a list without row-by-row changes would do).
#include <benchmark/benchmark.h>

#include <string>
#include <thread>

#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/BWPodcastPredicate.h"
#include "podcasts/Source/Classes/View Controllers/BWOTGAddPodcastViewController.h"
#include "podcasts/Source/Classes/Views/BWPodcastTableViewCell.h"

namespace {

using namespace plat::objectgraph;

constexpr int kPodcasts = 500;

// Runs `work` in the import context on a thread of its own, as the feed
// updater does, and answers its save as the library's merge carries it (ids only).
template <typename F>
SaveNotification saveElsewhere(F&& work) {
  SaveNotification carried;
  std::thread([&] {
    auto ctx = BWLibrary::sharedInstance().importContext();
    SaveNotification note;
    const uint64_t token = ObjectContext::addDidSaveObserver([&](const SaveNotification& n) {
      if (n.context == ctx) note = n;
    });
    ctx->performAndWait([&] {
      work(*ctx);
      if (!ctx->save().ok()) std::abort();
    });
    ObjectContext::removeDidSaveObserver(token);
    carried.context = note.context;
    carried.insertedIDs = note.insertedIDs;
    carried.updatedIDs = note.updatedIDs;
    carried.deletedIDs = note.deletedIDs;
  }).join();
  return carried;
}

struct Fixture {
  Fixture() {
    BWLibrary::registerDefaults();
    // Merges are made by hand, on this (the main) thread, inside the timing.
    BWDB::sharedInstance().stopObservingLibraryChanges();
    saveElsewhere([](ObjectContext& ctx) {
      for (int i = 0; i < kPodcasts; ++i) {
        const std::string n = std::to_string(1000 + i);
        BWPodcast::insertNewPodcast(ctx, true, "http://127.0.0.1/" + n + ".xml", "Podcast " + n, "", "", std::nullopt,
                                    "", "");
      }
    });
    main = BWLibrary::sharedInstance().mainQueueContext();
    list = plat::ui::ViewController::make<BWOTGAddPodcastViewController>(
        BWPodcast::kEntityName, BWPodcastPredicate::predicateForAllPodcasts(),
        std::vector<SortDescriptor>{{"title", true}});
    list->view()->setFrame(plat::image::makeRect(0, 0, 1920, 1080));
    list->sendViewWillAppear(false);
    list->sendViewDidAppear(false);
    list->view()->layoutIfNeeded();
    uuid = list->fetchedObjects()[2]->stringValue("uuid");
  }
  ~Fixture() { BWDB::sharedInstance().startObservingLibraryChanges(); }

  // Renames the third podcast elsewhere, keeping its place in the order.
  SaveNotification rename(int serial) {
    return saveElsewhere([&](ObjectContext& ctx) {
      BWPodcast::podcastForUuid(ctx, uuid).setTitle("Podcast 1002 " + std::to_string(serial));
    });
  }
  std::string shownTitle() {
    auto cell = std::dynamic_pointer_cast<BWPodcastTableViewCell>(list->tableView().cellForRow({0, 2}));
    return cell ? cell->podcastDetailView()->sourceTitleLabel()->text() : "";
  }

  bw_testing::LibraryRoot library;
  std::shared_ptr<BWManagedObjectContext> main;
  std::shared_ptr<BWOTGAddPodcastViewController> list;
  std::string uuid;
};

void BM_PodcastListRedrawsTheChangedRow(benchmark::State& state) {
  Fixture f;
  int serial = 0;
  for (auto _ : state) {
    state.PauseTiming();
    SaveNotification note = f.rename(++serial);
    state.ResumeTiming();
    f.main->mergeChangesFromSave(note);
    f.list->tableView().layoutIfNeeded();
    state.PauseTiming();
    if (f.shownTitle() != "Podcast 1002 " + std::to_string(serial)) state.SkipWithError("the row was not redrawn");
    state.ResumeTiming();
  }
  state.counters["rows"] = static_cast<double>(f.list->tableView().numberOfRows(0));
}
BENCHMARK(BM_PodcastListRedrawsTheChangedRow)->Iterations(50)->Unit(benchmark::kMicrosecond);

// The floor: the same merge, the changes kept from the table, then one full reload.
void BM_PodcastListReloadsAfterTheChange(benchmark::State& state) {
  Fixture f;
  f.list->setChangeIsUserDriven(true);
  int serial = 0;
  for (auto _ : state) {
    state.PauseTiming();
    SaveNotification note = f.rename(++serial);
    state.ResumeTiming();
    f.main->mergeChangesFromSave(note);
    f.list->tableView().reloadData();
    f.list->tableView().layoutIfNeeded();
    state.PauseTiming();
    if (f.shownTitle() != "Podcast 1002 " + std::to_string(serial)) state.SkipWithError("the table was not reloaded");
    state.ResumeTiming();
  }
  state.counters["rows"] = static_cast<double>(f.list->tableView().numberOfRows(0));
  f.list->setChangeIsUserDriven(false);
}
BENCHMARK(BM_PodcastListReloadsAfterTheChange)->Iterations(50)->Unit(benchmark::kMicrosecond);

}  // namespace
