/*
 * Launches the migrating delegate over real library files and checks what the real delegate hears,
 * what is moved aside and which data version is recorded. A recording delegate stands behind the
 * one under test, and the tests that launch it run the main loop until isMigrating() turns false
 * or a new alert is pending, since the migration works on a background queue. Alerts are counted
 * before the launch, so that one left from earlier does not end the wait, and are then answered
 * through the shared AlertCenter. The last test damages or locks the store with SQLite itself.
 */
#include "podcasts/Source/Classes/Support/BWMigrationAppDelegate_Shared.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>

#include "platform/objectgraph/StoreCoordinator.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/ui/AlertCenter.h"
#include "podcasts/Source/BWConstants.h"
#include "podcasts/Source/Classes/Database/BWLibraryMigrationUtil.h"
#include "podcasts/Source/Classes/Database/BWLibraryMigrator.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Database/BWSyncController.h"

namespace {

namespace fs = std::filesystem;

// Plays the real delegate and keeps the name of each overridden call in the order heard. Resigning
// active, entering the foreground and terminating are not overridden, so they would leave no entry
// in calls.
class Recorder : public plat::app::ApplicationDelegate {
 public:
  bool willFinishLaunching(plat::app::Application&, const plat::ValueRef&) override { return heard("willFinish"); }
  bool didFinishLaunching(plat::app::Application&, const plat::ValueRef&) override { return heard("didFinish"); }
  void didBecomeActive(plat::app::Application&) override { heard("didBecomeActive"); }
  void didEnterBackground(plat::app::Application&) override { heard("didEnterBackground"); }
  // Takes only web URLs.
  bool openURL(plat::app::Application&, const std::string& url, const plat::ValueRef&) override {
    heard("openURL");
    return url.rfind("https:", 0) == 0;
  }
  void performFetch(plat::app::Application&, std::function<void(plat::app::FetchResult)> done) override {
    heard("performFetch");
    // The completion runs in place, so the caller's block has run by the time the forwarded call
    // returns.
    done(plat::app::FetchResult::kNewData);
  }
  bool handleEventsForBackgroundURLSession(plat::app::Application&, const std::string& identifier,
                                           std::function<void()> done) override {
    // An unexpected identifier is logged as "urlSession?", so the comparison of the whole call
    // list fails on it without a check here.
    heard(identifier == "BWImageDownloader" ? "urlSession" : "urlSession?");
    done();
    return true;
  }
  // Answers true so that the bool callbacks can log and accept the call in one statement.
  bool heard(const char* what) {
    calls.push_back(what);
    return true;
  }
  std::vector<std::string> calls;
};

class TestMigrationDelegate : public BWMigrationAppDelegate_Shared {
 public:
  // The same object is handed out each time, so a test can read its calls and compare it by
  // identity with app.delegate() after the switch.
  std::shared_ptr<plat::app::ApplicationDelegate> appDelegate() override { return recorder; }
  std::string appDelegateClassName() const override { return "Recorder"; }
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

// GoogleTest builds a new fixture for each test. The library root is declared before the
// application, so it is set up first and torn down last.
class BWMigrationAppDelegateTest : public ::testing::Test {
 protected:
  // The backup folders in the shared documents folder.
  static std::vector<fs::path> backups() {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(*BWConstants::sharedDocumentsDirectory()))
      if (entry.path().filename().string().rfind("backup_", 0) == 0) found.push_back(entry.path());
    return found;
  }
  bw_testing::LibraryRoot library;
  plat::app::Application app;
};

TEST_F(BWMigrationAppDelegateTest, CallsDuringMigrationReachTheRealDelegateAfterwardsInOrder) {
  // A current store at data version 0: the store migration succeeds.
  ASSERT_TRUE(BWDB::sharedInstance().mainQueueContext());
  BWDB::sharedInstance().resetForTesting();
  auto proxy = std::make_shared<TestMigrationDelegate>();
  app.setDelegate(proxy, "TestMigrationDelegate");
  auto recorder = proxy->recorder;
  auto options = plat::Value::dictionary();
  // The main loop does not run between here and runMainUntil, so the calls in between arrive while
  // the delegate still reports itself as migrating.
  EXPECT_TRUE(proxy->willFinishLaunching(app, options));
  proxy->didFinishLaunching(app, options);
  proxy->didBecomeActive(app);
  // Captured by reference in blocks that wait in the queue, so it has to live until the migration
  // has ended and the queue was flushed.
  std::vector<std::string> completed;
  proxy->performFetch(app, [&](plat::app::FetchResult r) {
    completed.push_back(r == plat::app::FetchResult::kNewData ? "fetch" : "fetch?");
  });
  // The answer is true although the recorder has heard nothing yet: while migrating, the delegate
  // answers for itself and the completion waits with the queued call.
  EXPECT_TRUE(proxy->handleEventsForBackgroundURLSession(app, "BWImageDownloader", [&] { completed.push_back("events"); }));
  // Not yet judged by the delegate that opens it: not taken.
  EXPECT_FALSE(proxy->openURL(app, "unsupported://x", options));
  EXPECT_FALSE(proxy->shouldRestoreApplicationState());
  EXPECT_TRUE(recorder->calls.empty());
  EXPECT_TRUE(completed.empty());
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return !proxy->isMigrating(); }, std::chrono::seconds(30)));
  // openURL stands in the list although it was answered with false above: the refusal concerns
  // only the early answer, the call itself is still delivered.
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"willFinish", "didFinish", "didBecomeActive", "performFetch",
                                                       "urlSession", "openURL"}));
  EXPECT_EQ(completed, (std::vector<std::string>{"fetch", "events"}));
  EXPECT_EQ(app.delegate(), recorder);
  // Afterwards calls go straight through.
  proxy->didEnterBackground(app);
  EXPECT_EQ(recorder->calls.back(), "didEnterBackground");
  // ... with the delegate's own answer.
  EXPECT_TRUE(proxy->openURL(app, "https://feeds.example/a.xml", options));
  EXPECT_FALSE(proxy->openURL(app, "unsupported://x", options));
}

