/*
 * Checks the time service through its public calls, the zone file it writes and the notifications
 * it posts. The reference test takes the host's real synchronisation state as its yardstick, so it
 * passes on synchronised and unsynchronised machines alike. Fixed reference times and recorded
 * submissions belong to the process, not to a test, so the tests that use them reset them. The
 * tests that touch the state word or the zone file first put up a ScopedPlatformRoot and then
 * expect defaults.
 */
#include "platform/timeservice/TimeService.h"

#include <gtest/gtest.h>
#include <sys/timex.h>

#include "platform/clock/ManualClock.h"
#include "platform/notify/SystemNotificationCenter.h"
#include "platform/plist/Plist.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace ts = plat::timeservice;

TEST(TimeService, ReferenceFollowsTheClockWhileSynchronisedAndCanBeFixed) {
  plat::ManualClock clock;
  // Zeroed modes make adjtimex a pure read, which needs no privilege and leaves the kernel clock
  // alone.
  struct timex tx {};
  const int kernel = ::adjtimex(&tx);
  const bool synced = kernel >= 0 && kernel != TIME_ERROR && (tx.status & STA_UNSYNC) == 0;
  std::optional<ts::Reference> ref = ts::referenceTime();
  ASSERT_EQ(ref.has_value(), synced);
  if (ref) {
    // Two separate reads can be compared exactly because the manual clock does not advance between
    // them.
    EXPECT_EQ(ref->time, plat::Clock::referenceNow());
    EXPECT_GE(ref->uncertainty, 0);
  }
  ts::fixReferenceTimeForTesting(ts::Reference{1000.0, 0.5});
  ASSERT_TRUE(ts::referenceTime());
  EXPECT_EQ(ts::referenceTime()->time, 1000.0);
  // Fixing an empty optional means "no reference time". It differs from unfixing, which hands the
  // answer back to the clock.
  ts::fixReferenceTimeForTesting(std::nullopt);
  EXPECT_FALSE(ts::referenceTime());
  ts::unfixReferenceTimeForTesting();
  EXPECT_EQ(ts::referenceTime().has_value(), synced);
}

TEST(TimeService, SubmissionsAreRecordedOnly) {
  ts::clearRecordsForTesting();
  ts::submitSourceTime(ts::Source::kGps, 123.5, 0.1);
  ts::setReferenceUnreliable();
  ASSERT_EQ(ts::submissions().size(), 1u);
  EXPECT_EQ(ts::submissions()[0].time, 123.5);
  EXPECT_EQ(ts::unreliableMarks(), 1);
  // Only the latest are kept.
  for (size_t i = 0; i <= ts::kKeptSubmissions; ++i) ts::submitSourceTime(ts::Source::kGps, double(i), 0.1);
  // The loop submits 257 times (0 to 256) after the one above, 258 in all. The oldest two have
  // dropped out and the last one holds 256.
  ASSERT_EQ(ts::submissions().size(), ts::kKeptSubmissions);
  EXPECT_EQ(ts::submissions().back().time, double(ts::kKeptSubmissions));
}

TEST(TimeService, BasebandTimeActiveIsASystemWideStateWord) {
  plat::testing::ScopedPlatformRoot root;
  auto& centre = plat::SystemNotificationCenter::shared();
  EXPECT_FALSE(ts::basebandTimeActive());
  int changes = 0;
  const uint64_t token = ts::observeBasebandTimeActive([&] { ++changes; });
  ASSERT_NE(token, 0u);
  // Setting the word and posting are separate steps: the word alone changes what
  // basebandTimeActive() answers, while the post is what the observer is waited on for.
  ASSERT_TRUE(centre.setState(ts::kBasebandTimeActiveNotification, 1));
  EXPECT_TRUE(ts::basebandTimeActive());
  ASSERT_TRUE(centre.post(ts::kBasebandTimeActiveNotification));
  EXPECT_TRUE(plat::testing::runMainUntil([&] { return changes == 1; }));
  // The observer holds a reference to the local `changes`, so it has to end before the test
  // returns.
  ts::stopObserving(token);
}

