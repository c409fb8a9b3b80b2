/*
 * Drives the notifier through a fake sensor whose samples carry serial numbers, so a test can
 * state exactly which samples each client should get. Samples are pushed on the motion thread by a
 * blocking hop, and plain callbacks have finished when push returns, which lets the test thread
 * read their records without a lock. The silo and queue dispatchers deliver later, so their tests
 * first drain the silo or queue with an empty sync. The fake also records what the notifier asks
 * of it, under a mutex. Tests remove their dispatchers before these leave scope, because the
 * notifier holds bare pointers to them.
 */
#include "geofixd/Shared/Motion/GXMotionNotifier.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <latch>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Shared/Motion/GXMotionCore.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/sleep/SystemPower.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/testing/ThreadAllocations.h"

// Allocations made on the calling thread, to show that a delivery makes none.
PLAT_TESTING_COUNT_THREAD_ALLOCATIONS()

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Nothing here reads the pointer; it exists for its initializer, which runs as part of setting up
// the namespace's statics.
[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

// Must stay trivially copyable, since the dispatchers assert it and copy samples with memcpy. In
// push the timestamp is a running number, not a time.
struct Sample {
  double timestamp;
  float x, y, z;
};

// A sensor that grants a fixed interval for any positive ask and records
// what the notifier tells it.
class TestSensor : public GXMotionNotifier {
 public:
  // The notifier is given two notifications, but the interval overrides know only 0. Number 1 is
  // thus valid to the base and unrecognized by the sensor.
  explicit TestSensor(double granted = 0.01, bool power = false)
      : GXMotionNotifier("TestSensor", 2, power), granted_(granted) {}

  double minimumUpdateIntervalChanged(int n, double& interval) override {
    // Returns before recording, so asks for other notifications never show up in updateAsks.
    if (n != 0) return unrecognizedNotification();
    std::lock_guard<std::mutex> lock(mutex_);
    updateAsks_.push_back(interval);
    // An ask of 0 or below is answered with 0, while a positive one gets the constructor's value
    // even if that is 0 or -1, which is how the tests reach the case of nothing granted.
    return interval > 0 ? granted_ : 0;
  }
  double minimumBatchIntervalChanged(int n, double& interval) override {
    if (n != 0) return unrecognizedNotification();
    std::lock_guard<std::mutex> lock(mutex_);
    batchAsks_.push_back(interval);
    return interval;
  }
  void numberOfSpectatorsChanged(int, int count) override {
    std::lock_guard<std::mutex> lock(mutex_);
    spectatorCounts_.push_back(count);
  }
  void numberOfClientsChanged(int, int previous, int count) override {
    std::lock_guard<std::mutex> lock(mutex_);
    clientCounts_.emplace_back(previous, count);
  }

  // Samples 1 .. count, delivered on the motion thread.
  void push(int count, bool decimated = true) {
    // The captures by reference are sound because runSync returns only after the block has run.
    // The numbering goes on from one push to the next: after push(11), push(3) sends 12, 13 and
    // 14.
    GXMotionCore::runSync([&] {
      for (int i = 1; i <= count; ++i) {
        Sample s{static_cast<double>(++sent_), 1, 2, 3};
        if (decimated) {
          notifyClients(0, &s, sizeof s);
        } else {
          notifyClientsUndecimated(0, &s, sizeof s);
        }
      }
    });
  }
  void deliverOn(int count, long& allocations) {
    GXMotionCore::runSync([&] {
      Sample s{0, 1, 2, 3};
      // The count is per thread, so both readings have to be taken inside the block; read on the
      // test thread, they would miss what a delivery allocates.
      const long before = plat::testing::threadAllocations();
      for (int i = 0; i < count; ++i) notifyClients(0, &s, sizeof s);
      allocations = plat::testing::threadAllocations() - before;
    });
  }

  // Hands out a copy made under the lock, so a test can poll it while the motion thread is still
  // appending.
  std::vector<double> updateAsks() {
    std::lock_guard<std::mutex> lock(mutex_);
    return updateAsks_;
  }
  std::vector<double> batchAsks() {
    std::lock_guard<std::mutex> lock(mutex_);
    return batchAsks_;
  }
  std::vector<int> spectatorCounts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return spectatorCounts_;
  }
  std::vector<std::pair<int, int>> clientCounts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return clientCounts_;
  }

 private:
  const double granted_;
  int sent_ = 0;
  // Guards the recorded lists below. It does not cover sent_, which only push touches, on the
  // motion thread.
  std::mutex mutex_;
  std::vector<double> updateAsks_, batchAsks_;
  std::vector<int> spectatorCounts_;
  std::vector<std::pair<int, int>> clientCounts_;
};

