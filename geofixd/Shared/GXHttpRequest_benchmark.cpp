// Sequential 1 KiB GETs (and small protobuf POSTs) on one kept-alive HTTPS
// connection to gx_https_bench_server, through HttpTransfer, GXHttpRequest
// and a session requester, each beside its floor: a bare libcurl loop
// reusing one easy handle, doing the same request and response work (the
// same TLS checks, header fields and time-out, the body kept in a string, a
// POST's request encoded and its response decoded).
//
// Every benchmark runs the path and its floor in turns: each iteration is a
// round of kRound exchanges through the floor and kRound through the path,
// in alternating order, so a busy machine weighs on both alike. Counters:
//   ratio       median over the rounds of path / floor wall time per exchange
//   cpu_ratio   the same for the process's CPU time (every thread of ours)
//   p50_ratio   median latency of the path's exchanges / the floor's
//   p50_us, p99_us, cpu_us             the path's (per exchange)
//   floor_p50_us, floor_p99_us, floor_cpu_us   the floor's
//   items_per_second   the path's exchanges per second of its own time
//
// Two shapes: "Outside": each exchange started from the benchmark's thread
// and its end waited for there (for the owner's silo and the reactor, thread
// hand-offs the bare loop does not have), and "Chained": the owner starts its
// next exchange from its own completion, kRound per round, as a service's
// follow-ups do. A chain's round begins where those follow-ups run, on the
// reactor's thread (in the owner's silo, which runs there in place when idle),
// so its first exchange does not carry the Outside shape's hand-offs.
//
// The raw library with none of our layers, beside the same floor, as the
// control of each shape: what is left between a control's ratio and its
// path's is our own work.
//   BM_RawMultiSocketGetChained        driven as the transport drives it (the
//       multi socket interface on the reactor), chained
//   BM_RawMultiThreadGetOutside        a multi loop on a thread of its own,
//       Outside, with HttpTransfer's two hand-offs per exchange: the start
//       to the loop, its end back
//   BM_RawMultiThreadRelayGetOutside   the same with the three of
//       GXHttpRequest and the requester: the start to a relay thread (the
//       silo's worker), from it to the loop (the reactor), and the end back
//       from the loop's thread (where the idle silo runs the completion in
//       place)
#include <benchmark/benchmark.h>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Shared/GXHttpRequest.h"
#include "geofixd/Shared/GXPCPBRequester.h"
#include "geofixd/Shared/GXURLConnectionSession.h"
#include "platform/http/HttpSession.h"
#include "platform/http/TrustAnchors.h"
#include "platform/http/testing/EchoExchange.h"
#include "platform/http/testing/HttpsTestServer.h"
#include "platform/reactor/Reactor.h"
#include "platform/testing/BenchmarkTiming.h"
#include "platform/testing/CountWaiter.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using plat::testing::medianOf;

constexpr int kRound = 32;
constexpr double kTimeoutSeconds = 30.0;

struct Setup {
  plat::testing::ScopedPlatformRoot root;
  plat::testing::TestCertificates certs;
  std::unique_ptr<plat::testing::HttpsTestServer> server;
  Setup() {
    fs::path exe = fs::read_symlink("/proc/self/exe");
    const char* bin = std::getenv("GX_BINARY_DIR");
    fs::path tool = bin != nullptr ? fs::path(bin) / "tests/tools/gx_https_bench_server"
                                   : exe.parent_path().parent_path() / "tests/tools/gx_https_bench_server";
    server = std::make_unique<plat::testing::HttpsTestServer>(certs.server("IP:127.0.0.1"), "",
                                                              std::vector<std::string>{}, tool.string());
    plat::testing::installTrustAnchors(certs.ca());
  }
};

Setup& setup() {
  static Setup* s = [] {
    auto* made = new Setup();
    // Stops the server process when the benchmarks end.
    std::atexit([] { delete &setup(); });
    return made;
  }();
  return *s;
}

// CPU time of the whole process (every thread of ours, not the server's).
double processCpuMicros() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

