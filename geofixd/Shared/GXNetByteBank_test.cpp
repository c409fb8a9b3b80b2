/*
 * Drives the one process-wide bank through its public calls, with a fixed clock, a device
 * identifier written to disk and real loopback connections, and compares balances, log text and
 * the stored file with worked values. Definitions, removals and bills are posted to the bank's
 * silo, so a query, which waits for that silo, comes before a result is judged. The bank outlives
 * each test, and a stored balance survives the removal of its account. Tests therefore use account
 * names of their own and remove what they defined; a reused name could start with an old balance
 * instead of 0.
 */
#include "geofixd/Shared/GXNetByteBank.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>

#include <filesystem>
#include <fstream>
#include <limits>

#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Shared/GXDataUploader.h"
#include "geofixd/Shared/GXPlatformInfo.h"
#include "geofixd/Shared/testing/GXLoopbackHttpServer.h"
#include "geofixd/Shared/testing/GXTestLogFile.h"
#include "platform/device/DeviceInfo.h"
#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"
#include "platform/testing/Eventually.h"
#include "platform/timeservice/TimeService.h"
#include "platform/value/Value.h"

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
// Spelled out rather than taken from kAccountPrefix, so a changed prefix in the bank makes these
// definitions be refused and the tests fail.
constexpr const char* kPrefix = "com.zarvo.geofixd.budget";

class GXNetByteBankTest : public ::testing::Test {
 protected:
  void SetUp() override { setUdid("NotAvailable"); }
  // Closing the store here makes the next test's first use open it again. The identifier file
  // stays on disk, but SetUp of the next test writes it anew.
  void TearDown() override {
    bank.disconnectFromPersistentStore();
    plat::timeservice::unfixReferenceTimeForTesting();
    GXPlatformInfo::resetCachesForTesting();
  }
  // Replaces the device information file by one holding this identifier alone, then drops the
  // cached platform values so that the next reader sees it. The stream is a temporary, closed at
  // the end of its statement, so the file is complete before the caches are reset. A failed ASSERT
  // leaves only this helper, not the calling test.
  void setUdid(const std::string& udid) {
    auto info = plat::Value::dictionary();
    info->setEntry("UniqueDeviceID", plat::Value::string(udid));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(plat::plist::encode(*info, plat::plist::Format::Xml, bytes));
    std::string path = plat::paths::map(plat::device::kInfoPath);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    GXPlatformInfo::resetCachesForTesting();
  }
  // The clock stands still between calls, so a refill falls due only when a test jumps past it. It
  // has to be set before the bank call that is meant to see the new time.
  void at(double time) { plat::timeservice::fixReferenceTimeForTesting(plat::timeservice::Reference{time, 0.01}); }
  // Also serves as a barrier: the query waits for the bank's silo, so definitions and bills posted
  // before it have been applied. Passing false asks without announcing a transfer.
  int64_t remaining(const std::string& name) { return bank.getRemainingBudgetForAccount(name, false); }
  bool logged(const std::string& text) { return log.text().find(text) != std::string::npos; }

  GXTestLogFile log;
  GXNetByteBank& bank = GXNetByteBank::instance();
};

// Allowance 0 makes an account unlimited, and only then is interval 0 accepted: the first row is
// defined, while ".zero" with 1000 bytes is refused. A refused name leaves no account behind, so
// its remaining budget reads 0 and the non-existent account message appears. The ".traffic.2" row
// shows that digits and further dots are allowed.
TEST_F(GXNetByteBankTest, Definitions) {
  at(7200000.0);
  struct Case {
    std::string name;
    int64_t allowance;
    double interval;
    const char* refusal;  // null: defined
  } cases[] = {
      {kPrefix, 0, 0, nullptr},
      {std::string(kPrefix) + ".zero", 1000, 0, "NBB-Cannot define an account with zero refill interval... ignoring"},
      {std::string(kPrefix) + ".Traffic", 1000, 3600, "NBB-Account name may contain only characters in"},
      {std::string(kPrefix) + ".tr-affic", 1000, 3600, "NBB-Account name may contain only characters in"},
      {"x." + std::string(kPrefix), 1000, 3600, "NBB-Account names must begin with"},
      {std::string(kPrefix) + ".traffic.2", 1000, 3600, nullptr},
  };
  for (const auto& c : cases) {
    bank.defineAccount(c.name, nullptr, c.allowance, c.interval);
    int64_t left = remaining(c.name);
    if (c.refusal) {
      EXPECT_TRUE(logged(c.refusal)) << c.name;
      EXPECT_EQ(left, 0) << c.name;
      EXPECT_TRUE(logged("NBB-Can't get remaining bytes for non-existent account " + c.name)) << c.name;
    } else {
      EXPECT_EQ(left, c.allowance == 0 ? kMax : 0) << c.name << ": a limited account starts empty";
    }
  }
  int64_t left = 0;
  double seconds = 0;
  bank.getMetricsForAccount(kPrefix, left, seconds);
  EXPECT_EQ(left, kMax);
  EXPECT_GT(seconds, 0);
  // An unlimited account still has a refill time; 2678400 seconds is 31 days, the value of
  // kUnlimitedRefillInterval.
  EXPECT_LE(seconds, 2678400.0);
  // Billing the unlimited account saturates rather than wraps.
  bank.registerTransferToAccount(kPrefix, -5);
  EXPECT_EQ(remaining(kPrefix), kMax);
  // Three bills are needed to reach the lower limit: the first takes kMax to 0, the second takes 0
  // to -kMax, which is one above the minimum, and the third would overflow and stops at the
  // minimum.
  bank.registerTransferToAccount(kPrefix, kMax);
  bank.registerTransferToAccount(kPrefix, kMax);
  bank.registerTransferToAccount(kPrefix, kMax);
  EXPECT_EQ(remaining(kPrefix), std::numeric_limits<int64_t>::min());
  bank.removeAccount(kPrefix);
  bank.removeAccount(std::string(kPrefix) + ".traffic.2");
}

