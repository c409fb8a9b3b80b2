/*
 * Runs the client against a fake routine daemon in a scoped platform root. One test covers fetches
 * with the daemon absent, then present with good, bad and refused replies; the other covers
 * monitoring across a daemon restart. Replies arrive on the client's queue, so the tests collect
 * them in boxes and wait for the expected counts before they look at the contents.
 */
#include "platform/routine/RoutineClient.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <vector>

#include "platform/dispatch/SerialQueue.h"
#include "platform/ipc/StreamConnection.h"
#include "platform/ipc/StreamListener.h"
#include "platform/routine/testing/FakeRoutineDaemon.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

namespace wire = plat::routine::wire;
using V = plat::Value;
using plat::testing::eventually;


using FakeHabitd = plat::routine::testing::FakeRoutineDaemon;

// Members are destroyed in reverse order, so the fixture lets go of client_ before the queue and
// the warning box that it uses.
class RoutineClientTest : public ::testing::Test {
 protected:
  // Collects values from the queue's thread while the test thread polls size(). The tests read
  // items without the lock, but only after the awaited count was reached.
  template <typename T>
  struct Box {
    std::mutex mutex;
    std::vector<T> items;
    void add(T t) {
      std::lock_guard<std::mutex> lock(mutex);
      items.push_back(std::move(t));
    }
    size_t size() {
      std::lock_guard<std::mutex> lock(mutex);
      return items.size();
    }
  };
  void SetUp() override {
    client_ = plat::routine::RoutineClient::create(queue_, [this](const std::string& w) { warnings_.add(w); });
  }

  plat::testing::ScopedPlatformRoot root_;
  std::shared_ptr<plat::SerialQueue> queue_ = plat::SerialQueue::create("routine client");
  Box<std::string> warnings_;
  std::shared_ptr<plat::routine::RoutineClient> client_;
};

// The same client is used before and after the daemon starts, which shows that a failed connect
// does not stick.
TEST_F(RoutineClientTest, AnswersAtOnceWithoutTheDaemonAndChecksItsReplies) {
  Box<int32_t> modes;
  client_->fetchRoutineMode(52.5, 13.4, [&](int32_t mode, const std::string& error) {
    EXPECT_FALSE(error.empty());
    modes.add(mode);
  });
  ASSERT_TRUE(eventually([&] { return modes.size() == 1; }));
  EXPECT_EQ(modes.items[0], -1);

  FakeHabitd habitd;
  ASSERT_TRUE(habitd.start());
  client_->fetchRoutineMode(52.5, 13.4, [&](int32_t mode, const std::string& error) {
    EXPECT_TRUE(error.empty());
    modes.add(mode);
  });
  Box<std::vector<plat::routine::wire::Place>> places;
  client_->fetchAllPlaces([&](std::vector<wire::Place> p, const std::string&) { places.add(std::move(p)); });
  Box<std::string> errors;
  client_->fetchPlacesOfType(3, [&](std::vector<wire::Place> p, const std::string& error) {
    EXPECT_TRUE(p.empty());
    errors.add(error);
  });
  ASSERT_TRUE(eventually([&] { return modes.size() == 2 && places.size() == 1 && errors.size() == 1; }));
  EXPECT_EQ(modes.items[1], -1);                 // 7 is no mode
  ASSERT_EQ(places.items[0].size(), 1u);          // the negative uncertainty is dropped
  EXPECT_EQ(errors.items[0], "no such place");
  // One warning for the mode and one for the dropped place. The refused fetch adds none, since its
  // error goes to the reply.
  EXPECT_EQ(warnings_.size(), 2u);
  habitd.stop();
}

TEST_F(RoutineClientTest, VisitsAndTriggersReachTheirHandlersAndAreAskedForAgainAfterARestart) {
  FakeHabitd habitd;
  ASSERT_TRUE(habitd.start());
  Box<wire::Visit> visits;
  Box<int32_t> triggers;
  client_->startVisits([&](std::optional<wire::Visit> v, const std::string&) {
    if (v) visits.add(*v);
  });
  // The type is dereferenced without a check: onMessage returns early when a trigger has none.
  client_->startScenarioTrigger(128, [&](std::optional<int32_t> t, const std::string&) { triggers.add(*t); });
  ASSERT_TRUE(eventually([&] { return visits.size() == 1 && triggers.size() == 1; }));
  EXPECT_EQ(visits.items[0].arrival, 100.0);
  EXPECT_EQ(warnings_.size(), 1u);  // the visit at latitude 500

  habitd.stop();
  FakeHabitd again;
  ASSERT_TRUE(again.start());
  // The next use connects, and what was monitored is asked for again.
  Box<int32_t> modes;
  // A fetch may fail while the client still holds the connection to the stopped daemon. Such
  // replies are ignored, and a new fetch is made after each wait of 200 milliseconds until one
  // succeeds.
  ASSERT_TRUE(eventually([&] {
    client_->fetchRoutineMode(1, 1, [&](int32_t m, const std::string& error) {
      if (error.empty()) modes.add(m);
    });
    return eventually([&] { return modes.size() > 0; }, std::chrono::milliseconds(200));
  }));
  // The test did not call either start method again, so the second visit and trigger come from the
  // requests repeated by connection().
  ASSERT_TRUE(eventually([&] { return visits.size() == 2 && triggers.size() == 2; }));
  client_->stopScenarioTrigger(128);
  client_->stopVisits();
  ASSERT_TRUE(eventually([&] { return again.asked().size() >= 5; }));
  const std::vector<std::string> asked = again.asked();
  // Compared as sets, because the retry loop above may have sent FetchRoutineMode more than once
  // and the order does not matter here.
  EXPECT_EQ(std::set<std::string>(asked.begin(), asked.end()),
            (std::set<std::string>{wire::kStartVisits, wire::kStartScenarioTrigger, wire::kFetchRoutineMode,
                                   wire::kStopScenarioTrigger, wire::kStopVisits}));
  again.stop();
}

}  // namespace
