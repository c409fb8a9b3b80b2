// Latency of location delivery: from a provider's publication of a fix to the
// client reading the location message, with 1, 10, 100 and 1,000 connected
// sessions, as p50 and p99 counters (microseconds, over every session's
// reading; a reading that never came fails the run). The clients are another
// process ("<self> --read N service") reading all its sockets with one epoll
// loop and stamping each location frame with the monotonic clock. Beside it,
// the floor: the same frame bytes written to as many connected stream sockets
// read by the same kind of process. Run both with
// --benchmark_filter='Publication|SocketFanOut'.
//
// The sessions are real (GXDaemonClient over GXConnectionServer, in the
// client manager's silo); the provider is a plain GXLocationProvider in that
// silo, its clients bound directly to it, so a publication fans out through
// the notifier template as in the daemon.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>
#include <signal.h>

#include <algorithm>
#include <cstring>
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
#include "geofixd/Daemon/Core/GXDaemonServices.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Providers/Location/GXLocationProvider.h"
#include "geofixd/Daemon/Providers/Location/GXLocationRecordBytes.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/ipc/Frame.h"
#include "platform/ipc/ServiceSocket.h"

extern char** environ;

namespace {

// The daemon's service classes, registered before any benchmark runs.
[[maybe_unused]] const bool kServices = [] {
  GXDaemonServices::registerClasses();
  return true;
}();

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
  static std::shared_ptr<GXSilo>& silo = *new std::shared_ptr<GXSilo>(GXClientManagerAdapter::getSilo());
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

uint64_t monotonicNanos() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

int connectTo(const std::string& service) {
  const std::string path = plat::ipc::serviceSocketPath(service).valueOr(std::string());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The client process: N sockets to `service`, one epoll loop, a stamp on
// stdout for every location frame read whole.
[[noreturn]] void runReader(int n, const std::string& service) {
  const int epoll = epoll_create1(EPOLL_CLOEXEC);
  struct Peer {
    int fd;
    std::vector<uint8_t> bytes;
  };
  std::vector<Peer> peers(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    int fd;
    while ((fd = connectTo(service)) < 0) usleep(1000);
    peers[static_cast<size_t>(i)].fd = fd;
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.u32 = static_cast<uint32_t>(i);
    epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &e);
  }
  const char ready = 'R';
  if (::write(1, &ready, 1) != 1) std::_Exit(1);
  std::vector<epoll_event> events(1024);
  std::vector<uint64_t> stamps;
  uint8_t chunk[64 * 1024];
  const std::string location = "kGXConnectionMessageLocation";
  for (;;) {
    const int got = epoll_wait(epoll, events.data(), static_cast<int>(events.size()), -1);
    if (got < 0) continue;
    stamps.clear();
    for (int k = 0; k < got; ++k) {
      Peer& peer = peers[events[static_cast<size_t>(k)].data.u32];
      const ssize_t r = ::recv(peer.fd, chunk, sizeof chunk, MSG_DONTWAIT);
      if (r == 0) std::_Exit(0);
      if (r < 0) continue;
      peer.bytes.insert(peer.bytes.end(), chunk, chunk + r);
      size_t at = 0;
      while (peer.bytes.size() - at >= plat::ipc::kFrameHeaderSize) {
        uint32_t body, nameLength;
        std::memcpy(&body, peer.bytes.data() + at + 4, 4);
        std::memcpy(&nameLength, peer.bytes.data() + at + 12, 4);
        if (peer.bytes.size() - at < plat::ipc::kFrameHeaderSize + body) break;
        const char* name = reinterpret_cast<const char*>(peer.bytes.data() + at + plat::ipc::kFrameHeaderSize);
        if (location.compare(0, std::string::npos, name, nameLength) == 0) stamps.push_back(monotonicNanos());
        at += plat::ipc::kFrameHeaderSize + body;
      }
      peer.bytes.erase(peer.bytes.begin(), peer.bytes.begin() + static_cast<std::ptrdiff_t>(at));
    }
    const size_t size = stamps.size() * sizeof(uint64_t);
    if (size && ::write(1, stamps.data(), size) != static_cast<ssize_t>(size)) std::_Exit(1);
  }
}

// A reader process connected N times to a service; its stamps on a pipe.
class Reader {
 public:
  Reader(int n, const std::string& service) : fWanted(n) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string count = std::to_string(n);
    char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>("--read"), const_cast<char*>(count.c_str()),
                    const_cast<char*>(service.c_str()), nullptr};
    const int spawned = posix_spawn(&fPid, self.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    fOut = out[0];
    if (spawned != 0) fPid = -1;
  }
  ~Reader() {
    if (fPid > 0) {
      ::kill(fPid, SIGTERM);
      ::waitpid(fPid, nullptr, 0);
    }
    if (fOut >= 0) ::close(fOut);
  }
  // After every connection was made.
  bool waitReady() {
    char c = 0;
    return fPid > 0 && readSome(&c, 1, std::chrono::seconds(60));
  }
  // N readings after `start` (steady clock), in microseconds; fewer when
  // some never came.
  std::vector<double> collect(Clock::time_point start) {
    std::vector<uint64_t> stamps(static_cast<size_t>(fWanted));
    std::vector<double> out;
    if (!readSome(stamps.data(), stamps.size() * sizeof(uint64_t), std::chrono::seconds(10))) return out;
    const auto begin = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count());
    for (uint64_t s : stamps) out.push_back(static_cast<double>(s - begin) / 1000.0);
    return out;
  }

 private:
  bool readSome(void* into, size_t n, std::chrono::seconds limit) {
    auto* p = static_cast<uint8_t*>(into);
    size_t got = 0;
    const auto deadline = Clock::now() + limit;
    while (got < n) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd pfd{fOut, POLLIN, 0};
      if (::poll(&pfd, 1, static_cast<int>(left)) <= 0) continue;
      const ssize_t r = ::read(fOut, p + got, n - got);
      if (r <= 0) return false;
      got += static_cast<size_t>(r);
    }
    return true;
  }

  int fWanted;
  pid_t fPid = -1;
  int fOut = -1;
};