// What one callback client received, and a shared record of the order.
struct Received {
  std::string name;
  // Null when a test does not care how deliveries to different clients interleave.
  std::vector<std::string>* order = nullptr;
  std::vector<int> samples;
};

void onSample(const Sample& s, void* info) {
  auto* r = static_cast<Received*>(info);
  r->samples.push_back(static_cast<int>(s.timestamp));
  if (r->order) r->order->push_back(r->name + std::to_string(static_cast<int>(s.timestamp)));
}

using Callback = GXMotionNotifier::CallbackDispatcher<Sample>;

TEST(GXMotionNotifierTest, ClientsReceiveTheirShareAndSpectatorsEverySampleAfterThem) {
  TestSensor sensor;
  std::vector<std::string> order;
  Received fast{"f", &order, {}}, slow{"s", &order, {}}, watch{"w", &order, {}};
  Callback fastD(&onSample, &fast), slowD(&onSample, &slow), watchD(&onSample, &watch);
  // The slower client goes first so that the minimum falls from 0.05 to 0.01 and the sensor is
  // asked twice. In the other order the second registration would leave the minimum alone.
  ASSERT_TRUE(sensor.addDispatcher(0, &slowD, 0.05));
  ASSERT_TRUE(sensor.addDispatcher(0, &fastD, 0.01));
  ASSERT_TRUE(sensor.addDispatcher(0, &watchD, -1));
  EXPECT_EQ(sensor.numberOfClients(0), 2);
  EXPECT_EQ(sensor.numberOfSpectators(0), 1);
  // The spectator never changed the interval asked of the sensor.
  EXPECT_THAT(sensor.updateAsks(), ElementsAre(0.05, 0.01));
  EXPECT_THAT(sensor.spectatorCounts(), ElementsAre(1));
  sensor.push(11);
  EXPECT_EQ(fast.samples, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  // The divisor is 0.05 / 0.01 = 5, and a client is served when its counter is 0: at samples 1, 6
  // and 11.
  EXPECT_THAT(slow.samples, ElementsAre(1, 6, 11));
  EXPECT_EQ(watch.samples.size(), 11u);
  // Per sample: clients in their dispatchers' address order, the spectator last.
  const bool fastFirst = &fastD < &slowD;
  EXPECT_EQ(order[0], fastFirst ? "f1" : "s1");
  EXPECT_EQ(order[1], fastFirst ? "s1" : "f1");
  EXPECT_EQ(order[2], "w1");
  // At sample 2 the slow client's counter is 1, so only the fast client and the spectator are
  // served.
  EXPECT_EQ(order[3], "f2");
  EXPECT_EQ(order[4], "w2");
  // Undecimated: every client gets every sample.
  slow.samples.clear();
  // After sample 11 the slow client's counter stands at 1, so a decimated push would give it
  // nothing before sample 16.
  sensor.push(3, false);
  EXPECT_THAT(slow.samples, ElementsAre(12, 13, 14));
  sensor.removeDispatcher(0, &watchD);
  sensor.removeDispatcher(0, &slowD);
  sensor.removeDispatcher(0, &fastD);
}

// A client that leaves from its own callback, and adds another as it goes.
struct Leaver {
  TestSensor* sensor;
  GXMotionNotifier::CallbackDispatcher<Sample>* self;
  GXMotionNotifier::CallbackDispatcher<Sample>* next;
  int calls = 0;
};

// Runs in the middle of notifyClients' walk over the clients, on the motion thread, so both calls
// change the list being walked.
void onLeave(const Sample&, void* info) {
  auto* l = static_cast<Leaver*>(info);
  ++l->calls;
  l->sensor->removeDispatcher(0, l->self);
  l->sensor->addDispatcher(0, l->next, 0.01);
}

TEST(GXMotionNotifierTest, AClientMayLeaveAndAddOthersFromItsCallback) {
  TestSensor sensor;
  Received stay, later;
  Callback stayD(&onSample, &stay), laterD(&onSample, &later);
  Leaver leaver{&sensor, nullptr, &laterD};
  Callback leaveD(&onLeave, &leaver);
  // Set afterwards because the two need each other's address: the dispatcher takes the leaver as
  // its info.
  leaver.self = &leaveD;
  ASSERT_TRUE(sensor.addDispatcher(0, &stayD, 0.01));
  ASSERT_TRUE(sensor.addDispatcher(0, &leaveD, 0.01));
  sensor.push(3);
  EXPECT_EQ(leaver.calls, 1);
  EXPECT_THAT(stay.samples, ElementsAre(1, 2, 3));
  // The new client's first sample is not fixed. Inserted at or before the walk's current index, it
  // misses the sample under way; inserted after it, it still gets that one.
  EXPECT_FALSE(later.samples.empty());
  EXPECT_EQ(later.samples.back(), 3);
  EXPECT_EQ(sensor.numberOfClients(0), 2);
  sensor.removeDispatcher(0, &stayD);
  sensor.removeDispatcher(0, &laterD);
}

struct DivisorCase {
  double interval;
  double granted;
  std::vector<int> expected;  // of samples 1 .. 7
};

TEST(GXMotionNotifierTest, TheDivisorRoundsTheRatioAndIsNeverBelowOne) {
  const DivisorCase cases[] = {
      {0.01, 0.01, {1, 2, 3, 4, 5, 6, 7}},
      {0.025, 0.01, {1, 4, 7}},                // 2.5 rounds up: divisor 3
      {0.03, 0.01, {1, 4, 7}},
      {0.004, 0.01, {1, 2, 3, 4, 5, 6, 7}},    // 0.4 would round to 0: 1
      {0.05, -1, {1, 2, 3, 4, 5, 6, 7}},       // nothing granted: every sample
      {0.05, 0, {1, 2, 3, 4, 5, 6, 7}},
  };
  for (const DivisorCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.interval << " on " << c.granted);
    // A new sensor for each case restarts the numbering at 1 and sets the grant under test.
    TestSensor sensor(c.granted);
    Received r;
    Callback d(&onSample, &r);
    ASSERT_TRUE(sensor.addDispatcher(0, &d, c.interval));
    sensor.push(7);
    EXPECT_EQ(r.samples, c.expected);
    sensor.removeDispatcher(0, &d);
  }
  // A ratio of 2.5 is a tie that tells rounding rules apart: half to even would give 2.
  EXPECT_EQ(GXMotionNotifier::divisorFor(0.025, 0.01), 3);
  EXPECT_EQ(GXMotionNotifier::divisorFor(0.004, 0.01), 1);
}

