// GXBTA through the vendor, over the real background task scheduler. The
// program runs its scheduler in a network namespace without a default route
// (so no job becomes satisfied on its own), and drives job callbacks through
// the agent's queue, as the scheduler does.
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Shared/GXBTA.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXBTAAdapter.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/bgtasks/BackgroundTaskScheduler.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"
#include "platform/testing/RunMainUntil.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kServices = PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable([] {
  GXIntersiloServiceClass::registerClass<GXBTAAdapter>("GXBTAAdapter");
}));

namespace Type = GXBTA_Type;
using Scheduler = plat::BackgroundTaskScheduler;
using namespace std::chrono_literals;

bool sh(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A root for the settings, and an empty network namespace for the scheduler.
class Environment : public plat::testing::PlatformRootEnvironment {
 public:
  Environment() : PlatformRootEnvironment(true) {}
  void SetUp() override {
    PlatformRootEnvironment::SetUp();
    namespace_ = "gxbta" + std::to_string(getpid());
    sh("ip netns del " + namespace_);
    haveNamespace = sh("ip netns add " + namespace_);
    if (haveNamespace) setenv("PLATFORM_NETNS", namespace_.c_str(), 1);
  }
  void TearDown() override {
    if (haveNamespace) sh("ip netns del " + namespace_);
    PlatformRootEnvironment::TearDown();
  }
  static inline bool haveNamespace = false;

 private:
  std::string namespace_;
};

[[maybe_unused]] ::testing::Environment* const kEnvironment = PLAT_TEST_FILE_ENVIRONMENT(new Environment);

struct Heard {
  Type::NotificationData data;
};

class Listener {
 public:
  Listener() {
    silo->sync([this] {
      client = Type::Client::create(
          [this](int32_t, const Type::Notification&, const Type::NotificationData& d, void*) {
            std::lock_guard<std::mutex> lock(mutex);
            heard.push_back(d);
          },
          nullptr, silo);
    });
  }
  ~Listener() {
    silo->sync([this] { client.reset(); });
  }
  void registerForState() {
    silo->sync([this] { client->registerForNotification(Type::kNotificationConnectionState); });
  }
  void unregister() {
    silo->sync([this] { client->unregisterForNotification(Type::kNotificationConnectionState); });
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(mutex);
    return heard.size();
  }
  Type::NotificationData last() {
    std::lock_guard<std::mutex> lock(mutex);
    return heard.back();
  }

  std::shared_ptr<GXSilo> silo = GXDispatchSilo::create("GXBTATestListener");
  std::unique_ptr<Type::Client> client;
  std::mutex mutex;
  std::vector<Type::NotificationData> heard;
};

void inBTA(const std::function<void(GXBTA*)>& f) {
  auto proxy = GXServiceVendor::proxyForService(GXBTA::kServiceName);
  ASSERT_NE(proxy, nullptr);
  proxy->syncget(&GXBTAProtocol::syncgetDoSync, GXBTA::Block([&](GXBTA* b) { f(b); }));
}

bool armed(const char* name) { return Scheduler::shared().copyJob(name).ok(); }

double windowLength(const char* name) {
  auto job = Scheduler::shared().copyJob(name);
  if (!job.ok()) return -1;
  double start = 0, end = 0;
  (*job)->entry(Scheduler::kWindowStart)->numberAs(start);
  (*job)->entry(Scheduler::kWindowEnd)->numberAs(end);
  return end - start;
}

double windowEnd(const char* name) {
  auto job = Scheduler::shared().copyJob(name);
  double end = 0;
  if (job.ok()) (*job)->entry(Scheduler::kWindowEnd)->numberAs(end);
  return end;
}

// A job callback as the scheduler makes it: on the agent's queue.
void callBack(const char* name, int64_t status, bool expired) {
  plat::ValueRef job = plat::Value::dictionary();
  job->setEntry(Scheduler::kJobStatus, plat::Value::int64(status));
  job->setEntry(Scheduler::kExpired, plat::Value::boolean(expired));
  GXBackgroundTaskAgent* agent = GXBackgroundTaskAgent::sharedAgent();
  agent->queue()->async([agent, name = std::string(name), job] { agent->onJob(name, job); });
}

// The silo idles once the main queue has carried the callback into it.
void settle(Listener& a) {
  plat::testing::runMainUntil([] { return false; }, 20ms);
  inBTA([](GXBTA*) {});
  a.silo->sync([] {});
}

TEST(GXBTA, WithoutTheSchedulerSettingNothingIsArmed) {
  // A GXBTA of its own, made while "IsUseBTA" is false (the vended one is
  // made later, after the setting is gone).
  ASSERT_TRUE(GXDaemonSettingsSetBool("IsUseBTA", false));
  auto silo = GXDispatchSilo::create("GXBTATestOwn");
  std::unique_ptr<GXBTA> own;
  silo->sync([&] { own = std::make_unique<GXBTA>(silo); });
  silo->sync([&] {
    EXPECT_FALSE(own->isUseBTA());
    EXPECT_TRUE(own->registerForNotificationInternal(Type::kNotificationConnectionState));
    EXPECT_FALSE(own->isMonitoringActive());
    own->startMonitoring_response(GXBTA::kSmallJob, nullptr);
    EXPECT_FALSE(own->isSmallSatisfied());
  });
  EXPECT_FALSE(armed(GXBTA::kSmallJob));
  EXPECT_FALSE(armed(GXBTA::kLargeJob));
  EXPECT_FALSE(armed(GXBTA::kRealtimeJob));
  silo->sync([&] {
    own->shutdown();
    own.reset();
  });
  GXDaemonSettings::instance()->remove("IsUseBTA", -1);
}

TEST(GXBTA, HeldCallbackIsDeliveredRightAfterTheAttach) {
  GXBackgroundTaskAgent* agent = GXBackgroundTaskAgent::sharedAgent();
  const char* name = "com.zarvo.geofixd.test.held";
  callBack(name, 2, false);
  callBack(name, 3, true);
  std::vector<int64_t> statuses;
  agent->queue()->sync([] {});
  agent->attachNameToHandler(
      name,
      [&](const std::string&, const plat::ValueRef& job) {
        int64_t s = 0;
        job->entry(Scheduler::kJobStatus)->numberAs(s);
        statuses.push_back(s);
      },
      plat::SerialQueue::main());
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return statuses.size() == 2; }, 30s));
  EXPECT_EQ(statuses, (std::vector<int64_t>{2, 3}));
  agent->attachNameToHandler(name, nullptr, plat::SerialQueue::main());
}