double microsSince(Clock::time_point t0) { return std::chrono::duration<double, std::micro>(Clock::now() - t0).count(); }

double percentile(std::vector<double> values, size_t perCent) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, values.size() * perCent / 100)];
}

// One side's measurements: per exchange latencies, per round wall and CPU
// time per exchange.
struct Side {
  std::vector<double> micros;
  std::vector<double> roundWall;
  std::vector<double> roundCpu;
  double totalWall = 0;
};

// Runs one round of `round` on `side`, timing it as a whole.
void timeRound(Side& side, const std::function<void(std::vector<double>&)>& round) {
  const double cpu0 = processCpuMicros();
  const auto t0 = Clock::now();
  round(side.micros);
  const double wall = microsSince(t0);
  side.totalWall += wall;
  side.roundWall.push_back(wall / kRound);
  side.roundCpu.push_back((processCpuMicros() - cpu0) / kRound);
}

// The rounds of a pair, in alternating order, and the counters.
void runPair(benchmark::State& state, const std::function<void(std::vector<double>&)>& floorRound,
             const std::function<void(std::vector<double>&)>& pathRound) {
  // Both connections set up (and warm) before timing.
  std::vector<double> warm;
  floorRound(warm);
  pathRound(warm);
  Side floor, path;
  bool floorFirst = true;
  for (auto _ : state) {
    if (floorFirst) timeRound(floor, floorRound);
    timeRound(path, pathRound);
    if (!floorFirst) timeRound(floor, floorRound);
    floorFirst = !floorFirst;
  }
  std::vector<double> wallRatios, cpuRatios;
  for (size_t i = 0; i < path.roundWall.size(); ++i) {
    if (floor.roundWall[i] > 0) wallRatios.push_back(path.roundWall[i] / floor.roundWall[i]);
    if (floor.roundCpu[i] > 0) cpuRatios.push_back(path.roundCpu[i] / floor.roundCpu[i]);
  }
  auto& c = state.counters;
  c["ratio"] = medianOf(wallRatios);
  c["cpu_ratio"] = medianOf(cpuRatios);
  const double pathP50 = percentile(path.micros, 50);
  const double floorP50 = percentile(floor.micros, 50);
  c["p50_ratio"] = floorP50 > 0 ? pathP50 / floorP50 : 0;
  c["p50_us"] = pathP50;
  c["p99_us"] = percentile(path.micros, 99);
  c["cpu_us"] = medianOf(path.roundCpu);
  c["floor_p50_us"] = floorP50;
  c["floor_p99_us"] = percentile(floor.micros, 99);
  c["floor_cpu_us"] = medianOf(floor.roundCpu);
  if (path.totalWall > 0) {
    c["items_per_second"] = benchmark::Counter(static_cast<double>(path.micros.size()) * 1e6 / path.totalWall);
  }
}

size_t keepBody(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

// The floor: one easy handle reused, blocking, on the benchmark's thread,
// with the path's TLS checks and time-out; the body kept in a string.
struct BareCurl {
  CURL* easy = curl_easy_init();
  curl_slist* headers = nullptr;
  std::string body;
  bool failed = false;

  explicit BareCurl(const std::string& url) {
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_CAINFO, setup().certs.ca().c_str());
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, keepBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(kTimeoutSeconds * 1000));
    headers = curl_slist_append(headers, "Expect:");
  }
  ~BareCurl() {
    curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
  }
  // One exchange; false unless it ended with a 200.
  bool perform() {
    body.clear();
    long status = 0;
    if (curl_easy_perform(easy) != CURLE_OK) return false;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    return status == 200;
  }
  void round(std::vector<double>& micros, const std::function<bool()>& one) {
    for (int i = 0; i < kRound; ++i) {
      const auto t0 = Clock::now();
      failed = !one() || failed;
      micros.push_back(microsSince(t0));
    }
  }
};

