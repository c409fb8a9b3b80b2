// The scheduler against real observations: a network namespace of the
// test's own for the default route and a power-supply tree under a private
// root for the battery; windows are short and the tests wait for the
// callbacks themselves.
#include "platform/bgtasks/BackgroundTaskScheduler.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock/ManualClock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/powersupply/PowerSupply.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/testing/ScopedNetns.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

using plat::BackgroundTaskScheduler;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Seconds from the Unix epoch (1970-01-01) to 2001-01-01, where the scheduler's window dates
// start: 11323 days of 86400 s.
constexpr double kUnixToReference = 978307200.0;

// Reads system_clock directly, so it suits the tests that run in real time; those that make a
// ManualClock take plat::Clock::referenceNow() instead.
double referenceNow() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() -
         kUnixToReference;
}

// True only when the command exits with 0. The output is discarded, so a failure shows up through
// the return value alone.
bool sh(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

struct Call {
  std::string name;
  // 0 is none of the scheduler's status codes, which run from 1 to 3.
  int64_t status = 0;
  bool expired = false;
};

class SchedulerTest : public ::testing::Test {
 protected:
  // Registration has to come first, as addJob refuses jobs until a process is registered. A
  // scheduler takes just one, so each test gets its own through the fixture.
  void SetUp() override {
    queue = plat::SerialQueue::create("test.bgtasks");
    ASSERT_TRUE(scheduler
                    .registerProcess("com.zarvo.test", queue,
                                     [this](const std::string& name, const plat::ValueRef& job) {
                                       Call c{name};
                                       job->entry(BackgroundTaskScheduler::kJobStatus)->numberAs(c.status);
                                       c.expired = job->entry(BackgroundTaskScheduler::kExpired)->boolValue();
                                       // The callback runs on the process's queue while the test's
                                       // thread polls the list, hence the lock.
                                       std::lock_guard<std::mutex> lock(mutex);
                                       calls.push_back(c);
                                     })
                    .ok());
  }

  // Replaces the attribute's whole text and creates the supply's folder on first use. The
  // temporary stream is closed at the end of its statement, so the text is written out before the
  // call returns.
  void writeSupply(const std::string& supply, const std::string& attribute, const std::string& text) {
    const fs::path path = plat::PowerSupply::folder() + "/" + supply + "/" + attribute;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::trunc) << text;
  }

  // Sets the four keys parse() insists on. The battery key is left out when no level is given,
  // because a key that is present must hold a finite number or the whole job fails.
  static plat::ValueRef criteria(double start, double end, bool network, std::optional<double> battery) {
    plat::ValueRef c = plat::Value::dictionary();
    c->setEntry(BackgroundTaskScheduler::kRequiresNetwork, plat::Value::boolean(network));
    c->setEntry(BackgroundTaskScheduler::kAllowsCellular, plat::Value::boolean(false));
    c->setEntry(BackgroundTaskScheduler::kWindowStart, plat::Value::float64(start));
    c->setEntry(BackgroundTaskScheduler::kWindowEnd, plat::Value::float64(end));
    // The scheduler keeps this value without reading it, so it can show that a copy is complete.
    // It is above the signed 32-bit range, so narrowing would show too.
    c->setEntry(BackgroundTaskScheduler::kUserContext, plat::Value::int64(0xBADC0FEE));
    if (battery) c->setEntry(BackgroundTaskScheduler::kRequiredBatteryLevel, plat::Value::float64(*battery));
    return c;
  }

  std::vector<Call> snapshot() {
    std::lock_guard<std::mutex> lock(mutex);
    return calls;
  }
  size_t count() { return snapshot().size(); }
  // Runs the main loop while waiting, since the observations call back there. It waits for at
  // least n calls, not exactly n; a test that rules out further ones has to check the list itself.
  bool waitFor(size_t n) {
    return plat::testing::runMainUntil([&] { return count() >= n; }, 30s);
  }

  // Declared before the scheduler, so the private root is set up first and outlives it.
  plat::testing::ScopedPlatformRoot root;
  BackgroundTaskScheduler scheduler;
  std::shared_ptr<plat::SerialQueue> queue;
  std::mutex mutex;
  std::vector<Call> calls;
};

