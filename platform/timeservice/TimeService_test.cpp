#include "platform/timeservice/TimeService.h"

#include <gtest/gtest.h>
#include <sys/timex.h>

#include "platform/clock/ManualClock.h"
#include "platform/notify/SystemNotificationCenter.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace ts = plat::timeservice;

TEST(TimeService, ReferenceFollowsTheClockWhileSynchronisedAndCanBeFixed) {
  plat::ManualClock clock;
  struct timex tx {};
  const int kernel = ::adjtimex(&tx);
  const bool synced = kernel >= 0 && kernel != TIME_ERROR && (tx.status & STA_UNSYNC) == 0;
  std::optional<ts::Reference> ref = ts::referenceTime();
  ASSERT_EQ(ref.has_value(), synced);
  if (ref) {
    EXPECT_EQ(ref->time, plat::Clock::referenceNow());
    EXPECT_GE(ref->uncertainty, 0);
  }
  ts::fixReferenceTimeForTesting(ts::Reference{1000.0, 0.5});
  ASSERT_TRUE(ts::referenceTime());
  EXPECT_EQ(ts::referenceTime()->time, 1000.0);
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
  ASSERT_TRUE(centre.setState(ts::kBasebandTimeActiveNotification, 1));
  EXPECT_TRUE(ts::basebandTimeActive());
  ASSERT_TRUE(centre.post(ts::kBasebandTimeActiveNotification));
  EXPECT_TRUE(plat::testing::runMainUntil([&] { return changes == 1; }));
  ts::stopObserving(token);
}
