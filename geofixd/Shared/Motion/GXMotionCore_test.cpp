/*
 * Checks that one motion thread serves the whole process, that it keeps the order of its work, and
 * where its settings and priority come from. The ordinary tests share the thread that the first of
 * them to need it creates. The death tests run in a process of their own, because the settings are
 * read once, at thread start, and because a forbidden silo call ends the process. Expected
 * priorities are worked out from what the system allows, so the tests hold with or without
 * real-time privileges.
 */
#include "geofixd/Shared/Motion/GXMotionCore.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Utilities/GXSettings.h"
#include "platform/runloop/RunLoop.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

// The kernel's name of a thread of this process.
std::string threadName(pid_t tid) {
  std::ifstream comm("/proc/self/task/" + std::to_string(tid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

int motionThreadPriority() {
  // Lies outside the priorities Linux uses, so a failed read cannot pass for a real value such as
  // 0.
  int priority = -1000;
  GXMotionCore::runSync([&] {
    int policy = 0;
    sched_param parameters{};
    if (pthread_getschedparam(pthread_self(), &policy, &parameters) == 0) priority = parameters.sched_priority;
  });
  return priority;
}

// Whether a thread of the motion thread's policy may take `priority`: asked
// of a scratch thread, not of the code under test.
bool priorityAllowed(int priority) {
  int policy = 0;
  GXMotionCore::runSync([&] {
    sched_param parameters{};
    pthread_getschedparam(pthread_self(), &policy, &parameters);
  });
  bool allowed = false;
  // The thread ends right after the attempt, so neither the caller nor the motion thread keeps the
  // new priority. The join makes allowed ready to read.
  std::thread([&] {
    sched_param parameters{};
    parameters.sched_priority = priority;
    allowed = pthread_setschedparam(pthread_self(), policy, &parameters) == 0;
  }).join();
  return allowed;
}

TEST(GXMotionCoreTest, ConcurrentFirstCallsMakeOneThread) {
  std::vector<std::thread> threads;
  std::atomic<bool> go{false};
  std::vector<GXMotionCore*> seen(8, nullptr);
  std::vector<pid_t> ranOn(8, 0);
  // The threads spin until go is set, so that their instance() calls overlap. Each writes only its
  // own slot of vectors sized beforehand, which is why no lock is needed.
  for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] {
    while (!go) std::this_thread::yield();
    seen[i] = GXMotionCore::instance();
    GXMotionCore::runSync([&] { ranOn[i] = gettid(); });
  });
  go = true;
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i], seen[0]);
    EXPECT_EQ(ranOn[i], ranOn[0]);
  }
  EXPECT_EQ(threadName(ranOn[0]), "MotionThread");
}

TEST(GXMotionCoreTest, RunSyncFromTheMotionThreadRunsInline) {
  std::vector<int> steps;
  GXMotionCore::runSync([&] {
    EXPECT_TRUE(GXMotionCore::isMotionThread());
    EXPECT_TRUE(GXMotionCore::getRunLoop().isCurrent());
    steps.push_back(1);
    // Runs inline, so 2 lands between 1 and 3. If it were queued, the motion thread would wait for
    // itself and the test would hang.
    GXMotionCore::runSync([&] { steps.push_back(2); });
    steps.push_back(3);
  });
  EXPECT_EQ(steps, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(GXMotionCore::isMotionThread());
}

TEST(GXMotionCoreTest, RunAsyncKeepsTheOrderOfOneThread) {
  std::vector<int> order;
  std::atomic<int> ran{0};
  // Only the motion thread touches order until ran reaches 500; the atomic increment after each
  // push lets the test thread then read the vector.
  for (int i = 0; i < 500; ++i) GXMotionCore::runAsync([&, i] {
    order.push_back(i);
    ++ran;
  });
  ASSERT_TRUE(plat::testing::eventually([&] { return ran.load() == 500; }));
  for (int i = 0; i < 500; ++i) ASSERT_EQ(order[static_cast<size_t>(i)], i);
}

TEST(GXMotionCoreTest, OutsideTheDaemonSettingsComeFromTheMotionDomain) {
  EXPECT_FALSE(GXMotionCore::isDaemon());
  EXPECT_EQ(GXMotionCore::getSettings()->domain(), "com.zarvo.Kinetra");
  EXPECT_EQ(GXMotionCore::getSettings(), GXMotionCore::getSettings());
  EXPECT_EQ(GXMotionCore::getMainSilo(), GXSilo::main());
}

TEST(GXMotionCoreTest, AbsentPriorityRunsAtThePolicysMaximum) {
  int policy = 0;
  sched_param parameters{};
  ASSERT_EQ(pthread_getschedparam(pthread_self(), &policy, &parameters), 0);
  // The motion thread starts with its creator's policy and priority.
  int creator = parameters.sched_priority;
  // This thread's values can stand for the creator's, as threads started here inherit them. Under
  // SCHED_OTHER both the maximum and the creator's priority are 0, so 0 is expected.
  EXPECT_EQ(motionThreadPriority(), std::max(sched_get_priority_max(policy), creator));
}

TEST(GXMotionCoreTest, SetMotionThreadPriorityAppliesWhereAllowed) {
  const int before = motionThreadPriority();
  const bool allowed = priorityAllowed(47);
  // Under SCHED_OTHER 47 is out of range: allowed is false, the call returns false and the old
  // priority stays. Where the scratch thread could take 47, the motion thread must end up with it.
  EXPECT_EQ(GXMotionCore::setMotionThreadPriority(47), allowed);
  EXPECT_EQ(motionThreadPriority(), allowed ? 47 : before);
  EXPECT_TRUE(GXMotionCore::setMotionThreadPriority(0)) << "0 keeps the current priority";
  EXPECT_EQ(motionThreadPriority(), allowed ? 47 : before);
}

// The settings are read when the thread starts: a process of its own (the
// threadsafe style runs the statement in a fresh run of this program).
TEST(GXMotionCoreDeathTest, PriorityAndSensorLogSettingsAreReadAtStart) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Both settings are stored before priorityAllowed makes the first call that starts the motion
  // thread. The exit code carries the verdict, 0 when the priority and the log setting are as
  // expected, and the printed numbers help when it is not.
  EXPECT_EXIT(
      {
        GXMotionCore::getSettings()->defaults().set("MotionThreadPriority", 47);
        GXMotionCore::getSettings()->defaults().set("LogSensorAscii", 1);
        int policy = 0;
        sched_param parameters{};
        pthread_getschedparam(pthread_self(), &policy, &parameters);
        const int inherited = std::max(sched_get_priority_max(policy), parameters.sched_priority);
        const bool allowed = priorityAllowed(47);
        const int expected = allowed ? 47 : inherited;
        const int got = motionThreadPriority();
        std::fprintf(stderr, "priority %d expected %d\n", got, expected);
        std::_Exit(got == expected && GXMotionCore::shouldLogSensorAscii() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "priority");
}

TEST(GXMotionCoreDeathTest, ASynchronousSiloCallFromTheMotionThreadStopsNamingBoth) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto silo = GXDispatchSilo::create("GXMotionCoreTestSilo");
        GXMotionCore::runSync([&] { silo->sync([] {}); });
      },
      "com.zarvo.Kinetra.MotionThread: synchronous call into .*GXMotionCoreTestSilo");
}

}  // namespace