TEST_F(SchedulerTest, JobsAreAddedCopiedAndRemovedByName) {
  const double now = referenceNow();
  // The window opens an hour from now, so no callback can drop the job while it is copied and
  // removed.
  ASSERT_TRUE(scheduler.addJob("a", criteria(now + 3600, now + 7200, false, std::nullopt)).ok());
  auto copy = scheduler.copyJob("a");
  ASSERT_TRUE(copy.ok());
  int64_t context = 0;
  ASSERT_TRUE((*copy)->entry(BackgroundTaskScheduler::kUserContext)->numberAs(context));
  EXPECT_EQ(context, 0xBADC0FEE);
  EXPECT_EQ(scheduler.copyJob("b").status().code(), plat::StatusCode::kNotFound);
  EXPECT_TRUE(scheduler.removeJob("a").ok());
  EXPECT_EQ(scheduler.removeJob("a").code(), plat::StatusCode::kNotFound);
  EXPECT_EQ(scheduler.registerProcess("again", queue, [](auto&, auto&) {}).code(),
            plat::StatusCode::kAlreadyExists);
  // The wrong kind is refused at once and nothing is stored. A dictionary with unreadable entries
  // is accepted instead and fails later, through the callback.
  EXPECT_EQ(scheduler.addJob("x", plat::Value::array()).code(), plat::StatusCode::kInvalidArgument);
}

TEST_F(SchedulerTest, UnreadableCriteriaGiveStatusOne) {
  plat::ValueRef broken = criteria(0, referenceNow() + 3600, false, std::nullopt);
  // A string under a key that must be boolean makes parse() give nothing. addJob still succeeds;
  // the next evaluation reports the failure and drops the job.
  broken->setEntry(BackgroundTaskScheduler::kRequiresNetwork, plat::Value::string("yes"));
  ASSERT_TRUE(scheduler.addJob("broken", broken).ok());
  ASSERT_TRUE(waitFor(1));
  const Call c = snapshot()[0];
  EXPECT_EQ(c.name, "broken");
  EXPECT_EQ(c.status, BackgroundTaskScheduler::kStatusFailed);
  EXPECT_FALSE(c.expired);
  // No race here: evaluate() holds the state's mutex until it has erased the job, and the delivery
  // takes the same mutex before it calls back. Once the call is seen, the job is gone.
  EXPECT_EQ(scheduler.copyJob("broken").status().code(), plat::StatusCode::kNotFound);
}

TEST_F(SchedulerTest, WindowEndGivesStatusThreeExpired) {
  plat::ManualClock clock;
  const double now = plat::Clock::referenceNow();
  // Never satisfied inside its window: it starts when it ends.
  ASSERT_TRUE(scheduler.addJob("short", criteria(now + 60, now + 60, false, std::nullopt)).ok());
  // At 61 s the job is past both its start and its end, both at 60 s. evaluate() tests the end
  // first, so it reports expiry and never satisfaction.
  clock.advance(61.0);
  ASSERT_TRUE(waitFor(1));
  const Call c = snapshot()[0];
  EXPECT_EQ(c.status, BackgroundTaskScheduler::kStatusExpired);
  EXPECT_TRUE(c.expired);
  EXPECT_EQ(scheduler.copyJob("short").status().code(), plat::StatusCode::kNotFound);
}

// The system time set back or forward an hour after the job came: its window still opens 5 s and ends 60 s on.
TEST_F(SchedulerTest, AWindowRunsFromItsAdditionWhateverTheSystemTimeDoesAfter) {
  for (double step : {-3600.0, 3600.0}) {
    SCOPED_TRACE(step);
    plat::ManualClock clock;
    const double now = plat::Clock::referenceNow();
    ASSERT_TRUE(scheduler.addJob("job", criteria(now + 5, now + 60, false, std::nullopt)).ok());
    // Moves the reference clock but not the monotonic one. With -3600 the reference clock reads
    // now - 3590 after the next 10 s, yet the job's own time is now + 10 and its window is open.
    // With +3600 it would read now + 3610, past the end, while the job still has 50 s left.
    clock.stepReference(step);
    // Stops inside the window, which runs from 5 to 60 s, so that satisfaction is reported before
    // the next step goes past the end.
    clock.advance(10.0);
    clock.advance(51.0);
    ASSERT_TRUE(waitFor(2));
    const std::vector<Call> got = snapshot();
    EXPECT_EQ(got[0].status, BackgroundTaskScheduler::kStatusSatisfied);
    EXPECT_EQ(got[1].status, BackgroundTaskScheduler::kStatusExpired);
    // The second pass counts and indexes its calls from zero again. The job itself was dropped
    // when it expired, so its name is free.
    std::lock_guard<std::mutex> lock(mutex);
    calls.clear();
  }
}

