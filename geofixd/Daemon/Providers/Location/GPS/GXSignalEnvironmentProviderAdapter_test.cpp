// The adapter's class operations: synchronous calls into a silo and its step
// of the fatal heartbeat chain, directly and from a running vendor whose
// provider silo stops answering.
#include "geofixd/Daemon/Providers/Location/GPS/GXSignalEnvironmentProviderAdapter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/GXVendorFatalChainEnd.h"
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/value/Value.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kServices = PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable([] {
  GXIntersiloServiceClass::registerClass<GXSignalEnvironmentProviderAdapter>("GXSignalEnvironmentProviderAdapter");
}));
[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

using ServiceList = GXIntersiloServiceClass::ServiceList;

// A link of the chain that says what it was handed; the passing one then
// hands the rest on as every class does, the other returns.
class GXChainProbe : public GXIntersiloService {
 public:
  static std::shared_ptr<GXSilo> getSilo() { return nullptr; }
  static void report(const char* who, const ServiceList& rest) {
    std::fprintf(stderr, "%s: %zu left, first %s\n", who, rest.size(),
                 rest.empty() ? "none" : rest.front()->description().c_str());
    std::fflush(stderr);
  }
};

class GXPassingProbe final : public GXChainProbe {
 public:
  static void becameFatallyBlockedStep(ServiceList& rest) {
    report("passing probe", rest);
    GXIntersiloServiceClass::chainStep<GXPassingProbe>(rest);
  }
};

class GXReturningProbe final : public GXChainProbe {
 public:
  static void becameFatallyBlockedStep(ServiceList& rest) { report("returning probe", rest); }
};

const GXIntersiloServiceClass& adapterClass() {
  const GXIntersiloServiceClass* cls = GXIntersiloServiceClass::classNamed("GXSignalEnvironmentProviderAdapter");
  EXPECT_NE(cls, nullptr);
  return *cls;
}

// The chain the vendor builds: its end first, then the blocked services.
template <class Probe>
[[noreturn]] void runAdapterStep() {
  GXLogEnableStandardError(nullptr);
  ServiceList chain{GXIntersiloService::makeWithClass<GXVendorFatalChainEnd>(),
                    GXIntersiloService::makeWithClass<Probe>()};
  adapterClass().becameFatallyBlocked(chain);
  std::fprintf(stderr, "the adapter's step returned\n");
  std::_Exit(0);
}

class SignalEnvironmentAdapterDeathTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(SignalEnvironmentAdapterDeathTest, ItsChainStepHandsTheRestToTheLastAndEndsTheProcess) {
  EXPECT_EXIT(runAdapterStep<GXPassingProbe>(), ::testing::ExitedWithCode(GXVendorFatalChainEnd::kExitStatus),
              "passing probe: 1 left, first <GXVendorFatalChainEnd: .*Heartbeat: blocked silos; exiting with status 1");
}

TEST_F(SignalEnvironmentAdapterDeathTest, ItsChainStepNeverReturnsWhenTheRestDoes) {
  EXPECT_DEATH(runAdapterStep<GXReturningProbe>(), "returning probe: 1 left.*Assert Failed");
}

// In the child: location services on and a short heartbeat (a silo counts
// as blocked 9 beats behind, which the other silos of a loaded machine never
// are), the provider started by its first proxy, then its silo stops
// answering for good while the main thread serves the main silo. The vendor ends the process; the
// child exits 0 only should it not within the wait's limit.
void runBlockedProviderSilo() {
  plat::prefs::setValue("com.zarvo.geofixd", "LocationServicesEnabledIn8_0", plat::Value::boolean(true), "mobile");
  plat::prefs::setValue("com.zarvo.geofixd", "GXServiceVendor.HeartbeatCheckInterval", plat::Value::float64(0.25),
                        "mobile");
  plat::prefs::synchronize("com.zarvo.geofixd", "mobile");
  GXLogEnableStandardError(nullptr);
  if (GXServiceVendor::heartbeatInterval() != 0.25) {
    std::fprintf(stderr, "heartbeat not configured\n");
    std::_Exit(3);
  }
  if (!GXSignalEnvironmentProvider::doSync([](GXSignalEnvironmentProvider*) {})) std::_Exit(4);
  GXSignalEnvironmentProviderAdapter::getSilo()->async([] {
    for (;;) pause();
  });
  plat::testing::runMainUntil([] { return false; });
  std::_Exit(0);
}

TEST_F(SignalEnvironmentAdapterDeathTest, ABlockedProviderSiloEndsTheProcessThroughItsStep) {
  EXPECT_EXIT(runBlockedProviderSilo(), ::testing::ExitedWithCode(GXVendorFatalChainEnd::kExitStatus),
              "Heartbeat underflow for: GXSignalEnvironmentProviderSilo  Going to crash now!.*"
              "Heartbeat: blocked silos; exiting with status 1");
}

// performSyncOnSilo: the invoker has run, inside the silo named, when the
// call returns; the vendor's proxies use it for every synchronous call.
TEST(SignalEnvironmentAdapterTest, PerformSyncOnSiloRunsTheInvokerInThatSilo) {
  auto service = std::dynamic_pointer_cast<GXSignalEnvironmentProviderAdapter>(
      GXServiceVendor::getServiceWithName(GXSignalEnvironmentProvider::kServiceName));
  ASSERT_NE(service, nullptr);
  const std::shared_ptr<GXSilo> silos[] = {GXSignalEnvironmentProviderAdapter::getSilo(),
                                           GXDispatchSilo::create("SignalEnvironmentAdapterOtherSilo")};
  for (const std::shared_ptr<GXSilo>& silo : silos) {
    SCOPED_TRACE(silo->identifier());
    bool inside = false;
    int runs = 0;
    service->performSyncOnSilo(*silo, [&] {
      inside = silo->isInside();
      ++runs;
    });
    EXPECT_TRUE(inside);
    EXPECT_EQ(runs, 1);
  }
  // Through the vended proxy: the block meets the provider in its silo.
  GXSignalEnvironmentProvider* seen = nullptr;
  bool inside = false;
  ASSERT_TRUE(GXSignalEnvironmentProvider::doSync([&](GXSignalEnvironmentProvider* provider) {
    seen = provider;
    inside = GXSignalEnvironmentProviderAdapter::getSilo()->isInside();
  }));
  EXPECT_TRUE(inside);
  GXSignalEnvironmentProviderAdapter::getSilo()->sync([&] { EXPECT_EQ(seen, service->adaptee()); });
  EXPECT_NE(seen, nullptr);
}

}  // namespace
