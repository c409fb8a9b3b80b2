// A playback-position sync of 5000 episodes against tools/bw-storesim on
// 127.0.0.1, beside the same requests sent by a bare socket client.
//
// The server holds another device's 5000 records; this device holds the same
// 5000 episodes, the odd ones older than the server's (committed), the even
// ones newer (pushed), the first 500 new since its last sync (asked for first,
// only pulled). A sync is then three exchanges: the new items' GET, the GET
// since the last sync, one SET. In the mismatch case the device's last synced
// domain version is ahead of everything the server holds, so the GET since
// it brings nothing and every push meets a newer server version: one mismatch
// round (1198 with the server's values), then one resend of the local winners.
//
// The floor replays this sync's own request bodies, in order, with the same
// token, over a bare socket to the simulator reset to the same state: the
// same server work and the same bytes on the wire, without the client's
// records, payloads, compression, reading and merging. Both run in every
// iteration, one after the other, so the machine's load falls on both alike.
//
// Counters per sync: requests, bytes sent and received (request and reply
// bodies), the simulator's own time on them (its log's times from a request
// read to its reply made), the floor's time, the ratio of the two, the process's peak
// resident memory during a sync and how far it rose above the resident size
// before the sync. The benchmark fails when a sync takes more than three
// exchanges plus one resend per mismatch round (a SET answered 1198), when
// the mismatch case meets no mismatch or the plain case meets one, or when
// it commits other records than the server's newer ones.
//
// Not run by CI. From the source folder (the simulator is found from there):
//   GX_SOURCE_DIR=$PWD build/rel/podcasts/pod_ledgerly_Ledgerly_RWUniversalPlaybackPositionSyncHandler_benchmark
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <malloc.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/json/Json.h"
#include "platform/prefs/Preferences.h"
#include "platform/store/StoreAccount.h"
#include "platform/store/testing/StoreSimulator.h"
#include "platform/testing/PeakResident.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/testing/ScopedPlatformRoot.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreAuthenticationController.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreClampsController.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWUniversalPlaybackPositionSyncHandler.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/testing/RWUPPTestDevice.h"

namespace {

using Clock = std::chrono::steady_clock;
using RWUPPTest::Device;
using RWUPPTest::episode;

constexpr int kEpisodes = 5000;
constexpr int kNew = 500;
constexpr const char* kToken = "tok-bench";

// One key-value request as the simulator logged it, and the size of its reply.
struct Exchange {
  std::string path, contentType, body;
  size_t replyBytes = 0;
  int64_t status = 0;
  // The simulator's time from having read the request to having the reply.
  double serverSeconds = 0;
};

double real(const plat::ValueRef& dict, const char* key) {
  plat::ValueRef v = dict ? dict->entry(key) : nullptr;
  double d = 0;
  if (v && v->is(plat::Kind::Number)) v->numberAs(d);
  return d;
}

std::string text(const plat::ValueRef& dict, const char* key) {
  plat::ValueRef v = dict ? dict->entry(key) : nullptr;
  return v && v->is(plat::Kind::String) ? v->str() : std::string();
}

int64_t number(const plat::ValueRef& dict, const char* key) {
  plat::ValueRef v = dict ? dict->entry(key) : nullptr;
  int64_t n = 0;
  if (v && v->is(plat::Kind::Number)) v->numberAs(n);
  return n;
}

// The key-value exchanges the simulator logged since its log was last emptied.
std::vector<Exchange> loggedExchanges(const plat::testing::StoreSimulator& sim) {
  std::vector<Exchange> out;
  const std::string log = sim.requests();
  for (size_t at = 0; at < log.size();) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    auto entry = plat::json::parse(std::string_view(log).substr(at, end - at));
    const plat::ValueRef e = entry.ok() ? *entry : nullptr;
    const std::string path = text(e, "path");
    if (path.rfind("/kvs/", 0) == 0) {
      if (e->entry("method")) {
        out.push_back({path, text(e, "contentType"), text(e, "body")});
        out.back().serverSeconds = -real(e, "time");
      } else if (plat::ValueRef reply = e->entry("reply"); reply && !out.empty()) {
        out.back().replyBytes = static_cast<size_t>(number(reply, "bytes"));
        out.back().status = number(reply, "status");
        out.back().serverSeconds += real(e, "time");
      }
    }
    at = end + 1;
  }
  return out;
}

// One HTTP/1.0 POST over a plain socket; answers the bytes of the answer.
size_t barePost(int port, const Exchange& x) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  size_t got = 0;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    std::string request = "POST " + x.path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: " + x.contentType +
                          "\r\nContent-Length: " + std::to_string(x.body.size()) + "\r\n" +
                          plat::StoreAccountStore::kTokenHeader + ": " + kToken + "\r\n\r\n" + x.body;
    for (size_t sent = 0; sent < request.size();) {
      ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    char buffer[65536];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) got += static_cast<size_t>(n);
  }
  ::close(fd);
  return got;
}

// "VmHWM" (the peak) or "VmRSS" (now) of this process, in megabytes.
double residentMegabytes(const char* field) { return plat::testing::residentStatusKiB(field) / 1024.0; }