TEST_F(SchedulerTest, NoCallbackComesForAJobReplacedOrRemovedSinceItWasDue) {
  plat::ManualClock clock;
  const double now = plat::Clock::referenceNow();
  // The process's queue is held, so the callbacks that come due wait on it.
  std::promise<void> gate;
  // The queue is serial, so everything delivered later waits behind this task. share() gives a
  // copyable future, and with it a copyable lambda.
  queue->async([open = gate.get_future().share()] { open.wait(); });
  ASSERT_TRUE(scheduler.addJob("replaced", criteria(now + 10, now + 3600, false, std::nullopt)).ok());
  ASSERT_TRUE(scheduler.addJob("removed", criteria(now + 10, now + 3600, false, std::nullopt)).ok());
  clock.advance(10.0);  // both windows open: both are satisfied
  // The new "replaced" has not reached its window; "removed" is gone.
  ASSERT_TRUE(scheduler.addJob("replaced", criteria(now + 100, now + 3600, false, std::nullopt)).ok());
  // Removal also erases the name's generation, so a delivery already queued finds no entry and
  // returns. For "replaced" the entry now holds generation 3, while the waiting delivery carries
  // 1.
  ASSERT_TRUE(scheduler.removeJob("removed").ok());
  gate.set_value();
  // Its window is open already, so its callback joins the serial queue behind the two stale
  // deliveries. Once it has arrived, they have had their turn.
  ASSERT_TRUE(scheduler.addJob("marker", criteria(now, now + 3600, false, std::nullopt)).ok());
  ASSERT_TRUE(waitFor(1));
  std::vector<std::string> names;
  for (const Call& c : snapshot()) names.push_back(c.name);
  EXPECT_EQ(names, std::vector<std::string>{"marker"});
}

TEST_F(SchedulerTest, WithoutABatteryTheBatteryCriterionHolds) {
  const double now = referenceNow();
  // No supply has been written under the private root, so there is no battery to list and the
  // required 20% does not hold the job back.
  ASSERT_TRUE(scheduler.addJob("free", criteria(now, now + 3600, false, 20.0)).ok());
  ASSERT_TRUE(waitFor(1));
  EXPECT_EQ(snapshot()[0].status, BackgroundTaskScheduler::kStatusSatisfied);
  EXPECT_FALSE(snapshot()[0].expired);
}

