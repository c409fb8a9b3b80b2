// Latency of location delivery: from a provider's publication of a fix to the
// client reading the location message, with 1, 10 and 100 connected sessions,
// as p50 and p99 counters (microseconds, over every session's reading). Beside
// it: a request/reply round trip on the channel and a bare Unix-socket
// ping-pong of the same kind of socket, the floor under both.
//
// The sessions are real (GXDaemonClient over GXConnectionServer, in the
// client manager's silo); the provider is a plain GXLocationProvider in that
// silo, its clients bound directly to it, so a publication fans out through
// the notifier template as in the daemon.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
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
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Providers/Location/GXLocationProvider.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "platform/dispatch/SerialQueue.h"

namespace {

using Clock = std::chrono::steady_clock;
using MessagePtr = std::shared_ptr<GXConnectionMessage>;

// One temporary root for the run, before anything reads PLATFORM_ROOT;
// removed at exit (the path outlives the static destructors).
const std::string& benchRoot() {
  static const std::string* const root = [] {
    char pattern[] = "/tmp/gx_delivery_bench.XXXXXX";
    const char* made = mkdtemp(pattern);
    auto* path = new std::string(made ? made : "/tmp/gx_delivery_bench");
    setenv("PLATFORM_ROOT", path->c_str(), 1);
    if (made) std::atexit([] { std::filesystem::remove_all(benchRoot()); });
    return path;
  }();
  return *root;
}

std::shared_ptr<GXSilo> managerSilo() {
  // The vended manager's silo: services that subscribe by name (the
  // location controller) reach this same manager.
  static std::shared_ptr<GXSilo> silo = GXClientManagerAdapter::getSilo();
  return silo;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t at = std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())));
  return values[at];
}

// A provider that publishes what it is handed.
class BenchProvider : public GXLocationProvider {
 public:
  explicit BenchProvider(std::shared_ptr<GXSilo> silo) : GXLocationProvider("bench", std::move(silo)) {}
  void publish(const GXLocationProvider_Type::NotificationData& data) {
    GXMutexGuard guard(fMutex);
    notifyClientsWithData(GXLocationProvider_Type::kNotificationLocation, data, false, -1, false);
  }
};

// N sessions subscribed to locations and a provider publishing to them.
class DeliveryRig {
 public:
  explicit DeliveryRig(int sessions) : fWanted(sessions) {
    benchRoot();
    auto silo = managerSilo();
    // Vended first: made behind the vendor's back, the manager would be
    // made again by the vendor the first time a service asks for it by
    // name, from inside this silo while it is busy.
    GXServiceVendor::ensureServiceIsRunning("GXClientManager");
    silo->sync([&] { fManager = GXClientManager::instanceForSilo(silo); });
    GXClientManager* manager = fManager;
    auto sessionsList = fSessions;
    fServer = std::make_unique<GXConnectionServer>(
        "com.zarvo.geofixd.delivery-bench", std::static_pointer_cast<GXDispatchSilo>(silo)->queue(),
        [manager, sessionsList, silo](GXConnection* c) {
          GXMutexGuard guard(manager->mutex());
          auto session = std::make_unique<GXDaemonClient>(c, manager->mutex(), silo);
          session->setClientManager(manager);
          sessionsList->push_back(std::move(session));
        },
        [](GXConnection*) {});
    for (int i = 0; i < sessions; ++i) {
      fQueues.push_back(plat::SerialQueue::create("bench.client"));
      auto client = std::make_unique<GXConnectionClient>("com.zarvo.geofixd.delivery-bench", fQueues.back(),
                                                         "kGXConnectionMessageRegistration");
      client->setHandlerForMessage("kGXConnectionMessageLocation", [this](MessagePtr) { onRead(); });
      client->sendMessage(std::make_shared<GXConnectionMessage>("kGXConnectionMessageWatchdog"), false);
      fClients.push_back(std::move(client));
    }
    for (;;) {
      size_t made = 0;
      silo->sync([&] { made = fSessions->size(); });
      if (made == static_cast<size_t>(sessions)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    silo->sync([&] {
      GXMutexGuard guard(manager->mutex());
      fProvider = std::make_unique<BenchProvider>(silo);
      for (auto& session : *fSessions) {
        session->setRegistrationResult(kGXClientRegistrationResultAllowedAlways);
        session->modifySubscription("kGXConnectionMessageLocation", true);
        GXDaemonClient* s = session.get();
        auto client = GXLocationProvider_Type::Client::create(
            [s](int32_t n, const GXLocationProvider_Type::Notification& note,
                const GXLocationProvider_Type::NotificationData& data, void*) { s->onLocationNotification(n, note, data); },
            s, silo, fProvider.get());
        client->registerForNotification(GXLocationProvider_Type::kNotificationLocation);
        fProviderClients.push_back(std::move(client));
      }
    });
  }

  ~DeliveryRig() {
    fClients.clear();
    auto silo = managerSilo();
    GXClientManager* manager = fManager;
    silo->sync([&] {
      GXMutexGuard guard(manager->mutex());
      fProviderClients.clear();
      fSessions->clear();
      if (fProvider) fProvider->shutdown();
      fProvider.reset();
    });
    fServer.reset();
  }

  // Publishes one fix and waits until every client has read it; the
  // latencies of this round, in microseconds.
  std::vector<double> publishOnce(double latitude) {
    {
      std::lock_guard<std::mutex> lock(fMutex);
      fLatencies.clear();
      fStart = Clock::now();
    }
    BenchProvider* provider = fProvider.get();
    managerSilo()->async([provider, latitude] {
      GXLocationProvider_Type::NotificationData data;
      data.location.coordinate = {latitude, -122.0};
      data.location.horizontalAccuracy = 5;
      data.location.timestamp = GXCommonGetCurrentReferenceTime();
      data.location.lifespan = -1;
      provider->publish(data);
    });
    std::unique_lock<std::mutex> lock(fMutex);
    fDone.wait_for(lock, std::chrono::seconds(10), [&] { return fLatencies.size() >= static_cast<size_t>(fWanted); });
    return fLatencies;
  }

 private:
  void onRead() {
    std::lock_guard<std::mutex> lock(fMutex);
    fLatencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - fStart).count());
    if (fLatencies.size() >= static_cast<size_t>(fWanted)) fDone.notify_all();
  }