struct BareGet : BareCurl {
  explicit BareGet(const std::string& url) : BareCurl(url) {
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  }
  void round(std::vector<double>& micros) {
    BareCurl::round(micros, [this] { return perform() && body.size() == 1024; });
  }
};

// As the requester: each request encoded, its response decoded.
struct BarePost : BareCurl {
  plat::testing::EchoExchange exchange{1, "ping"};
  std::string request;
  explicit BarePost(const std::string& url) : BareCurl(url) {
    headers = curl_slist_append(headers, "Content-Type: application/x-protobuf");
    headers = curl_slist_append(headers, "X-Zarvo-Request-Type: 7");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
  }
  void round(std::vector<double>& micros) {
    BareCurl::round(micros, [this] {
      request = exchange.encode();
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.size()));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.data());
      return perform() && exchange.decodeResponse(body).ok() && exchange.response.text == "pong";
    });
  }
};

// Google Benchmark runs each function several times: the floor's handle
// and the requester's session are kept across the runs (never destroyed,
// as transfers may end after main returns), so that every run's exchanges
// reuse one warm connection on both sides and a run's cost is its
// exchanges' alone.
template <class Bare>
Bare& keptFloor(const std::string& path) {
  static Bare* bare = new Bare(setup().server->url(path));
  return *bare;
}

std::shared_ptr<GXURLConnectionSession> keptSession() {
  static auto* session = new std::shared_ptr<GXURLConnectionSession>(
      GXURLConnectionSession::initPersistentSessionWithTimeout(60));
  return *session;
}

using Waiter = plat::testing::CountWaiter;

// One round from the benchmark's thread: each exchange started by `start`
// and its end waited for here.
void outsideRound(std::vector<double>& micros, Waiter& waiter, int& n, const std::function<void()>& start) {
  for (int i = 0; i < kRound; ++i) {
    const auto t0 = Clock::now();
    start();
    waiter.wait(++n);
    micros.push_back(microsSince(t0));
  }
}

// ... each started in the silo.
void outsideRound(std::vector<double>& micros, GXSilo& silo, Waiter& waiter, int& n,
                  const std::function<void()>& startOne) {
  outsideRound(micros, waiter, n, [&] { silo.async(startOne); });
}

// The last signal has returned once a later reactor task has run.
void drainReactor() {
  auto drained = std::make_shared<std::promise<void>>();
  plat::Reactor::shared().post([drained] { drained->set_value(); });
  drained->get_future().wait();
}

// The bookkeeping of a chain: kRound exchanges per round, each timed from
// its start to its end; the last one wakes the benchmark's thread.
struct Chain {
  Waiter waiter;
  int left = 0;
  int rounds = 0;
  bool failed = false;
  Clock::time_point t0;
  std::vector<double>* micros = nullptr;
  // Exchanges that ended in place on the reactor's thread, and all.
  int onReactor = 0;
  int all = 0;
  void reportInPlace(benchmark::State& state) const {
    if (all > 0) state.counters["in_place"] = static_cast<double>(onReactor) / all;
  }
  // True when the owner is to start the next exchange.
  bool ended(bool ok) {
    micros->push_back(microsSince(t0));
    ++all;
    if (plat::Reactor::shared().isCurrent()) ++onReactor;
    failed = failed || !ok;
    if (--left > 0 && !failed) return true;
    waiter.signal();
    return false;
  }
  // Starts one chain where `start` runs it and waits for its end.
  void round(std::vector<double>& out, const std::function<void(std::function<void()>)>& start,
             const std::function<void()>& startNext) {
    micros = &out;
    start([this, startNext] {
      left = kRound;
      startNext();
    });
    waiter.wait(++rounds);
  }
};

// A chain's start for an owner in `silo`: on the reactor's thread, in the
// silo.
std::function<void(std::function<void()>)> inSiloOnReactor(const std::shared_ptr<GXDispatchSilo>& silo) {
  return [silo](std::function<void()> f) {
    plat::Reactor::shared().post([silo, f = std::move(f)]() mutable { silo->runHereOrAsync(std::move(f)); });
  };
}

