// Sequential 1 KiB GETs (and small protobuf POSTs) on one kept-alive HTTPS
// connection to gx_https_bench_server, through GXHttpRequest and a session
// requester, beside the floor: a bare libcurl loop reusing one easy handle.
// Reports requests/s (items_per_second), p50/p99 latency in microseconds and
// cpu_us, the process's CPU time per request (every thread but the server's).
//
// Two shapes: each request sent from the benchmark's thread into the owner's
// silo and its end waited for there (two thread hand-offs the bare loop does
// not have), and "Chained": the owner sends its next request from its own
// callback, kChain per iteration, as a service's follow-ups do.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <future>
#include <mutex>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Shared/GXHttpRequest.h"
#include "geofixd/Shared/GXPCPBRequester.h"
#include "geofixd/Shared/GXURLConnectionSession.h"
#include "platform/http/HttpSession.h"
#include "platform/http/TrustAnchors.h"
#include "platform/http/testing/EchoExchange.h"
#include "platform/http/testing/HttpsTestServer.h"
#include "platform/reactor/Reactor.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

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

// Reports the latencies, and the process's CPU time per request since
// cpuStart (independent of how loaded the machine is).
void report(benchmark::State& state, std::vector<double>& micros, double cpuStart) {
  if (!micros.empty()) state.counters["cpu_us"] = (processCpuMicros() - cpuStart) / static_cast<double>(micros.size());
  std::sort(micros.begin(), micros.end());
  if (!micros.empty()) {
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  }
  state.SetItemsProcessed(static_cast<int64_t>(micros.size()));
}

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

// The floor: one easy handle reused, blocking, on the benchmark's thread.
void curlLoop(benchmark::State& state, CURL* easy) {
  const double cpuStart = processCpuMicros();
  curl_easy_setopt(easy, CURLOPT_CAINFO, setup().certs.ca().c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  std::vector<double> micros;
  for (auto _ : state) {
    auto t0 = Clock::now();
    if (curl_easy_perform(easy) != CURLE_OK) state.SkipWithError("transfer failed");
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  curl_easy_cleanup(easy);
  report(state, micros, cpuStart);
}

void BM_BareCurlGet(benchmark::State& state) {
  Setup& s = setup();
  CURL* easy = curl_easy_init();
  const std::string url = s.server->url("/kib");
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curlLoop(state, easy);
}
BENCHMARK(BM_BareCurlGet)->UseRealTime();

struct Waiter {
  std::mutex mutex;
  std::condition_variable cv;
  int done = 0;
  // Notified after the lock is let go, so the woken thread does not run
  // into it still held: the owner of a waiter lets the signalling thread
  // finish (a sync into the silo it signals from, a reactor round) before
  // dropping it.
  void signal() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      ++done;
    }
    cv.notify_one();
  }
  void wait(int n) {
    std::unique_lock<std::mutex> lock(mutex);
    cv.wait(lock, [&] { return done >= n; });
  }
};

// The transport alone: events run on the reactor thread itself.
void BM_HttpTransferGet(benchmark::State& state) {
  Setup& s = setup();
  const double cpuStart = processCpuMicros();
  Waiter waiter;
  std::vector<double> micros;
  int n = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    plat::HttpRequestSpec spec;
    spec.url = s.server->url("/kib");
    plat::HttpTransferEvents events;
    events.onComplete = [&](const plat::HttpCompletion&) { waiter.signal(); };
    auto t = plat::HttpTransfer::start(plat::HttpSession::shared(), spec, [](std::function<void()> f) { f(); },
                                       std::move(events));
    waiter.wait(++n);
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  // The last signal has returned once a later reactor task has run.
  auto drained = std::make_shared<std::promise<void>>();
  plat::Reactor::shared().post([drained] { drained->set_value(); });
  drained->get_future().wait();
  report(state, micros, cpuStart);
}
BENCHMARK(BM_HttpTransferGet)->UseRealTime();

void BM_GXHttpRequestGet(benchmark::State& state) {
  Setup& s = setup();
  const double cpuStart = processCpuMicros();
  auto silo = GXDispatchSilo::create("GXHttpRequestBenchmark");
  Waiter waiter;
  std::unique_ptr<GXHttpRequest> request;
  silo->sync([&] {
    request = std::make_unique<GXHttpRequest>(
        silo, [](GXHttpRequest*, const plat::HttpResponseHead*, void* c) { static_cast<Waiter*>(c)->signal(); },
        [](GXHttpRequest*, const uint8_t*, size_t, void*) {}, &waiter);
  });
  const std::string url = s.server->url("/kib");
  std::vector<double> micros;
  int n = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    silo->async([&] {
      request->setup(url.c_str(), GXHttpRequest::kGet, nullptr);
      request->send(30.0);
    });
    waiter.wait(++n);
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  silo->sync([&] { request.reset(); });
  report(state, micros, cpuStart);
}
BENCHMARK(BM_GXHttpRequestGet)->UseRealTime();

constexpr int kChain = 64;

// The bookkeeping of a chain: kChain exchanges per iteration, each timed
// from its start to its end; the last one wakes the benchmark's thread.
struct Chain {
  Waiter waiter;
  int left = 0;
  int rounds = 0;
  bool failed = false;
  Clock::time_point t0;
  std::vector<double> micros;
  // Exchanges that ended in place on the reactor's thread.
  int onReactor = 0;

