/*
 * Exercises the fence database through its public calls and checks the result twice: by reading
 * fences back through the same object, and by looking at the SQLite file over a second connection.
 * The fixture supplies the file's path, ready-made fences and the captured log, while Peer runs
 * raw SQL on the table. The second connection shows column types, defaults and the schema text,
 * which the database's own getters do not reveal. Several tests open the database in an inner
 * scope, because creation and column upgrades happen in its constructor and leave their trace in
 * the log.
 */
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceDatabase.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/testing/GXTestLogFile.h"

namespace {

using GXFenceManager_Type::Fence;
using GXFenceManager_Type::FencesVector;

// Compared as exact text with what SQLite keeps in sqlite_master, so spacing and column order
// count. Both a new table and an upgraded old one have to end up with this wording.
constexpr const char* kCreateText =
    "CREATE TABLE Fences (BundleId TEXT, Name TEXT, Timestamp FLOAT, Latitude FLOAT, Longitude FLOAT, Distance FLOAT, "
    "DesiredAccuracy FLOAT, SetupComplete INTEGER, LastStatus INTEGER, MonitorFlags INTEGER, OnBehalfBundleId TEXT, "
    "ReferenceFrame INTEGER, PRIMARY KEY (BundleId, Name, OnBehalfBundleId))";

// The file as another program sees it.
class Peer {
 public:
  // sqlite3_open creates a missing file, which the upgrade test uses to lay down an old table
  // before the database class sees it.
  explicit Peer(const std::string& path) { sqlite3_open(path.c_str(), &db_); }
  ~Peer() { sqlite3_close(db_); }
  // ASSERT_EQ needs a void function, and on failure it leaves only this helper; the calling test
  // goes on.
  void exec(const std::string& sql) { ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql; }
  // The first column of each row, as text.
  std::vector<std::string> column(const std::string& sql) {
    std::vector<std::string> out;
    sqlite3_stmt* s = nullptr;
    // A statement that does not compile yields a marker value, so it cannot be mistaken for a
    // query without rows.
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) return {"<error>"};
    while (sqlite3_step(s) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(s, 0);
      // A std::string must not be built from a null pointer, and the marker keeps SQL NULL apart
      // from an empty string.
      out.push_back(text ? reinterpret_cast<const char*>(text) : "<null>");
    }
    sqlite3_finalize(s);
    return out;
  }
  // For queries that must give exactly one row. Any other count comes back as text such as "<2
  // rows>", so a failed comparison shows what went wrong.
  std::string one(const std::string& sql) {
    auto values = column(sql);
    return values.size() == 1 ? values[0] : "<" + std::to_string(values.size()) + " rows>";
  }

 private:
  sqlite3* db_ = nullptr;
};

class FenceDatabaseTest : public ::testing::Test {
 protected:
  // The name is appended without a separator, so the directory string has to end in a slash. The
  // tests also rely on the database class opening this same file.
  std::string path() const { return GXDaemonCache::getCacheDirectory() + "consolidated.db"; }
  std::string log() { return logFile_.text(); }
  // Flags 5 and reference frame 2 are set explicitly so that a later read can tell stored values
  // from defaults.
  static Fence fence(const std::string& bundle, const std::string& name, const std::string& onBehalf = "") {
    Fence f(bundle, name, 37.33, -122.03, 250, 20);
    f.onBehalfBundleId = onBehalf;
    f.monitorFlags = 5;
    f.referenceFrame = 2;
    return f;
  }
  // Sorted, so that expectations do not depend on row order. An empty on-behalf bundle leaves a
  // trailing slash, as in "A/f/".
  static std::vector<std::string> names(const FencesVector& fences) {
    std::vector<std::string> out;
    for (const Fence& f : fences) out.push_back(f.bundleId + "/" + f.name + "/" + f.onBehalfBundleId);
    std::sort(out.begin(), out.end());
    return out;
  }

  GXTestLogFile logFile_;
};