// The transport alone, from the benchmark's thread: events run on the
// reactor's thread itself.
void BM_HttpTransferGetOutside(benchmark::State& state) {
  Setup& s = setup();
  BareGet& bare = keptFloor<BareGet>("/kib");
  Waiter waiter;
  int n = 0;
  bool failed = false;
  std::string body;
  plat::HttpRequestSpec spec;
  spec.url = s.server->url("/kib");
  spec.timeoutSeconds = kTimeoutSeconds;
  runPair(
      state, [&](std::vector<double>& micros) { bare.round(micros); },
      [&](std::vector<double>& micros) {
        for (int i = 0; i < kRound; ++i) {
          const auto t0 = Clock::now();
          body.clear();
          plat::HttpTransferEvents events;
          events.onData = [&](std::string_view chunk) { body.append(chunk); };
          events.onComplete = [&](const plat::HttpCompletion& c) {
            failed = failed || !c.status.ok() || !c.head || c.head->status != 200 || body.size() != 1024;
            waiter.signal();
          };
          auto t = plat::HttpTransfer::start(plat::HttpSession::shared(), spec, [](std::function<void()> f) { f(); },
                                             std::move(events));
          waiter.wait(++n);
          micros.push_back(microsSince(t0));
        }
      });
  drainReactor();
  if (failed || bare.failed) state.SkipWithError("a request failed");
}
BENCHMARK(BM_HttpTransferGetOutside)->UseRealTime();

// The transport alone, the next transfer started from the last one's
// completion on the reactor's thread.
void BM_HttpTransferGetChained(benchmark::State& state) {
  Setup& s = setup();
  BareGet& bare = keptFloor<BareGet>("/kib");
  Chain chain;
  std::string body;
  plat::HttpRequestSpec spec;
  spec.url = s.server->url("/kib");
  spec.timeoutSeconds = kTimeoutSeconds;
  std::unique_ptr<plat::HttpTransfer> transfer;
  std::function<void()> startNext = [&] {
    chain.t0 = Clock::now();
    body.clear();
    plat::HttpTransferEvents events;
    events.onData = [&](std::string_view chunk) { body.append(chunk); };
    events.onComplete = [&](const plat::HttpCompletion& c) {
      if (chain.ended(c.status.ok() && c.head && c.head->status == 200 && body.size() == 1024)) startNext();
    };
    auto t = plat::HttpTransfer::start(plat::HttpSession::shared(), spec, [](std::function<void()> f) { f(); },
                                       std::move(events));
    if (!t.ok()) {
      chain.ended(false);
      return;
    }
    transfer = std::move(t).value();
  };
  runPair(
      state, [&](std::vector<double>& micros) { bare.round(micros); },
      [&](std::vector<double>& micros) {
        chain.round(micros, [](std::function<void()> f) { plat::Reactor::shared().post(std::move(f)); }, startNext);
      });
  drainReactor();
  plat::Reactor::shared().post([&] { transfer.reset(); });
  drainReactor();
  chain.reportInPlace(state);
  if (chain.failed || bare.failed) state.SkipWithError("a request failed");
}
BENCHMARK(BM_HttpTransferGetChained)->UseRealTime();

// Takes `request` out of `multi` once its exchange has ended and tells
// `ended` whether it was a 200 with the whole body.
void reportEnded(CURLM* multi, BareGet& request, const std::function<void(bool)>& ended) {
  int left = 0;
  while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
    if (m->msg != CURLMSG_DONE) continue;
    const bool ok = m->data.result == CURLE_OK;
    long status = 0;
    curl_easy_getinfo(request.easy, CURLINFO_RESPONSE_CODE, &status);
    curl_multi_remove_handle(multi, request.easy);
    ended(ok && status == 200 && request.body.size() == 1024);
  }
}

