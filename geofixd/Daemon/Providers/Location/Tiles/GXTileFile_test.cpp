#include "geofixd/Daemon/Providers/Location/Tiles/GXTileFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileHeaderEntry.h"
#include "geofixd/Daemon/Providers/Location/GXClientLocation.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTileDownloadPolicy.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXGSMTile.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTileFileWithTraversal.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesSet.h"
#include "geofixd/Daemon/Providers/Location/Tiles/testing/GXLockWatch.h"
#include "geofixd/Daemon/Providers/Location/Tiles/testing/GXTestCellTile.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXLog.h"
#include "geofixd/Shared/GXSqliteDatabase.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/http/testing/HttpsTestServer.h"
#include "platform/keybag/Keybag.h"
#include "platform/syslog/testing/SyslogCapture.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"
#include "platform/testing/ShellQuote.h"

namespace {

using namespace GXTilesManager_Type;

[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

// Stands in for the GSM tile: minimum version 350.
class GsmLikeTile : public GXTileFile {
 public:
  explicit GsmLikeTile(GXTileDownloadPolicy* policy) : GXTileFile(kTileTypeGsm, tileMutex(), policy) {}
  static BasicMutex& tileMutex() { return GXTestCellTile::tileMutex(); }
  int32_t getMinVersion() const override { return 350; }
  bool traverseTileFile(FILE*, const TraverseDetails&) override { return false; }
};

class TileFileTest : public ::testing::Test {
 protected:
  void SetUp() override { GXTilesSet::registerTilesSet(&gsm); }

  // Runs `body` in the manager's silo, where the policy lives.
  template <class F>
  void inSilo(F&& body) {
    silo->sync([&] { body(); });
  }

  GXTilesSet gsm{kTileTypeGsm, GXTilesSet::defaultRootDirectory("tiles_cell"), ""};
  std::shared_ptr<GXSilo> silo = GXDispatchSilo::create("GXTileFileTestSilo");
  GXTileDownloadPolicy policy{silo};
};

TEST_F(TileFileTest, DownloadDecisions) {
  const double now = 1e6;
  struct Case {
    const char* name;
    bool success;
    bool absent;
    double sinceLast;
    double dataAge;
    bool expected;
  };
  const Case cases[] = {
      {"failed 599 s ago", false, false, 599, 0, false},
      {"failed 600 s ago", false, false, 600, 0, true},
      {"failed, absent on the server", false, true, 5000000, 0, false},
      {"present, expired, downloaded 3599 s ago", true, false, 3599, 1e6, false},
      {"present, expired, downloaded 3600 s ago", true, false, 3600, 1e6, true},
      {"present, fresh", true, false, 1e6, 100, false},
      {"absent, 1209599 s ago", true, true, 1209599, 0, false},
      {"absent, 1209600 s ago", true, true, 1209600, 0, true},
  };
  inSilo([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      GsmLikeTile tile(&policy);
      tile.lastDownloadAttemptSuccess = c.success;
      tile.tileDoesNotExistOnTheServer = c.absent;
      tile.lastDownloadAttemptTimestamp = now - c.sinceLast;
      tile.generationTime = now - c.dataAge;
      tile.expirationAge = 1000;
      EXPECT_EQ(tile.shouldBeDownloaded(false, now), c.expected);
    }
  });
}

TEST_F(TileFileTest, PolicyBacksOffPerFailure) {
  inSilo([&] {
    GsmLikeTile tile(&policy);
    tile.lastDownloadAttemptTimestamp = 0;
    policy.recordFailure(0);
    policy.recordFailure(0);
    EXPECT_FALSE(policy.isDownloadAllowed(619, 600));
    EXPECT_TRUE(policy.isDownloadAllowed(620, 600));
    EXPECT_FALSE(tile.shouldBeDownloaded(false, 610));  // cool-off passed, the policy still says no
    EXPECT_TRUE(policy.isDownloadAllowed(900, 5000));   // a failure 900 s old is forgotten
    policy.recordSuccess();
    EXPECT_EQ(policy.getFailureCount(), 0u);
    EXPECT_TRUE(policy.isDownloadAllowed(1, 600));
  });
}

TEST_F(TileFileTest, AClockSetBackDoesNotHoldRetriesUntilItCatchesUp) {
  inSilo([&] {
    const double failed = 1e6;
    policy.recordFailure(failed);
    // Set back by a day: the failure lies far ahead of the clock.
    EXPECT_TRUE(policy.isDownloadAllowed(failed - 86400, 600));
    // Set back a little: held at most until the failure is 900 s away.
    EXPECT_FALSE(policy.isDownloadAllowed(failed - 100, 600));
    EXPECT_TRUE(policy.isDownloadAllowed(failed - 900, 600));
    GsmLikeTile tile(&policy);
    EXPECT_TRUE(tile.shouldBeDownloaded(false, failed - 86400));  // never tried yet
  });
}

TEST_F(TileFileTest, ExpiryPeriods) {
  GsmLikeTile tile(nullptr);
  tile.generationTime = 0;
  tile.expirationAge = 1000;  // below the 43200 s floor
  EXPECT_FALSE(tile.hasDataExpired(43199, false));
  EXPECT_TRUE(tile.hasDataExpired(43200, false));
  tile.expirationAge = 100000;  // halved on a large connection
  EXPECT_FALSE(tile.hasDataExpired(49999, true));
  EXPECT_TRUE(tile.hasDataExpired(50000, true));
  EXPECT_FALSE(tile.hasDataExpired(50000, false));
  tile.expirationAge = 0;
  EXPECT_FALSE(tile.hasDataExpired(1e9, false));
  for (int32_t stored : {-1, 0}) {
    tile.expirationAge = stored;
    tile.finishDataRead(5);
    EXPECT_EQ(tile.expirationAge, 1209600);
  }
}

TEST_F(TileFileTest, ForcedExpirationPeriodZeroNeverExpires) {
  ASSERT_TRUE(GXDaemonSettings::instance()->set("TileForceExpirationPeriod", 0.0));
  const GXTileFile::Settings settings = GXTileFile::readSettings();
  EXPECT_EQ(settings.forceExpirationPeriod, 0);
  EXPECT_EQ(settings.minExpirationPeriod, 43200);
  GXTileFile::TEST_setSettings(settings);
  GsmLikeTile tile(nullptr);
  tile.expirationAge = 3600;
  tile.finishDataRead(0);
  EXPECT_EQ(tile.expirationAge, 0);
  EXPECT_FALSE(tile.hasDataExpired(1e9, false));
  GXTileFile::TEST_setSettings(GXTileFile::Settings{});
}

TEST_F(TileFileTest, TextIsTakenUnderTheTilesMutex) {
  GsmLikeTile tile(nullptr);
  tile.setLocalfilename("t00000001");
  GXLockWatch watch;
  bool done = false;
  std::string text;
  tile.mutex.lock();
  std::thread reader([&] {
    GXLockWatch::thread = std::this_thread::get_id();
    std::string seen = tile.toString();
    std::lock_guard<std::mutex> guard(GXLockWatch::lock);
    text = std::move(seen);
    done = true;
    GXLockWatch::changed.notify_all();
  });
  {
    std::unique_lock<std::mutex> guard(GXLockWatch::lock);
    GXLockWatch::changed.wait(guard, [&] { return GXLockWatch::reachedLock || done; });
    EXPECT_FALSE(done) << "read without the mutex: " << text;
  }
  // Renamed while the reader waits: it sees the new name, never a half-written one.
  tile.setLocalfilename("t00000002");
  tile.mutex.unlock();
  reader.join();
  EXPECT_NE(text.find("localFilename=t00000002, tempFilename=t00000002.download"), std::string::npos) << text;
}

// A broken invariant the work goes on past, here and in the layers below the
// tiles (a property-file operation on a Wi-Fi tile, a header row read into
// another type, a tile type without a set, a transaction count left above 0,
// a queue read past its capacity): each reports as its own function and, with
// assertions going to the system log, writes its line there.
TEST_F(TileFileTest, NonFatalAssertionsWriteTheirSystemLogLine) {
  // Lives on: the process-wide registry keeps the pointer.
  static GXTilesSet wifi{kTileTypeWifi, GXTilesSet::defaultRootDirectory("tiles_wifi"), ""};
  GXTilesSet::registerTilesSet(&wifi);
  using Time = GXITileHeaderEntry::time_point;
  const GXWifiTileHeaderEntry header(11, 22, 0, 0, 0.05, 0.05, 0, 0, 0, Time(), 0, 381, 0, 3, Time(), Time());
  const std::string notWifi = "getTileId().tileType != GXTilesManager_Type::TileType::WIFI_Location";
  GXSqliteDatabase::SqliteProperties cache;
  cache.persistenceType = GXSqliteDatabase::kPersistenceCache;
  const struct {
    const char* function;
    std::function<void(GsmLikeTile&)> call;
    std::string file;  // a pattern
    std::string condition;
  } cases[] = {
      {"touchMTime", [](GsmLikeTile& t) { bool touched = false; t.touchMTime(10, 0, touched); },
       ".*Tiles/GXTileFile\\.cpp", notWifi},
      {"updateAccessTimestampAndPersist", [](GsmLikeTile& t) { t.updateAccessTimestampAndPersist(10); },
       ".*Tiles/GXTileFile\\.cpp", notWifi},
      {"extractPropertiesFromTileHeader",
       [&](GsmLikeTile& t) { t.extractPropertiesFromTileHeader(kTileTypeGsm, header, 10); },
       ".*Tiles/GXTileFile\\.cpp", "tileType == GXTilesManager_Type::TileType::WIFI_Location"},
      {"getAbsoluteDirectory",
       [](GsmLikeTile&) { EXPECT_EQ(TileId(kTileTypeTransitManifest, 1, 2).getAbsoluteDirectory(), ""); },
       "Daemon/Providers/Location/Tiles/TileId", "set != nullptr"},
      {"endTransaction",
       [&](GsmLikeTile&) {
         GXSqliteDatabase db(cache);
         db.beginTransaction();
         db.beginTransaction();  // counted, though SQLite does not nest it
         db.endTransaction();
         db.endTransaction();
       },
       "Shared/GXSqliteDatabase", "fTransactionCount == 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.function);
    GsmLikeTile tile(nullptr);
    tile.tileId = TileId(kTileTypeWifi, 11, 22);
    tile.setLocalfilename("t00000003");
    GXLog::instance()->setAssertSyslogEnabled(false);
    {
      plat::syslog::SyslogCapture syslog;
      c.call(tile);
      for (const auto& line : syslog.lines()) EXPECT_EQ(line.second.find("geofixd assert: "), std::string::npos);
    }
    GXLog::instance()->setAssertSyslogEnabled(true);
    plat::syslog::SyslogCapture syslog;
    GXLogCapture log;
    c.call(tile);
    const std::string text = log.text();
    GXLog::instance()->setAssertSyslogEnabled(false);
    std::vector<std::string> asserts;
    for (const auto& [priority, line] : syslog.lines()) {
      if (line.rfind("geofixd assert: ", 0) != 0) continue;
      EXPECT_EQ(priority, plat::syslog::kNotice);
      asserts.push_back(line);
    }
    ASSERT_EQ(asserts.size(), 1u) << ::testing::PrintToString(syslog.lines());
    const std::string where = asserts[0].substr(std::string("geofixd assert: ").size());
    EXPECT_THAT(where, ::testing::MatchesRegex(c.file + ", [0-9]+, .*"));
    EXPECT_THAT(where, ::testing::EndsWith(", " + c.condition));
    // The record names the same place and the function that broke the invariant.
    const size_t at = text.find("Assert Failed, " + where);
    ASSERT_NE(at, std::string::npos) << text;
    const size_t start = text.rfind('\n', at) + 1;
    EXPECT_NE(text.substr(start, at - start).find(std::string("::") + c.function + "("), std::string::npos)
        << text.substr(start, at - start);
  }
}

TEST_F(TileFileTest, UniqueNamesSkipTakenFilesAndWrap) {
  GsmLikeTile tile(nullptr);
  std::ofstream(gsm.directory + "/t00000000") << "taken";
  GXTileFile::TEST_setUniqueNameCounter(0);
  ASSERT_TRUE(tile.generateUniqueFileName("t"));
  EXPECT_EQ(tile.localFilename, "t00000001");
  EXPECT_EQ(tile.tempFilename, "t00000001.download");
  GXTileFile::TEST_setUniqueNameCounter(9999999);
  ASSERT_TRUE(tile.generateUniqueFileName("t"));
  EXPECT_EQ(tile.localFilename, "t09999999");
  ASSERT_TRUE(tile.generateUniqueFileName("t"));
  EXPECT_EQ(tile.localFilename, "t00000001");  // wrapped to 0, which is taken
}

}  // namespace

namespace {

// A cell tile that reads its key/lat/lon header: minimum version 350.
using CellTile = GXTestCellTile;

// A key/lat/lon header section (big-endian, written field by field).
std::string keyLatLonTile(int32_t version) {
  std::string b;
  auto u32 = [&](uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<char>(v >> shift));
  };
  u32(0xABBA0005);
  u32(184);
  u32(0);
  u32(static_cast<uint32_t>(version));
  u32(1234500);
  u32(3456700);
  b.append(16, '\0');  // corner and deltas
  u32(0);
  u32(1700000000);  // generation time
  b.append(128, '\0');
  u32(3600);
  b.append(16, '\0');  // reserved, then no key
  return b;
}

class TileDownloadTest : public TileFileTest {
 protected:
  // Puts `content` where a download of `tile` lands, gzip-compressed when asked.
  void landDownload(CellTile& tile, const std::string& content, bool gzip) {
    tile.setLocalfilename("t00000042");
    const std::string temp = tile.getTempFilePath();
    std::ofstream(temp, std::ios::binary | std::ios::trunc) << content;
    if (gzip) {
      ASSERT_EQ(
          std::system(("gzip -c " + plat::testing::shellQuoted(temp) + " > " + plat::testing::shellQuoted(temp + ".z") +
                       " && mv " + plat::testing::shellQuoted(temp + ".z") + " " + plat::testing::shellQuoted(temp))
                          .c_str()),
          0);
    }
  }
};

TEST_F(TileDownloadTest, GzipDownloadBecomesTheTileWhenItsVersionIsAccepted) {
  for (auto [version, accepted] : {std::pair{381, true}, {350, true}, {0, true}, {349, false}}) {
    SCOPED_TRACE(version);
    CellTile tile;
    landDownload(tile, keyLatLonTile(version), true);
    uint32_t size = 0;
    ASSERT_TRUE(tile.decompress(size));
    EXPECT_GT(size, 0u);
    EXPECT_EQ(tile.onDownloadCompleted(true, false, 1e6), accepted);
    struct stat st {};
    EXPECT_NE(::stat(tile.getTempFilePath().c_str(), &st), 0);  // never left behind
    EXPECT_NE(::stat((tile.getTempFilePath() + ".gz").c_str(), &st), 0);
    EXPECT_EQ(::stat(tile.getLocalFilePath().c_str(), &st) == 0, accepted);
    if (accepted) {
      EXPECT_EQ(tile.tileId.tileY, 1234500);
      EXPECT_TRUE(tile.lastDownloadAttemptSuccess);
      EXPECT_EQ(tile.lastDownloadAttemptTimestamp, 1e6);
    }
    tile.deleteFile();
  }
}

TEST_F(TileDownloadTest, BrokenDownloadsLeaveNothingBehind) {
  {
    CellTile tile;
    landDownload(tile, "", false);
    uint32_t size = 7;
    EXPECT_FALSE(tile.decompress(size));
    EXPECT_EQ(size, 0u);
  }
  {
    CellTile tile;  // not a tile at all: the header cannot be read
    landDownload(tile, "<html>not found</html>", false);
    tile.downloadDetails.decompress = false;
    uint32_t size = 0;
    EXPECT_TRUE(tile.decompress(size));
    EXPECT_EQ(size, 22u);
    EXPECT_FALSE(tile.onDownloadCompleted(true, false, 1e6));
    struct stat st {};
    EXPECT_NE(::stat(tile.getTempFilePath().c_str(), &st), 0);
    EXPECT_NE(::stat(tile.getLocalFilePath().c_str(), &st), 0);
  }
  {
    CellTile tile;
    landDownload(tile, keyLatLonTile(381), false);
    EXPECT_FALSE(tile.onDownloadCompleted(false, true, 5));
    EXPECT_TRUE(tile.tileDoesNotExistOnTheServer);
    struct stat st {};
    EXPECT_NE(::stat(tile.getTempFilePath().c_str(), &st), 0);
  }
}

// One gzip member holding `bytes`.
std::string gzipMember(const std::string& bytes) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, bytes.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST_F(TileDownloadTest, ADownloadInflatingPastTheCapIsRefusedAndRemoved) {
  // Zeros shrink a thousandfold: members of 1 MiB each, which a reader takes
  // as one stream, to a MiB past the cap from well under a megabyte.
  constexpr uint64_t kMember = 1 << 20;
  const std::string member = gzipMember(std::string(kMember, '\0'));
  std::string bomb;
  for (uint64_t n = 0; n <= GXTileFile::kMaxDecompressedBytes / kMember; ++n) bomb += member;
  CellTile tile;
  tile.setLocalfilename("t00000042");
  std::ofstream(tile.getTempFilePath(), std::ios::binary | std::ios::trunc) << bomb;
  GXLogCapture log;
  uint32_t size = 0;
  EXPECT_FALSE(tile.decompress(size));
  EXPECT_EQ(size, bomb.size());
  EXPECT_THAT(log.text(), ::testing::HasSubstr("TILE: decompress, from, " + tile.getTempFilePath() + ", to, " +
                                               tile.getLocalFilePath() + ", failed, larger than, " +
                                               std::to_string(GXTileFile::kMaxDecompressedBytes) + ", bytes\n"));
  struct stat st {};
  EXPECT_NE(::stat(tile.getTempFilePath().c_str(), &st), 0);  // the partial output went at once
  EXPECT_NE(::stat((tile.getTempFilePath() + ".gz").c_str(), &st), 0);
  EXPECT_FALSE(tile.onDownloadCompleted(false, false, 1e6));
  EXPECT_NE(::stat(tile.getLocalFilePath().c_str(), &st), 0);
}

// Bytes in which no header names the tile are refused, whatever tile was
// asked for: they would take its place in the set as a tile with no data.
TEST_F(TileDownloadTest, ADownloadWithoutAHeaderIsNoTile) {
  std::string indexOnly;  // a key/lat/lon index section of no entries
  for (uint32_t word : {0xABBA0006u, 8u, 0u, 0u, 14u})
    for (int shift = 24; shift >= 0; shift -= 8) indexOnly.push_back(static_cast<char>(word >> shift));
  const struct {
    const char* name;
    std::string content;
    bool accepted;
  } cases[] = {
      {"shorter than a section header", "no tile", false},
      {"a section but no header", indexOnly, false},
      {"the header asked for", keyLatLonTile(381), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CellTile tile;
    tile.tileId = TileId(kTileTypeGsm, 3456700, 1234500);
    landDownload(tile, c.content, false);
    tile.downloadDetails.decompress = false;
    EXPECT_EQ(tile.onDownloadCompleted(true, false, 1e6), c.accepted);
    EXPECT_EQ(tile.localFileExists(), c.accepted);
    EXPECT_EQ(tile.tileId, TileId(kTileTypeGsm, 3456700, 1234500));
    tile.deleteFile();
  }
}

// A download refused for its header, or one whose file could not be moved
// into place, brought no tile: like any failed attempt it is tried again once
// the cool-off has passed.
TEST_F(TileDownloadTest, ADownloadRefusedForItsHeaderIsTriedAgainAfterTheCoolOff) {
  const struct {
    const char* name;
    std::string content;
    int32_t tileX;
    bool blockMove;  // a folder where the tile's file goes: the rename fails
  } cases[] = {
      {"not a tile", "not a tile file!", 3476700, false},
      {"another tile's header", keyLatLonTile(381), 3476700, false},  // y 1234500, x 3456700
      {"the tile asked for, not moved into place", keyLatLonTile(381), 3456700, true},
  };
  inSilo([&] {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      CellTile tile;
      tile.downloadPolicy = &policy;
      tile.tileId = TileId(kTileTypeGsm, c.tileX, 1234500);
      landDownload(tile, c.content, false);
      tile.downloadDetails.decompress = false;
      const std::string blocker = tile.getLocalFilePath();
      if (c.blockMove) {
        ASSERT_EQ(::mkdir(blocker.c_str(), 0700), 0);
        std::ofstream(blocker + "/inside") << "keeps the folder from being replaced";
      }
      EXPECT_FALSE(tile.onDownloadCompleted(true, false, 1e6));
      if (c.blockMove) {
        std::remove((blocker + "/inside").c_str());
        ::rmdir(blocker.c_str());
      }
      EXPECT_EQ(tile.tileId.tileX, c.tileX);
      EXPECT_FALSE(tile.shouldBeDownloaded(false, 1e6 + 599));
      EXPECT_TRUE(tile.shouldBeDownloaded(false, 1e6 + 600));
      // The retry brings the tile: what the refused bytes said of their own
      // file is not held against the new one, which ageing would delete.
      tile.tileId = TileId(kTileTypeGsm, 3456700, 1234500);
      landDownload(tile, keyLatLonTile(381), false);
      EXPECT_TRUE(tile.onDownloadCompleted(true, false, 1e6 + 600));
      EXPECT_FALSE(tile.isCorrupted());
      tile.deleteFile();
    }
  });
}

}  // namespace

