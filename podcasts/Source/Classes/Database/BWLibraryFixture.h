// A library fixture for the tests of the entities, predicates and facade:
// several podcasts with different settings and about 200 episodes covering
// every play state, the saved and desktop-store flags, episode levels,
// publication dates around the limits, downloads, and NULLs. Also the library
// file read, or made to fail, over a connection of the test's own.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/clock/Clock.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"

namespace bw_testing {

// A fresh library with its defaults registered, worked on in the import
// context.
class LibraryContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BWLibrary::registerDefaults();
    ctx = BWDB::sharedInstance().importContext();
  }
  void run(const std::function<void()>& f) { ctx->performAndWait(f); }
  void save() { ASSERT_TRUE(ManagedObjectContextBWAdditions::saveInCurrentBlock(*ctx)); }

  LibraryRoot library;
  std::shared_ptr<BWManagedObjectContext> ctx;
};

inline BWPodcast makePodcast(plat::objectgraph::ObjectContext& ctx, const std::string& feed, const std::string& title,
                             bool subscribed = true) {
  return BWPodcast::insertNewPodcast(ctx, subscribed, feed, title, "Author", "Provider", std::nullopt,
                                     "http://127.0.0.1/art.png", join({"About ", title}));
}

inline BWEpisode makeEpisode(plat::objectgraph::ObjectContext& ctx, const BWPodcast& podcast, const std::string& title,
                             double pubDate, int64_t level) {
  BWEpisode e = BWEpisode::insertNewEpisode(ctx);
  e.setPodcast(podcast);
  e.setTitle(title);
  e.setGuid(join({"guid-", title}));
  e.setPubDate(pubDate);
  e.setEpisodeLevel(level);
  e.setDuration(600);
  e.setEnclosureURL(join({"http://127.0.0.1/", title, ".mp3"}));
  e.setUti("public.audio");
  return e;
}

// Fills the context (and saves): podcast uuids in `podcasts`.
inline void fillLibrary(plat::objectgraph::ObjectContext& ctx, std::vector<std::string>& podcasts) {
  double now = plat::Clock::referenceNow();
  const int64_t limits[] = {BWPodcast::kDefaultSetting, 1, 6, 4, 9};
  const int64_t deletes[] = {BWPodcast::kDefaultSetting, 0, 1, 0, 1};
  int n = 0;
  for (int p = 0; p < 5; ++p) {
    BWPodcast podcast = makePodcast(ctx, join({"http://127.0.0.1/feed", std::to_string(p), ".xml"}), join({"Podcast ", std::to_string(p)}),
                                    p != 3);
    podcast.setInt64("episodeLimit", limits[p]);
    podcast.setDeletePlayedEpisodes(deletes[p]);
    if (p == 2) podcast.setIsExplicit(true);
    if (p == 4) podcast.setHidden(true);
    podcast.setInt64("storeCollectionId", p == 1 ? 1000000000123 : 100 + p);
    podcast.setInt32("autoDownloadType", p == 0 ? BWPodcast::kDefaultAutoDownloadType : p);
    podcast.setInt64("updateInterval", p == 3 ? -1 : p);
    podcast.setDate("updatedDate", now - 3600.0 * 30 * p);
    podcasts.push_back(podcast.uuid());
    for (int i = 0; i < 40; ++i, ++n) {
      double pub = now - 86400.0 * (i * 0.8) - 3600.0 * (n % 5);
      BWEpisode e = makeEpisode(ctx, podcast, join({"E", std::to_string(p), "-", std::to_string(i)}), pub, i);
      int64_t state = n % 3;
      e.setPlayState(state, n % 4 == 0, n % 2 ? 9 : 1);
      if (n % 7 == 0) e.setSaved(true);
      if (n % 11 == 0) e.setBoolean("fromVendora", true);
      if (n % 5 == 0) e.setAssetURL(join({"file:///media/", std::to_string(n), ".mp3"}));
      if (n % 6 == 0) e.setBoolean("unplayedTab", true);
      if (n % 13 == 0) e.setBoolean("explicit", true);
      if (n % 17 == 0) e.setUti("public.movie");
      if (n % 19 == 0) e.setUti("com.example.document");
      if (n % 3 == 0) e.setDate("lastDatePlayed", now - 3600.0 * (n % 40));
      if (n % 8 == 0) e.setDate("lastUserMarkedAsPlayedDate", now - 7200.0 * (n % 30));
      e.setInt64("storeTrackId", n % 9 == 0 ? 1000000000000 + n : n);
      e.setDate("importDate", now - 1000.0 * n);
      // NULLs where a stored library may hold them.
      if (n % 23 == 0) e.setValue("saved", nullptr);
      if (n % 29 == 0) e.setValue("playStateManuallySet", nullptr);
      if (n % 31 == 0) e.setValue("fromVendora", nullptr);
      if (n % 37 == 0) e.setValue("pubDate", nullptr);
    }
  }
  auto s = ctx.save();
  if (!s.ok()) throw std::runtime_error(s.message());
}