// The raw library the way the transport drives it, with none of our layers:
// libcurl's multi socket interface on the reactor, one easy handle reused
// with its options set once, each exchange started from the last one's end
// on the reactor's thread. BM_HttpTransferGetChained's ratio less this one's
// is what the transport itself adds.
struct RawMulti {
  // The floor's own request, options and body.
  BareGet request;
  CURLM* multi = curl_multi_init();
  boost::asio::steady_timer timer{plat::Reactor::shared().context()};
  // A socket stays registered until libcurl closes it, wanting nothing
  // while its connection is idle in the cache.
  struct Watch {
    explicit Watch(curl_socket_t fd) : descriptor(plat::Reactor::shared().context(), fd) {}
    boost::asio::posix::stream_descriptor descriptor;
    int want = 0;
    bool reading = false;
    bool writing = false;
  };
  std::map<curl_socket_t, std::unique_ptr<Watch>> watches;
  std::function<void(bool)> ended;

  explicit RawMulti(const std::string& url) : request(url) {
    curl_easy_setopt(request.easy, CURLOPT_CLOSESOCKETFUNCTION, +[](void* p, curl_socket_t fd) {
      static_cast<RawMulti*>(p)->forget(fd);
      return ::close(fd);
    });
    curl_easy_setopt(request.easy, CURLOPT_CLOSESOCKETDATA, this);
    curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, +[](CURL*, curl_socket_t fd, int what, void* p, void*) {
      static_cast<RawMulti*>(p)->onSocket(fd, what);
      return 0;
    });
    curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, +[](CURLM*, long ms, void* p) {
      static_cast<RawMulti*>(p)->onTimer(ms);
      return 0;
    });
    curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
  }
  void forget(curl_socket_t fd) {
    auto it = watches.find(fd);
    if (it == watches.end()) return;
    boost::system::error_code ignored;
    it->second->descriptor.cancel(ignored);
    it->second->descriptor.release();
    watches.erase(it);
  }
  void onSocket(curl_socket_t fd, int what) {
    auto it = watches.find(fd);
    if (it == watches.end()) it = watches.emplace(fd, std::make_unique<Watch>(fd)).first;
    it->second->want = what == CURL_POLL_REMOVE ? 0 : what;
    arm(fd);
  }
  void arm(curl_socket_t fd) {
    auto it = watches.find(fd);
    if (it == watches.end()) return;
    Watch& w = *it->second;
    if ((w.want & CURL_POLL_IN) != 0 && !w.reading) {
      w.reading = true;
      w.descriptor.async_wait(boost::asio::posix::descriptor_base::wait_read, [this, &w, fd](boost::system::error_code ec) {
        if (ec == boost::asio::error::operation_aborted) return;  // forgotten
        w.reading = false;
        if ((w.want & CURL_POLL_IN) != 0) action(fd, ec ? CURL_CSELECT_ERR : CURL_CSELECT_IN);
      });
    }
    if ((w.want & CURL_POLL_OUT) != 0 && !w.writing) {
      w.writing = true;
      w.descriptor.async_wait(boost::asio::posix::descriptor_base::wait_write, [this, &w, fd](boost::system::error_code ec) {
        if (ec == boost::asio::error::operation_aborted) return;
        w.writing = false;
        if ((w.want & CURL_POLL_OUT) != 0) action(fd, ec ? CURL_CSELECT_ERR : CURL_CSELECT_OUT);
      });
    }
  }
  void onTimer(long ms) {
    timer.cancel();
    if (ms < 0) return;
    timer.expires_after(std::chrono::milliseconds(ms));
    timer.async_wait([this](boost::system::error_code ec) {
      if (!ec) action(CURL_SOCKET_TIMEOUT, 0);
    });
  }
  void action(curl_socket_t fd, int events) {
    int running = 0;
    curl_multi_socket_action(multi, fd, events, &running);
    reportEnded(multi, request, ended);
    if (fd != CURL_SOCKET_TIMEOUT) arm(fd);
  }
  void start() {
    request.body.clear();
    curl_multi_add_handle(multi, request.easy);
    // Sent in this step rather than after the "at once" timer.
    action(CURL_SOCKET_TIMEOUT, 0);
  }
};