TEST_F(BWMigrationAppDelegateTest, BackupFoldersNeverShareANameAndNothingIsMovedOntoAFile) {
  auto documents = *BWConstants::sharedDocumentsDirectory();
  // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 stand for December 2026.
  std::tm morning {};
  morning.tm_year = 126;
  morning.tm_mon = 11;
  morning.tm_mday = 27;
  morning.tm_hour = 3;
  morning.tm_min = 15;
  morning.tm_sec = 20;
  // A negative value lets mktime work out whether summer time applies, so 03:15:20 stays the local
  // time in whatever zone the test runs.
  morning.tm_isdst = -1;
  std::time_t am = std::mktime(&morning);
  // Twelve hours later the clock shows 15:15:20. With a 12-hour clock in the folder name both
  // times would give 03:15:20 and the two names would be equal.
  std::time_t pm = am + 12 * 3600;
  std::string first = BWMigrationAppDelegate_Shared::backupFolderName(documents, am);
  std::string second = BWMigrationAppDelegate_Shared::backupFolderName(documents, pm);
  EXPECT_EQ(first, "backup_2026-12-27-03:15:20");
  EXPECT_EQ(second, "backup_2026-12-27-15:15:20");
  // With the first name taken, the same second has to yield the name with "-2" added.
  fs::create_directory(documents + first);
  EXPECT_EQ(BWMigrationAppDelegate_Shared::backupFolderName(documents, am), first + "-2");
  std::ofstream(documents + "a") << "a";
  std::ofstream(documents + "b") << "b";
  // A plain POSIX rename would replace "b" without a word. The move has to be refused and "a" has
  // to stay where it is.
  EXPECT_FALSE(BWMigrationAppDelegate_Shared::moveSourceFile(documents + "a", documents + "b"));
  EXPECT_TRUE(fs::exists(documents + "a"));
}

TEST_F(BWMigrationAppDelegateTest, AnsweringTheAlertSetsTheLibraryAsideAndStartsAfresh) {
  auto documents = *BWConstants::sharedDocumentsDirectory();
  // Three files are written so that the count inside the backup folder shows whether the log and
  // shared-memory files went along with the database.
  for (const std::string& p : {BWDB::libraryPath(), BWDB::libraryWalPath(), BWDB::libraryShmPath()}) std::ofstream(p) << "junk";
  BWLibraryMigrationUtil::setHasCorruptDB(true);
  auto proxy = std::make_shared<TestMigrationDelegate>();
  app.setDelegate(proxy, "TestMigrationDelegate");
  size_t pending = plat::ui::AlertCenter::shared().pendingCount();
  proxy->willFinishLaunching(app, plat::Value::dictionary());
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return plat::ui::AlertCenter::shared().pendingCount() > pending; },
                                          std::chrono::seconds(30)));
  auto listed = plat::ui::AlertCenter::shared().list();
  int64_t id = 0;
  // The last alert listed is taken as the one this launch raised, which is why the wait above asks
  // for more alerts than before.
  listed->elements().back()->entry("id")->numberAs(id);
  ASSERT_TRUE(plat::ui::AlertCenter::shared().answer(static_cast<uint64_t>(id), 0).ok());
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return !proxy->isMigrating(); }, std::chrono::seconds(30)));
  size_t backups = 0;
  for (const auto& entry : fs::directory_iterator(documents)) {
    if (entry.path().filename().string().rfind("backup_", 0) != 0) continue;
    ++backups;
    // The distance from a folder's iterator to a default-made one, which is the end, is the number
    // of its entries.
    EXPECT_EQ(std::distance(fs::directory_iterator(entry.path()), fs::directory_iterator()), 3);
  }
  EXPECT_EQ(backups, 1u);
  EXPECT_FALSE(fs::exists(BWDB::libraryPath()));
  EXPECT_FALSE(BWLibraryMigrationUtil::hasCorruptDB());
  EXPECT_EQ(BWLibraryMigrationUtil::dataVersion(), 24);
  // The test makes no other delegate call, so the queued launch is the only thing to deliver once
  // the alert was answered.
  EXPECT_EQ(proxy->recorder->calls, std::vector<std::string>{"willFinish"});
}