  int fWanted;
  GXClientManager* fManager = nullptr;
  std::shared_ptr<std::vector<std::unique_ptr<GXDaemonClient>>> fSessions =
      std::make_shared<std::vector<std::unique_ptr<GXDaemonClient>>>();
  std::unique_ptr<GXConnectionServer> fServer;
  std::vector<std::shared_ptr<plat::SerialQueue>> fQueues;
  std::vector<std::unique_ptr<GXConnectionClient>> fClients;
  std::unique_ptr<BenchProvider> fProvider;
  std::vector<std::unique_ptr<GXLocationProvider_Type::Client>> fProviderClients;
  std::mutex fMutex;
  std::condition_variable fDone;
  Clock::time_point fStart;
  std::vector<double> fLatencies;
};

void BM_PublicationToClientRead(benchmark::State& state) {
  DeliveryRig rig(static_cast<int>(state.range(0)));
  std::vector<double> all;
  double latitude = 37.0;
  for (auto _ : state) {
    latitude += 1e-6;
    std::vector<double> round = rig.publishOnce(latitude);
    all.insert(all.end(), round.begin(), round.end());
  }
  state.counters["p50_us"] = percentile(all, 0.50);
  state.counters["p99_us"] = percentile(all, 0.99);
  state.counters["sessions"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_PublicationToClientRead)->Arg(1)->Arg(10)->Arg(100)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_ChannelRoundTrip(benchmark::State& state) {
  benchRoot();
  auto queue = plat::SerialQueue::create("bench.server");
  std::mutex mutex;
  std::vector<GXConnection*> accepted;
  GXConnectionServer server(
      "com.zarvo.geofixd.roundtrip-bench", queue,
      [&](GXConnection* c) {
        c->setHandlerForMessage("Ping", [](MessagePtr m) { m->sendReply(GXNameValuePair()); });
        std::lock_guard<std::mutex> lock(mutex);
        accepted.push_back(c);
      },
      [](GXConnection*) {});
  auto callerQueue = plat::SerialQueue::create("bench.caller");
  {
    GXConnectionClient client("com.zarvo.geofixd.roundtrip-bench", callerQueue, "kGXConnectionMessageRegistration");
    std::mutex m;
    std::condition_variable cv;
    bool answered = false;
    for (auto _ : state) {
      {
        std::lock_guard<std::mutex> lock(m);
        answered = false;
      }
      client.sendMessageWithReply(std::make_shared<GXConnectionMessage>("Ping"), [&](MessagePtr) {
        std::lock_guard<std::mutex> lock(m);
        answered = true;
        cv.notify_all();
      });
      std::unique_lock<std::mutex> lock(m);
      cv.wait_for(lock, std::chrono::seconds(10), [&] { return answered; });
    }
  }
  queue->sync([&] {
    std::lock_guard<std::mutex> lock(mutex);
    for (GXConnection* c : accepted) c->destroy();
  });
}
BENCHMARK(BM_ChannelRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_BareUnixSocketPingPong(benchmark::State& state) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
    state.SkipWithError("socketpair failed");
    return;
  }
  std::thread echo([fd = fds[1]] {
    char buffer[64];
    for (;;) {
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0 || write(fd, buffer, static_cast<size_t>(n)) != n) return;
    }
  });
  char frame[32] = {};
  for (auto _ : state) {
    if (write(fds[0], frame, sizeof frame) != static_cast<ssize_t>(sizeof frame)) break;
    size_t got = 0;
    while (got < sizeof frame) {
      const ssize_t n = read(fds[0], frame + got, sizeof frame - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
  }
  shutdown(fds[0], SHUT_RDWR);
  close(fds[0]);
  echo.join();
  close(fds[1]);
}
BENCHMARK(BM_BareUnixSocketPingPong)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
