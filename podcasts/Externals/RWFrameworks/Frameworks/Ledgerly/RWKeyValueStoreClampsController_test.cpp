/*
 * Drives the controller with a manual clock, so that waits, expiries and delayed writes happen
 * only when a test advances it. One group of tests checks each refusal at its limits, its error
 * code and the seconds it reports; another steps the clock back or feeds in spans no integer can
 * hold. The rest follow the archive from a change through the two-second write to a second
 * controller that loads it. Advancing the clock also runs the save timers of the main loop, so the
 * size and order of the steps matter.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreClampsController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include "platform/clock/ManualClock.h"
#include "platform/prefs/Preferences.h"
#include "platform/runloop/RunLoop.h"
#include "platform/testing/ScopedPlatformRoot.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreTransaction.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWPreferences.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/testing/RWKeyValueStoreTestProcessor.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "platform/testing/ShellQuote.h"

namespace {

using T = RWKeyValueStoreTransaction;

// Adds nothing but a dynamic type of its own, which is enough to give its transactions another
// clamp key.
class OtherProcessor : public RWKeyValueStoreTestProcessor {};

class ClampsTest : public ::testing::Test {
 protected:
  void SetUp() override { plat::prefs::resetCacheForTesting(); }
  void TearDown() override { plat::prefs::resetCacheForTesting(); }

  // All keys carry the same text, since only their number enters the clamp key.
  static std::shared_ptr<T> make(int32_t type, size_t keys, std::shared_ptr<QZKeyValueStoreTransactionProcessing> p) {
    auto t = std::make_shared<T>(type, "d", "http://127.0.0.1:1/", std::vector<std::string>(keys, "k"));
    t->setProcessor(std::move(p));
    return t;
  }

  plat::testing::ScopedPlatformRoot root_;
  plat::ManualClock clock_;
  std::shared_ptr<RWKeyValueStoreTestProcessor> processor_ = std::make_shared<RWKeyValueStoreTestProcessor>();
};

TEST_F(ClampsTest, TheRepeatClampSeparatesKindsOfTransaction) {
  RWKeyValueStoreClampsController clamps;
  RWKeyValueStoreError::Ref error;
  auto set = make(T::kSet, 2, processor_);
  ASSERT_TRUE(clamps.canScheduleTransaction(set, &error));
  clamps.setTimestampForTransaction(set);
  clock_.advance(3.0);
  // A new object, not the stamped one: the clamp goes by kind. Three of the five seconds have
  // passed, so two are left.
  EXPECT_FALSE(clamps.canScheduleTransaction(make(T::kSet, 2, processor_), &error));
  EXPECT_EQ(error->code, -2002);
  EXPECT_EQ(error->retrySeconds, 2u);
  // Other kinds are not clamped.
  EXPECT_TRUE(clamps.canScheduleTransaction(make(T::kGet, 2, processor_), nullptr));
  // Differs from the stamped one only in its number of keys, and the next only in its processor
  // class.
  EXPECT_TRUE(clamps.canScheduleTransaction(make(T::kSet, 3, processor_), nullptr));
  EXPECT_TRUE(clamps.canScheduleTransaction(make(T::kSet, 2, std::make_shared<OtherProcessor>()), nullptr));
  // Six seconds since the stamp, past the five that the clamp lasts.
  clock_.advance(3.0);
  EXPECT_TRUE(clamps.canScheduleTransaction(make(T::kSet, 2, processor_), nullptr));
}

TEST_F(ClampsTest, SignInBackOffGrowsAndServiceBackOffExpires) {
  RWKeyValueStoreClampsController clamps;
  RWKeyValueStoreError::Ref error;
  auto get = make(T::kGet, 1, processor_);
  const double start = plat::Clock::referenceNow();
  // The clock stands still, so each end minus the start is the interval just used. The third would
  // be 3600 times 12, or 43200, and is cut to 18000, where it stays.
  for (double expected : {300.0, 3600.0, 18000.0, 18000.0}) {
    clamps.setUserCancelledSignIn();
    EXPECT_DOUBLE_EQ(clamps.userCancelledSignInBackOffUntil - start, expected);
  }
  EXPECT_FALSE(clamps.canScheduleTransaction(get, &error));
  EXPECT_EQ(error->code, -2003);
  // One second past the end, as the exact end still refuses. Admission also brings the next
  // interval back to 300.
  clock_.advance(18001.0);
  EXPECT_TRUE(clamps.canScheduleTransaction(get, nullptr));
  EXPECT_DOUBLE_EQ(clamps.nextUserCancelBackOffInterval, 300.0);

  clamps.backOffForTimeInterval(30);
  EXPECT_FALSE(clamps.canScheduleTransaction(get, &error));
  EXPECT_EQ(error->code, -2002);
  EXPECT_EQ(error->retrySeconds, 30u);
  clock_.advance(31.0);
  EXPECT_TRUE(clamps.canScheduleTransaction(get, nullptr));

  // Waiting would not lift this one, so it reports 0 seconds and has to be cleared by hand.
  clamps.setDSIDCheckTimestamp();
  EXPECT_FALSE(clamps.canScheduleTransaction(get, &error));
  EXPECT_EQ(error->code, -2003);
  EXPECT_EQ(error->retrySeconds, 0u);
  clamps.clearDSIDCheckTimestamp();

  clamps.setUserAcceptedSyncTimestamp();
  // Sixty seconds is the last moment that counts; one more second and the stamp is set to 0. The
  // test signs nobody in, so the accepted and the active account are both 0 and match.
  clock_.advance(60.0);
  EXPECT_TRUE(clamps.hasUserRecentlyAcceptedSync());
  clock_.advance(1.0);
  EXPECT_FALSE(clamps.hasUserRecentlyAcceptedSync());
  EXPECT_EQ(clamps.userAcceptedSyncTimestamp, 0);

  clamps.setAuthenticationRequest();
  EXPECT_TRUE(clamps.hasAuthenticatedTooRecentlyForTransaction(get, &error));
  // A full second is enough: the refusal needs less than one.
  clock_.advance(1.0);
  EXPECT_FALSE(clamps.hasAuthenticatedTooRecentlyForTransaction(get, &error));
}

// Refusals recorded before the clock was set back last no longer than they would have, and the held ends are
// what a later start reads back.
TEST_F(ClampsTest, RefusalsFromBeforeTheClockWentBackEndWithinTheirLength) {
  auto get = make(T::kGet, 1, processor_);
  constexpr double kYear = RWKeyValueStoreClampsController::kNetworkingBlockSeconds;
  constexpr double kLongest = RWKeyValueStoreClampsController::kLongestSignInBackOff;
  // Setter and end are member pointers, so both refusals go through the same steps. The sign-in
  // case allows the longest back-off although the first lasts 300 seconds: the controller holds an
  // end to the cap, not to the interval it was set with.
  const struct {
    const char* what;
    void (RWKeyValueStoreClampsController::*set)();
    int code;
    double length;
    std::atomic<double> RWKeyValueStoreClampsController::*until;
  } cases[] = {
      {"sign-in back-off", &RWKeyValueStoreClampsController::setUserCancelledSignIn, -2003, kLongest,
       &RWKeyValueStoreClampsController::userCancelledSignInBackOffUntil},
      {"networking block", &RWKeyValueStoreClampsController::setNetworkingBlocked, -2004, kYear,
       &RWKeyValueStoreClampsController::networkingBlockedUntil},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    plat::prefs::resetCacheForTesting();
    auto clamps = RWKeyValueStoreClampsController::loadFromUserDefaults();
    (clamps.get()->*c.set)();
    // Two years back puts either end further off than its refusal may last, even the block of one
    // year, which now lies three years ahead.
    clock_.stepReference(-2 * kYear);
    RWKeyValueStoreError::Ref error;
    EXPECT_FALSE(clamps->canScheduleTransaction(get, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, c.code);
    EXPECT_LE(error->retrySeconds, c.length);
    // The save delay, giving the held end time to reach the preference before a second controller
    // loads it.
    clock_.advance(2.0);
    plat::prefs::resetCacheForTesting();
    auto again = RWKeyValueStoreClampsController::loadFromUserDefaults();
    EXPECT_LE((again.get()->*c.until) - plat::Clock::referenceNow(), c.length);
    // The ends were held two seconds ago, so one full length from here lies past them, for the
    // first controller and the reloaded one alike.
    clock_.advance(c.length);
    EXPECT_TRUE(clamps->canScheduleTransaction(get, nullptr));
    EXPECT_TRUE(again->canScheduleTransaction(get, nullptr));
    clock_.advance(2.0);  // their saves are written while they live
  }
}

// A stamp ahead of the clock is as old as it is ahead: an authentication problem from before the clock went back
// refuses nothing, nor is an acceptance from then recent.
TEST_F(ClampsTest, StampsFromBeforeTheClockWentBackAreOld) {
  auto get = make(T::kGet, 1, processor_);
  RWKeyValueStoreClampsController clamps;
  clamps.setAuthenticationRequest();
  clamps.setUserAcceptedSyncTimestamp();
  // Both stamps are now 3600 seconds ahead. A signed difference of -3600 would be below the
  // one-second and the sixty-second limit and count as recent; the absolute value makes them old.
  clock_.stepReference(-3600);
  EXPECT_FALSE(clamps.hasAuthenticatedTooRecentlyForTransaction(get, nullptr));
  EXPECT_FALSE(clamps.hasUserRecentlyAcceptedSync());
}

// A back-off too long (or not a number) to count in whole seconds reports a year left.
TEST_F(ClampsTest, AnEndlessBackOffReportsAYearLeft) {
  auto get = make(T::kGet, 1, processor_);
  // Even 3e19 is over the largest 64-bit unsigned value, about 1.8e19. NaN refuses because no
  // comparison with it can find the end passed.
  for (double seconds : {1e300, 3e19, std::numeric_limits<double>::infinity(), std::nan("")}) {
    RWKeyValueStoreClampsController clamps;
    RWKeyValueStoreError::Ref error;
    clamps.backOffForTimeInterval(seconds);
    EXPECT_FALSE(clamps.canScheduleTransaction(get, &error)) << seconds;
    ASSERT_TRUE(error) << seconds;
    EXPECT_EQ(error->code, -2002) << seconds;
    EXPECT_EQ(error->retrySeconds, 31536000u) << seconds;
  }
}

// A refusal ending beyond what a calendar shows (a server's retry time, a stored date) shows the last date, not a
// date out of a conversion that overflowed.
TEST_F(ClampsTest, ARefusalEndingPastTheCalendarShowsItsLastDate) {
  // The middle value is just over the largest signed 64-bit integer, about 9.2e18; the last would
  // fit in one but lies far past the year 9999.
  for (double seconds : {1e300, 9.3e18, 1e17}) {
    RWKeyValueStoreClampsController clamps;
    clamps.backOffForTimeInterval(seconds);
    // Set directly, as setNetworkingBlocked only knows its fixed length. The status does not
    // shorten the end, so the date text has to cope with it.
    clamps.networkingBlockedUntil = seconds;
    auto status = clamps.statusValue();
    for (const char* key : {"backOffUntil", "networkingBlockedUntil"}) {
      auto end = status->entry(key);
      ASSERT_TRUE(end && end->is(plat::Kind::String)) << key << " " << seconds;
      EXPECT_EQ(end->str(), "9999-12-31 23:59:59 +0000") << key << " " << seconds;
    }
  }
}

TEST_F(ClampsTest, TheBlockIsWrittenOnceAfterTwoSecondsAndReadBack) {
  auto clamps = RWKeyValueStoreClampsController::loadFromUserDefaults();
  // Ten different key counts, 0 to 9, make ten separate stamps. Only the block saves, and its
  // first save starts the one timer that later writes the latest archive.
  for (int i = 0; i < 10; ++i) {
    clamps->setTimestampForTransaction(make(T::kSet, static_cast<size_t>(i), processor_));
    clamps->setNetworkingBlocked();
  }
  auto& prefs = RWPreferences::ledgerlyPreferences();
  // Nothing may be stored before the delay has passed.
  EXPECT_EQ(prefs.objectForKey(RWKeyValueStoreClampsController::kPreferenceKey), nullptr);
  clock_.advance(2.0);
  auto stored = prefs.objectForKey(RWKeyValueStoreClampsController::kPreferenceKey);
  ASSERT_TRUE(stored && stored->is(plat::Kind::Data));

  // A later process reads the block back.
  plat::prefs::resetCacheForTesting();
  auto again = RWKeyValueStoreClampsController::loadFromUserDefaults();
  RWKeyValueStoreError::Ref error;
  EXPECT_FALSE(again->canScheduleTransaction(make(T::kGet, 1, processor_), &error));
  EXPECT_EQ(error->code, -2004);
  EXPECT_DOUBLE_EQ(again->networkingBlockedUntil, clamps->networkingBlockedUntil);
  size_t count = 0;
  // All ten stamps came along, although setting a stamp does not save: each was in the map when
  // the block after it was archived.
  again->accessTransactionClampsWithBlock([&](std::map<std::string, double>& c) { count = c.size(); });
  EXPECT_EQ(count, 10u);

  // Python's plistlib reads the archive.
  const std::string path = root_.root() + "/clamps.bin";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(stored->bytes().data()),
                                              static_cast<std::streamsize>(stored->bytes().size()));
  // Follows the archive's root reference to the record and from there to its class name. The
  // dollar signs are escaped for the shell, which would otherwise expand them as variables inside
  // the double quotes.
  const std::string command =
      "python3 -c \"import plistlib,sys; a=plistlib.load(open(sys.argv[1],'rb')); o=a['\\$objects']; "
      "r=o[a['\\$top']['root'].data]; print(o[r['\\$class'].data]['\\$classname'], r['QZNetworkingBlockedUntil'] > "
      "0)\" " +
      plat::testing::shellQuoted(path);
  FILE* p = popen(command.c_str(), "r");
  ASSERT_TRUE(p);
  char line[256] = {};
  ASSERT_TRUE(std::fgets(line, sizeof line, p));
  pclose(p);
  EXPECT_STREQ(line, "RWKeyValueStoreClampsController True\n");

  // Bytes that are no archive give null rather than an empty record, which is how loading tells
  // damage from a fresh start.
  EXPECT_EQ(RWKeyValueStoreClampsController::fromArchive({'b', 'a', 'd'}), nullptr);
}

// Stored clamps that do not read are dropped for a fresh record, and the log says so once for each.
TEST_F(ClampsTest, AStoredRecordThatDoesNotReadIsDroppedWithARecordOfIt) {
  RWLogger& logger = RWLogger::sharedLogger();
  const std::string saved = logger.auxPath();
  const std::string file = root_.root() + "/clamps.log";
  logger.setAuxPath(file);
  auto truncated = RWKeyValueStoreClampsController().archive();
  // Half an archive is still of the data kind, so it fails in the decoder and is logged with its
  // size. The string in the loop fails on its kind and is logged as 0 bytes.
  truncated.resize(truncated.size() / 2);
  auto& prefs = RWPreferences::ledgerlyPreferences();
  for (const auto& stored : {plat::Value::data(truncated), plat::Value::string("QZKeyValueStoreClamps")}) {
    prefs.setObject(stored, RWKeyValueStoreClampsController::kPreferenceKey);
    auto fresh = RWKeyValueStoreClampsController::loadFromUserDefaults();
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->canScheduleTransaction(make(T::kGet, 1, processor_), nullptr));
  }
  // The logger is shared by the whole process, so its path is put back before the file is read.
  logger.setAuxPath(saved);
  std::ifstream in(file);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string record = "the stored QZKeyValueStoreClamps (" + std::to_string(truncated.size()) +
                             " bytes) is no clamps record; it is dropped";
  EXPECT_NE(log.find(record), std::string::npos) << log;
  EXPECT_NE(log.find("the stored QZKeyValueStoreClamps (0 bytes) is no clamps record"), std::string::npos) << log;
}

TEST_F(ClampsTest, EachWrittenSaveLeavesNoTimerInTheMainLoop) {
  auto clamps = RWKeyValueStoreClampsController::loadFromUserDefaults();
  auto& prefs = RWPreferences::ledgerlyPreferences();
  clamps->setNetworkingBlocked();
  clock_.advance(2.0);
  // Counted after one save has been written, so the baseline includes whatever the loop holds
  // anyway.
  const size_t held = plat::RunLoop::main().timerCountForTesting();
  for (int i = 0; i < 50; ++i) {
    // Removing the stored value makes each round prove a write of its own; otherwise the first
    // round's archive would satisfy all the later checks.
    prefs.setObject(nullptr, RWKeyValueStoreClampsController::kPreferenceKey);
    // Every transaction's admission asks this, and saves.
    clamps->hasUserRecentlyAcceptedSync();
    clock_.advance(2.0);
    ASSERT_NE(prefs.objectForKey(RWKeyValueStoreClampsController::kPreferenceKey), nullptr) << i;
  }
  // Were fired timers still held, the count would be fifty higher.
  EXPECT_LE(plat::RunLoop::main().timerCountForTesting(), held);
}

}  // namespace