TEST(GXBTA, ClientsArmPublishAndRearmTheJobs) {
  if (!Environment::haveNamespace) GTEST_SKIP() << "needs a network namespace (root and iproute2)";
  Listener first;
  {
    GXLogCapture log;
    first.registerForState();
    inBTA([](GXBTA* b) { EXPECT_TRUE(b->isMonitoringActive()); });
    const std::string text = log.text();
    EXPECT_NE(text.find("BTA: Creating job, com.zarvo.geofixd.GXBTA.download.small, desc, {"), std::string::npos);
  }
  // The three jobs with their criteria; windows open 5 s after arming.
  EXPECT_NEAR(windowLength(GXBTA::kSmallJob), 38880.0 - 5.0, 1e-3);
  EXPECT_NEAR(windowLength(GXBTA::kLargeJob), 43200.0 - 5.0, 1e-3);
  EXPECT_NEAR(windowLength(GXBTA::kRealtimeJob), 47520.00000000001 - 5.0, 1e-3);
  auto realtime = Scheduler::shared().copyJob(GXBTA::kRealtimeJob);
  ASSERT_TRUE(realtime.ok());
  EXPECT_EQ((*realtime)->entry(Scheduler::kRequiredBatteryLevel), nullptr);
  auto large = Scheduler::shared().copyJob(GXBTA::kLargeJob);
  ASSERT_TRUE(large.ok());
  int64_t context = 0;
  (*large)->entry(Scheduler::kUserContext)->numberAs(context);
  EXPECT_EQ(context, 0xBADC0FEE);
  EXPECT_FALSE((*large)->entry(Scheduler::kAllowsCellular)->boolValue());
  EXPECT_EQ(first.count(), 0u);

  // Satisfied large, then its expiry: largeCurrent false and a fresh window.
  callBack(GXBTA::kLargeJob, 2, false);
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return first.count() == 1; }, 30s));
  EXPECT_FALSE(first.last().largePrevious);
  EXPECT_TRUE(first.last().largeCurrent);
  const double oldEnd = windowEnd(GXBTA::kLargeJob);
  callBack(GXBTA::kLargeJob, 3, false);
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return first.count() == 2; }, 30s));
  EXPECT_TRUE(first.last().largePrevious);
  EXPECT_FALSE(first.last().largeCurrent);
  EXPECT_GE(windowEnd(GXBTA::kLargeJob), oldEnd);
  EXPECT_NEAR(windowLength(GXBTA::kLargeJob), 43195.0, 1e-3);

  // Satisfied and expired at once: published satisfied, re-armed, cleared inside.
  callBack(GXBTA::kSmallJob, 2, true);
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return first.count() == 3; }, 30s));
  EXPECT_TRUE(first.last().smallCurrent);
  inBTA([](GXBTA* b) { EXPECT_FALSE(b->isSmallSatisfied()); });
  EXPECT_TRUE(armed(GXBTA::kSmallJob));

  // A second client: everyone hears previous == current.
  callBack(GXBTA::kRealtimeJob, 2, false);
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return first.count() == 4; }, 30s));
  Listener second;
  second.registerForState();
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return first.count() == 5 && second.count() == 1; }, 30s));
  const Type::NotificationData d = second.last();
  EXPECT_TRUE(d.realtimePrevious && d.realtimeCurrent);
  EXPECT_EQ(d.smallPrevious, d.smallCurrent);
  EXPECT_EQ(d.largePrevious, d.largeCurrent);

  // The last client leaving removes the jobs, without a notification.
  second.unregister();
  EXPECT_TRUE(armed(GXBTA::kLargeJob));
  first.unregister();
  settle(first);
  EXPECT_FALSE(armed(GXBTA::kSmallJob));
  EXPECT_FALSE(armed(GXBTA::kLargeJob));
  EXPECT_FALSE(armed(GXBTA::kRealtimeJob));
  inBTA([](GXBTA* b) {
    EXPECT_FALSE(b->isMonitoringActive());
    EXPECT_FALSE(b->isRealtimeSatisfied());
  });
  EXPECT_EQ(first.count(), 5u);
  EXPECT_EQ(second.count(), 1u);
}