TEST_F(FenceDatabaseTest, NewFileIsCreatedWithTheTableAndOnlyItsOwnerMayReadIt) {
  { GXFenceDatabase db; }
  const std::string text = log();
  // The three column checks report a missing table, which shows that they run before the table is
  // created.
  EXPECT_NE(text.find("Fence: addMonitoredFlagsColumnIfNotExists, table doesn't even exist"), std::string::npos);
  EXPECT_NE(text.find("Fence: addReferenceFrameColumnIfNotExists, table doesn't even exist"), std::string::npos);
  EXPECT_NE(text.find("addOnBehalfBundleIdColumnIfNotExists, table doesn't even exist"), std::string::npos);
  Peer peer(path());
  EXPECT_EQ(peer.one("SELECT sql FROM sqlite_master WHERE name='Fences'"), kCreateText);
  struct stat st {};
  ASSERT_EQ(stat(path().c_str(), &st), 0);
  // The mask drops the file type bits, and 0600 leaves read and write to the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(FenceDatabaseTest, AFenceReadBackHasItsRequestedValuesAndNoStatus) {
  GXFenceDatabase db;
  Fence small("com.example.a", "home", 10.5, 20.25, 10, 5);
  small.monitorFlags = 7;
  // The test sets no timestamp. The two clock readings bracket the one that addFence stores, so
  // the value read back must lie between them.
  const double before = GXCommonGetCurrentReferenceTime();
  ASSERT_TRUE(db.addFence(small));
  const double after = GXCommonGetCurrentReferenceTime();
  FencesVector fences;
  ASSERT_TRUE(db.getAllFences(fences));
  ASSERT_EQ(fences.size(), 1u);
  const Fence& f = fences[0];
  EXPECT_EQ(f.bundleId, "com.example.a");
  EXPECT_EQ(f.name, "home");
  EXPECT_EQ(f.onBehalfBundleId, "");
  EXPECT_DOUBLE_EQ(f.latitude, 10.5);
  EXPECT_DOUBLE_EQ(f.longitude, 20.25);
  EXPECT_DOUBLE_EQ(f.distance, 10);
  // Compared with a freshly built fence of the same geometry, so the test does not pin down how
  // the effective distance is worked out.
  EXPECT_DOUBLE_EQ(f.effectiveDistance, Fence("x", "y", 10.5, 20.25, 10, 5).effectiveDistance);
  EXPECT_DOUBLE_EQ(f.desiredAccuracy, 5);
  EXPECT_EQ(f.lastStatus, GXFenceManager_Type::kFenceStatusUnknown);
  EXPECT_DOUBLE_EQ(f.lastDownloadTime, -1);
  EXPECT_GE(f.timestamp, before);
  EXPECT_LE(f.timestamp, after);
  EXPECT_EQ(f.monitorFlags, 7u);
  EXPECT_DOUBLE_EQ(f.changeTime, -1);

  Peer peer(path());
  // typeof shows the column's real storage class, and quote prints '' for an empty string but NULL
  // for a null. The difference matters for the key: SQLite treats nulls in such a primary key as
  // distinct, so null on-behalf values would let duplicates in.
  EXPECT_EQ(peer.one("SELECT Distance || ',' || LastStatus || ',' || SetupComplete || ',' || typeof(SetupComplete) "
                     "|| ',' || quote(OnBehalfBundleId) FROM Fences"),
            "10.0,-1,-1,integer,''");
}

TEST_F(FenceDatabaseTest, OnBehalfIdentitiesAreSeparateRowsAndCountedApart) {
  GXFenceDatabase db;
  ASSERT_TRUE(db.addFence(fence("A", "f")));
  ASSERT_TRUE(db.addFence(fence("A", "f", "B")));
  ASSERT_TRUE(db.addFence(fence("C", "g", "A")));
  ASSERT_TRUE(db.addFence(fence("C", "h")));
  // A owns A/f/ and A/f/B, which makes 2; C/g/A, registered on its behalf, makes 3. B owns nothing
  // and still counts 1 through A/f/B.
  EXPECT_EQ(db.numFencesForBundle("A"), 2);
  EXPECT_EQ(db.numFencesForBundleIncludingOnBehalf("A"), 3);
  EXPECT_EQ(db.numFencesForBundleIncludingOnBehalf("B"), 1);
  FencesVector fences;
  ASSERT_TRUE(db.getFencesForBundle("A", fences));
  EXPECT_EQ(names(fences), (std::vector<std::string>{"A/f/", "A/f/B"}));
  // The vector still holds two fences from the call before. Three names, not five, show that the
  // result replaces the old content.
  ASSERT_TRUE(db.getFencesForBundleIncludingOnBehalf("A", fences));
  EXPECT_EQ(names(fences), (std::vector<std::string>{"A/f/", "A/f/B", "C/g/A"}));

  // Removal goes by the full identity, so A/f/B stays although bundle and name match.
  ASSERT_TRUE(db.removeFence(Fence("A", "f", "")));
  ASSERT_TRUE(db.getAllFences(fences));
  EXPECT_EQ(names(fences), (std::vector<std::string>{"A/f/B", "C/g/A", "C/h/"}));

  std::vector<std::string> ids;
  ASSERT_TRUE(db.getBundleIds(ids));
  std::sort(ids.begin(), ids.end());
  // C owns two rows here but is listed once, and B, which appears only as an on-behalf bundle, is
  // not listed.
  EXPECT_EQ(ids, (std::vector<std::string>{"A", "C"}));
  // Owned by A, or registered on its behalf.
  ASSERT_TRUE(db.removeAllFencesForBundleIncludingOnBehalf("A"));
  ASSERT_TRUE(db.getAllFences(fences));
  EXPECT_EQ(names(fences), (std::vector<std::string>{"C/h/"}));
}

