// Fan-out of one publication of the vended test notifier to N clients, each
// in its own listener silo: the publication in the service's silo plus every
// delivery in the listeners' silos.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/testing/GXTestNotifier.h"

namespace {

using GXTestNotifier_Type::kNotificationAlpha;

// Lets the benchmark thread sleep until the listeners' silos have reported every delivery; the
// mutex guards remaining, which is changed from several silos.
struct Countdown {
  std::mutex mutex;
  std::condition_variable done;
  int remaining = 0;

  void arm(int n) {
    std::lock_guard<std::mutex> lock(mutex);
    remaining = n;
  }
  void hit() {
    std::lock_guard<std::mutex> lock(mutex);
    // Only the last delivery wakes the waiter: of 50 hits, 49 just count down.
    if (--remaining == 0) done.notify_one();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(mutex);
    // The condition is tested before sleeping, so a last hit that came before this call is not
    // missed.
    done.wait(lock, [&] { return remaining <= 0; });
  }
};

void onNotification(int32_t, const GXTestNotifier_Type::Notification&,
                    const GXTestNotifier_Type::NotificationData& data, void* context) {
  benchmark::DoNotOptimize(data.value);
  static_cast<Countdown*>(context)->hit();
}

void BM_NotifierFanOut(benchmark::State& state) {
  // The benchmark function is entered again for each argument and trial run; the static makes the
  // root and the registration happen once per process.
  static const bool rooted = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "gxnotifierbench.XXXXXX").string();
    if (mkdtemp(pattern.data())) setenv("PLATFORM_ROOT", pattern.c_str(), 1);
    registerTestNotifierClass();
    return true;
  }();
  benchmark::DoNotOptimize(rooted);

  const int clients = static_cast<int>(state.range(0));
  Countdown countdown;
  std::vector<std::shared_ptr<GXSilo>> silos;
  std::vector<std::unique_ptr<GXTestNotifier_Type::Client>> subscriptions(clients);
  for (int i = 0; i < clients; ++i) {
    silos.push_back(GXDispatchSilo::create("GXNotifierBenchListener" + std::to_string(i)));
    // sync returns after the task has run, so capturing locals by reference is sound here.
    silos[i]->sync([&, i] {
      subscriptions[i] = GXTestNotifier_Type::Client::create(&onNotification, &countdown, silos[i]);
      subscriptions[i]->registerForNotification(kNotificationAlpha);
    });
  }
  auto proxy = GXServiceVendor::proxyForService("GXTestNotifier");
  if (!proxy) {
    state.SkipWithError("GXTestNotifier is not available");
    return;
  }
  std::shared_ptr<GXSilo> service = GXTestNotifierAdapter::getSilo();
  service->sync([] {});  // the registrations have run
  GXTestNotifier* notifier = nullptr;
  proxy->syncget(&GXTestNotifierProtocol::syncgetDoSync, [&](GXTestNotifier* n) { notifier = n; });

  GXTestNotifier_Type::NotificationData data{42, "fan-out payload", nullptr};
  for (auto _ : state) {
    countdown.arm(clients);
    // wait may return while publish is still finishing; data and notifier stay alive until the
    // last sync below.
    service->async([&] { notifier->publish(kNotificationAlpha, data, false); });
    countdown.wait();
  }
  // An item is one delivery, so 10 iterations with 50 clients count as 500.
  state.SetItemsProcessed(state.iterations() * clients);

  for (int i = 0; i < clients; ++i) silos[i]->sync([&, i] { subscriptions[i].reset(); });
  service->sync([] {});  // the forgets have run
}

// Real time, because the work runs in other silos while this thread sleeps.
BENCHMARK(BM_NotifierFanOut)->Arg(1)->Arg(50)->UseRealTime();

}  // namespace