namespace {

TEST_F(TileDownloadTest, ProtectionClassesFollowTheLock) {
  CellTile complete;
  landDownload(complete, keyLatLonTile(381), false);
  complete.downloadDetails.decompress = false;
  ASSERT_TRUE(complete.onDownloadCompleted(true, false, 1e6));
  EXPECT_EQ(complete.protectionClass, 3);  // a fresh tile is readable after the first unlock
  EXPECT_FALSE(complete.setProtectionClass(5));
  EXPECT_TRUE(complete.setProtectionClass(3));  // already: the file is not touched

  // A second download replaces the file: the new one is made readable after
  // the first unlock too, whatever the tile remembered of the old one.
  landDownload(complete, keyLatLonTile(381), false);
  ASSERT_TRUE(complete.onDownloadCompleted(true, false, 1e6 + 1));
  CellTile refreshed;
  refreshed.setLocalfilename(complete.localFilename);
  EXPECT_EQ(refreshed.getProtectionClass(), 3);

  ASSERT_TRUE(complete.protect(false));
  EXPECT_EQ(complete.protectionClass, 1);

  CellTile reread;  // the class is read back from the file itself
  reread.setLocalfilename(complete.localFilename);
  EXPECT_EQ(reread.getProtectionClass(), 1);

  GXTileFile::TraverseDetails headers;
  headers.isHeadersOnly = true;
  ASSERT_TRUE(plat::Keybag::setLockState(plat::Keybag::kLocked));
  EXPECT_FALSE(reread.readTileFileByFileName(reread.getLocalFilePath().c_str(), headers));
  GXTileFileWithTraversal::GXMappedFile mapped;
  EXPECT_FALSE(reread.openMappedFile(mapped));
  ASSERT_TRUE(GXTileFile::unprotectFile(reread.getLocalFilePath()));
  EXPECT_TRUE(reread.readTileFileByFileName(reread.getLocalFilePath().c_str(), headers));
  ASSERT_TRUE(plat::Keybag::setLockState(plat::Keybag::kUnlocked));
  complete.deleteFile();
}

}  // namespace