void BM_RawMultiSocketGetChained(benchmark::State& state) {
  Setup& s = setup();
  BareGet& bare = keptFloor<BareGet>("/kib");
  // Kept across runs, as the floor's handle is.
  static RawMulti* raw = new RawMulti(s.server->url("/kib"));
  Chain chain;
  std::function<void()> startNext = [&] {
    chain.t0 = Clock::now();
    raw->start();
  };
  raw->ended = [&](bool ok) {
    if (chain.ended(ok)) startNext();
  };
  runPair(
      state, [&](std::vector<double>& micros) { bare.round(micros); },
      [&](std::vector<double>& micros) {
        chain.round(micros, [](std::function<void()> f) { plat::Reactor::shared().post(std::move(f)); }, startNext);
      });
  // The last end has returned before its chain goes.
  drainReactor();
  chain.reportInPlace(state);
  if (chain.failed || bare.failed) state.SkipWithError("a request failed");
}
BENCHMARK(BM_RawMultiSocketGetChained)->UseRealTime();

// The raw library on a thread of its own, with none of our layers: a multi
// loop waiting in curl_multi_poll, one easy handle reused with its options
// set once. start(), from another thread, wakes the loop, which adds the
// handle and sends in that step (as an add from outside the reactor wakes
// it through the transport's event counter); `ended` runs on the loop's
// thread. Made for each run: runPair's first round connects it before
// timing, and the thread ends with the run.
struct RawMultiThread {
  BareGet request;
  CURLM* multi = curl_multi_init();
  std::function<void(bool)> ended;
  std::atomic<bool> asked{false};
  std::atomic<bool> stopping{false};
  // Last, so that it starts once the rest is made.
  std::thread loop{[this] { run(); }};

