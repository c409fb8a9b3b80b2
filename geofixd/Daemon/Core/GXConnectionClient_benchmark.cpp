// Channel and port latency between two processes, each beside its floor in
// the same run:
// - BM_ChannelRoundTrip: a 64-byte payload sent with a reply request through
//   GXConnectionClient to a GXConnectionServer in the server process, which
//   decodes it and answers with it, waited for by the sending thread (the
//   synchronous form, sendMessageWithReplyAndWait, which a blocked caller
//   uses); BM_ChannelRoundTripHandler: the same with a reply handler on the
//   caller queue that wakes the outside waiting thread; BM_BareStreamPingPong:
//   the same request and reply sizes over a bare Unix stream socket to a
//   blocking echo thread of the same server process.
//   BM_ChannelRoundTripChain64: 64 round trips
//   in a row from the client's queue (each reply handler sends the next),
//   beside 64 bare exchanges (BM_BareStreamPingPong64/64).
// - BM_PortPing: the daemon's ping routine on a numbered-routine port
//   (SeqpacketPort with the daemon table); BM_BareSeqpacketEcho: a 24-byte
//   request and a 36-byte reply over a bare seqpacket socket to a blocking
//   echo thread.
// - BM_ChannelVsBareStream, BM_PortVsBareSeqpacket: the round trip and its
//   floor in one run, alternating in blocks of 16 (which goes first
//   alternates too), so both see the same load; the counters give each
//   side's mean in microseconds, their ratio, and round_ratio, the median
//   of the per-round ratios of the two blocks (a stall of one block, which
//   a loaded machine deals out to either side, moves it least; its median
//   over repetitions is the figure to quote).
// The server process is this program run as "<self> --serve" (started on
// first use, stopped at exit), so any --benchmark_filter runs as a pair.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "geofixd/Daemon/Core/GXConnection.h"
#include "geofixd/Daemon/Core/GXConnectionClient.h"
#include "geofixd/Daemon/Core/GXConnectionMessage.h"
#include "geofixd/Daemon/Core/GXConnectionServer.h"
#include "geofixd/Daemon/Core/GXDaemonPortServer.h"
#include "geofixd/Shared/GXNameValuePair.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/ipc/Frame.h"
#include "platform/ipc/SeqpacketPort.h"
#include "platform/ipc/ServiceSocket.h"
#include "platform/testing/BenchmarkTiming.h"
#include "platform/testing/TempPattern.h"

extern char** environ;

