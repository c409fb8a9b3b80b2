/*
 * Exercises the service vendor with small services that share one recording base: lookup by name,
 * start in the service's own silo, retirement, refusal, racing first lookups, client proxies and
 * the heartbeat. Calls made through a proxy run in the service's silo and leave entries in
 * `events`, which the tests read back as the order of what happened. Running services are shared
 * by the whole process, so a test that starts one retires it before it ends. Cases that end the
 * process run in death-test children, and the heartbeat ones set up their own platform root and
 * preferences before they first use the vendor.
 */
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloClientProtocol.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloService.h"
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Shared/GXLog.h"
#include "platform/prefs/Preferences.h"
#include "platform/runloop/RunLoop.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/testing/TempPattern.h"
#include "platform/value/Value.h"

using namespace std::chrono_literals;

namespace {

// --- services of the test ------------------------------------------------------

class GXEchoProtocol : public virtual GXIntersiloServiceProtocol {
 public:
  virtual void record(int value) = 0;
  virtual int syncgetCount() = 0;
  virtual void hang() = 0;
  static const GXIntersiloProtocol& protocol() {
    static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXEchoProtocol")
                                             .adopts(GXIntersiloServiceProtocol::protocol())
                                             .GX_INTERSILO_OP(GXEchoProtocol, record)
                                             .GX_INTERSILO_OP(GXEchoProtocol, syncgetCount)
                                             .GX_INTERSILO_OP(GXEchoProtocol, hang)
                                             .build());
    return p;
  }
};

class GXEchoBase : public GXIntersiloService, public virtual GXEchoProtocol {
 public:
  void initInSilo(const std::shared_ptr<GXSilo>& silo) override {
    // Taken before any set-up, this shows whether the vendor calls initInSilo from a task of the
    // silo or from the thread that did the lookup.
    constructedInside = silo->isInside();
    initWithInboundProtocol(&GXEchoProtocol::protocol(), &GXIntersiloClientProtocol::protocol(), silo);
  }
  void beginService() override { events.push_back("begin"); }
  void endService() override { events.push_back("end"); }
  void record(int value) override { events.push_back(std::to_string(value)); }
  // The count includes the "begin" entry: a service just started answers 1, and 3 after two
  // records.
  int syncgetCount() override { return static_cast<int>(events.size()); }
  // The silo stops answering for good.
  void hang() override {
    // pause() returns after a signal handler has run, so the loop is what keeps the task from ever
    // ending.
    for (;;) pause();
  }
  bool constructedInside = false;
  // Not locked: it is changed in the silo, and a test that looks at it from outside first syncs
  // with that silo.
  std::vector<std::string> events;
};

// Found by the name "GXEchoService" through the suffix.
class GXEchoServiceAdapter final : public GXEchoBase {
 public:
  static std::shared_ptr<GXSilo> getSilo() {
    // Kept for the life of the process, so an instance made after a retirement runs in the same
    // silo as the one before.
    static const std::shared_ptr<GXSilo>& silo = *new std::shared_ptr<GXSilo>(GXDispatchSilo::create("GXEchoServiceSilo"));
    return silo;
  }
};

class GXHiddenService final : public GXEchoBase {
 public:
  static bool isSupported() { return false; }
  // A new silo on every call would break identity checks for a running service; here isSupported()
  // keeps the service from being made at all.
  static std::shared_ptr<GXSilo> getSilo() { return GXDispatchSilo::create("GXHiddenServiceSilo"); }
};

std::atomic<int> gRaceConstructions{0};
class GXRaceService final : public GXEchoBase {
 public:
  GXRaceService() {
    gRaceConstructions.fetch_add(1);
    // Stretches the construction so that the other lookups arrive while the first is still under
    // way.
    std::this_thread::sleep_for(5ms);
  }
  static std::shared_ptr<GXSilo> getSilo() {
    static const std::shared_ptr<GXSilo>& silo = *new std::shared_ptr<GXSilo>(GXDispatchSilo::create("GXRaceServiceSilo"));
    return silo;
  }
};

