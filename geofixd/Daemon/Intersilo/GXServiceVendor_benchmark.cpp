// Costs of the execution layer, from the bare strand up to a vended proxy:
// async throughput, sync round trips and what a typed proxy adds.
#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloClientProtocol.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloService.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "platform/dispatch/SerialQueue.h"

namespace {

class GXBenchProtocol : public virtual GXIntersiloServiceProtocol {
 public:
  virtual void bump(int by) = 0;
  virtual int syncgetCount() = 0;
  static const GXIntersiloProtocol& protocol() {
    // The static reference binds to a heap object that is never deleted, so the table is built
    // once, on the first call, and no destructor runs at exit while worker threads may still use
    // it.
    static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXBenchProtocol")
                                             .adopts(GXIntersiloServiceProtocol::protocol())
                                             .GX_INTERSILO_OP(GXBenchProtocol, bump)
                                             .GX_INTERSILO_OP(GXBenchProtocol, syncgetCount)
                                             .build());
    return p;
  }
};

class GXBenchServiceAdapter final : public GXIntersiloService, public virtual GXBenchProtocol {
 public:
  static std::shared_ptr<GXSilo> getSilo() {
    // Each call returns the same silo. Silos are compared by identity, so a fresh one with the
    // same name would be a different context.
    static const std::shared_ptr<GXSilo>& silo = *new std::shared_ptr<GXSilo>(GXDispatchSilo::create("GXBenchServiceSilo"));
    return silo;
  }
  void initInSilo(const std::shared_ptr<GXSilo>& silo) override {
    initWithInboundProtocol(&GXBenchProtocol::protocol(), &GXIntersiloClientProtocol::protocol(), silo);
  }
  void beginService() override {}
  void endService() override {}
  // `count` needs no lock or atomic, because bumps and reads both run as tasks of the service's
  // silo, one at a time.
  void bump(int by) override { count += by; }
  int syncgetCount() override { return count; }
  int count = 0;
};

std::shared_ptr<GXIntersiloProxy> benchProxy() {
  // The library may call a benchmark function several times while it settles on an iteration
  // count; the static makes the registration happen on the first call only.
  static const bool registered = GXIntersiloServiceClass::registerClass<GXBenchServiceAdapter>("GXBenchServiceAdapter");
  (void)registered;
  return GXServiceVendor::proxyForService("GXBenchService");
}

// The floor under the serial queue: a strand on an io_context run by as many
// threads as the shared worker pool has, as a queue's strand is, rather than
// a private thread of its own.
void BM_BareAsioStrandPost(benchmark::State& state) {
  boost::asio::io_context context;
  // Without the guard, run() returns as soon as it finds nothing to do, and the runners could end
  // before the first post.
  auto work = boost::asio::make_work_guard(context);
  const unsigned hardware = std::thread::hardware_concurrency();
  // hardware_concurrency() may return 0 when the count is unknown. The result is at least 4: 0 or
  // 2 gives 4, 16 gives 16.
  const unsigned threads = std::max(4u, hardware == 0 ? 4u : hardware);
  std::vector<std::thread> runners;
  for (unsigned i = 0; i < threads; ++i) runners.emplace_back([&] { context.run(); });
  auto strand = boost::asio::make_strand(context);
  std::atomic<int64_t> done{0};
  // Timing ends with this loop, so the figure is the cost of posting while the runners drain. The
  // wait after it is untimed but needed: the handlers refer to `done` on this stack, and stop()
  // would abandon those still queued.
  for (auto _ : state) boost::asio::post(strand, [&] { done.fetch_add(1, std::memory_order_relaxed); });
  while (done.load() < static_cast<int64_t>(state.iterations())) std::this_thread::yield();
  work.reset();
  context.stop();
  // A std::thread destroyed while still joinable terminates the process, so each runner is joined
  // before the vector goes.
  for (auto& runner : runners) runner.join();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareAsioStrandPost);

void BM_SerialQueueAsync(benchmark::State& state) {
  auto q = plat::SerialQueue::create("bench.queue");
  int64_t n = 0;
  // A plain integer is enough, since the queue runs its tasks one after another.
  for (auto _ : state) q->async([&] { ++n; });
  // Queued behind all the increments, this returns once they have run, so no task is left holding
  // a reference to `n` when the function returns.
  q->sync([] {});
  benchmark::DoNotOptimize(n);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SerialQueueAsync);

void BM_SiloAsync(benchmark::State& state) {
  auto silo = GXDispatchSilo::create("GXBenchSilo");
  int64_t n = 0;
  for (auto _ : state) silo->async([&] { ++n; });
  // Drains the silo before `n` goes out of scope, as a sync runs after the tasks already queued.
  silo->sync([] {});
  benchmark::DoNotOptimize(n);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SiloAsync);

void BM_SiloSyncRoundTrip(benchmark::State& state) {
  auto silo = GXDispatchSilo::create("GXBenchSilo");
  int64_t n = 0;
  // Each pass waits for its own task, so nothing is left to drain after the loop.
  for (auto _ : state) silo->sync([&] { ++n; });
  benchmark::DoNotOptimize(n);
}
BENCHMARK(BM_SiloSyncRoundTrip);

void BM_ProxyAsync(benchmark::State& state) {
  auto proxy = benchProxy();
  for (auto _ : state) proxy->async(&GXBenchProtocol::bump, 1);
  // The read runs behind the queued bumps, so it also drains them, and one run's backlog does not
  // slow the next.
  benchmark::DoNotOptimize(proxy->syncget(&GXBenchProtocol::syncgetCount));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProxyAsync);

void BM_ProxySyncgetRoundTrip(benchmark::State& state) {
  auto proxy = benchProxy();
  for (auto _ : state) benchmark::DoNotOptimize(proxy->syncget(&GXBenchProtocol::syncgetCount));
}
BENCHMARK(BM_ProxySyncgetRoundTrip);

}  // namespace