TEST(TimeServiceZone, KeepsTheLocationSourceInItsFileAndStoresOnlyKnownZones) {
  plat::testing::ScopedPlatformRoot root;
  ts::ZoneState fresh = ts::zoneState();
  EXPECT_FALSE(fresh.locationAvailable);
  EXPECT_TRUE(fresh.locationZone.empty());
  EXPECT_EQ(ts::locationTimeZoneMode(), ts::kModePassive);

  ASSERT_TRUE(ts::setLocationSourceAvailable(true));
  ASSERT_TRUE(ts::setLocationTimeZone("Europe/Berlin"));
  ASSERT_TRUE(ts::setLocationTimeZone("Etc/GMT+5"));  // the signs as tzdata has them
  // Near misses count as unknown too: a valid name with a trailing newline, the empty string and
  // ICU's own placeholder for an unknown zone. None of them may replace Etc/GMT+5, which the file
  // is checked for below.
  for (const char* unknown : {"Nowhere/Atlantis", "../../etc/passwd", "", "Europe/Berlin\n", "Etc/Unknown"})
    EXPECT_FALSE(ts::setLocationTimeZone(unknown)) << unknown;
  ASSERT_TRUE(ts::setTimeZoneConfirmed(true));

  // What another process reads: the file itself.
  plat::ValueRef file = plat::plist::readFile(root.path(ts::kZoneFile));
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->entry("LocationTimeZone")->str(), "Etc/GMT+5");
  EXPECT_TRUE(file->entry("LocationSourceAvailable")->boolValue());
  EXPECT_TRUE(ts::isTimeZoneConfirmed());

  int changes = 0;
  const uint64_t token = ts::observeLocationTimeZoneMode([&] { ++changes; });
  ASSERT_NE(token, 0u);
  // Only 1 and 2 are modes, so 3 is refused and the passive mode stays until the next call.
  EXPECT_FALSE(ts::setLocationTimeZoneMode(3));
  ASSERT_TRUE(ts::setLocationTimeZoneMode(ts::kModeActive));
  EXPECT_TRUE(plat::testing::runMainUntil([&] { return changes == 1; }));
  EXPECT_EQ(ts::locationTimeZoneMode(), ts::kModeActive);
  EXPECT_EQ(ts::zoneState().locationZone, "Etc/GMT+5");  // kept across changes
  ts::stopObserving(token);
}

TEST(TimeServiceZone, EntriesThatDoNotReadKeepTheirDefaults) {
  using V = plat::Value;
  struct Case {
    plat::ValueRef root;
    bool parses;
    size_t problems;
  };
  // In the second case all four entries fail: an unknown zone, mode 7, a string for a boolean and
  // an integer for a boolean. In the third, 2.0 is refused as a mode although it equals 2, because
  // its type is wrong. An array at the root is one problem and fails the whole parse.
  const Case cases[] = {
      {V::dictionary({{"LocationTimeZone", V::string("America/New_York")}, {"LocationTimeZoneMode", V::int32(2)}}),
       true, 0},
      {V::dictionary({{"LocationTimeZone", V::string("Mars/Olympus")}, {"LocationTimeZoneMode", V::int32(7)},
                      {"TimeZoneConfirmed", V::string("yes")}, {"LocationSourceAvailable", V::int32(1)}}),
       true, 4},
      {V::dictionary({{"LocationTimeZone", V::int32(5)}, {"LocationTimeZoneMode", V::float64(2.0)}}), true, 2},
      {V::array({V::string("Europe/Paris")}), false, 1},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(plat::plist::encode(*c.root, plat::plist::Format::Binary, bytes));
    ts::ZoneState state;
    std::vector<std::string> problems;
    EXPECT_EQ(ts::parseZoneState(bytes.data(), bytes.size(), state, problems), c.parses);
    EXPECT_EQ(problems.size(), c.problems);
    if (c.problems) {
      EXPECT_TRUE(state.locationZone.empty());
      EXPECT_EQ(state.mode, ts::kModePassive);
      EXPECT_FALSE(state.confirmed);
    } else {
      EXPECT_EQ(state.locationZone, "America/New_York");
      EXPECT_EQ(state.mode, ts::kModeActive);
    }
  }
}