// The sync reset opens the library on a queue of its own, where it makes a
// new store file: the new install has to be recorded before, or the check
// that follows finds that file and leaves the old data version standing.
TEST_F(BWMigrationAppDelegateTest, TheNewLibraryIsRecordedBeforeTheSyncResetOpensIt) {
  std::ofstream(BWDB::libraryPath()) << "junk";
  BWLibraryMigrationUtil::setHasCorruptDB(true);
  // Any value other than 24 would do: it lets the probe below tell a version recorded before the
  // reset from one recorded after it.
  BWLibraryMigrationUtil::setDataVersion(6);
  auto& sync = BWSyncController::sharedInstance();
  const BWSyncController::Environment saved = sync.environment();
  BWSyncController::Environment probed = saved;
  // The reset asks for the account first, before any of its work.
  std::optional<int64_t> versionAtReset;
  // Keeps the first reading and passes the question on to the saved function, so the reset sees
  // its usual account. The reading lands in a local variable, so the probe must be taken out
  // before the test ends.
  probed.activeAccountIdentifier = [&versionAtReset, inner = saved.activeAccountIdentifier] {
    if (!versionAtReset) versionAtReset = BWLibraryMigrationUtil::dataVersion();
    return inner ? inner() : std::nullopt;
  };
  sync.setEnvironment(probed);
  auto proxy = std::make_shared<TestMigrationDelegate>();
  app.setDelegate(proxy, "TestMigrationDelegate");
  size_t pending = plat::ui::AlertCenter::shared().pendingCount();
  proxy->willFinishLaunching(app, plat::Value::dictionary());
  // Kept in a variable instead of asserted at once, because a failed ASSERT returns from the test
  // and would leave the probe in the shared controller.
  const bool asked = plat::testing::runMainUntil([&] { return plat::ui::AlertCenter::shared().pendingCount() > pending; },
                                                 std::chrono::seconds(30));
  if (asked) {
    int64_t id = 0;
    plat::ui::AlertCenter::shared().list()->elements().back()->entry("id")->numberAs(id);
    EXPECT_TRUE(plat::ui::AlertCenter::shared().answer(static_cast<uint64_t>(id), 0).ok());
    EXPECT_TRUE(plat::testing::runMainUntil([&] { return !proxy->isMigrating(); }, std::chrono::seconds(30)));
  }
  sync.setEnvironment(saved);
  ASSERT_TRUE(asked);
  // A value of 6 here would mean that the reset ran before the new library was recorded.
  EXPECT_EQ(versionAtReset, std::optional<int64_t>(24));
  EXPECT_EQ(BWLibraryMigrationUtil::dataVersion(), 24);
}

