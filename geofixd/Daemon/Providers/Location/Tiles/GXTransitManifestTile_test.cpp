/*
 * Runs manifest files made by the openssl command through a tile and judges the result by the
 * return value and the captured log text. encipher writes a file into the test's own folder, and
 * read hands it to a new tile. The key is a process-wide setting, so a test that needs one sets it
 * first. The last two tests need neither files nor openssl and therefore stand outside the
 * fixture.
 */
#include "geofixd/Daemon/Providers/Location/Tiles/GXTransitManifestTile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>
#include <thread>

#include "geofixd/Daemon/Providers/Location/Tiles/testing/GXLockWatch.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"
#include "platform/testing/ShellQuote.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

constexpr const char* kKey = "31415926535897932384626433832795";
// Has 32 digits like kKey but is used just for enciphering and is not put in the settings, so its
// file meets a well-formed key that does not fit.
constexpr const char* kOtherKey = "27182818284590452353602874713526";

class ManifestTile : public GXTransitManifestTile {
 public:
  int32_t getMinVersion() const override { return 0; }
};

// The loop variable is unsigned because a negative char would widen to eight hex digits. The digit
// '3' becomes 33, so a 32-digit key gives the 64 hex digits that -K takes for AES-256.
std::string hex(const std::string& bytes) {
  std::ostringstream out;
  for (unsigned char c : bytes) out << std::hex << std::setw(2) << std::setfill('0') << static_cast<int>(c);
  return out.str();
}

class TransitManifestTileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("openssl version >/dev/null 2>&1") != 0) GTEST_SKIP() << "openssl command not installed";
    // A folder of this test's own: ctest runs the cases of this file as
    // separate processes at the same time, and they write the same names.
    std::string pattern = ::testing::TempDir() + "transit-XXXXXX";
    // mkdtemp replaces the X characters in place, so pattern holds the real folder name
    // afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern + "/";
  }
  void TearDown() override {
    // GoogleTest calls TearDown even after a skip in SetUp; dir is still empty then, and nothing
    // is removed.
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }

  // The plain text enciphered by the openssl command line, as the tile service does.
  std::string encipher(const std::string& name, const std::string& plain, const char* key) {
    const std::string in = dir + name + ".plain";
    const std::string out = dir + name;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before openssl opens it.
    std::ofstream(in, std::ios::binary | std::ios::trunc) << plain;
    const std::string command = "openssl enc -aes-256-cbc -K " + hex(key) + " -iv " + std::string(32, '0') + " -in " +
                                plat::testing::shellQuoted(in) + " -out " + plat::testing::shellQuoted(out);
    EXPECT_EQ(std::system(command.c_str()), 0);
    return out;
  }

  bool read(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    EXPECT_NE(file, nullptr);
    ManifestTile tile;
    const bool ok = tile.traverseTileFile(file, {});
    std::fclose(file);
    return ok;
  }

  std::string dir;
};

TEST_F(TransitManifestTileTest, DeciphersUnderTheKeyAndNeverLogsIt) {
  ASSERT_TRUE(GXDaemonSettings::instance()->set(GXTransitManifestTile::kKeySetting, std::string(kKey)));
  // Padding adds 8 bytes to reach 3008, a multiple of 16, which the reader takes as 1024, 1024 and
  // 960 bytes. Without its last byte the file has 3007 and no longer consists of whole blocks.
  const std::string plain(3000, 'm');  // three chunks and a bit
  const std::string good = encipher("good", plain, kKey);
  // 26 characters pad to 32 bytes, the size expected in the log below.
  const std::string other = encipher("other", "markets of another service", kOtherKey);
  std::string cut;
  {
    std::ifstream in(good, std::ios::binary);
    cut.assign(std::istreambuf_iterator<char>(in), {});
    cut.pop_back();
    std::ofstream(dir + "cut", std::ios::binary | std::ios::trunc) << cut;
  }
  struct Case {
    std::string path;
    bool ok;
    const char* log;
  };
  for (const Case& c : {Case{good, true, "transit tile decrypted, decrypted=3000"},
                        Case{dir + "cut", false, "failed to decrypt tile, encrypted datasize=3007 tile=GXTransitManifestTile("},
                        Case{other, false, "failed to decrypt tile, encrypted datasize=32"}}) {
    SCOPED_TRACE(c.path);
    GXLogCapture log;
    EXPECT_EQ(read(c.path), c.ok);
    const std::string text = log.text();
    EXPECT_THAT(text, HasSubstr(c.log));
    EXPECT_THAT(text, Not(HasSubstr(kKey)));
    EXPECT_THAT(text, Not(HasSubstr(hex(kKey))));
  }
}