namespace {

// Writes a GSM tile (the generator's writer) with cells lac 7, ci in `cis`
// (a Python tuple).
void writeGsmTile(const std::string& path, const std::string& cis) {
  const std::string script =
      "import os, sys; sys.path.insert(0, sys.argv[1]); import gx_tile_files as t; "
      "os.makedirs(os.path.dirname(sys.argv[2]), exist_ok=True); open(sys.argv[2], 'wb')"
      ".write(t.cell_tile('gsm', [((7, c), 100, 200, 3) for c in " +
      cis + "]))";
  plat::testing::runOrThrow(plat::testing::python3() + " -c " + plat::testing::shellQuoted(script) + " " +
                            plat::testing::shellQuoted(plat::testing::sourceDir() + "/tools/gx-radio-world") + " " +
                            plat::testing::shellQuoted(path));
}

// A lookup keeps the tile's mapping between calls: it must follow the file
// when a download replaces it, when protection changes and when it goes.
TEST_F(TileDownloadTest, KeptMappingFollowsReplacementProtectionAndDeletion) {
  GXGSMTile tile(&policy);
  tile.setLocalfilename("t00000043");
  writeGsmTile(tile.getLocalFilePath(), "(1, 2)");
  const auto found = [&](uint32_t ci) {
    GXTilesManager_Type::KeyLatLonEntry_GSM key, out;
    key.lac = 7;
    key.ci = ci;
    return tile.getLocationByKey(key, out) && out.ci == ci;
  };
  EXPECT_TRUE(found(1));
  EXPECT_FALSE(found(3));

  ASSERT_TRUE(plat::Keybag::setLockState(plat::Keybag::kLocked));
  ASSERT_TRUE(tile.protect(true));
  EXPECT_FALSE(found(2));  // refused at open, as an unmapped tile would be
  ASSERT_TRUE(plat::Keybag::setLockState(plat::Keybag::kUnlocked));
  EXPECT_TRUE(found(2));

  writeGsmTile(tile.getTempFilePath(), "(3, 4)");
  tile.downloadDetails.decompress = false;
  ASSERT_TRUE(tile.onDownloadCompleted(true, false, 1e6));
  EXPECT_TRUE(found(3));
  EXPECT_FALSE(found(1));

  tile.deleteFile();
  EXPECT_FALSE(found(4));
}

// A section's own header is all a mapped lookup may read of it: an index
// section too short for its table header, ending a file that fills its last
// page exactly, is followed by no readable byte.
TEST_F(TileDownloadTest, AnIndexSectionTooShortForItsTableHeaderIsNotReadPastTheFile) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  GXGSMTile tile(&policy);
  tile.setLocalfilename("t00000045");
  const std::string path = tile.getLocalFilePath();
  // A key/lat/lon header, an unknown section up to 12 bytes before the page
  // ends, and the index section's bare 12 bytes.
  const std::string script =
      "import sys; sys.path.insert(0, sys.argv[1]); import gx_tile_files as t; page = " + std::to_string(page) +
      "; b = t.header_key_lat_lon(); fill = page - len(b) - 24; "
      "b += t.section(77, fill, 0) + bytes(fill) + t.section(6, 0, 0); assert len(b) == page; open(sys.argv[2], "
      "'wb').write(b)";
  plat::testing::runOrThrow(plat::testing::python3() + " -c " + plat::testing::shellQuoted(script) + " " +
                            plat::testing::shellQuoted(plat::testing::sourceDir() + "/tools/gx-radio-world") + " " +
                            plat::testing::shellQuoted(path));
  // The mapping takes the free page left below an inaccessible one.
  void* pair = ::mmap(nullptr, 2 * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(pair, MAP_FAILED);
  ASSERT_EQ(::munmap(pair, page), 0);
  GXTilesManager_Type::KeyLatLonEntry_GSM key, out;
  key.lac = 7;
  key.ci = 1;
  EXPECT_FALSE(tile.getLocationByKey(key, out));
  EXPECT_TRUE(tile.isCorrupted());
  tile.deleteFile();
  ::munmap(static_cast<uint8_t*>(pair) + page, page);
}

TEST_F(TileDownloadTest, PropertyFileKeepsAccessAndSyncTimes) {
  CellTile tile;
  landDownload(tile, keyLatLonTile(381), false);
  tile.downloadDetails.decompress = false;
  ASSERT_TRUE(tile.onDownloadCompleted(true, false, 1e6));
  const std::string plist = tile.getLocalFilePath() + ".plist";
  tile.syncTimestamp = 77;
  bool touched = false;
  tile.touchMTime(2e6, 600, touched);
  EXPECT_TRUE(touched);
  tile.touchMTime(2e6 + 599, 600, touched);
  EXPECT_FALSE(touched);
  EXPECT_EQ(tile.accessTimestamp, 2e6);

  CellTile loaded;
  loaded.setLocalfilename(tile.localFilename);
  loaded.loadPersistentPropertiesFromFile(plist);
  EXPECT_EQ(loaded.accessTimestamp, 2e6);
  EXPECT_EQ(loaded.syncTimestamp, 77);
  tile.deleteFile();
  struct stat st {};
  EXPECT_NE(::stat(plist.c_str(), &st), 0);
}

}  // namespace