// N sessions subscribed to locations and a provider publishing to them.
class DeliveryRig {
 public:
  static constexpr const char* kService = "com.zarvo.geofixd.delivery-bench";

  explicit DeliveryRig(int sessions) {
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
        kService, std::static_pointer_cast<GXDispatchSilo>(silo)->queue(),
        [manager, sessionsList, silo](GXConnection* c) {
          GXMutexGuard guard(manager->mutex());
          auto session = std::make_unique<GXDaemonClient>(c, manager->mutex(), silo);
          session->setClientManager(manager);
          sessionsList->push_back(std::move(session));
        },
        [](GXConnection*) {});
    fReader = std::make_unique<Reader>(sessions, kService);
    fReady = fReader->waitReady();
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    for (;;) {
      size_t made = 0;
      silo->sync([&] { made = fSessions->size(); });
      if (made == static_cast<size_t>(sessions)) break;
      if (Clock::now() > deadline) {
        fReady = false;
        break;
      }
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
    fReader.reset();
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

  bool ready() const { return fReady; }

  // Publishes one fix and waits until every client has read it; the
  // latencies of this round, in microseconds.
  std::vector<double> publishOnce(double latitude) {
    const Clock::time_point start = Clock::now();
    BenchProvider* provider = fProvider.get();
    managerSilo()->async([provider, latitude] {
      GXLocationProvider_Type::NotificationData data;
      data.location.coordinate = {latitude, -122.0};
      data.location.horizontalAccuracy = 5;
      data.location.timestamp = GXCommonGetCurrentReferenceTime();
      data.location.lifespan = -1;
      provider->publish(data);
    });
    return fReader->collect(start);
  }

 private:
  bool fReady = false;
  GXClientManager* fManager = nullptr;
  std::shared_ptr<std::vector<std::unique_ptr<GXDaemonClient>>> fSessions =
      std::make_shared<std::vector<std::unique_ptr<GXDaemonClient>>>();
  std::unique_ptr<GXConnectionServer> fServer;
  std::unique_ptr<Reader> fReader;
  std::unique_ptr<BenchProvider> fProvider;
  std::vector<std::unique_ptr<GXLocationProvider_Type::Client>> fProviderClients;
};

void BM_PublicationToClientRead(benchmark::State& state) {
  DeliveryRig rig(static_cast<int>(state.range(0)));
  if (!rig.ready()) return state.SkipWithError("the clients did not connect");
  std::vector<double> all;
  double latitude = 37.0;
  for (auto _ : state) {
    latitude += 1e-6;
    std::vector<double> round = rig.publishOnce(latitude);
    if (round.size() != static_cast<size_t>(state.range(0))) {
      state.SkipWithError("a client never read its fix");
      break;
    }
    all.insert(all.end(), round.begin(), round.end());
  }
  state.counters["p50_us"] = percentile(all, 0.50);
  state.counters["p99_us"] = percentile(all, 0.99);
  state.counters["sessions"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_PublicationToClientRead)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// The floor: the location frame, as the daemon sends it, written by one
// thread to N connected stream sockets and read by the same client process.
void BM_SocketFanOut(benchmark::State& state) {
  benchRoot();
  const int n = static_cast<int>(state.range(0));
  constexpr const char* kFanOut = "com.zarvo.geofixd.fanout-bench";
  auto claimed = plat::ipc::claimServiceSocket(kFanOut, SOCK_STREAM);
  if (!claimed.ok()) return state.SkipWithError("cannot listen");
  Reader reader(n, kFanOut);
  std::vector<int> fds;
  while (static_cast<int>(fds.size()) < n) {
    pollfd p{claimed->fd, POLLIN, 0};
    if (::poll(&p, 1, 60000) <= 0) break;
    const int fd = ::accept4(claimed->fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) fds.push_back(fd);
  }
  if (static_cast<int>(fds.size()) != n || !reader.waitReady()) return state.SkipWithError("clients did not connect");
  // The bytes of a location message of one fix.
  GXClientLocation location;
  location.coordinate = {37.0, -122.0};
  location.horizontalAccuracy = 5;
  GXNameValuePair payload;
  payload.set("Locations", plat::Value::data(GXClientLocationsToBytes(&location, 1)));
  payload.set("LocationCount", 1);
  payload.set("ForceMapMatching", false);
  payload.set("IsFitnessMatch", true);
  GXConnectionMessage message("kGXConnectionMessageLocation", payload);
  std::vector<uint8_t> frame;
  plat::ipc::encodeFrame(plat::ipc::FrameKind::kMessage, 1, message.getName(), &message.getInfo()->bytes(), frame)
      .ignoreError();
  std::vector<double> all;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    for (int fd : fds) {
      if (::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size())) break;
    }
    std::vector<double> round = reader.collect(start);
    if (round.size() != static_cast<size_t>(n)) {
      state.SkipWithError("a client never read its frame");
      break;
    }
    all.insert(all.end(), round.begin(), round.end());
  }
  for (int fd : fds) ::close(fd);
  ::close(claimed->fd);
  ::close(claimed->lockFd);
  ::unlink(claimed->path.c_str());
  state.counters["p50_us"] = percentile(all, 0.50);
  state.counters["p99_us"] = percentile(all, 0.99);
  state.counters["sockets"] = static_cast<double>(n);
}
BENCHMARK(BM_SocketFanOut)->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->UseRealTime()->Unit(benchmark::kMicrosecond);


}  // namespace

int main(int argc, char** argv) {
  // A thousand clients and their sessions need more than the usual 1,024.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  if (argc == 4 && std::strcmp(argv[1], "--read") == 0) runReader(std::atoi(argv[2]), argv[3]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