// The store checks the step: a second insert of a stored identity is refused
// and keeps the stored row.
TEST_F(FenceDatabaseTest, InsertOfAStoredIdentityAnswersFalseAndKeepsTheRow) {
  GXFenceDatabase db;
  ASSERT_TRUE(db.addFence(fence("A", "f")));
  Fence other = fence("A", "f");
  // These values differ from the stored ones, so a partial overwrite would show up in the checks
  // below.
  other.latitude = 1;
  other.distance = 999;
  other.monitorFlags = 1;
  EXPECT_FALSE(db.addFence(other));
  Fence stored("", "", "");
  ASSERT_TRUE(db.getFenceWithBundleAndOnBehalf("A", "", "f", stored));
  EXPECT_DOUBLE_EQ(stored.latitude, 37.33);
  EXPECT_DOUBLE_EQ(stored.distance, 250);
  EXPECT_EQ(stored.monitorFlags, 5u);
  EXPECT_EQ(stored.referenceFrame, 2);
  EXPECT_EQ(stored.bundleId, "A");
  EXPECT_EQ(stored.name, "f");

  // A lookup that finds nothing must leave the output fence alone, hence the recognisable values.
  Fence untouched("keep", "me", "x");
  untouched.lastStatus = GXFenceManager_Type::kFenceStatusInside;
  EXPECT_FALSE(db.getFenceWithBundleAndOnBehalf("A", "B", "f", untouched));
  EXPECT_EQ(untouched.bundleId, "keep");
  EXPECT_EQ(untouched.lastStatus, GXFenceManager_Type::kFenceStatusInside);
}

TEST_F(FenceDatabaseTest, DownloadTimesAreRecordedAndInvalidated) {
  GXFenceDatabase db;
  ASSERT_TRUE(db.addFence(fence("A", "f")));
  ASSERT_TRUE(db.addFence(fence("C", "g", "A")));
  ASSERT_TRUE(db.addFence(fence("D", "h")));
  db.lastDownloadTimeChanged("A", "", "f", 1000);
  db.lastDownloadTimeChanged("C", "A", "g", 1001);
  db.lastDownloadTimeChanged("D", "", "h", 1002);
  Peer peer(path());
  // Queries afresh on each call, and the order by bundle gives A, C, D.
  auto times = [&] { return peer.column("SELECT SetupComplete FROM Fences ORDER BY BundleId"); };
  EXPECT_EQ(times(), (std::vector<std::string>{"1000", "1001", "1002"}));
  // Resets A's own fence and C's fence on behalf of A; D keeps 1002.
  db.markDataDownloadInvalidForBundleIncludingOnBehalf("A");
  EXPECT_EQ(times(), (std::vector<std::string>{"0", "0", "1002"}));
  // Gives A a nonzero time again, so the global reset has both A and D to clear.
  db.lastDownloadTimeChanged("A", "", "f", 5);
  db.markDataDownloadInvalid();
  EXPECT_EQ(times(), (std::vector<std::string>{"0", "0", "0"}));
  peer.exec("UPDATE Fences SET LastStatus=1, SetupComplete=7");
  db.clearAllFenceStatus();
  EXPECT_EQ(peer.column("SELECT LastStatus || '/' || SetupComplete FROM Fences"),
            (std::vector<std::string>{"-1/0", "-1/0", "-1/0"}));
}