// The device identifier sets where in the interval the refill falls. Its ten groups of four hex
// digits sum to 0x8000, half of 0x10000, so an interval of 3600 seconds refills 1800 seconds past
// each whole hour. Defined at 100 seconds past, the account has 1700 seconds to wait.
TEST_F(GXNetByteBankTest, RefillAtTheDevicePhaseBillingAndRedefinition) {
  // Ten groups summing to 0x8000: half past the hour.
  setUdid("8000" + std::string(36, '0'));
  const std::string name = std::string(kPrefix) + ".refill";
  const double hour = 1000 * 3600.0;
  at(hour + 100);
  bank.defineAccount(name, nullptr, 1000, 3600);
  int64_t left = 0;
  double seconds = 0;
  bank.getMetricsForAccount(name, left, seconds);
  EXPECT_EQ(left, 0);
  EXPECT_DOUBLE_EQ(seconds, 1700.0);

  at(hour + 1801);
  EXPECT_EQ(remaining(name), 1000);
  bank.registerTransferToAccount(name, 1500);
  EXPECT_EQ(remaining(name), -500);
  at(hour + 3600 + 1799);
  // One second before the second refill at hour + 5400 the debt still stands. Two seconds later
  // the balance is the full 1000, not -500 + 1000 = 500.
  EXPECT_EQ(remaining(name), -500);
  at(hour + 3600 + 1801);
  EXPECT_EQ(remaining(name), 1000) << "a refill replaces the balance";

  bank.defineAccount(name, nullptr, 400, 3600);
  EXPECT_EQ(remaining(name), 400) << "a smaller allowance lowers the balance at once";
  // Past the half hour already: the next refill is half past the next hour.
  at(hour + 7200 + 2000);
  // Defined 2000 seconds past the hour, the account has missed this hour's refill at 1800; the
  // next is at 3600 + 1800 = 5400, which leaves 3400 seconds.
  bank.defineAccount(name, nullptr, 400, 3600);
  bank.getMetricsForAccount(name, left, seconds);
  EXPECT_DOUBLE_EQ(seconds, 3400.0);
  bank.removeAccount(name);
}

// A refill time kept from before the clock was set back would lie some 400 days ahead and starve
// the account. The bank has to bring it within one interval of the new time, at the same phase,
// without granting a refill for the jump itself.
TEST_F(GXNetByteBankTest, AClockSetBackMovesTheNextRefillWithinAPeriodAtTheDevicePhase) {
  setUdid("8000" + std::string(36, '0'));
  const std::string name = std::string(kPrefix) + ".setback";
  const double hour = 1000 * 3600.0;
  at(hour + 100);
  bank.defineAccount(name, nullptr, 1000, 3600);
  EXPECT_EQ(remaining(name), 0);
  at(hour + 1801);
  // No query comes between the clock step and this bill, so the bill itself must apply the due
  // refill first: 0 becomes 1000, then 1000 - 1500 = -500. Billing before refilling would end at
  // 1000.
  bank.registerTransferToAccount(name, 1500);
  EXPECT_EQ(remaining(name), -500);
  // 400 days are a whole number of hours, so this is again 100 seconds past an hour and 1700
  // before the refill. The time is negative (3600000 - 34560000 + 100), so the phase arithmetic
  // must also hold below zero.
  const double back = hour - 400 * 86400.0 + 100;
  at(back);
  int64_t left = 0;
  double seconds = 0;
  bank.getMetricsForAccount(name, left, seconds);
  EXPECT_EQ(left, -500);
  EXPECT_DOUBLE_EQ(seconds, 1700.0);
  at(back + 1701);
  EXPECT_EQ(remaining(name), 1000);
  bank.removeAccount(name);
}