namespace {

TEST_F(TileFileTest, IntersectionWithALocation) {
  gsm.deltaLat = gsm.deltaLon = 0.05;
  GsmLikeTile tile(nullptr);
  tile.tileId = TileId(kTileTypeGsm, 2000000, 1000000);  // south-west corner 10, 20
  GXClientLocation centre;
  centre.coordinate = {10.025, 20.025};
  centre.horizontalAccuracy = 0;
  EXPECT_TRUE(tile.doesLocationIntersectWithTile(centre, 15000));
  GXClientLocation far = centre;
  far.coordinate = {11.0, 21.0};
  EXPECT_FALSE(tile.doesLocationIntersectWithTile(far, 15000));
  far.horizontalAccuracy = 200000;
  EXPECT_TRUE(tile.doesLocationIntersectWithTile(far, 15000));
  centre.horizontalAccuracy = -1;
  EXPECT_FALSE(tile.doesLocationIntersectWithTile(centre, 15000));
}

}  // namespace

namespace {

// A tile found on disk: the cases of loading it, as a table.
TEST_F(TileDownloadTest, TilesFoundOnDiskLoadOnlyWhenTheirHeaderIsAccepted) {
  const std::string dir = gsm.directory;
  struct Case {
    const char* name;
    std::string content;
    bool loads;
  };
  std::string negative = keyLatLonTile(381);
  negative.replace(16, 4, std::string("\xFF\xFF\xFF\xFF", 4));  // y = -1
  const Case cases[] = {
      {"accepted", keyLatLonTile(381), true},
      {"version 0", keyLatLonTile(0), true},
      {"version 349", keyLatLonTile(349), false},
      {"negative y", negative, false},
      {"not a tile", "no tile", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(dir + "/t00000007", std::ios::binary | std::ios::trunc) << c.content;
    CellTile tile;
    EXPECT_FALSE(tile.localFileExists());  // no name yet
    EXPECT_EQ(tile.extractTileIdFromFile(dir, "t00000007", kTileTypeGsm, true, 5e5), c.loads);
    EXPECT_EQ(tile.getLocalFilename(), "t00000007");
    EXPECT_TRUE(tile.localFileExists());
    struct stat st {};
    EXPECT_EQ(::stat((dir + "/t00000007.plist").c_str(), &st) == 0, c.loads);  // made when missing
    if (c.loads) {
      EXPECT_EQ(tile.tileId.tileY, 1234500);
      EXPECT_EQ(tile.tileId.tileX, 3456700);
      EXPECT_TRUE(tile.lastDownloadAttemptSuccess);
      EXPECT_EQ(tile.lastDownloadAttemptTimestamp, 5e5);
      EXPECT_EQ(tile.expirationAge, 3600);
    } else {
      EXPECT_EQ(tile.tileId.tileX, -1);
      EXPECT_EQ(tile.tileId.tileY, -1);
      EXPECT_EQ(tile.tileId.tileType, kTileTypeGsm);
    }
    tile.deleteFile();
  }

  // The property file's times win over the load time; a path that names a
  // file itself is used as it stands; a missing file loads nothing.
  std::ofstream(dir + "/t00000008", std::ios::binary | std::ios::trunc) << keyLatLonTile(381);
  {
    CellTile writer;
    writer.setLocalfilename("t00000008");
    writer.accessTimestamp = 42;
    writer.syncTimestamp = 43;
    writer.savePersistentPropertiesToFile();
  }
  CellTile named;
  EXPECT_TRUE(named.extractTileIdFromFile("/nonexistent", dir + "/t00000008", kTileTypeGsm, true, 5e5));
  CellTile tile;
  ASSERT_TRUE(tile.extractTileIdFromFile(dir, "t00000008", kTileTypeGsm, true, 5e5));
  EXPECT_EQ(tile.accessTimestamp, 42);
  EXPECT_EQ(tile.syncTimestamp, 43);
  EXPECT_EQ(tile.protectionClass, 0);  // none recorded
  EXPECT_TRUE(tile.isAccessible(false));
  EXPECT_FALSE(tile.isAccessible(true));
  ASSERT_TRUE(tile.setProtectionClass(3));
  EXPECT_TRUE(tile.isAccessible(true));
  CellTile missing;
  EXPECT_FALSE(missing.extractTileIdFromFile(dir, "t00000009", kTileTypeGsm, true, 5e5));
  std::remove((dir + "/t00000008").c_str());
  std::remove((dir + "/t00000008.plist").c_str());
}

TEST_F(TileFileTest, AWifiTileTakesItsStateFromItsHeaderRow) {
  using Time = GXITileHeaderEntry::time_point;
  GXWifiTileHeaderEntry header(11, 22, 0, 0, 0.05, 0.05, 0, 0, 0, Time(Time::duration(900.0)), 0, 381, 0, 3,
                               Time(Time::duration(700.0)), Time(Time::duration(800.0)));
  GsmLikeTile tile(nullptr);
  tile.extractPropertiesFromTileHeader(kTileTypeWifi, header, 1000.0);
  EXPECT_EQ(tile.tileId.tileType, kTileTypeWifi);
  EXPECT_EQ(tile.tileId.tileX, 11);
  EXPECT_EQ(tile.tileId.tileY, 22);
  EXPECT_EQ(tile.accessTimestamp, 700.0);
  EXPECT_EQ(tile.getLastMTimeTouch(), 700.0);
  EXPECT_EQ(tile.syncTimestamp, 800.0);
  EXPECT_EQ(tile.generationTime, 1000.0);  // max(900, t)
  EXPECT_EQ(tile.expirationAge, 1209600);  // below 1: fourteen days
  EXPECT_EQ(tile.protectionClass, 2);
  EXPECT_EQ(tile.version, 0);
  EXPECT_TRUE(tile.lastDownloadAttemptSuccess);
  EXPECT_FALSE(tile.isAccessible(true));

  std::ostringstream out;
  {
    GX::Log::JSON::ostream os(out);
    GX::Log::JSON::value_ostream slot(os);
    tile.serializeJson(slot);
  }
  EXPECT_EQ(out.str().rfind("{\"tileId\":{\"x\":11,\"y\":22", 0), 0u) << out.str();
  EXPECT_NE(out.str().find("\"accessTimestamp\":700,\"syncTimestamp\":800,\"expirationAge\":1209600,"
                           "\"lastMTimeTouch\":700,\"tileDoesNotExistOnTheServer\":false,"
                           "\"lastDownloadAttemptSuccess\":true,\"lastDownloadAttemptTimestamp\":1000,"
                           "\"corrupted\":false}"),
            std::string::npos)
      << out.str();
}

}  // namespace