TEST_F(SchedulerTest, SatisfiedWhenADefaultRouteAppearsAndTheBatteryAllows) {
  // A namespace outlives the processes in it: removed when the test returns, a failed assertion included.
  plat::testing::ScopedNetns netns("gxbt");
  if (!netns.ok()) GTEST_SKIP() << "network namespaces cannot be made here (needs root and iproute2)";
  // Both ends of the veth pair are brought up, because v0 has no carrier while its peer is down.
  ASSERT_TRUE(netns.run("ip link add v0 type veth peer name v1") && netns.run("ip link set v1 up") &&
              netns.run("ip link set v0 up"));
  writeSupply("BAT0", "type", "Battery\n");
  writeSupply("BAT0", "status", "Discharging\n");
  writeSupply("BAT0", "capacity", "19\n");
  // Set before the first job, as the network observer is made during the first evaluation.
  setenv("PLATFORM_NETNS", netns.name().c_str(), 1);

  const double now = referenceNow();
  ASSERT_TRUE(scheduler.addJob("net", criteria(now, now + 3600, true, 20.0)).ok());
  // Neither the route nor the battery allows it yet; then the battery does,
  // then the route appears.
  plat::testing::runMainUntil([] { return false; }, 200ms);
  EXPECT_EQ(count(), 0u);
  // Exactly the required level: the comparison is >=, so 20 of 20 is enough and only the missing
  // route still holds the job back.
  writeSupply("BAT0", "capacity", "20\n");
  // The predicate is never true, so the loop runs for the full 200 ms and gives an unwanted
  // callback time to show up.
  plat::testing::runMainUntil([] { return false; }, 200ms);
  EXPECT_EQ(count(), 0u);
  ASSERT_TRUE(netns.run("ip route add default dev v0"));
  ASSERT_TRUE(waitFor(1));
  EXPECT_EQ(snapshot()[0].name, "net");
  EXPECT_EQ(snapshot()[0].status, BackgroundTaskScheduler::kStatusSatisfied);

  // At 19% on battery a second job waits; external power lets it run.
  ASSERT_TRUE(scheduler.removeJob("net").ok());
  writeSupply("BAT0", "capacity", "19\n");
  ASSERT_TRUE(scheduler.addJob("power", criteria(now, now + 3600, true, 20.0)).ok());
  plat::testing::runMainUntil([] { return false; }, 200ms);
  EXPECT_EQ(count(), 1u);
  // With external power the battery check passes before it looks at the level, so the 19% no
  // longer matters.
  writeSupply("AC", "type", "Mains\n");
  writeSupply("AC", "online", "1\n");
  ASSERT_TRUE(waitFor(2));
  EXPECT_EQ(snapshot()[1].name, "power");
  EXPECT_EQ(snapshot()[1].status, BackgroundTaskScheduler::kStatusSatisfied);
}

// The first look at the network fails (its namespace is not there yet): the
// job is not dropped but waits, and its window's start looks again, once the
// network can be observed.
TEST_F(SchedulerTest, AJobWaitsForANetworkThatCouldNotBeObserved) {
  const std::string ns = "gxbr" + std::to_string(getpid());
  // The process id keeps parallel runs apart; a leftover from an earlier process with the same id
  // is deleted first.
  sh("ip netns del " + ns);
  // Made only to find out whether namespaces can be created here, then deleted again so that the
  // first evaluation does not find it.
  if (!sh("ip netns add " + ns)) GTEST_SKIP() << "network namespaces cannot be made here (needs root and iproute2)";
  sh("ip netns del " + ns);
  setenv("PLATFORM_NETNS", ns.c_str(), 1);
  // Runs on every return from here on, a failed assertion included. The skip above leaves before
  // the variable is set.
  struct Cleanup {
    std::string ns;
    ~Cleanup() {
      unsetenv("PLATFORM_NETNS");
      sh("ip netns del " + ns);
    }
  } cleanup{ns};

  plat::ManualClock clock;
  const double now = plat::Clock::referenceNow();
  ASSERT_TRUE(scheduler.addJob("early", criteria(now + 10, now + 3600, true, std::nullopt)).ok());
  // Its callback comes after every evaluation before it.
  ASSERT_TRUE(scheduler.addJob("marker", criteria(now, now + 3600, false, std::nullopt)).ok());
  ASSERT_TRUE(waitFor(1));
  std::vector<Call> seen = snapshot();
  ASSERT_EQ(seen.size(), 1u) << seen[0].name << " status " << seen[0].status;
  EXPECT_EQ(seen[0].name, "marker");
  EXPECT_TRUE(scheduler.copyJob("early").ok()) << "a network not observable yet must not drop the job";

  const std::string exec = "ip netns exec " + ns + " ";
  // The order matters: the namespace holds the links, and the default route can be added only once
  // v0 is up.
  ASSERT_TRUE(sh("ip netns add " + ns) && sh(exec + "ip link add v0 type veth peer name v1") &&
              sh(exec + "ip link set v1 up") && sh(exec + "ip link set v0 up") &&
              sh(exec + "ip route add default dev v0"));
  // Reaches the start of the window, whose timer evaluates again. startObserving() then retries
  // the observer it could not make before, and the job is satisfied.
  clock.advance(10.0);
  ASSERT_TRUE(waitFor(2));
  EXPECT_EQ(snapshot()[1].name, "early");
  EXPECT_EQ(snapshot()[1].status, BackgroundTaskScheduler::kStatusSatisfied);
}

}  // namespace