  // The share of them, as a counter.
  void reportInPlace(benchmark::State& state) const {
    if (!micros.empty()) state.counters["in_place"] = static_cast<double>(onReactor) / static_cast<double>(micros.size());
  }
  // True when the owner is to start the next exchange.
  bool ended(bool ok) {
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    if (plat::Reactor::shared().isCurrent()) ++onReactor;
    failed = failed || !ok;
    if (--left > 0 && !failed) return true;
    waiter.signal();
    return false;
  }
  // Each iteration starts one chain in the silo and waits for its end.
  void run(benchmark::State& state, GXSilo& silo, const std::function<void()>& startNext) {
    for (auto _ : state) {
      silo.async([&] {
        left = kChain;
        startNext();
      });
      waiter.wait(++rounds);
    }
  }
};

// Two requests taking turns: a request is idle again only after its response
// callback returned, so the callback sends the next one on the other.
struct RequestChain : Chain {
  std::string url;
  std::unique_ptr<GXHttpRequest> requests[2];
  int sent = 0;

  void sendNext() {
    GXHttpRequest& r = *requests[sent++ % 2];
    t0 = Clock::now();
    if (!r.setup(url.c_str(), GXHttpRequest::kGet, nullptr) || !r.send(30.0)) failed = true;
  }
  static void onResponse(GXHttpRequest*, const plat::HttpResponseHead* head, void* context) {
    auto* c = static_cast<RequestChain*>(context);
    if (c->ended(head != nullptr && head->status == 200)) c->sendNext();
  }
};

void BM_GXHttpRequestGetChained(benchmark::State& state) {
  Setup& s = setup();
  const double cpuStart = processCpuMicros();
  auto silo = GXDispatchSilo::create("GXHttpRequestBenchmark");
  RequestChain chain;
  chain.url = s.server->url("/kib");
  silo->sync([&] {
    for (auto& r : chain.requests) {
      r = std::make_unique<GXHttpRequest>(silo, &RequestChain::onResponse,
                                          [](GXHttpRequest*, const uint8_t*, size_t, void*) {}, &chain);
    }
  });
  chain.run(state, *silo, [&] { chain.sendNext(); });
  silo->sync([&] {
    for (auto& r : chain.requests) r.reset();
  });
  if (chain.failed) state.SkipWithError("a request failed");
  chain.reportInPlace(state);
  report(state, chain.micros, cpuStart);
}
BENCHMARK(BM_GXHttpRequestGetChained)->UseRealTime();

struct Delegate : plat::ProtobufRequesterDelegate {
  Waiter* waiter;
  void requesterDidReceiveResponse(plat::ProtobufRequester&, plat::ProtobufRequest&) override {}
  void requesterDidFinish(plat::ProtobufRequester&) override { waiter->signal(); }
  void requesterDidFail(plat::ProtobufRequester&, const plat::ProtobufRequesterError&) override { waiter->signal(); }
};

void BM_BareCurlPost(benchmark::State& state) {
  Setup& s = setup();
  CURL* easy = curl_easy_init();
  const std::string url = s.server->url("/pb");
  const std::string body = plat::testing::EchoExchange(1, "ping").encode();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/x-protobuf");
  headers = curl_slist_append(headers, "X-Zarvo-Request-Type: 7");
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curlLoop(state, easy);
  curl_slist_free_all(headers);
}
BENCHMARK(BM_BareCurlPost)->UseRealTime();

void BM_SessionRequesterPost(benchmark::State& state) {
  Setup& s = setup();
  const double cpuStart = processCpuMicros();
  auto silo = GXDispatchSilo::create("GXPCPBRequesterBenchmark");
  auto session = GXURLConnectionSession::initPersistentSessionWithTimeout(60);
  Waiter waiter;
  Delegate delegate;
  delegate.waiter = &waiter;
  plat::testing::EchoExchange exchange(1, "ping");
  GXPCPBRequester requester(s.server->url("/pb"), &delegate,
                            [silo](std::function<void()> f) { silo->runHereOrAsync(std::move(f)); }, session);
  requester.setRequest(&exchange);
  std::vector<double> micros;
  int n = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    silo->async([&] { requester.start(); });
    waiter.wait(++n);
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  silo->sync([&] { requester.cancel(); });
  if (exchange.response.text != "pong") state.SkipWithError("no response");
  report(state, micros, cpuStart);
}
BENCHMARK(BM_SessionRequesterPost)->UseRealTime();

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
  const double cpuStart = processCpuMicros();
  auto silo = GXDispatchSilo::create("GXPCPBRequesterBenchmark");
  auto session = GXURLConnectionSession::initPersistentSessionWithTimeout(60);
  ChainDelegate delegate;
  plat::testing::EchoExchange exchange(1, "ping");
  GXPCPBRequester requester(s.server->url("/pb"), &delegate,
                            [silo](std::function<void()> f) { silo->runHereOrAsync(std::move(f)); }, session);
  requester.setRequest(&exchange);
  delegate.requester = &requester;
  delegate.run(state, *silo, [&] { delegate.startNext(); });
  silo->sync([&] { requester.cancel(); });
  if (delegate.failed || exchange.response.text != "pong") state.SkipWithError("a request failed");
  delegate.reportInPlace(state);
  report(state, delegate.micros, cpuStart);
}
BENCHMARK(BM_SessionRequesterPostChained)->UseRealTime();

}  // namespace