// The key is a setting: the settings dump the log gets at start and on a
// change shows it as it shows the identity's pass phrase.
TEST_F(TransitManifestTileTest, TheSettingsDumpRedactsTheKey) {
  ASSERT_TRUE(GXDaemonSettings::instance()->set(GXTransitManifestTile::kKeySetting, std::string(kKey)));
  GXLogCapture log;
  GXDaemonSettings::instance()->print();
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr(std::string(GXTransitManifestTile::kKeySetting) + " = <redacted>"));
  EXPECT_THAT(text, Not(HasSubstr(kKey)));
}

TEST_F(TransitManifestTileTest, WithoutAWellFormedKeyEveryManifestFails) {
  // Eight characters pad to a single block, hence the 16 in both expected messages.
  const std::string good = encipher("good", "manifest", kKey);
  // The file is still read: the failure names its size.
  const auto refused = [&](const char* what) {
    GXLogCapture log;
    EXPECT_FALSE(read(good)) << what;
    const std::string text = log.text();
    EXPECT_THAT(text, HasSubstr("transit tile encrypted size=16\n")) << what;
    EXPECT_THAT(text, HasSubstr("failed to decrypt tile, encrypted datasize=16 tile=")) << what;
  };
  // 314159 fails on its length; the string ending in x has the right length and fails on its last
  // character.
  for (const char* bad : {"", "3141592653589793238462643383279x", "314159"}) {
    ASSERT_TRUE(GXDaemonSettings::instance()->set(GXTransitManifestTile::kKeySetting, std::string(bad)));
    refused(bad);
  }
  // Covers a setting that is absent, as opposed to present and malformed.
  GXDaemonSettings::instance()->remove(GXTransitManifestTile::kKeySetting, -1);
  refused("no key");
}

TEST(TransitManifestTileTextTest, NewTileHasNoMarkets) {
  ManifestTile tile;
  EXPECT_THAT(tile.toString(), HasSubstr("GXTransitManifestTile(super=GXTileFile(tileId="));
  EXPECT_THAT(tile.toString(), HasSubstr(", numMarkets=0)"));
  EXPECT_TRUE(tile.getMarkets().empty());
  EXPECT_EQ(tile.getTileId().tileType, GXTilesManager_Type::kTileTypeTransitManifest);
}

// The copy waits for the mutex that every tile operation holds.
TEST(TransitManifestTileLockTest, MarketsAreCopiedUnderTheTilesMutex) {
  ManifestTile tile;
  GXLockWatch watch;
  bool done = false;
  // Held by this thread while another one reads: a recursive mutex would let the same thread
  // straight through.
  tile.mutex.lock();
  std::thread reader([&] {
    GXLockWatch::thread = std::this_thread::get_id();
    const auto markets = tile.getMarkets();
    // The main thread reads done inside its wait condition, so it is written under the same lock.
    std::lock_guard<std::mutex> guard(GXLockWatch::lock);
    done = markets.empty();
    GXLockWatch::changed.notify_all();
  });
  {
    std::unique_lock<std::mutex> guard(GXLockWatch::lock);
    // Wakes when the reader reaches the lock or has finished, so a getMarkets that took no lock
    // would fail the test and not hang it.
    GXLockWatch::changed.wait(guard, [&] { return GXLockWatch::reachedLock || done; });
    EXPECT_FALSE(done) << "copied without the mutex";
  }
  // Has to come before join, since the reader cannot finish while the mutex is held.
  tile.mutex.unlock();
  reader.join();
  EXPECT_TRUE(done);
}

}  // namespace