TEST(GXMotionNotifierTest, ALaterClientKeepsTheGrantedIntervalAndTheCountersSurviveAChange) {
  TestSensor sensor;
  Received a, b;
  Callback da(&onSample, &a), db(&onSample, &b);
  ASSERT_TRUE(sensor.addDispatcher(0, &da, 0.03));
  sensor.push(2);  // samples 1, 2: a gets 1
  // The minimum stays 0.03, so the sensor is not asked again. Client a has counter 2 at this point
  // and keeps it: it skips 3 and gets 4, where a restarted counter would have given it 3 and 6.
  ASSERT_TRUE(sensor.addDispatcher(0, &db, 0.05));
  sensor.push(5);  // 3 .. 7
  EXPECT_THAT(a.samples, ElementsAre(1, 4, 7));
  // With divisor 5 its next sample after 3 would be 8, beyond the seven sent.
  EXPECT_THAT(b.samples, ElementsAre(3));
  double w = 0.02;
  // Now 0.02 undercuts 0.03, so the sensor is asked again. Removing a later changes nothing for
  // it, as b already holds the minimum.
  sensor.setUpdateInterval(0, &db, w);
  EXPECT_THAT(sensor.updateAsks(), ElementsAre(0.03, 0.02));
  EXPECT_TRUE(sensor.clientCounts().size() == 2) << "no client-count call for an interval change";
  sensor.removeDispatcher(0, &da);
  sensor.removeDispatcher(0, &db);
  // The last client gone: the sensor is told 0.
  EXPECT_THAT(sensor.updateAsks(), ElementsAre(0.03, 0.02, 0));
  EXPECT_EQ(sensor.clientCounts().back(), std::make_pair(1, 0));
}

