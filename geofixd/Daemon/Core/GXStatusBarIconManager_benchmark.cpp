// One evaluation of the status indicator over 200 authorized client records
// of a real client manager, beside its floor: the client manager's copy of
// the authorization data alone. Both run in the client manager's silo. Run
// with --benchmark_filter='IconState|CopyAuthorization'.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "geofixd/Daemon/Core/GXClientManager.h"
#include "geofixd/Daemon/Core/GXDaemonServices.h"
#include "geofixd/Daemon/Core/GXStatusBarIconManager.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

// The daemon's service classes, registered before any benchmark runs.
[[maybe_unused]] const bool kServices = [] {
  GXDaemonServices::registerClasses();
  return true;
}();

constexpr int kRecords = 200;

struct Fixture {
  plat::testing::ScopedPlatformRoot root;
  std::shared_ptr<GXSilo> silo = GXDispatchSilo::create("IconStateBenchmarkSilo");
  GXClientManager* manager = nullptr;

  Fixture() {
    silo->sync([&] {
      manager = new GXClientManager(silo);
      manager->forgetAllClients();
      for (int i = 0; i < kRecords; ++i) {
        std::string id = "com.example.app" + std::to_string(i);
        plat::ValueRef entry = plat::Value::dictionary(
            {{"BundleId", plat::Value::string(id)}, {"Authorization", plat::Value::int32(4)},
             {"LocationTimeStarted", plat::Value::float64(100)}, {"LocationTimeStopped", plat::Value::float64(i % 2 ? 50 : 200)},
             {"FenceTimeStarted", plat::Value::float64(100)}});
        manager->clientsStore().set(id, entry);
      }
    });
  }
  ~Fixture() {
    silo->sync([&] { delete manager; });
  }
};

void BM_IconStateFromClients(benchmark::State& state) {
  Fixture fixture;
  GXStatusBarIconManager::Environment environment;
  environment.copyAuthorizationData = [&] { return fixture.manager->copyAuthorizationData(); };
  environment.locationServicesState = [] { return 1; };
  environment.now = [] { return 1000.0; };
  environment.subscribe = false;
  fixture.silo->sync([&] {
    GXStatusBarIconManager icon(fixture.silo, environment);
    for (auto _ : state) benchmark::DoNotOptimize(icon.iconStateFromClients());
  });
}
BENCHMARK(BM_IconStateFromClients);

void BM_CopyAuthorizationData(benchmark::State& state) {
  Fixture fixture;
  fixture.silo->sync([&] {
    for (auto _ : state) benchmark::DoNotOptimize(fixture.manager->copyAuthorizationData());
  });
}
BENCHMARK(BM_CopyAuthorizationData);

}  // namespace
