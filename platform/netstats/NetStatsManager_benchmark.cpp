// One statistics poll over 1,000 open loopback connections of this process,
// beside its floor: `ss -tin` listing the same sockets (the kernel's same
// dump, printed by the system tool) in the same run.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "platform/netstats/NetStatsManager.h"

namespace plat {
namespace {

constexpr int kConnections = 1000;

struct Connections {
  Connections() {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    // Both ends of each connection are in this process, so 1,000 connections need 2,000
    // descriptors besides the listener. The soft limit is raised as far as the hard one allows.
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener, kConnections);
    // The bind was to port 0, so the kernel chose the port. It is read back into a, which the
    // connects below then use.
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    for (int i = 0; i < kConnections; ++i) {
      int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      // Ends the setup early without an error, so fewer connections may be open. The counters of
      // both benchmarks show how many were really listed.
      if (::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(c);
        break;
      }
      (void)!::write(c, "x", 1);
      fds.push_back(c);
      int s = ::accept(listener, nullptr, nullptr);
      if (s >= 0) fds.push_back(s);
    }
  }
  ~Connections() {
    for (int fd : fds) ::close(fd);
    ::close(listener);
  }
  int listener = -1;
  uint16_t port = 0;
  std::vector<int> fds;
};

Connections& connections() {
  // Built at the first use and shared by both benchmarks. It is not deleted, so the connections
  // stay open until exit.
  static Connections* c = new Connections;
  return *c;
}

void BM_Poll(benchmark::State& state) {
  connections();
  size_t sources = 0;
  NetStatsHandlers handlers;
  // A source is added once per manager, so the first iteration fills sources_ and later ones
  // mostly update known entries.
  handlers.added = [&](NetStatsSource) { ++sources; };
  auto manager = NetStatsManager::create(handlers);
  if (!manager.ok()) {
    state.SkipWithError("no socket statistics");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize((*manager)->poll());
  state.counters["sockets"] = static_cast<double>(sources);
}
BENCHMARK(BM_Poll)->Unit(benchmark::kMillisecond);

// The filter takes the port on either side, so both ends of each connection are listed. The time
// includes starting the shell and ss.
void BM_SsTin(benchmark::State& state) {
  uint16_t port = connections().port;
  std::string command = "ss -tin '( sport = :" + std::to_string(port) + " or dport = :" + std::to_string(port) +
                        " )' 2>/dev/null";
  size_t lines = 0;
  for (auto _ : state) {
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) {
      state.SkipWithError("no ss");
      return;
    }
    char buffer[4096];
    // Reset in each iteration, so the counter shows the last listing and not a sum.
    lines = 0;
    while (std::fgets(buffer, sizeof buffer, p)) ++lines;
    ::pclose(p);
  }
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_SsTin)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace plat