TEST(GXMotionNotifierTest, InvalidRegistrationsAndUnknownNumbersAreRefusedWithAnError) {
  TestSensor sensor;
  Received r;
  Callback d(&onSample, &r);
  GXLogCapture log;
  EXPECT_FALSE(sensor.addDispatcher(0, &d, 0));
  EXPECT_FALSE(sensor.addDispatcher(0, nullptr, 0.01));
  EXPECT_EQ(sensor.numberOfClients(0), 0);
  EXPECT_EQ(sensor.numberOfClients(5), -1);
  EXPECT_EQ(sensor.numberOfSpectators(-1), -1);
  double w = 0.01;
  // The dispatcher was refused above, so this pair is unknown too and leaves an error record
  // instead of registering it.
  sensor.setUpdateInterval(0, &d, w);
  sensor.removeDispatcher(0, &d);  // unknown: ignored
  EXPECT_TRUE(sensor.addDispatcher(1, &d, 0.01)) << "the base registers any number the notifier has";
  sensor.removeDispatcher(1, &d);
  std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("Requested update interval cannot be == 0.0 and dispatcher cannot be NULL. Use "
                              "interval < 0.0 for spectator."));
  EXPECT_THAT(text, HasSubstr("Unknown notification 5"));
  EXPECT_THAT(text, HasSubstr("Unknown (notification,dispatcher) pair: (0, "));
  EXPECT_THAT(text, HasSubstr("Unrecognized notification"));
  // Holds even though notification 1 was registered, since the sensor turned that number away
  // before recording the ask.
  EXPECT_TRUE(sensor.updateAsks().empty());
}

void onSiloSample(const Sample& s, void* info) {
  // The silo travels with the results so that the callback can check that it runs inside it.
  auto* r = static_cast<std::pair<std::shared_ptr<GXSilo>, std::vector<int>>*>(info);
  EXPECT_TRUE(r->first->isInside());
  r->second.push_back(static_cast<int>(s.timestamp));
}

TEST(GXMotionNotifierTest, ASiloDispatcherPostsCopiesAndDropsThemOnceDestroyed) {
  TestSensor sensor;
  auto silo = GXDispatchSilo::create("GXMotionNotifierTestSilo");
  std::pair<std::shared_ptr<GXSilo>, std::vector<int>> received{silo, {}};
  auto d = std::make_unique<GXMotionNotifier::SiloDispatcher<Sample>>(&onSiloSample, &received, silo);
  ASSERT_TRUE(sensor.addDispatcher(0, d.get(), 0.01));
  sensor.push(2);
  silo->sync([] {});
  EXPECT_THAT(received.second, ElementsAre(1, 2));
  // A copy queued behind a closed gate, the dispatcher destroyed meanwhile.
  std::latch gate(1);
  silo->async([&] { gate.wait(); });
  sensor.push(1);
  sensor.removeDispatcher(0, d.get());
  // Must come before the gate opens, or sample 3 could still be delivered. The queued block shares
  // ownership of the validity flag, so it can read it after the dispatcher is gone.
  d.reset();
  gate.count_down();
  silo->sync([] {});
  EXPECT_THAT(received.second, ElementsAre(1, 2));
}

void onRun(const Sample* samples, size_t count, void* info) {
  auto* runs = static_cast<std::vector<std::vector<int>>*>(info);
  std::vector<int> run;
  // Copies the values out, because the samples' buffer belongs to the posted block and is not kept
  // for the callback's client.
  for (size_t i = 0; i < count; ++i) run.push_back(static_cast<int>(samples[i].timestamp));
  runs->push_back(run);
}

