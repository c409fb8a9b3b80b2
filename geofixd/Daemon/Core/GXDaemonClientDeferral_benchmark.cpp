// Cost of deferred updates and automatic pausing on fix delivery: one fix
// handed to a session's location callback and sent over its channel, for a
// session that is deferring (batching with a far exit time) and registered
// for automatic pausing, and for a plain session in the same run (the
// floor). Each fix is new, so every delivery encodes its message. Run with
// --benchmark_filter='Delivery'.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Core/GXClientManager.h"
#include "geofixd/Daemon/Core/GXClientManagerAdapter.h"
#include "geofixd/Daemon/Core/GXConnection.h"
#include "geofixd/Daemon/Core/GXConnectionClient.h"
#include "geofixd/Daemon/Core/GXConnectionMessage.h"
#include "geofixd/Daemon/Core/GXConnectionServer.h"
#include "geofixd/Daemon/Core/GXDaemonClient.h"
#include "geofixd/Daemon/Core/GXDaemonServices.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Providers/Location/GXLocationProvider_Type.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "platform/dispatch/SerialQueue.h"

namespace {

// The daemon's service classes, registered before any benchmark runs.
[[maybe_unused]] const bool kServices = [] {
  GXDaemonServices::registerClasses();
  return true;
}();

constexpr const char* kService = "com.zarvo.geofixd.deferral-benchmark";

// One session of the vended client manager, its client end counting the
// location messages it reads.
class Rig {
 public:
  explicit Rig(bool deferring) {
    if (root_.empty()) {
      std::string pattern = (std::filesystem::temp_directory_path() / "gx_deferral_bench.XXXXXX").string();
      if (!mkdtemp(pattern.data())) std::abort();
      root_ = pattern;
      setenv("PLATFORM_ROOT", root_.c_str(), 1);
    }
    GXServiceVendor::ensureServiceIsRunning("GXClientManager");
    silo_ = GXClientManagerAdapter::getSilo();
    silo_->sync([&] { manager_ = GXClientManager::instanceForSilo(silo_); });
    GXClientManager* manager = manager_;
    auto* slot = &session_;
    auto silo = silo_;
    server_ = std::make_unique<GXConnectionServer>(
        kService, std::static_pointer_cast<GXDispatchSilo>(silo_)->queue(),
        [slot, manager, silo](GXConnection* c) {
          GXMutexGuard guard(manager->mutex());
          auto session = std::make_unique<GXDaemonClient>(c, manager->mutex(), silo);
          session->setClientManager(manager);
          *slot = std::move(session);
        },
        [](GXConnection*) {});
    client_ = std::make_unique<GXConnectionClient>(kService, plat::SerialQueue::create("bench.client"),
                                                   "kGXConnectionMessageRegistration");
    auto* read = &read_;
    client_->setDefaultMessageHandler([read](std::shared_ptr<GXConnectionMessage> m) {
      if (m->getName() == "kGXConnectionMessageLocation") read->fetch_add(1);
    });
    client_->sendMessage(std::make_shared<GXConnectionMessage>("kGXConnectionMessageWatchdog"), false);
    for (int i = 0; i < 1000 && !ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!ready()) return;
    in([&] {
      GXDaemonClient* s = session_.get();
      s->setRegistrationResult(kGXClientRegistrationResultAllowedAlways);
      GXNameValuePair request;
      request.set("kGXConnectionMessageSubscribeKey", true);
      request.set("kGXConnectionMessageDesiredAccuracyKey", 10.0);
      request.set("kGXConnectionMessageDistanceFilterKey", -1.0);
      if (deferring) {
        GXNameValuePair pauses;
        pauses.set("kGXConnectionMessagePausesLocationUpdatesAutomaticallyKey", 5);
        s->handleMessagePausesLocationUpdatesAutomatically(std::make_shared<GXConnectionMessage>(
            "kGXConnectionMessagePausesLocationUpdatesAutomatically", pauses));
      }
      s->handleRequestLocation(true, request);
      if (deferring) {
        s->startBatching(std::numeric_limits<double>::max(), GXCommonGetCurrentReferenceTime() + 1e7, 0);
      }
    });
  }
  ~Rig() {
    client_.reset();
    server_.reset();
    in([&] { session_.reset(); });
  }

  bool ready() {
    bool made = false;
    silo_->sync([&] {
      GXMutexGuard guard(manager_->mutex());
      made = session_ != nullptr;
    });
    return made;
  }
  template <class F>
  void in(F f) {
    silo_->sync([&] {
      GXMutexGuard guard(manager_->mutex());
      f();
    });
  }
  // Hands one new fix to the session and waits until the client read it.
  bool deliver(double timestamp) {
    const int before = read_.load();
    GXLocationProvider_Type::NotificationData data;
    data.location.coordinate = {37.0 + timestamp * 1e-9, -122.0};
    data.location.horizontalAccuracy = 5;
    data.location.timestamp = timestamp;
    in([&] { session_->onLocationNotification(0, GXLocationProvider_Type::kNotificationLocation, data); });
    for (int spin = 0; read_.load() == before; ++spin) {
      if (spin > 2000000) return false;
      std::this_thread::yield();
    }
    return true;
  }

 private:
  static inline std::string root_;
  std::shared_ptr<GXSilo> silo_;
  GXClientManager* manager_ = nullptr;
  std::unique_ptr<GXConnectionServer> server_;
  std::unique_ptr<GXConnectionClient> client_;
  std::unique_ptr<GXDaemonClient> session_;
  std::atomic<int> read_{0};
};

void runDelivery(benchmark::State& state, bool deferring) {
  Rig rig(deferring);
  if (!rig.ready()) return state.SkipWithError("the client did not connect");
  double timestamp = GXCommonGetCurrentReferenceTime();
  for (auto _ : state) {
    timestamp += 0.001;
    if (!rig.deliver(timestamp)) return state.SkipWithError("a fix was never read");
  }
}

void BM_DeliveryToDeferringPausableSession(benchmark::State& state) { runDelivery(state, true); }
void BM_DeliveryToPlainSession(benchmark::State& state) { runDelivery(state, false); }

BENCHMARK(BM_DeliveryToPlainSession)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeliveryToDeferringPausableSession)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeliveryToPlainSession)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