class GXUnhydratedService final : public GXEchoBase {
 public:
  // Leaves out initWithInboundProtocol, so the object is constructed but never becomes a usable
  // service.
  void initInSilo(const std::shared_ptr<GXSilo>&) override {}
  static std::shared_ptr<GXSilo> getSilo() {
    static const std::shared_ptr<GXSilo>& silo = *new std::shared_ptr<GXSilo>(GXDispatchSilo::create("GXUnhydratedServiceSilo"));
    return silo;
  }
};

// Has a silo of its own because hang() blocks it for good; it is started only in the heartbeat
// children.
class GXStuckService final : public GXEchoBase {
 public:
  static std::shared_ptr<GXSilo> getSilo() {
    static const std::shared_ptr<GXSilo>& silo = *new std::shared_ptr<GXSilo>(GXDispatchSilo::create("GXStuckServiceSilo"));
    return silo;
  }
};
[[maybe_unused]] ::testing::Environment* const kServices = PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable([] {
  GXIntersiloServiceClass::registerClass<GXEchoServiceAdapter>("GXEchoServiceAdapter");
  GXIntersiloServiceClass::registerClass<GXHiddenService>("GXHiddenService");
  GXIntersiloServiceClass::registerClass<GXRaceService>("GXRaceService");
  GXIntersiloServiceClass::registerClass<GXUnhydratedService>("GXUnhydratedService");
  GXIntersiloServiceClass::registerClass<GXStuckService>("GXStuckService");
}));

// One temporary platform root for the process; the vendor reads its settings
// once.
testing::Environment* const gRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment);

template <class T>
std::shared_ptr<T> running(const std::string& name) {
  // The lookup starts a service that is not running, so using this after a retirement yields a new
  // instance, not the old one. The result is null when the service is unavailable or of another
  // type.
  return std::dynamic_pointer_cast<T>(GXServiceVendor::getServiceWithName(name));
}

class GXServiceVendorTest : public testing::Test {
 protected:
  void SetUp() override { GXLog::instance()->enableStandardError(); }
  void TearDown() override { GXLog::instance()->resetForTesting(); }
};

TEST_F(GXServiceVendorTest, ServiceIsMadeByNameInItsSiloAndStartedFirst) {
  auto proxy = GXServiceVendor::proxyForService("GXEchoService");
  ASSERT_TRUE(proxy);
  proxy->async(&GXEchoProtocol::record, 1);
  proxy->async(&GXEchoProtocol::record, 2);
  // The read is queued behind both records, so it sees "begin", "1" and "2". A 2 here would mean
  // that a call had got in before beginService.
  EXPECT_EQ(proxy->syncget(&GXEchoProtocol::syncgetCount), 3);
  auto echo = running<GXEchoServiceAdapter>("GXEchoService");
  ASSERT_TRUE(echo);
  echo->silo()->sync([&] {
    EXPECT_EQ(echo->events, (std::vector<std::string>{"begin", "1", "2"}));
    EXPECT_TRUE(echo->valid());
  });
  EXPECT_TRUE(echo->constructedInside);
  EXPECT_EQ(echo->silo()->identifier(), "GXEchoServiceSilo");
  // The table keeps the name asked for, without the suffix.
  EXPECT_TRUE(GXServiceVendor::isServiceRunning("GXEchoService"));
  EXPECT_FALSE(GXServiceVendor::isServiceRunning("GXEchoServiceAdapter"));
  EXPECT_EQ(GXServiceVendor::getSiloForService("GXEchoService").get(), GXEchoServiceAdapter::getSilo().get());
  EXPECT_TRUE(GXServiceVendor::ensureServiceIsRunning("GXEchoService"));
  // The same address shows that ensuring a running service does not replace it.
  EXPECT_EQ(running<GXEchoServiceAdapter>("GXEchoService").get(), echo.get());
  GXServiceVendor::retireServiceWithName("GXEchoService");
}