class PositionSync {
 public:
  PositionSync() {
    plat::prefs::resetCacheForTesting();
    if (!plat::StoreAccountStore::signIn({1000001, "Bench Listener", kToken}).ok()) throw std::runtime_error("sign-in");
    RWKeyValueStoreAuthenticationController().resetAcceptedCredentials();
    bag_.setBaseURLForGETAll(sim_.url("/kvs/getall"));
    bag_.setBaseURLForPUTAll(sim_.url("/kvs/putall"));
    // The other device's records, written once through the client; later
    // iterations put them back by replaying its requests.
    auto other = std::make_shared<Device>();
    for (int i = 0; i < kEpisodes; ++i) other->items.push_back(episode(i + 1, 1000 + (i % 2 ? 10 : -10), i % 7));
    if (!sync(other)) throw std::runtime_error("the other device's sync failed");
    seed_ = loggedExchanges(sim_);
  }
  ~PositionSync() {
    RWKeyValueStoreClampsController::sharedClampsController().reset();
    plat::prefs::resetCacheForTesting();
  }

  // The simulator holding the other device's records only, its log empty.
  void reset() {
    sim_.control(R"({"reset": true})");
    for (const Exchange& x : seed_) barePost(sim_.port(), x);
    sim_.control(R"({"forgetRequests": true})");
  }

  bool sync(const std::shared_ptr<Device>& device) {
    RWKeyValueStoreClampsController::sharedClampsController().reset();
    auto handler = RWUniversalPlaybackPositionSyncHandler::create(device, bag_);
    std::atomic<bool> done{false}, ok{false};
    handler->synchronizeWithCompletionHandler([&](bool success, const RWKeyValueStoreError::Ref&) {
      ok = success;
      done = true;
    });
    const auto slice = std::chrono::milliseconds(1);
    return plat::testing::runMainUntil([&] { return done.load(); }, std::chrono::minutes(5), slice) && ok &&
           plat::testing::runMainUntil([&] { return handler->kvsController()->isIdle(); }, std::chrono::minutes(5),
                                       slice);
  }

  plat::testing::StoreSimulator& sim() { return sim_; }

 private:
  plat::testing::ScopedPlatformRoot root_;
  plat::testing::StoreSimulator sim_;
  RWUPPBagContext bag_;
  std::vector<Exchange> seed_;
};

void positionSync(benchmark::State& state, bool mismatch) {
  PositionSync bench;
  auto device = std::make_shared<Device>();
  for (int i = 0; i < kEpisodes; ++i) device->items.push_back(episode(i + 1, 1000, 100 + i % 11, i < kNew));
  if (mismatch) device->lastSynced = "999999";
  double syncSeconds = 0, floorSeconds = 0, serverSeconds = 0, requests = 0, sent = 0, received = 0;
  double peak = 0, growth = 0;
  for (auto _ : state) {
    bench.reset();
    device->committed.clear();
    // Freed heap goes back first, so that the peak shows what the sync holds.
    malloc_trim(0);
    // The sync's own peak, not the benchmark's reading of the simulator's log.
    plat::testing::resetPeakResident();
    const double before = residentMegabytes("VmRSS:");
    const auto start = Clock::now();
    const bool ok = bench.sync(device);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    peak = std::max(peak, residentMegabytes("VmHWM:"));
    growth = std::max(growth, residentMegabytes("VmHWM:") - before);
    state.SetIterationTime(elapsed);
    syncSeconds += elapsed;
    const std::vector<Exchange> exchanges = loggedExchanges(bench.sim());
    if (!ok) {
      state.SkipWithError("the sync failed");
      break;
    }
    // Three exchanges, and one resend for each SET the server answered 1198.
    const auto rounds = static_cast<size_t>(
        std::count_if(exchanges.begin(), exchanges.end(), [](const Exchange& x) { return x.status == 1198; }));
    const size_t allowed = 3 + rounds;
    if (mismatch != (rounds > 0)) {
      state.SkipWithError(mismatch ? "the server answered no mismatch" : "the server answered a mismatch");
      break;
    }
    if (exchanges.size() > allowed) {
      state.SkipWithError(("the sync took " + std::to_string(exchanges.size()) + " exchanges, at most " +
                           std::to_string(allowed) + " allowed")
                              .c_str());
      break;
    }
    // Every odd episode is newer on the server, new or not; nothing else.
    bool right = device->committed.size() == kEpisodes / 2;
    for (const auto& [id, record] : device->committed) right = right && record.timestamp == 1010;
    if (!right) {
      state.SkipWithError("the sync committed other records than the server's newer ones");
      break;
    }
    requests += static_cast<double>(exchanges.size());
    for (const Exchange& x : exchanges) {
      sent += static_cast<double>(x.body.size());
      received += static_cast<double>(x.replyBytes);
      serverSeconds += x.serverSeconds;
    }
    bench.reset();
    const auto floorStart = Clock::now();
    for (const Exchange& x : exchanges) benchmark::DoNotOptimize(barePost(bench.sim().port(), x));
    floorSeconds += std::chrono::duration<double>(Clock::now() - floorStart).count();
  }
  using C = benchmark::Counter;
  state.counters["requests"] = C(requests, C::kAvgIterations);
  state.counters["bytes_sent"] = C(sent, C::kAvgIterations);
  state.counters["bytes_received"] = C(received, C::kAvgIterations);
  state.counters["floor_ms"] = C(floorSeconds * 1000, C::kAvgIterations);
  state.counters["server_ms"] = C(serverSeconds * 1000, C::kAvgIterations);
  state.counters["ratio"] = floorSeconds > 0 ? syncSeconds / floorSeconds : 0;
  state.counters["peak_rss_MB"] = peak;
  state.counters["sync_rss_growth_MB"] = growth;
}

void BM_PositionSync5000(benchmark::State& state) { positionSync(state, false); }
void BM_PositionSync5000Mismatch(benchmark::State& state) { positionSync(state, true); }
BENCHMARK(BM_PositionSync5000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PositionSync5000Mismatch)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
