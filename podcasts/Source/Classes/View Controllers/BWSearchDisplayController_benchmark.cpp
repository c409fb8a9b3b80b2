// A keystroke on the library search screen over 300 podcasts and 60 000
// episodes: main-thread time from the delayed search's start (the text's
// two fetches through the store) to the table reloaded and laid out, beside
// the sqlite3 shell running the same two queries on the same file (its
// process start included). It runs on the main thread: it must stay well
// under 50 ms.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>

#include "platform/ui/Screen.h"
#include "platform/ui/UIClock.h"
#include "podcasts/Source/Classes/Database/BWDB.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/View Controllers/BWSearchDisplayController.h"

namespace {

constexpr int kPodcasts = 300;
constexpr int kEpisodesPerPodcast = 200;
// One episode title in a hundred holds the word.
constexpr const char* kText = "morning";

struct Fixture {
  bw_testing::LibraryRoot root;
  std::shared_ptr<BWSearchDisplayController> screen;
  std::string sql;

  Fixture() {
    plat::ui::Screen::main();
    plat::ui::UIClock::setInstant(true);
    BWLibrary::registerDefaults();
    BWDB::sharedInstance().stopObservingLibraryChanges();
    std::vector<std::string> podcasts;
    auto main = BWLibrary::sharedInstance().mainQueueContext();
    main->performAndWait([&] {
      for (int p = 0; p < kPodcasts; ++p) {
        const std::string title = (p % 50 == 0 ? "Morning show " : "Show ") + std::to_string(p);
        podcasts.push_back(
            bw_testing::makePodcast(*main, "http://127.0.0.1/f" + std::to_string(p) + ".xml", title).uuid());
      }
      ManagedObjectContextBWAdditions::saveInCurrentBlock(*main);
    });
    // Episodes straight into the store: a generator, not the subject.
    sqlite3* db = nullptr;
    sqlite3_open(BWDB::libraryPath().c_str(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO BWEpisode (uuid, podcastUuid, title, itemDescription, playState, episodeLevel, "
                       "pubDate, externalType) VALUES (?, ?, ?, ?, 2, ?, ?, 0)",
                       -1, &st, nullptr);
    int n = 0;
    for (int p = 0; p < kPodcasts; ++p) {
      for (int i = 0; i < kEpisodesPerPodcast; ++i, ++n) {
        const std::string uuid = "episode-" + std::to_string(n);
        const std::string title = (n % 100 == 0 ? "Morning news " : "Episode ") + std::to_string(n);
        const std::string about = "What happened on day " + std::to_string(i);
        sqlite3_bind_text(st, 1, uuid.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, podcasts[size_t(p)].c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, title.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 4, about.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(st, 5, i);
        sqlite3_bind_double(st, 6, 800000000.0 - 60.0 * n);
        sqlite3_step(st);
        sqlite3_reset(st);
      }
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);

    screen = plat::ui::ViewController::make<BWSearchDisplayController>();
    screen->view()->setFrame(plat::image::makeRect(0, 0, 1920, 1080));
    screen->view()->layoutIfNeeded();
    // The same meaning by hand: case-insensitive containment of the word.
    sql = std::string("SELECT uuid, title FROM BWPodcast WHERE (title LIKE '%") + kText +
          "%' OR itemDescription LIKE '%" + kText + "%') ORDER BY title; SELECT uuid, title FROM BWEpisode WHERE title LIKE '%" +
          kText + "%' OR itemDescription LIKE '%" + kText + "%' ORDER BY pubDate DESC, episodeLevel, title;";
  }
};

Fixture& fixture() {
  static Fixture* f = new Fixture;
  return *f;
}

void BM_SearchKeystrokeToResults(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    f.screen->performSearch(kText);
    f.screen->view()->layoutIfNeeded();
    benchmark::DoNotOptimize(f.screen->tableView().visibleCells().size());
  }
  state.counters["episodes"] = double(f.screen->episodeResults().size());
  state.counters["podcasts"] = double(f.screen->podcastResults().size());
}
BENCHMARK(BM_SearchKeystrokeToResults)->Unit(benchmark::kMillisecond);

void BM_SearchSqliteShell(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    if (!bw_testing::sqliteShell(BWDB::libraryPath(), f.sql)) state.SkipWithError("the sqlite3 shell failed");
  }
}
BENCHMARK(BM_SearchSqliteShell)->Unit(benchmark::kMillisecond);

}  // namespace