TEST_F(GXServiceVendorTest, RetiredServiceDropsCallsAndANewLookupMakesANewOne) {
  auto proxy = GXServiceVendor::proxyForService("GXEchoService");
  ASSERT_TRUE(proxy);
  // This reference keeps the object alive past its retirement, so the lingering object and the
  // vanished one can be checked separately.
  auto first = running<GXEchoServiceAdapter>("GXEchoService");
  GXServiceVendor::retireServiceWithName("GXEchoService");
  EXPECT_FALSE(GXServiceVendor::isServiceRunning("GXEchoService"));
  // The sync runs behind whatever the retirement has queued in the silo, so "end" is already
  // recorded when the block looks.
  first->silo()->sync([&] {
    EXPECT_EQ(first->events.back(), "end");
    EXPECT_FALSE(first->valid());
  });
  size_t before = first->events.size();
  // Through the existing proxy: dropped while the object lingers, and once
  // it has gone.
  proxy->async(&GXEchoProtocol::record, 9);
  // A dropped call yields a zero result. The object itself would answer at least 2, for "begin"
  // and "end", so 0 cannot have come from it.
  EXPECT_EQ(proxy->syncget(&GXEchoProtocol::syncgetCount), 0);
  first->silo()->sync([&] { EXPECT_EQ(first->events.size(), before); });
  std::weak_ptr<GXEchoServiceAdapter> weak = first;
  first.reset();
  // The test held the last reference, which shows that the vendor, the proxy and the silo's
  // finished tasks keep none.
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(proxy->syncget(&GXEchoProtocol::syncgetCount), 0);

  GXServiceVendor::retireServiceWithName("GXEchoService");  // not running: nothing
  auto again = GXServiceVendor::proxyForService("GXEchoService");
  // Only "begin" is recorded, so this is a fresh object and not the retired one with its old
  // events.
  EXPECT_EQ(again->syncget(&GXEchoProtocol::syncgetCount), 1);
  GXServiceVendor::retireServiceWithName("GXEchoService");
}

TEST_F(GXServiceVendorTest, UnsupportedOrUnhydratedServicesAreNotAvailable) {
  EXPECT_FALSE(GXServiceVendor::isServiceEnabled("GXHiddenService"));
  EXPECT_EQ(GXServiceVendor::proxyForService("GXHiddenService"), nullptr);
  EXPECT_FALSE(GXServiceVendor::ensureServiceIsRunning("GXHiddenService"));
  EXPECT_FALSE(GXServiceVendor::isServiceRunning("GXHiddenService"));
  // Enabled does not mean usable: this class is not refused up front, and the failure shows only
  // when the lookup tries to bring the service up.
  EXPECT_TRUE(GXServiceVendor::isServiceEnabled("GXUnhydratedService"));
  EXPECT_EQ(GXServiceVendor::getServiceWithName("GXUnhydratedService"), nullptr);
  EXPECT_FALSE(GXServiceVendor::isServiceRunning("GXUnhydratedService"));
  const GXIntersiloServiceClass* cls = nullptr;
  std::shared_ptr<GXSilo> silo;
  // For an unsupported service the call fails but still reports the class it found, leaving the
  // silo null.
  EXPECT_FALSE(GXServiceVendor::getKeyClassAndSiloForServiceWithName(&cls, &silo, "GXHiddenService"));
  ASSERT_TRUE(cls);
  EXPECT_EQ(cls->name, "GXHiddenService");
  EXPECT_FALSE(silo);
}