TEST_F(FenceDatabaseTest, AnOldTableGainsTheThreeColumnsAndTheThreeColumnKey) {
  // SQLite creates a missing file but not its missing directories.
  std::filesystem::create_directories(std::filesystem::path(path()).parent_path());
  {
    Peer peer(path());
    peer.exec(
        "CREATE TABLE Fences (BundleId TEXT, Name TEXT, Timestamp FLOAT, Latitude FLOAT, Longitude FLOAT, "
        "Distance FLOAT, DesiredAccuracy FLOAT, SetupComplete INTEGER, LastStatus INTEGER, "
        "PRIMARY KEY (BundleId, Name));"
        "INSERT INTO Fences VALUES ('A', 'old', 1.0, 2.0, 3.0, 400.0, 10.0, -1.0, -1);");
  }
  {
    GXFenceDatabase db;
    FencesVector fences;
    ASSERT_TRUE(db.getAllFences(fences));
    ASSERT_EQ(fences.size(), 1u);
    EXPECT_EQ(fences[0].name, "old");
    // The old row had no such columns. It comes out of the upgrade with flags 3, frame 0 and an
    // empty on-behalf bundle.
    EXPECT_EQ(fences[0].monitorFlags, 3u);
    EXPECT_EQ(fences[0].referenceFrame, 0);
    EXPECT_EQ(fences[0].onBehalfBundleId, "");
    EXPECT_DOUBLE_EQ(fences[0].distance, 400);
    // The key now takes the on-behalf bundle.
    EXPECT_TRUE(db.addFence(fence("A", "old", "B")));
  }
  EXPECT_NE(log().find("Re-create primary key to include OnBehalfBundleId"), std::string::npos);
  Peer peer(path());
  // SQLite cannot alter a primary key in place, so the table is rebuilt. Its text must then equal
  // that of a new table, and the old row must still be there beside the added one.
  EXPECT_EQ(peer.one("SELECT sql FROM sqlite_master WHERE name='Fences'"), kCreateText);
  EXPECT_EQ(peer.one("SELECT COUNT(*) FROM Fences"), "2");
}

TEST_F(FenceDatabaseTest, ACurrentTableIsLeftAsItIsAndItsRowsSurviveAReopen) {
  { GXFenceDatabase db; ASSERT_TRUE(db.addFence(fence("A", "f"))); }
  // The first opening has already logged that no table exists. Cutting at this length leaves only
  // the lines of the reopening.
  const size_t mark = log().size();
  GXFenceDatabase db;
  const std::string text = log().substr(mark);
  EXPECT_NE(text.find("Fence: addMonitoredFlagsColumnIfNotExists, MonitorFlags already exists"), std::string::npos);
  EXPECT_NE(text.find("Fence: addReferenceFrameColumnIfNotExists, ReferenceFrame already exists"), std::string::npos);
  EXPECT_NE(text.find("addOnBehalfBundleIdColumnIfNotExists, OnBehalfBundleId already exists"), std::string::npos);
  EXPECT_EQ(text.find("Re-create primary key"), std::string::npos);
  FencesVector fences;
  ASSERT_TRUE(db.getAllFences(fences));
  EXPECT_EQ(names(fences), (std::vector<std::string>{"A/f/"}));
}

// Client strings reach the file only as bound values.
TEST_F(FenceDatabaseTest, QuotesInClientStringsAreStoredAsTheyStand) {
  GXFenceDatabase db;
  // Spliced into a statement, this name would close the literal and drop the table.
  const std::string name = "x'); DROP TABLE Fences; --";
  ASSERT_TRUE(db.addFence(fence("A", name)));
  FencesVector fences;
  ASSERT_TRUE(db.getFencesForBundle("A", fences));
  ASSERT_EQ(fences.size(), 1u);
  EXPECT_EQ(fences[0].name, name);
  // Removes with the fence as read back, so the same name also passes through the delete.
  ASSERT_TRUE(db.removeFence(fences[0]));
  EXPECT_EQ(db.numFencesForBundle("A"), 0);
}

}  // namespace