// A library of model 19, which the migration has to write to, either held
// by another connection's write lock past the wait, or with the page of its
// metadata damaged. Only the damaged one is set aside; the busy one stays
// where it is, and the next launch migrates it again.
TEST_F(BWMigrationAppDelegateTest, OnlyALibraryThatCannotBeOpenedIsSetAsideNotABusyOne) {
  // Shortens the lock wait to 50 ms for this test. The destructor puts the usual wait back on each
  // way out, also when an ASSERT returns early.
  struct ShortWait {
    ShortWait() { plat::objectgraph::StoreCoordinator::setBusyTimeoutForTesting(std::chrono::milliseconds(50)); }
    ~ShortWait() { plat::objectgraph::StoreCoordinator::setBusyTimeoutForTesting(std::nullopt); }
  } shortWait;
  struct Case {
    const char* name;
    bool busy;
    bool setAside;
  } cases[] = {{"held by another connection", true, false}, {"a page damaged", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases use the same paths, so the files and backup folders of the case before are
    // cleared. Removing a file that is not there is no error.
    for (const std::string& p : {BWDB::libraryPath(), BWDB::libraryWalPath(), BWDB::libraryShmPath()}) fs::remove(p);
    for (const auto& folder : backups()) fs::remove_all(folder);
    {
      auto model = BWDB::fetchModelVersion19FromDisk();
      ASSERT_TRUE(model.ok()) << model.status().toString();
      auto store = plat::objectgraph::StoreCoordinator::open(*model, BWDB::libraryPath());
      ASSERT_TRUE(store.ok()) << store.status().toString();
      auto ctx = plat::objectgraph::ObjectContext::create(plat::objectgraph::ObjectContext::ConcurrencyType::kPrivateQueue, *store);
      ctx->performAndWait([&] {
        bw_testing::insert(*ctx, "BWPodcast", "p19", "Old Show");
        // An ASSERT inside a lambda returns from the lambda only: the failure is recorded, and the
        // test goes on.
        ASSERT_TRUE(ctx->save().ok());
      });
    }  // closed: the log is in the file
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(BWDB::libraryPath().c_str(), &other), SQLITE_OK);
    if (c.busy) {
      // Takes SQLite's write lock at once without changing anything. It is held over the whole
      // launch, until the ROLLBACK below.
      ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    } else {
      sqlite3_stmt* st = nullptr;
      // dbstat lists the pages of the file with the table each belongs to, so the damage can be
      // aimed at the one table's leaf page.
      ASSERT_EQ(sqlite3_prepare_v2(other,
                                   "SELECT pageno, (SELECT page_size FROM pragma_page_size) FROM dbstat "
                                   "WHERE name = 'Z_METADATA' AND pagetype = 'leaf'",
                                   -1, &st, nullptr),
                SQLITE_OK)
          << sqlite3_errmsg(other);
      ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
      const long page = sqlite3_column_int64(st, 0), size = sqlite3_column_int64(st, 1);
      sqlite3_finalize(st);
      // Closed before the file is overwritten, and set to null so that the clean-up after the
      // launch skips this case.
      sqlite3_close(other);
      other = nullptr;
      // Page 1 carries the SQLite file header. Overwriting it would test a file that is no
      // database at all instead of one damaged page.
      ASSERT_GT(page, 1);
      std::fstream file(BWDB::libraryPath(), std::ios::in | std::ios::out | std::ios::binary);
      // Pages count from 1: page 3 of 4096 bytes begins at byte 8192.
      file.seekp((page - 1) * size);
      file << std::string(static_cast<size_t>(size), '\xff');
    }

    auto proxy = std::make_shared<TestMigrationDelegate>();
    app.setDelegate(proxy, "TestMigrationDelegate");
    size_t pending = plat::ui::AlertCenter::shared().pendingCount();
    proxy->willFinishLaunching(app, plat::Value::dictionary());
    // The two cases end differently: the busy one finishes without an alert, while the damaged one
    // is still migrating when its alert shows.
    ASSERT_TRUE(plat::testing::runMainUntil(
        [&] { return !proxy->isMigrating() || plat::ui::AlertCenter::shared().pendingCount() > pending; },
        std::chrono::seconds(30)));
    const bool alerted = plat::ui::AlertCenter::shared().pendingCount() > pending;
    EXPECT_EQ(alerted, c.setAside);
    if (alerted) {
      auto listed = plat::ui::AlertCenter::shared().list();
      int64_t id = 0;
      listed->elements().back()->entry("id")->numberAs(id);
      ASSERT_TRUE(plat::ui::AlertCenter::shared().answer(static_cast<uint64_t>(id), 0).ok());
      ASSERT_TRUE(plat::testing::runMainUntil([&] { return !proxy->isMigrating(); }, std::chrono::seconds(30)));
    }
    // Set in the busy case only. The lock is released before the reader below opens the file.
    if (other) {
      EXPECT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
      sqlite3_close(other);
    }
    EXPECT_EQ(proxy->recorder->calls, std::vector<std::string>{"willFinish"});
    const auto folders = backups();
    EXPECT_EQ(folders.size(), c.setAside ? 1u : 0u);
    EXPECT_EQ(fs::exists(BWDB::libraryPath()), !c.setAside);
    if (c.setAside && folders.size() == 1) {
      EXPECT_TRUE(fs::exists(folders[0] / fs::path(BWDB::libraryPath()).filename()));
    }
    if (!c.setAside) {
      // Untouched and still to be migrated.
      sqlite3* reader = nullptr;
      ASSERT_EQ(sqlite3_open(BWDB::libraryPath().c_str(), &reader), SQLITE_OK);
      std::string title;
      // A failed query or an empty table leaves title empty, so the comparison with "Old Show"
      // catches both.
      sqlite3_exec(
          reader, "SELECT title FROM BWPodcast",
          [](void* out, int, char** values, char**) {
            *static_cast<std::string*>(out) = values[0] ? values[0] : "";
            return 0;
          },
          &title, nullptr);
      sqlite3_close(reader);
      EXPECT_EQ(title, "Old Show");
      EXPECT_TRUE(BWLibraryMigrator::needsMigration());
    }
  }
}

}  // namespace