TEST_F(GXServiceVendorTest, FirstLookupsFromManySilosYieldOneInstance) {
  std::vector<std::shared_ptr<GXDispatchSilo>> silos;
  // Sized beforehand, so each task writes its own element and no reallocation can move the others.
  std::vector<std::shared_ptr<GXIntersiloServiceProtocol>> got(6);
  for (int i = 0; i < 6; ++i) silos.push_back(GXDispatchSilo::create("GXLookupSilo" + std::to_string(i)));
  // `i` is captured by value because the loop changes it before the task may run; the vectors are
  // captured by reference and outlive the syncs below.
  for (int i = 0; i < 6; ++i) silos[i]->async([&, i] { got[i] = GXServiceVendor::getServiceWithName("GXRaceService"); });
  // Waits for each lookup to finish, which also makes its result visible to this thread.
  for (auto& s : silos) s->sync([] {});
  for (auto& g : got) EXPECT_EQ(g.get(), got[0].get());
  EXPECT_EQ(gRaceConstructions.load(), 1);
  GXServiceVendor::retireServiceWithName("GXRaceService");
}

TEST_F(GXServiceVendorTest, ProxyForClientRegistersTheClientService) {
  auto proxy = GXServiceVendor::proxyForServiceForClient("GXEchoService", "GXRaceService");
  ASSERT_TRUE(proxy);
  // Both sides are compared as the delegate base, since a base part may lie at a different address
  // from the whole object.
  EXPECT_EQ(proxy->delegate().get(),
            static_cast<GXIntersiloProxyDelegateProtocol*>(running<GXRaceService>("GXRaceService").get()));
  EXPECT_EQ(proxy->delegateSilo().get(), GXRaceService::getSilo().get());
  // A client that is not available means no proxy at all, although the service asked for could be
  // had.
  EXPECT_EQ(GXServiceVendor::proxyForServiceForClient("GXEchoService", "GXHiddenService"), nullptr);
  GXServiceVendor::retireServiceWithName("GXEchoService");
  GXServiceVendor::retireServiceWithName("GXRaceService");
}

TEST_F(GXServiceVendorTest, HeartbeatIsOffWithoutLocationServices) {
  // The temporary root holds no location services setting, and an interval of 0 stands for no
  // heartbeat.
  EXPECT_EQ(GXServiceVendor::heartbeatInterval(), 0);
}

class GXServiceVendorDeathTest : public GXServiceVendorTest {
 protected:
  void SetUp() override {
    // The threadsafe style runs the test binary afresh for the child. A plain fork copies only the
    // calling thread, so the silos' worker threads would be missing there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    GXServiceVendorTest::SetUp();
  }
};

TEST_F(GXServiceVendorDeathTest, UnknownNameIsAProgrammerError) {
  // The pattern includes the number in the assertion's text, so changing it there means changing
  // it here.
  EXPECT_DEATH(GXServiceVendor::getServiceWithName("GXNoSuchThing"), "Assert Failed, Daemon/Intersilo/GXServiceVendor, 374");
}

TEST_F(GXServiceVendorDeathTest, StartingAServiceFromInsideItsOwnSiloStops) {
  // The first lookup has to run the service's set-up in its silo and wait for it, but that silo is
  // busy with this very task. The process must stop with a message instead of hanging.
  EXPECT_DEATH(GXRaceService::getSilo()->sync([] { GXServiceVendor::getServiceWithName("GXRaceService"); }),
               "would wait for itself");
}

// --- the heartbeat, in a child process ---------------------------------------