namespace {

using MessagePtr = std::shared_ptr<GXConnectionMessage>;

constexpr const char* kChannel = "com.zarvo.bench.channel";
constexpr const char* kBareStream = "com.zarvo.bench.bare-stream";
constexpr const char* kPort = "com.zarvo.bench.port";
constexpr const char* kBareSeqpacket = "com.zarvo.bench.bare-seqpacket";
constexpr int32_t kPingRoutine = 1846892;

GXNameValuePair payload64() {
  GXNameValuePair pair;
  pair.set("Payload", plat::Value::data(std::vector<uint8_t>(64, 0x5A)));
  return pair;
}

// Bytes of the request and reply frames of one channel round trip.
std::pair<size_t, size_t> channelFrameSizes() {
  GXConnectionMessage message("Ping", payload64());
  const auto& info = *message.infoBytes();
  std::vector<uint8_t> request, reply;
  plat::ipc::encodeFrame(plat::ipc::FrameKind::kMessageWantsReply, 1, "Ping", &info, request).ignoreError();
  plat::ipc::encodeFrame(plat::ipc::FrameKind::kReply, 1, "Ping", &info, reply).ignoreError();
  return {request.size(), reply.size()};
}

std::string socketPath(const char* name) { return plat::ipc::serviceSocketPath(name).valueOr(std::string()); }

int connectTo(const char* name, int type) {
  const std::string path = socketPath(name);
  int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool readExactly(int fd, uint8_t* into, size_t n) {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, into + got, n - got);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

// A blocking echo thread per accepted socket: the floor under both servers.
void serveBare(const char* name, int type, size_t replySize) {
  auto claimed = plat::ipc::claimServiceSocket(name, type);
  if (!claimed.ok()) {
    std::fprintf(stderr, "cannot serve %s: %s\n", name, claimed.status().toString().c_str());
    std::exit(1);
  }
  const int listener = claimed->fd;
  std::thread([listener, type, replySize] {
    for (;;) {
      pollfd p{listener, POLLIN, 0};
      ::poll(&p, 1, -1);
      const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::thread([fd, type, replySize] {
        std::vector<uint8_t> buffer(64 * 1024);
        std::vector<uint8_t> reply(replySize, 0);
        for (;;) {
          if (type == SOCK_SEQPACKET) {
            if (::recv(fd, buffer.data(), buffer.size(), 0) <= 0) break;
          } else {
            // Request and reply sizes are fixed: read one request whole.
            uint8_t size[8];
            if (!readExactly(fd, size, sizeof size)) break;
            uint64_t n;
            std::memcpy(&n, size, 8);
            if (n > buffer.size() || !readExactly(fd, buffer.data(), n)) break;
          }
          if (::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(reply.size())) break;
        }
        ::close(fd);
      }).detach();
    }
  }).detach();
}

[[noreturn]] void serve() {
  auto queue = plat::SerialQueue::create("bench.channel.server");
  static auto* server = new GXConnectionServer(
      kChannel, queue,
      [](GXConnection* c) {
        c->setHandlerForMessage("Ping", [](MessagePtr m) {
          GXNameValuePair in;
          m->getNameValuePair(in);
          m->sendReply(in);
        });
      },
      [](GXConnection* c) { c->destroy(); });
  (void)server;
  plat::ipc::SeqpacketPort::Options options;
  options.maxRequestSize = kGXDaemonPortMaxRequestSize;
  options.maxReplySize = kGXDaemonPortMaxReplySize;
  static auto port = plat::ipc::SeqpacketPort::create(
      kPort, options, [](auto& request, auto& reply) { return GXDaemonPortServer(request, reply); }, nullptr);
  if (!port.ok()) std::exit(1);
  serveBare(kBareStream, SOCK_STREAM, channelFrameSizes().second);
  serveBare(kBareSeqpacket, SOCK_SEQPACKET, plat::ipc::kPortErrorReplySize);
  // Until the parent goes away.
  char c;
  while (::read(0, &c, 1) > 0) {
  }
  std::_Exit(0);
}

// The server process, started once for the run.
class ServerProcess {
 public:
  static ServerProcess& shared() {
    static ServerProcess* process = new ServerProcess();
    return *process;
  }
  bool ready() const { return ready_; }

 private:
  ServerProcess() {
    std::string pattern = plat::testing::tempPattern("gx_channel_bench.XXXXXX");
    if (!mkdtemp(pattern.data())) return;
    root_ = pattern;
    setenv("PLATFORM_ROOT", root_.c_str(), 1);
    int input[2];
    if (::pipe(input) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_addclose(&actions, input[1]);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>("--serve"), nullptr};
    if (posix_spawn(&pid_, self.c_str(), &actions, nullptr, argv, environ) != 0) return;
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    keepAlive_ = input[1];  // its end closes when this process exits
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (const auto& [name, type] : {std::pair{kChannel, SOCK_STREAM}, std::pair{kBareStream, SOCK_STREAM},
                                     std::pair{kPort, SOCK_SEQPACKET}, std::pair{kBareSeqpacket, SOCK_SEQPACKET}}) {
      int fd;
      while ((fd = connectTo(name, type)) < 0) {
        if (std::chrono::steady_clock::now() > deadline) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      ::close(fd);
    }
    ready_ = true;
    std::atexit([] {
      ServerProcess& p = shared();
      ::close(p.keepAlive_);
      ::waitpid(p.pid_, nullptr, 0);
      std::filesystem::remove_all(p.root_);
    });
  }

  std::string root_;
  pid_t pid_ = -1;
  int keepAlive_ = -1;
  bool ready_ = false;
};

void BM_ChannelRoundTrip(benchmark::State& state) {
  if (!ServerProcess::shared().ready()) return state.SkipWithError("no server process");
  auto callerQueue = plat::SerialQueue::create("bench.caller");
  GXConnectionClient client(kChannel, callerQueue, "kGXConnectionMessageRegistration");
  const GXNameValuePair payload = payload64();
  for (auto _ : state) {
    auto reply = client.sendMessageWithReplyAndWait(std::make_shared<GXConnectionMessage>("Ping", payload), 10);
    GXNameValuePair back;
    if (!reply || !*reply || !(*reply)->getNameValuePair(back)) {
      state.SkipWithError("no reply");
      break;
    }
  }
  const auto [request, reply] = channelFrameSizes();
  state.counters["request_bytes"] = static_cast<double>(request);
  state.counters["reply_bytes"] = static_cast<double>(reply);
}
BENCHMARK(BM_ChannelRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_ChannelRoundTripHandler(benchmark::State& state) {
  if (!ServerProcess::shared().ready()) return state.SkipWithError("no server process");
  auto callerQueue = plat::SerialQueue::create("bench.caller");
  GXConnectionClient client(kChannel, callerQueue, "kGXConnectionMessageRegistration");
  const GXNameValuePair payload = payload64();
  std::mutex m;
  std::condition_variable cv;
  bool answered = false;
  for (auto _ : state) {
    {
      std::lock_guard<std::mutex> lock(m);
      answered = false;
    }
    client.sendMessageWithReply(std::make_shared<GXConnectionMessage>("Ping", payload), [&](MessagePtr reply) {
      GXNameValuePair back;
      if (reply) reply->getNameValuePair(back);
      std::lock_guard<std::mutex> lock(m);
      answered = true;
      cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(m);
    if (!cv.wait_for(lock, std::chrono::seconds(10), [&] { return answered; })) {
      state.SkipWithError("no reply");
      break;
    }
  }
}
BENCHMARK(BM_ChannelRoundTripHandler)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Round trips in the client's own queue: each reply handler sends the next
// request, as a client that answers from its handler does, so no outside
// thread waits between them; 64 per iteration, beside the same 64 exchanges
// over the bare socket (BM_BareStreamPingPong64).
constexpr int kChain = 64;

void BM_ChannelRoundTripChain64(benchmark::State& state) {
  if (!ServerProcess::shared().ready()) return state.SkipWithError("no server process");
  auto callerQueue = plat::SerialQueue::create("bench.caller.chain");
  GXConnectionClient client(kChannel, callerQueue, "kGXConnectionMessageRegistration");
  const GXNameValuePair payload = payload64();
  std::mutex m;
  std::condition_variable cv;
  int left = 0;
  bool failed = false;
  std::function<void()> next = [&] {
    client.sendMessageWithReply(std::make_shared<GXConnectionMessage>("Ping", payload), [&](MessagePtr reply) {
      GXNameValuePair back;
      if (reply) reply->getNameValuePair(back);
      bool more;
      {
        std::lock_guard<std::mutex> lock(m);
        failed = failed || !reply;
        more = --left > 0 && !failed;
        if (!more) cv.notify_all();
      }
      if (more) next();
    });
  };
  for (auto _ : state) {
    {
      std::lock_guard<std::mutex> lock(m);
      left = kChain;
    }
    next();
    std::unique_lock<std::mutex> lock(m);
    if (!cv.wait_for(lock, std::chrono::seconds(10), [&] { return left <= 0 || failed; }) || failed) {
      state.SkipWithError("no reply");
      break;
    }
  }
}
BENCHMARK(BM_ChannelRoundTripChain64)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The floor's client end: the channel's request and reply sizes over the
// bare stream socket.
class BareStream {
 public:
  BareStream() : fd_(connectTo(kBareStream, SOCK_STREAM)) {
    const auto [requestSize, replySize] = channelFrameSizes();
    // An 8-byte length, then the request body: the request's size in all.
    request_.assign(requestSize, 0x5A);
    const uint64_t body = requestSize - 8;
    std::memcpy(request_.data(), &body, 8);
    reply_.resize(replySize);
  }
  ~BareStream() { ::close(fd_); }
  BareStream(const BareStream&) = delete;
  BareStream& operator=(const BareStream&) = delete;
  bool exchange() {
    return ::send(fd_, request_.data(), request_.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request_.size()) &&
           readExactly(fd_, reply_.data(), reply_.size());
  }

 private:
  int fd_;
  std::vector<uint8_t> request_, reply_;
};

void BM_BareStreamPingPong(benchmark::State& state) {
  if (!ServerProcess::shared().ready()) return state.SkipWithError("no server process");
  BareStream bare;
  const int64_t each = state.range(0);
  for (auto _ : state) {
    for (int64_t i = 0; i < each; ++i) {
      if (!bare.exchange()) {
        state.SkipWithError("echo failed");
        break;
      }
    }
  }
}
BENCHMARK(BM_BareStreamPingPong)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareStreamPingPong)->Name("BM_BareStreamPingPong64")->Arg(kChain)->UseRealTime()->Unit(benchmark::kMicrosecond);

std::vector<uint8_t> pingRequest() {
  std::vector<uint8_t> request(24, 0);
  const uint32_t header[6] = {0x13, 24, 0, 0, 0, static_cast<uint32_t>(kPingRoutine)};
  std::memcpy(request.data(), header, sizeof header);
  return request;
}

void seqpacketPing(benchmark::State& state, const char* name) {
  if (!ServerProcess::shared().ready()) return state.SkipWithError("no server process");
  const int fd = connectTo(name, SOCK_SEQPACKET);
  const std::vector<uint8_t> request = pingRequest();
  uint8_t reply[4096];
  for (auto _ : state) {
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()) ||
        ::recv(fd, reply, sizeof reply, 0) != static_cast<ssize_t>(plat::ipc::kPortErrorReplySize)) {
      state.SkipWithError("ping failed");
      break;
    }
  }
  ::close(fd);
}

void BM_PortPing(benchmark::State& state) { seqpacketPing(state, kPort); }
BENCHMARK(BM_PortPing)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_BareSeqpacketEcho(benchmark::State& state) { seqpacketPing(state, kBareSeqpacket); }
BENCHMARK(BM_BareSeqpacketEcho)->UseRealTime()->Unit(benchmark::kMicrosecond);

// `measured` and `floor` each make one exchange per call (false on failure).
template <typename Measured, typename Floor>
void interleaved(benchmark::State& state, Measured measured, Floor floor) {
  using Clock = std::chrono::steady_clock;
  constexpr int kBlock = 16;
  Clock::duration measuredTime{}, floorTime{};
  int64_t round = 0;
  std::vector<double> roundRatios;
  Clock::duration measuredBlock{}, floorBlock{};
  auto timed = [&](auto& exchange, Clock::duration& total, Clock::duration& block) {
    const auto start = Clock::now();
    for (int i = 0; i < kBlock; ++i)
      if (!exchange()) return false;
    block = Clock::now() - start;
    total += block;
    return true;
  };
  for (auto _ : state) {
    const bool ok = round++ % 2 == 0
                        ? timed(measured, measuredTime, measuredBlock) && timed(floor, floorTime, floorBlock)
                        : timed(floor, floorTime, floorBlock) && timed(measured, measuredTime, measuredBlock);
    if (!ok) {
      state.SkipWithError("exchange failed");
      break;
    }
    if (floorBlock.count() > 0)
      roundRatios.push_back(std::chrono::duration<double>(measuredBlock) / std::chrono::duration<double>(floorBlock));
  }
  const double n = static_cast<double>(state.iterations()) * kBlock;
  const double m = std::chrono::duration<double, std::micro>(measuredTime).count() / n;
  const double f = std::chrono::duration<double, std::micro>(floorTime).count() / n;
  state.counters["measured_us"] = m;
  state.counters["floor_us"] = f;
  state.counters["ratio"] = f > 0 ? m / f : 0;
  state.counters["round_ratio"] = plat::testing::medianOf(std::move(roundRatios));
}

void BM_ChannelVsBareStream(benchmark::State& state) {
  if (!ServerProcess::shared().ready()) return state.SkipWithError("no server process");
  auto callerQueue = plat::SerialQueue::create("bench.caller.interleaved");
  GXConnectionClient client(kChannel, callerQueue, "kGXConnectionMessageRegistration");
  const GXNameValuePair payload = payload64();
  BareStream bare;
  interleaved(
      state,
      [&] {
        auto answer = client.sendMessageWithReplyAndWait(std::make_shared<GXConnectionMessage>("Ping", payload), 10);
        GXNameValuePair back;
        return answer && *answer && (*answer)->getNameValuePair(back);
      },
      [&] { return bare.exchange(); });
}
BENCHMARK(BM_ChannelVsBareStream)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_PortVsBareSeqpacket(benchmark::State& state) {
  if (!ServerProcess::shared().ready()) return state.SkipWithError("no server process");
  const int port = connectTo(kPort, SOCK_SEQPACKET);
  const int bare = connectTo(kBareSeqpacket, SOCK_SEQPACKET);
  const std::vector<uint8_t> request = pingRequest();
  uint8_t reply[4096];
  auto ping = [&](int fd) {
    return ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size()) &&
           ::recv(fd, reply, sizeof reply, 0) == static_cast<ssize_t>(plat::ipc::kPortErrorReplySize);
  };
  interleaved(state, [&] { return ping(port); }, [&] { return ping(bare); });
  ::close(port);
  ::close(bare);
}
BENCHMARK(BM_PortVsBareSeqpacket)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--serve") == 0) serve();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