// The scheduler's answers that are not "satisfied" or "expired": a failed
// job and an unknown state report the kind not satisfied; a name that is none
// of the three changes no kind, and clients still hear of it.
TEST(GXBTA, FailedUnknownAndStrangeAnswersAreNotSatisfied) {
  if (!Environment::haveNamespace) GTEST_SKIP() << "needs a network namespace (root and iproute2)";
  Listener first;
  first.registerForState();
  GXLogCapture log;
  const struct {
    const char* name;
    int64_t status;
    bool small, large;
  } steps[] = {
      {GXBTA::kSmallJob, 2, true, false},
      {GXBTA::kLargeJob, 2, true, true},
      {GXBTA::kSmallJob, 1, false, true},
      {GXBTA::kLargeJob, 9, false, false},
      {GXBTA::kSmallJob, 2, true, false},
  };
  size_t heard = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.name) + " " + std::to_string(step.status));
    callBack(step.name, step.status, false);
    ASSERT_TRUE(plat::testing::runMainUntil([&] { return first.count() == heard + 1; }, 30s));
    ++heard;
    EXPECT_EQ(first.last().smallCurrent, step.small);
    EXPECT_EQ(first.last().largeCurrent, step.large);
    EXPECT_FALSE(first.last().realtimeCurrent);
  }
  // The agent hands on only the three names; another reaches the answer's
  // handling only when given to it.
  plat::ValueRef job = plat::Value::dictionary();
  job->setEntry(Scheduler::kJobStatus, plat::Value::int64(2));
  inBTA([&](GXBTA* b) { b->startMonitoring_response("com.zarvo.geofixd.GXBTA.download.other", job); });
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return first.count() == heard + 1; }, 30s));
  EXPECT_TRUE(first.last().smallPrevious && first.last().smallCurrent);
  EXPECT_FALSE(first.last().largePrevious || first.last().largeCurrent);
  first.unregister();
  settle(first);
  const std::string text = log.text();
  EXPECT_NE(text.find("BTA: startMonitoring_response, Failed to create job named, name, " +
                      std::string(GXBTA::kSmallJob) + ", desc, "),
            std::string::npos);
  EXPECT_NE(text.find("BTA: startMonitoring_response, unknown job state , 9, name, " + std::string(GXBTA::kLargeJob)),
            std::string::npos);
  EXPECT_NE(text.find("BTA: startMonitoring_response, invalid job name, com.zarvo.geofixd.GXBTA.download.other"),
            std::string::npos);
}

}  // namespace