// In the child: standard error passed on through a pipe, and `seen` set
// once what has gone through holds `needle`.
void watchStandardError(std::string needle, std::atomic<bool>& seen) {
  int fds[2];
  // Codes 3 and 4 mark a failed set-up, apart from the 0 and 1 that the tests expect.
  if (pipe(fds) != 0) std::_Exit(4);
  // Duplicated before dup2 replaces it, because the parent matches its pattern against what
  // arrives on the original descriptor.
  const int original = dup(STDERR_FILENO);
  dup2(fds[1], STDERR_FILENO);
  close(fds[1]);
  // Detached, as it reads until the process ends; `seen` must therefore outlive this function,
  // which the caller's static does.
  std::thread([in = fds[0], original, needle = std::move(needle), &seen] {
    std::string text;
    char chunk[512];
    for (ssize_t n; (n = read(in, chunk, sizeof chunk)) > 0;) {
      // Passed on before `seen` is set, so the text the parent looks for is already out when the
      // main thread exits.
      if (write(original, chunk, static_cast<size_t>(n)) != n) std::_Exit(4);
      text.append(chunk, static_cast<size_t>(n));
      // The search covers all the text so far, since one read may end in "Behind b" and the next
      // begin with "y:2".
      if (text.find(needle) != std::string::npos) seen = true;
    }
  }).detach();
}

// In the child: location services on, a short check interval, the vendor
// started, and a service whose silo then stops answering for good; the main
// thread serves the main silo meanwhile. With `until`, the child ends well
// once standard error shows it (the beats are real time: how many pass in a
// fixed span depends on the machine's load); without, it runs until the
// vendor ends it.
void runHeartbeatChild(const char* until) {
  std::string tmpl = plat::testing::tempPattern("gx_heartbeat_XXXXXX");
  // mkdtemp fills in the name in place, hence the writable string. The root and the preferences
  // must be set before the first vendor call, which reads its settings once.
  setenv("PLATFORM_ROOT", mkdtemp(tmpl.data()), 1);
  plat::prefs::setValue("com.zarvo.geofixd", "LocationServicesEnabledIn8_0", plat::Value::boolean(true), "mobile");
  plat::prefs::setValue("com.zarvo.geofixd", "GXServiceVendor.HeartbeatCheckInterval", plat::Value::float64(0.05),
                        "mobile");
  plat::prefs::synchronize("com.zarvo.geofixd", "mobile");
  // Static, so that the captureless lambda below can read it and the detached thread's reference
  // stays valid.
  static std::atomic<bool> seen{false};
  if (until) watchStandardError(until, seen);
  GXLog::instance()->enableStandardError();
  if (GXServiceVendor::heartbeatInterval() != 0.05) {
    std::fprintf(stderr, "heartbeat not configured\n");
    std::_Exit(3);
  }
  auto proxy = GXServiceVendor::proxyForService("GXStuckService");
  // About three intervals of 0.05 s in which the service still answers, so that falling behind
  // starts from a working heartbeat.
  plat::RunLoop::main().runFor(150ms);
  // Must be async: a sync would block the main thread on a task that never ends, and the main silo
  // would stop with it.
  proxy->async(&GXEchoProtocol::hang);
  // Without `until` nothing sets `seen`, so the wait does not end on that condition and the vendor
  // is left to stop the process.
  plat::testing::runMainUntil([] { return seen.load(); });
  std::fflush(stderr);
  // Leaves without running static destructors, as the stuck silo's task is still in its loop.
  // Buffers need not be flushed by _Exit, hence the fflush before it.
  std::_Exit(0);
}

TEST_F(GXServiceVendorDeathTest, SiloAFewBeatsBehindIsWarnedAbout) {
  // The newline in the needle makes the child wait for the whole line, and keeps a count such as
  // 20 from matching.
  EXPECT_EXIT(runHeartbeatChild("Behind by:2\n"), testing::ExitedWithCode(0),
              "Heartbeat underflow for: GXStuckServiceSilo  Behind by:2");
}

TEST_F(GXServiceVendorDeathTest, SiloMoreThanEightBeatsBehindEndsTheProcess) {
  // Exit code 1 has to come from the vendor, as the child's own normal end gives 0. The pattern
  // also fixes the order: the count of 8, then the crash notice, then the missing library message.
  EXPECT_EXIT(runHeartbeatChild(nullptr), testing::ExitedWithCode(1),
              "Behind by:8.*Heartbeat underflow for: GXStuckServiceSilo  Going to crash now!.*"
              "crash-report support library missing");
}

}  // namespace