TEST(GXMotionNotifierTest, ASiloBufferDispatcherReportsItsBatchIntervalAndPostsFullRuns) {
  TestSensor sensor;
  auto silo = GXDispatchSilo::create("GXMotionNotifierTestBufferSilo");
  std::vector<std::vector<int>> runs;
  GXMotionNotifier::SiloBufferDispatcher<Sample> d(&onRun, &runs, silo, 4);
  ASSERT_TRUE(sensor.addDispatcher(0, &d, 0.01));
  // Four samples at 0.01 make 0.04. Exact comparison works because multiplying by a power of two
  // does not round.
  EXPECT_THAT(sensor.batchAsks(), ElementsAre(0.04));
  // The ninth sample stays in an unfilled buffer and is never posted.
  sensor.push(9);
  silo->sync([] {});
  EXPECT_EQ(runs, (std::vector<std::vector<int>>{{1, 2, 3, 4}, {5, 6, 7, 8}}));
  sensor.removeDispatcher(0, &d);
  EXPECT_THAT(sensor.batchAsks(), ElementsAre(0.04, 0));
}

TEST(GXMotionNotifierTest, ABufferDispatcherPostsCopiesOfFullBatchesToItsQueue) {
  TestSensor sensor;
  auto queue = plat::SerialQueue::create("GXMotionNotifierTest.buffer");
  std::vector<std::vector<int>> runs;
  GXMotionNotifier::BufferDispatcher<Sample> d(queue, [&](const Sample* samples, size_t count) {
    onRun(samples, count, &runs);
  }, 3);
  ASSERT_TRUE(sensor.addDispatcher(0, &d, 0.01));
  // Two full batches and one sample left over. The buffer is refilled while earlier batches may
  // still be queued, so the runs come out right only if each post carries its own copy.
  sensor.push(7);
  queue->sync([] {});
  EXPECT_EQ(runs, (std::vector<std::vector<int>>{{1, 2, 3}, {4, 5, 6}}));
  sensor.removeDispatcher(0, &d);
}

TEST(GXMotionNotifierTest, CallbackAndPollDeliveriesAllocateNothing) {
  TestSensor sensor;
  Received r;
  // The callback's push_back runs on the motion thread, so a growing vector would be counted
  // against the delivery.
  r.samples.reserve(1000);
  Callback d(&onSample, &r);
  GXMotionNotifier::SingleSamplePollDispatcher<Sample> poll;
  Sample latest{};
  EXPECT_FALSE(poll.read(latest));
  ASSERT_TRUE(sensor.addDispatcher(0, &d, 0.01));
  ASSERT_TRUE(sensor.addDispatcher(0, &poll, 0.02));
  // Starts at -1 so that a count never written cannot pass for zero.
  long allocations = -1;
  sensor.deliverOn(500, allocations);
  EXPECT_EQ(allocations, 0);
  EXPECT_EQ(r.samples.size(), 500u);
  ASSERT_TRUE(poll.read(latest));
  EXPECT_EQ(latest.z, 3.0f);
  sensor.removeDispatcher(0, &poll);
  sensor.removeDispatcher(0, &d);
}

TEST(GXMotionNotifierTest, SleepIsAllowedAndIntervalsAreReappliedOnWake) {
  TestSensor sensor(0.01, true);
  Received r;
  Callback d(&onSample, &r);
  ASSERT_TRUE(sensor.addDispatcher(0, &d, 0.02));
  // Drops acknowledgements of earlier announcements, so that the wait below is for this sleep's
  // identifier.
  plat::SystemPower::shared().clearAcknowledgementsForTesting();
  std::optional<int64_t> sleep = plat::SystemPower::announce(plat::SystemPower::kWillSleep);
  ASSERT_TRUE(sleep);
  ASSERT_TRUE(plat::testing::runMainUntil([&] {
    for (int64_t id : plat::SystemPower::shared().acknowledgements())
      if (id == *sleep) return true;
    return false;
  }));
  ASSERT_TRUE(plat::SystemPower::announce(plat::SystemPower::kWillPowerOn));
  // The intervals are re-applied asynchronously, so the test waits for the third ask before it
  // compares the list.
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return sensor.updateAsks().size() == 3; }));
  EXPECT_THAT(sensor.updateAsks(), ElementsAre(0.02, -1, 0.02));
  sensor.push(3);
  // The -1 ask was granted 0, which alone would mean divisor 1 and all three samples. The 0.02 ask
  // is granted 0.01 again, giving divisor 2 and samples 1 and 3.
  EXPECT_THAT(r.samples, ElementsAre(1, 3)) << "divisors recomputed from the granted interval";
  sensor.removeDispatcher(0, &d);
}

}  // namespace