// What the library file holds, not what a context sees (its unsaved changes
// included): the first column of the first row of `sql` as text, "" for none.
inline std::string queryLibraryFile(const std::string& sql) {
  sqlite3* db = nullptr;
  std::string out;
  EXPECT_EQ(sqlite3_open_v2(BWDB::libraryPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_busy_timeout(db, 10000);
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  const int rc = st ? sqlite3_step(st) : SQLITE_ERROR;
  EXPECT_TRUE(rc == SQLITE_ROW || rc == SQLITE_DONE) << sqlite3_errmsg(db);
  if (rc == SQLITE_ROW)
    if (const unsigned char* text = sqlite3_column_text(st, 0)) out = reinterpret_cast<const char*>(text);
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

// The library file failing while one lives: another connection makes the
// entity's table refuse every write (an aborting trigger), or takes it away
// from reads (renamed); undone when it goes.
class FailingLibraryTable {
 public:
  enum Fault { kWrites, kReads };
  FailingLibraryTable(std::string entity, Fault fault) : table_(std::move(entity)), fault_(fault) {
    EXPECT_EQ(sqlite3_open(BWDB::libraryPath().c_str(), &db_), SQLITE_OK);
    sqlite3_busy_timeout(db_, 10000);
    if (fault_ == kReads) {
      exec(join({"ALTER TABLE \"", table_, "\" RENAME TO \"", table_, "_away\""}));
      return;
    }
    for (const char* op : {"INSERT", "UPDATE", "DELETE"})
      exec(join({"CREATE TRIGGER \"refuse_", op, "\" BEFORE ", op, " ON \"", table_,
                 "\" BEGIN SELECT RAISE(ABORT, 'refused by the test'); END"}));
  }
  ~FailingLibraryTable() {
    if (fault_ == kReads) {
      exec(join({"ALTER TABLE \"", table_, "_away\" RENAME TO \"", table_, "\""}));
    } else {
      for (const char* op : {"INSERT", "UPDATE", "DELETE"}) exec(join({"DROP TRIGGER \"refuse_", op, "\""}));
    }
    sqlite3_close(db_);
  }
  FailingLibraryTable(const FailingLibraryTable&) = delete;
  FailingLibraryTable& operator=(const FailingLibraryTable&) = delete;

 private:
  void exec(const std::string& sql) {
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
  }
  std::string table_;
  Fault fault_;
  sqlite3* db_ = nullptr;
};

// How a sync reply's merge meets a failing library: either fault, in the reply to a get or to a refused set.
struct FailingMerge {
  const char* name;
  FailingLibraryTable::Fault fault;
  bool refusedSet;
};
inline constexpr FailingMerge kFailingMerges[] = {
    {"refused save, get", FailingLibraryTable::kWrites, false},
    {"refused save, refused set", FailingLibraryTable::kWrites, true},
    {"failed fetch, get", FailingLibraryTable::kReads, false},
    {"failed fetch, refused set", FailingLibraryTable::kReads, true},
};

}  // namespace bw_testing