TEST_F(GXNetByteBankTest, BalancesPersistAsDecimalText) {
  const std::string name = std::string(kPrefix) + ".kept";
  at(3600.0 * 50);
  bank.defineAccount(name, nullptr, 5000, 86400);
  bank.registerTransferToAccount(name, 1234);
  EXPECT_EQ(remaining(name), -1234);
  bank.disconnectFromPersistentStore();
  std::ifstream in(GXDaemonCache::getCacheDirectory() + "network.plist", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  plat::ValueRef stored = plat::plist::decode(bytes.data(), bytes.size());
  ASSERT_TRUE(stored);
  ASSERT_TRUE(stored->entry(name));
  EXPECT_EQ(stored->entry(name)->str(), "-1234");

  // Removal drops the account from memory but leaves its stored balance, which the new definition
  // reads back. The clock has not moved, so no refill can hide the restored debt.
  bank.removeAccount(name);
  bank.defineAccount(name, nullptr, 5000, 86400);  // as after a restart
  EXPECT_EQ(remaining(name), -1234);
  bank.removeAccount(name);
}

// The stored file is read back at the first definition after a restart: a
// value that is not a whole number is passed over, not taken in part.
TEST_F(GXNetByteBankTest, ADamagedStoredBalanceIsNotRestored) {
  at(3600.0 * 55);
  const struct {
    const char* suffix;
    const char* stored;
    int64_t restored;
  } cases[] = {
      {".digitsthenletters", "12abc", 0},
      {".emptytext", "", 0},
      {".toolarge", "99999999999999999999", 0},
      {".fine", "-77", -77},
  };
  // The store must be closed before the file is replaced: the next definition then opens it again
  // and reads the new contents, and a later write of the old balances cannot overwrite them.
  bank.disconnectFromPersistentStore();
  auto stored = plat::Value::dictionary();
  for (const auto& c : cases) stored->setEntry(std::string(kPrefix) + c.suffix, plat::Value::string(c.stored));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(plat::plist::encode(*stored, plat::plist::Format::Binary, bytes));
  std::filesystem::create_directories(GXDaemonCache::getCacheDirectory());
  std::ofstream(GXDaemonCache::getCacheDirectory() + "network.plist", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  for (const auto& c : cases) {
    const std::string name = std::string(kPrefix) + c.suffix;
    bank.defineAccount(name, nullptr, 5000, 86400);
    EXPECT_EQ(remaining(name), c.restored) << c.stored;
    // A restored value of 0 doubles as the mark of a damaged row, so a row with a valid stored "0"
    // would need a flag of its own. The newline in the text requires the message to end right
    // after the name.
    EXPECT_EQ(logged("NBB-Error restoring persisted budget level for account " + name + "\n"), c.restored == 0)
        << c.stored;
    bank.removeAccount(name);
  }
}

TEST_F(GXNetByteBankTest, TheLastStopOfTrackingStoresTheBalances) {
  const std::string name = std::string(kPrefix) + ".flushed";
  at(3600.0 * 60);
  bank.defineAccount(name, nullptr, 5000, 86400);
  bank.startTrackingTransfers();
  bank.registerTransferToAccount(name, 77);
  // The expected text comes from the bank itself, so the check is that file and memory agree. The
  // query also makes sure the bill has been applied before the stop writes the balances.
  const int64_t balance = remaining(name);
  bank.stopTrackingTransfers();
  EXPECT_FALSE(bank.isTrackingTransfers());
  std::ifstream in(GXDaemonCache::getCacheDirectory() + "network.plist", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  plat::ValueRef stored = plat::plist::decode(bytes.data(), bytes.size());
  ASSERT_TRUE(stored);
  ASSERT_TRUE(stored->entry(name));
  EXPECT_EQ(stored->entry(name)->str(), std::to_string(balance));
  bank.removeAccount(name);
}

// At shutdown nothing waits after the stop: the flush is done when it
// returns, even while the thread holds its queued tasks back.
TEST_F(GXNetByteBankTest, TheLastStopHasStoredTheBalancesWhenItReturns) {
  const std::string name = std::string(kPrefix) + ".flushedatonce";
  at(3600.0 * 60);
  bank.defineAccount(name, nullptr, 5000, 86400);
  bank.startTrackingTransfers();
  bank.registerTransferToAccount(name, 91);
  const int64_t balance = remaining(name);
  std::string bytes;
  {
    // The file has to be read while the batch is alive. Once the scope ends the held tasks may
    // run, and a flush that was merely queued would then pass unnoticed.
    GXSilo::AsyncBatch batch;
    bank.stopTrackingTransfers();
    std::ifstream in(GXDaemonCache::getCacheDirectory() + "network.plist", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  plat::ValueRef stored = plat::plist::decode(bytes.data(), bytes.size());
  ASSERT_TRUE(stored);
  ASSERT_TRUE(stored->entry(name));
  EXPECT_EQ(stored->entry(name)->str(), std::to_string(balance));
  bank.removeAccount(name);
}

// The bank answers unknown names with a log line and a fallback. The fallbacks differ: the metrics
// report the largest values, as if unlimited, whereas the remaining budget of an unknown account
// is 0.
TEST_F(GXNetByteBankTest, UnknownAccountsAndUnmatchedStop) {
  const std::string name = std::string(kPrefix) + ".nobody";
  bank.removeAccount(name);
  bank.registerTransferToAccount(name, 10);
  EXPECT_FALSE(bank.getAddressForAccount(name));
  int64_t left = 0;
  double seconds = 0;
  bank.getMetricsForAccount(name, left, seconds);
  EXPECT_EQ(left, kMax);
  EXPECT_EQ(seconds, std::numeric_limits<double>::max());
  bank.stopTrackingTransfers();
  EXPECT_FALSE(bank.isTrackingTransfers());
  for (const char* text : {"NBB-Can't remove non-existent account ", "NBB-Can't bill to non-existent account ",
                           "NBB-Can't get address for non-existent account ",
                           "NBB-Can't get remaining bytes for non-existent account ",
                           "NBB-Transfer tracking stop-request unmatched by start... ignoring"}) {
    EXPECT_TRUE(logged(text)) << text;
  }
  // Starts are counted, and the unmatched stop above must not take the count below zero. From 0,
  // two starts give 2 and one stop leaves 1, still tracking; from -1 the same calls would end at 0
  // and the next check would fail.
  bank.startTrackingTransfers();
  bank.startTrackingTransfers();
  bank.stopTrackingTransfers();
  EXPECT_TRUE(bank.isTrackingTransfers());
  bank.stopTrackingTransfers();
  EXPECT_FALSE(bank.isTrackingTransfers());
}

// Two servers on different loopback addresses tell the accounts apart, and their own byte counts
// are the measure for the bills. The polls are made by hand, so the test does not depend on the
// minute timer.
TEST_F(GXNetByteBankTest, TrackingBillsTheTransportsConnectionsByPeer) {
  at(3600.0 * 80);
  const std::string second = std::string(kPrefix) + ".second";
  sockaddr_in peer{};
  // The port stays 0 from the initializer, and the account still has to match the second server on
  // whatever port it listens.
  peer.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.2", &peer.sin_addr);
  bank.defineAccount(second, reinterpret_cast<const sockaddr*>(&peer), kMax / 2, 86400);
  bank.startTrackingTransfers();
  // Tracking starts in the bank's silo: traffic before that is not seen.
  ASSERT_TRUE(bank.isTrackingTransfers());
  // First without a default account: the other traffic is not billed.
  GXLoopbackHttpServer one("127.0.0.1"), two("127.0.0.2");
  std::string body(3000, 'b');
  GXDataUploader::uploadSynchronously(one.url().c_str(), body.data(), body.size());
  GXDataUploader::uploadSynchronously(two.url().c_str(), body.data(), body.size());
  ASSERT_TRUE(plat::testing::eventually([&] { return one.bytes() > 0 && two.bytes() > 0; }));
  bank.pollTransfersNow();
  // Balances start at 0 until the first refill: what was billed shows as the negative.
  EXPECT_EQ(remaining(second), -two.bytes());

  // The default name contains '~', which is not among kAllowedCharacters, yet it must be accepted.
  // That character sorts after all the allowed ones, so in name order this account comes behind
  // ".second".
  bank.defineAccount(GXNetByteBank::kDefaultAccount, nullptr, kMax / 2, 86400);
  int64_t oneBefore = one.bytes(), twoBefore = two.bytes();
  GXDataUploader::uploadSynchronously(one.url().c_str(), body.data(), 100);
  GXDataUploader::uploadSynchronously(two.url().c_str(), body.data(), 200);
  ASSERT_TRUE(plat::testing::eventually([&] { return one.bytes() > oneBefore && two.bytes() > twoBefore; }));
  bank.pollTransfersNow();
  // Only the bytes since the definition are billed here; the first upload to this server, made
  // when no account claimed it, is not charged afterwards. The other account keeps its running
  // total over both uploads.
  EXPECT_EQ(remaining(GXNetByteBank::kDefaultAccount), -(one.bytes() - oneBefore));
  EXPECT_EQ(remaining(second), -two.bytes());
  EXPECT_TRUE(logged("NBB-Will bill source"));
  bank.stopTrackingTransfers();
  bank.removeAccount(second);
  bank.removeAccount(GXNetByteBank::kDefaultAccount);
}

}  // namespace