  RawMultiThread(const std::string& url, std::function<void(bool)> onEnd)
      : request(url), ended(std::move(onEnd)) {}
  ~RawMultiThread() {
    stopping = true;
    curl_multi_wakeup(multi);
    loop.join();
    curl_multi_cleanup(multi);
  }
  void start() {
    asked = true;
    curl_multi_wakeup(multi);
  }
  void run() {
    while (!stopping) {
      if (asked.exchange(false)) {
        request.body.clear();
        curl_multi_add_handle(multi, request.easy);
      }
      int running = 0;
      curl_multi_perform(multi, &running);
      reportEnded(multi, request, ended);
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
  }
};

// Two hand-offs per exchange, as BM_HttpTransferGetOutside has: the start
// from the benchmark's thread to the loop (the reactor), the end from the
// loop back.
void BM_RawMultiThreadGetOutside(benchmark::State& state) {
  Setup& s = setup();
  BareGet& bare = keptFloor<BareGet>("/kib");
  Waiter waiter;
  bool failed = false;
  int n = 0;
  RawMultiThread raw(s.server->url("/kib"), [&](bool ok) {
    failed = failed || !ok;
    waiter.signal();
  });
  runPair(
      state, [&](std::vector<double>& micros) { bare.round(micros); },
      [&](std::vector<double>& micros) { outsideRound(micros, waiter, n, [&] { raw.start(); }); });
  if (failed || bare.failed) state.SkipWithError("a request failed");
}
BENCHMARK(BM_RawMultiThreadGetOutside)->UseRealTime();

// Three, as BM_GXHttpRequestGetOutside and BM_SessionRequesterPostOutside
// have: the start from the benchmark's thread to a relay thread (the silo's
// worker), from the relay to the loop (the reactor), and the end from the
// loop's thread straight back (where the idle silo runs the completion in
// place).
void BM_RawMultiThreadRelayGetOutside(benchmark::State& state) {
  Setup& s = setup();
  BareGet& bare = keptFloor<BareGet>("/kib");
  Waiter waiter, relayWaiter;
  bool failed = false;
  bool stopping = false;
  int n = 0;
  RawMultiThread raw(s.server->url("/kib"), [&](bool ok) {
    failed = failed || !ok;
    waiter.signal();
  });
  std::thread relay([&] {
    for (long k = 1;; ++k) {
      relayWaiter.wait(k);
      if (stopping) return;
      raw.start();
    }
  });
  runPair(
      state, [&](std::vector<double>& micros) { bare.round(micros); },
      [&](std::vector<double>& micros) { outsideRound(micros, waiter, n, [&] { relayWaiter.signal(); }); });
  stopping = true;
  relayWaiter.signal();
  relay.join();
  if (failed || bare.failed) state.SkipWithError("a request failed");
}
BENCHMARK(BM_RawMultiThreadRelayGetOutside)->UseRealTime();

// A GXHttpRequest's data callback for an owner of type T: the body kept.
template <class T>
void keepData(GXHttpRequest*, const uint8_t* bytes, size_t count, void* context) {
  static_cast<T*>(context)->body.append(reinterpret_cast<const char*>(bytes), count);
}

// The owner of a GXHttpRequest: its body and the end of each exchange.
struct Owner {
  std::string body;
  bool failed = false;
  Waiter waiter;
  static void onResponse(GXHttpRequest*, const plat::HttpResponseHead* head, void* context) {
    auto* o = static_cast<Owner*>(context);
    o->failed = o->failed || head == nullptr || head->status != 200 || o->body.size() != 1024;
    o->waiter.signal();
  }
};

void BM_GXHttpRequestGetOutside(benchmark::State& state) {
  Setup& s = setup();
  BareGet& bare = keptFloor<BareGet>("/kib");
  auto silo = GXDispatchSilo::create("GXHttpRequestBenchmark");
  Owner owner;
  std::unique_ptr<GXHttpRequest> request;
  silo->sync([&] { request = std::make_unique<GXHttpRequest>(silo, &Owner::onResponse, &keepData<Owner>, &owner); });
  const std::string url = s.server->url("/kib");
  int n = 0;
  runPair(
      state, [&](std::vector<double>& micros) { bare.round(micros); },
      [&](std::vector<double>& micros) {
        outsideRound(micros, *silo, owner.waiter, n, [&] {
          owner.body.clear();
          if (!request->setup(url.c_str(), GXHttpRequest::kGet, nullptr) || !request->send(kTimeoutSeconds)) {
            owner.failed = true;
            owner.waiter.signal();
          }
        });
      });
  silo->sync([&] { request.reset(); });
  if (owner.failed || bare.failed) state.SkipWithError("a request failed");
}
BENCHMARK(BM_GXHttpRequestGetOutside)->UseRealTime();

// Two requests taking turns: a request is idle again only after its response
// callback returned, so the callback sends the next one on the other.
struct RequestChain : Chain {
  std::string url;
  std::string body;
  std::unique_ptr<GXHttpRequest> requests[2];
  int sent = 0;

