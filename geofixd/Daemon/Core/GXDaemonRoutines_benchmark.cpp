// Daemon routines through a real port, each beside its floor in the same run:
// - BM_BareSeqpacketPingPong: a 24-byte request and a 36-byte reply over a
//   bare seqpacket socket pair to a blocking echo thread (the floor);
// - BM_RoutinePing: the ping routine on a port with the daemon table (the
//   port's reactor read, its queue, the dispatcher, the reply);
// - BM_RoutineLocationServicesState: routine 21, answered without a silo hop;
// - BM_RoutineAuthorizationStatus: routine 24 for the caller itself, one
//   synchronous hop into the client manager's silo.
// Everything runs in this process under a temporary PLATFORM_ROOT; the client
// manager is vended there as in the daemon. Each runs on its own, so compare
// them within one run only; the ping's ratio to its floor between two
// processes, in interleaved rounds, is BM_PortVsBareSeqpacket in
// GXConnectionClient_benchmark.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "geofixd/Daemon/Core/GXClientManagerAdapter.h"
#include "geofixd/Daemon/Core/GXDaemonPortServer.h"
#include "geofixd/Daemon/Core/GXDaemonServices.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "platform/ipc/SeqpacketPort.h"
#include "platform/ipc/ServiceSocket.h"
#include "platform/testing/TempPattern.h"

namespace {

// The daemon's service classes, registered before any benchmark runs.
[[maybe_unused]] const bool kServices = [] {
  GXDaemonServices::registerClasses();
  return true;
}();

constexpr const char* kPort = "com.zarvo.bench.routines";
constexpr uint32_t kPing = 19;
constexpr uint32_t kLocationServicesState = 21;
constexpr uint32_t kAuthorizationStatus = 24;

struct Fixture {
  std::string root;
  std::shared_ptr<plat::ipc::SeqpacketPort> port;
  bool ready = false;
};

Fixture& fixture() {
  static Fixture* f = [] {
    auto* made = new Fixture();
    std::string pattern = plat::testing::tempPattern("gx_routines_bench.XXXXXX");
    if (!mkdtemp(pattern.data())) return made;
    made->root = pattern;
    setenv("PLATFORM_ROOT", made->root.c_str(), 1);
    (void)GXClientManagerProtocol::protocol();
    if (!GXServiceVendor::ensureServiceIsRunning("GXClientManager")) return made;
    plat::ipc::SeqpacketPort::Options options;
    options.maxRequestSize = kGXDaemonPortMaxRequestSize;
    options.maxReplySize = kGXDaemonPortMaxReplySize;
    auto port = plat::ipc::SeqpacketPort::create(
        kPort, options, [](auto& request, auto& reply) { return GXDaemonPortServer(request, reply); }, nullptr);
    if (!port.ok()) return made;
    made->port = std::move(*port);
    made->ready = true;
    std::atexit([] { std::filesystem::remove_all(fixture().root); });
    return made;
  }();
  return *f;
}

int connectPort() {
  const std::string path = plat::ipc::serviceSocketPath(kPort).valueOr(std::string());
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void header(std::vector<uint8_t>& request, uint32_t routine) {
  const uint32_t words[6] = {0x13, static_cast<uint32_t>(request.size()), 0x1234, 0, 0, 1846873 + routine};
  std::memcpy(request.data(), words, sizeof words);
}

std::vector<uint8_t> bare(uint32_t routine) {
  std::vector<uint8_t> request(24);
  header(request, routine);
  return request;
}

// Routine 24 for the caller itself: two empty strings.
std::vector<uint8_t> ownAuthorizationStatus() {
  std::vector<uint8_t> request(48 + 4 + 4, 0);
  const uint8_t ndr[8] = {0, 0, 0, 0, 1, 0, 0, 0};
  std::memcpy(request.data() + 24, ndr, 8);
  const uint32_t count = 1;
  std::memcpy(request.data() + 36, &count, 4);
  std::memcpy(request.data() + 44 + 4, &count, 4);
  request.resize(56);
  header(request, kAuthorizationStatus);
  return request;
}

void roundTrips(benchmark::State& state, const std::vector<uint8_t>& request, size_t replySize) {
  if (!fixture().ready) return state.SkipWithError("no port");
  const int fd = connectPort();
  if (fd < 0) return state.SkipWithError("cannot connect");
  std::vector<uint8_t> reply(4096);
  for (auto _ : state) {
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()) ||
        ::recv(fd, reply.data(), reply.size(), 0) != static_cast<ssize_t>(replySize)) {
      state.SkipWithError("exchange failed");
      break;
    }
    int32_t code = -1;
    std::memcpy(&code, reply.data() + 32, 4);
    if (code != 0) {
      state.SkipWithError("routine refused");
      break;
    }
  }
  ::close(fd);
}

void BM_BareSeqpacketPingPong(benchmark::State& state) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) return state.SkipWithError("no socketpair");
  std::thread echo([fd = fds[1]] {
    std::vector<uint8_t> in(4096), out(36, 0);
    for (;;) {
      const ssize_t n = ::recv(fd, in.data(), in.size(), 0);
      if (n <= 0) break;
      std::memcpy(out.data(), in.data(), 24);
      if (::send(fd, out.data(), out.size(), MSG_NOSIGNAL) != 36) break;
    }
  });
  const std::vector<uint8_t> request = bare(kPing);
  std::vector<uint8_t> reply(4096);
  for (auto _ : state) {
    if (::send(fds[0], request.data(), request.size(), MSG_NOSIGNAL) != 24 ||
        ::recv(fds[0], reply.data(), reply.size(), 0) != 36) {
      state.SkipWithError("exchange failed");
      break;
    }
  }
  ::shutdown(fds[0], SHUT_RDWR);
  echo.join();
  ::close(fds[0]);
  ::close(fds[1]);
}
BENCHMARK(BM_BareSeqpacketPingPong)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_RoutinePing(benchmark::State& state) { roundTrips(state, bare(kPing), 36); }
BENCHMARK(BM_RoutinePing)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_RoutineLocationServicesState(benchmark::State& state) { roundTrips(state, bare(kLocationServicesState), 40); }
BENCHMARK(BM_RoutineLocationServicesState)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_RoutineAuthorizationStatus(benchmark::State& state) { roundTrips(state, ownAuthorizationStatus(), 40); }
BENCHMARK(BM_RoutineAuthorizationStatus)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