  void sendNext() {
    GXHttpRequest& r = *requests[sent++ % 2];
    t0 = Clock::now();
    body.clear();
    if (!r.setup(url.c_str(), GXHttpRequest::kGet, nullptr) || !r.send(kTimeoutSeconds)) ended(false);
  }
  static void onResponse(GXHttpRequest*, const plat::HttpResponseHead* head, void* context) {
    auto* c = static_cast<RequestChain*>(context);
    if (c->ended(head != nullptr && head->status == 200 && c->body.size() == 1024)) c->sendNext();
  }
};

void BM_GXHttpRequestGetChained(benchmark::State& state) {
  Setup& s = setup();
  BareGet& bare = keptFloor<BareGet>("/kib");
  auto silo = GXDispatchSilo::create("GXHttpRequestBenchmark");
  RequestChain chain;
  chain.url = s.server->url("/kib");
  silo->sync([&] {
    for (auto& r : chain.requests) {
      r = std::make_unique<GXHttpRequest>(silo, &RequestChain::onResponse, &keepData<RequestChain>, &chain);
    }
  });
  runPair(
      state, [&](std::vector<double>& micros) { bare.round(micros); },
      [&](std::vector<double>& micros) {
        chain.round(micros, inSiloOnReactor(silo), [&] { chain.sendNext(); });
      });
  silo->sync([&] {
    for (auto& r : chain.requests) r.reset();
  });
  chain.reportInPlace(state);
  if (chain.failed || bare.failed) state.SkipWithError("a request failed");
}
BENCHMARK(BM_GXHttpRequestGetChained)->UseRealTime();

struct Delegate : plat::ProtobufRequesterDelegate {
  Waiter waiter;
  bool failed = false;
  void requesterDidReceiveResponse(plat::ProtobufRequester&, plat::ProtobufRequest&) override {}
  void requesterDidFinish(plat::ProtobufRequester&) override { waiter.signal(); }
  void requesterDidFail(plat::ProtobufRequester&, const plat::ProtobufRequesterError&) override {
    failed = true;
    waiter.signal();
  }
};

void BM_SessionRequesterPostOutside(benchmark::State& state) {
  Setup& s = setup();
  BarePost& bare = keptFloor<BarePost>("/pb");
  auto silo = GXDispatchSilo::create("GXPCPBRequesterBenchmark");
  auto session = keptSession();
  Delegate delegate;
  plat::testing::EchoExchange exchange(1, "ping");
  GXPCPBRequester requester(s.server->url("/pb"), &delegate,
                            [silo](std::function<void()> f) { silo->runHereOrAsync(std::move(f)); }, session);
  requester.setRequest(&exchange);
  requester.setTimeout(kTimeoutSeconds);
  int n = 0;
  runPair(
      state, [&](std::vector<double>& micros) { bare.round(micros); },
      [&](std::vector<double>& micros) {
        outsideRound(micros, *silo, delegate.waiter, n, [&] { requester.start(); });
      });
  silo->sync([&] { requester.cancel(); });
  if (delegate.failed || bare.failed || exchange.response.text != "pong") state.SkipWithError("a request failed");
}
BENCHMARK(BM_SessionRequesterPostOutside)->UseRealTime();

// The delegate starts the next request when one finishes.
struct ChainDelegate : Chain, plat::ProtobufRequesterDelegate {
  GXPCPBRequester* requester = nullptr;

  void startNext() {
    t0 = Clock::now();
    requester->start();
  }
  void requesterDidReceiveResponse(plat::ProtobufRequester&, plat::ProtobufRequest&) override {}
  void requesterDidFinish(plat::ProtobufRequester&) override {
    if (ended(true)) startNext();
  }
  void requesterDidFail(plat::ProtobufRequester&, const plat::ProtobufRequesterError&) override { ended(false); }
};

void BM_SessionRequesterPostChained(benchmark::State& state) {
  Setup& s = setup();
  BarePost& bare = keptFloor<BarePost>("/pb");
  auto silo = GXDispatchSilo::create("GXPCPBRequesterBenchmark");
  auto session = keptSession();
  ChainDelegate delegate;
  plat::testing::EchoExchange exchange(1, "ping");
  GXPCPBRequester requester(s.server->url("/pb"), &delegate,
                            [silo](std::function<void()> f) { silo->runHereOrAsync(std::move(f)); }, session);
  requester.setRequest(&exchange);
  requester.setTimeout(kTimeoutSeconds);
  delegate.requester = &requester;
  runPair(
      state, [&](std::vector<double>& micros) { bare.round(micros); },
      [&](std::vector<double>& micros) {
        delegate.round(micros, inSiloOnReactor(silo), [&] { delegate.startNext(); });
      });
  silo->sync([&] { requester.cancel(); });
  delegate.reportInPlace(state);
  if (delegate.failed || bare.failed || exchange.response.text != "pong") state.SkipWithError("a request failed");
}
BENCHMARK(BM_SessionRequesterPostChained)->UseRealTime();

}  // namespace
