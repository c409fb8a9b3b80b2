// Latency of location delivery: from the simulated provider's publication of
// a fix to the client reading the location message, with 1, 10, 100 and 1,000
// registered, subscribed clients, as p50 and p99 counters (microseconds, over
// every client's reading; a reading that never came fails the run). The
// clients are another process ("<self> --read N service subscribe") that
// connects N times to the daemon's registration channel, registers, subscribes
// to locations and then reads all its sockets with one epoll loop, stamping
// each location frame with the monotonic clock. The road is the daemon's own:
// the simulated provider, the location controller, the filtered location
// controller and the client manager's sessions, started in the daemon's order;
// the clients are preauthorized by an entitlement grant, as the process tests
// do. Beside it, the floor: the same frame bytes written to as many connected
// stream sockets read by the same kind of process. Run both with
// --benchmark_filter='Publication|SocketFanOut', or the two alternated round
// by round with --benchmark_filter=Beside.
//
// Motion activity on the same road: the clients are also entitled to motion
// activity and subscribed to it; a round publishes one activity from the
// vended motion state service and waits until every client has read its
// "kGXConnectionMessageMotionActivityUpdate", beside a round of one fix to
// the same sessions (--benchmark_filter=ActivityBesideLocation; the location
// message of one fix and the activity message are of a size, both reported).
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
#include <cmath>
#include <cstring>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Core/GXClientManager.h"
#include "geofixd/Daemon/Core/GXClientManagerAdapter.h"
#include "geofixd/Daemon/Core/GXConnectionMessage.h"
#include "geofixd/Daemon/Core/GXDaemonClientAuthorization.h"
#include "geofixd/Daemon/Core/GXDaemonServices.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionState.h"
#include "geofixd/Daemon/Providers/Location/GXLocationController.h"
#include "geofixd/Daemon/Providers/Location/GXLocationRecordBytes.h"
#include "geofixd/Daemon/Providers/Location/GXSimulatedLocationProvider.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXNameValuePair.h"
#include "geofixd/Shared/Motion/MVMotionActivity.h"
#include "platform/ipc/Frame.h"
#include "platform/ipc/ServiceSocket.h"
#include "platform/plist/Plist.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/TempPattern.h"

extern char** environ;

namespace {

// The daemon's service classes, registered before any benchmark runs.
[[maybe_unused]] const bool kServices = [] {
  GXDaemonServices::registerClasses();
  return true;
}();

using Clock = std::chrono::steady_clock;

// One temporary root for the run, before anything reads PLATFORM_ROOT;
// removed at exit (the path outlives the static destructors).
const std::string& benchRoot() {
  static const std::string* const root = [] {
    std::string pattern = plat::testing::tempPattern("gx_delivery_bench.XXXXXX");
    const char* made = mkdtemp(pattern.data());
    auto* path = new std::string(made ? made : "/tmp/gx_delivery_bench");
    setenv("PLATFORM_ROOT", path->c_str(), 1);
    if (made) std::atexit([] { std::filesystem::remove_all(benchRoot()); });
    return path;
  }();
  return *root;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t at = std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())));
  return values[at];
}

// CPU time of this process (every thread), in microseconds: the work a
// round costs, whatever the machine's load does to its latency.
double processCpuMicros() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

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
  std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof address.sun_path - 1));
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::vector<uint8_t> messageFrame(const std::string& name, const GXNameValuePair& payload) {
  GXConnectionMessage message(name, payload);
  std::vector<uint8_t> frame;
  plat::ipc::encodeFrame(plat::ipc::FrameKind::kMessage, 1, message.getName(), &message.getInfo()->bytes(), frame)
      .ignoreError();
  return frame;
}

// The timestamp of the first fix of a location message's payload (the
// location controller's filter moves the coordinate, never the time); NaN
// when there is none.
double timestampOf(const uint8_t* payload, size_t size) {
  plat::ValueRef decoded = plat::plist::decode(payload, size);
  if (!decoded) return std::nan("");
  GXNameValuePair info(decoded);
  const char* bytes = nullptr;
  unsigned int length = 0;
  std::vector<GXClientLocation> fixes;
  if (!info.get("Locations", bytes, length, 0) ||
      !GXClientLocationsFromBytes(reinterpret_cast<const uint8_t*>(bytes), length, fixes) || fixes.empty())
    return std::nan("");
  return fixes.front().timestamp;
}

// The start time of a motion activity message's activity; NaN when there is
// none.
double activityStartOf(const uint8_t* payload, size_t size) {
  plat::ValueRef decoded = plat::plist::decode(payload, size);
  plat::ValueRef activity = decoded ? decoded->entry("MVMotionActivityData") : nullptr;
  plat::ValueRef start = activity ? activity->entry(MVMotionActivity::kStartTimeKey) : nullptr;
  if (!start) return std::nan("");
  if (start->is(plat::Kind::Date)) return start->dateValue();
  double out = std::nan("");
  start->numberAs(out);
  return out;
}

enum Kind : uint32_t { kLocationFrame = 0, kActivityFrame = 1 };

// What the client process reports for every location or activity frame it
// read whole.
struct Reading {
  uint64_t stamp;
  double timestamp;  // the fix's, or the activity's start time
  uint32_t kind;
};

// What the reader's connections ask for.
enum class Mode { kPlain, kLocations, kLocationsAndActivity };

// The client process: N sockets to `service`, each registered and subscribed
// to locations (and motion activity) unless plain, then one epoll loop and a
// reading on stdout for every location or activity frame (stamped first,
// decoded after).
[[noreturn]] void runReader(int n, const std::string& service, Mode mode) {
  const bool subscribe = mode != Mode::kPlain;
  const int epoll = epoll_create1(EPOLL_CLOEXEC);
  struct Peer {
    int fd;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> hello;
  if (subscribe) {
    GXNameValuePair location;
    location.set("kGXConnectionMessageSubscribeKey", true);
    location.set("kGXConnectionMessageDesiredAccuracyKey", 10.0);
    location.set("kGXConnectionMessageDistanceFilterKey", -1.0);
    hello = messageFrame("kGXConnectionMessageRegistration", GXNameValuePair());
    const std::vector<uint8_t> subscription = messageFrame("kGXConnectionMessageLocation", location);
    hello.insert(hello.end(), subscription.begin(), subscription.end());
  }
  if (mode == Mode::kLocationsAndActivity) {
    GXNameValuePair activity;
    activity.set("kGXConnectionMessageSubscribeKey", true);
    const std::vector<uint8_t> subscription = messageFrame("kGXConnectionMessageMotionActivityUpdate", activity);
    hello.insert(hello.end(), subscription.begin(), subscription.end());
  }
  std::vector<Peer> peers(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    int fd;
    while ((fd = connectTo(service)) < 0) usleep(1000);
    if (!hello.empty() && ::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(hello.size()))
      std::_Exit(1);
    peers[static_cast<size_t>(i)].fd = fd;
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.u32 = static_cast<uint32_t>(i);
    epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &e);
  }
  const char ready = 'R';
  if (::write(1, &ready, 1) != 1) std::_Exit(1);
  std::vector<epoll_event> events(1024);
  struct Seen {
    uint64_t stamp;
    Peer* peer;
    size_t at;
    Kind kind;
  };
  std::vector<Seen> seen;
  std::vector<Reading> readings;
  uint8_t chunk[64 * 1024];
  const std::string location = "kGXConnectionMessageLocation";
  const std::string activity = "kGXConnectionMessageMotionActivityUpdate";
  for (;;) {
    const int got = epoll_wait(epoll, events.data(), static_cast<int>(events.size()), -1);
    if (got < 0) continue;
    seen.clear();
    readings.clear();
    std::vector<size_t> consumed(static_cast<size_t>(got), 0);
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
        if (location.compare(0, std::string::npos, name, nameLength) == 0)
          seen.push_back({monotonicNanos(), &peer, at, kLocationFrame});
        else if (activity.compare(0, std::string::npos, name, nameLength) == 0)
          seen.push_back({monotonicNanos(), &peer, at, kActivityFrame});
        at += plat::ipc::kFrameHeaderSize + body;
      }
      consumed[static_cast<size_t>(k)] = at;
    }
    // Decoded once every frame of this wake-up is stamped.
    for (const Seen& s : seen) {
      const uint8_t* frame = s.peer->bytes.data() + s.at;
      uint32_t body, nameLength;
      std::memcpy(&body, frame + 4, 4);
      std::memcpy(&nameLength, frame + 12, 4);
      const uint8_t* payload = frame + plat::ipc::kFrameHeaderSize + nameLength;
      readings.push_back({s.stamp,
                          s.kind == kLocationFrame ? timestampOf(payload, body - nameLength)
                                                   : activityStartOf(payload, body - nameLength),
                          s.kind});
    }
    for (int k = 0; k < got; ++k) {
      Peer& peer = peers[events[static_cast<size_t>(k)].data.u32];
      const size_t at = consumed[static_cast<size_t>(k)];
      peer.bytes.erase(peer.bytes.begin(), peer.bytes.begin() + static_cast<std::ptrdiff_t>(at));
    }
    const size_t size = readings.size() * sizeof(Reading);
    if (size && ::write(1, readings.data(), size) != static_cast<ssize_t>(size)) std::_Exit(1);
  }
}

// A reader process connected N times to a service; its readings on a pipe.
class Reader {
 public:
  Reader(int n, const std::string& service, Mode mode) : fWanted(n) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string count = std::to_string(n);
    const char* modeName = mode == Mode::kPlain ? "plain" : mode == Mode::kLocations ? "subscribe" : "motion";
    char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>("--read"), const_cast<char*>(count.c_str()),
                    const_cast<char*>(service.c_str()), const_cast<char*>(modeName), nullptr};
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
    return fPid > 0 && readSome(&c, 1, std::chrono::seconds(120));
  }
  // The N readings of the fix (or activity) of `timestamp` after `start`
  // (steady clock), in microseconds; readings of other fixes are passed over;
  // fewer when some never came.
  std::vector<double> collect(Clock::time_point start, double timestamp, std::chrono::seconds limit,
                              Kind kind = kLocationFrame) {
    std::vector<double> out;
    const auto begin = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count());
    const auto deadline = Clock::now() + limit;
    Reading r{};
    while (static_cast<int>(out.size()) < fWanted) {
      const auto left = std::chrono::duration_cast<std::chrono::seconds>(deadline - Clock::now());
      if (left.count() < 0 || !readSome(&r, sizeof r, std::max(left, std::chrono::seconds(0)))) break;
      // A NaN timestamp takes any reading of the kind.
      if (r.kind == kind && (std::isnan(timestamp) || r.timestamp == timestamp))
        out.push_back(static_cast<double>(r.stamp - begin) / 1000.0);
    }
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

// The daemon's location road, started once for the run in the daemon's
// order: the controllers, the controller's own start after the filtered
// one, simulation switched on, then the client manager and its channel.
GXClientManager* locationRoad() {
  static GXClientManager* const manager = [] {
    const std::string& root = benchRoot();
    std::filesystem::create_directories(root + "/etc");
    {
      std::ofstream grants(root + "/etc/entitlements.plist");
      grants << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>Grants</key><array>"
             << "<dict><key>UID</key><integer>" << getuid() << "</integer><key>Executable</key><string>"
             << std::filesystem::canonical("/proc/self/exe").string() << "</string><key>Entitlements</key><dict>"
             << "<key>com.zarvo.geofixd.preauthorized</key><true/>"
             << "<key>com.zarvo.geofixd.activity</key><true/></dict></dict></array></dict></plist>\n";
    }
    plat::prefs::setValue("com.zarvo.geofixd", "LocationServicesEnabledIn8_0", plat::Value::boolean(true), "mobile");
    // No run loop serves the main silo here (this thread runs the benchmarks),
    // so its heartbeats only pile up, and the vendor would end the run with
    // status 1 once it is nine behind (about 135 s in).
    plat::prefs::setValue("com.zarvo.geofixd", "GXServiceVendor.HeartbeatCheckInterval", plat::Value::float64(0),
                          "mobile");
    GXDaemonClientAuthorization::setThisProcessIsTheDaemon(true);
    GXServiceVendor::ensureServiceIsRunning("GXLocationController");
    GXServiceVendor::ensureServiceIsRunning("GXFilteredLocationController");
    GXLocationController::doSync([](GXLocationController* c) {
      if (c) c->start();
    });
    GXLocationController::doSync([](GXLocationController* c) {
      if (c) c->setSimulationEnabled(true);
    });
    GXServiceVendor::ensureServiceIsRunning("GXClientManager");
    auto silo = GXClientManagerAdapter::getSilo();
    GXClientManager* made = nullptr;
    silo->sync([&] { made = GXClientManager::instanceForSilo(silo); });
    if (made) silo->sync([&] { made->checkLocationServicesEnabledState(); });
    return made;
  }();
  return manager;
}

size_t sessionCount(GXClientManager* manager) {
  size_t n = 0;
  GXClientManagerAdapter::getSilo()->sync([&] {
    GXMutexGuard guard(manager->mutex());
    n = manager->clients().size();
  });
  return n;
}

// A fix at `latitude`, stamped now and later than `after`: its timestamp
// tells the readings of one round from the others. A GPS fix, as the
// simulation sends: a fix of no known type costs the filters an error record
// each (to the system log), which no real road pays.
GXClientLocation fixAt(double latitude, double after) {
  GXClientLocation fix;
  fix.type = kGXLocationTypeGPS;
  fix.coordinate = {latitude, -122.0};
  fix.horizontalAccuracy = 5;
  fix.timestamp = std::max(GXCommonGetCurrentReferenceTime(), after + 1e-3);
  fix.lifespan = 30;
  return fix;
}

// The motion state service on top, vended for the sessions' activity
// subscriptions, which it serves as the coprocessor's variant does.
bool motionRoad() {
  static const bool running = [] {
    if (!locationRoad()) return false;
    GXMotionState::setCoprocessorVariantCreated(true);
    GXServiceVendor::ensureServiceIsRunning(GXMotionState::kServiceName);
    return GXServiceVendor::isServiceRunning(GXMotionState::kServiceName);
  }();
  return running;
}

// N clients registered and subscribed on the daemon's channel (with
// `activity`, to motion activity too).
class DeliveryRig {
 public:
  explicit DeliveryRig(int clients, bool activity = false) {
    fManager = locationRoad();
    if (!fManager || (activity && !motionRoad())) return;
    // The channel opens in the manager's silo after it starts.
    const std::string channel =
        plat::ipc::serviceSocketPath(GXClientManager::kRegistrationServiceName).valueOr(std::string());
    for (auto deadline = Clock::now() + std::chrono::seconds(60); !std::filesystem::exists(channel);) {
      if (Clock::now() > deadline) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    fReader = std::make_unique<Reader>(clients, GXClientManager::kRegistrationServiceName,
                                       activity ? Mode::kLocationsAndActivity : Mode::kLocations);
    if (!fReader->waitReady()) return;
    // Every client has its fix once one publication reached all of them.
    for (int attempt = 0; attempt < 60 && !fReady; ++attempt) {
      fReady = roundOnce(std::chrono::seconds(2)).size() == static_cast<size_t>(clients);
    }
    // And its activity subscription once one activity did.
    if (!activity) return;
    bool heard = false;
    for (int attempt = 0; attempt < 60 && fReady && !heard; ++attempt) {
      heard = activityRoundOnce(std::chrono::seconds(2)).size() == static_cast<size_t>(clients);
    }
    fReady = fReady && heard;
  }

  ~DeliveryRig() {
    fReader.reset();
    // The sessions of this round end before the next one starts.
    if (!fManager) return;
    for (auto deadline = Clock::now() + std::chrono::seconds(60);
         sessionCount(fManager) != 0 && Clock::now() < deadline;)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  bool ready() const { return fReady; }

  // Publishes one fix from the simulated provider and waits until every
  // client has read it; the latencies of this round, in microseconds.
  std::vector<double> roundOnce(std::chrono::seconds limit = std::chrono::seconds(10)) {
    fLatitude += 1e-4;
    const GXClientLocation fix = fixAt(fLatitude, fTimestamp);
    fTimestamp = fix.timestamp;
    const Clock::time_point start = Clock::now();
    GXSimulatedLocationProvider::doSync([&fix](GXSimulatedLocationProvider* p) {
      if (p) p->sendSimulatedLocation(fix);
    });
    return fReader->collect(start, fix.timestamp, limit);
  }

  // Has the motion state service publish an activity (the unknown one, as
  // it does when its source resets) and waits until every client has read
  // it. Rounds run one after another, so any activity frame is this round's.
  std::vector<double> activityRoundOnce(std::chrono::seconds limit = std::chrono::seconds(10)) {
    const Clock::time_point start = Clock::now();
    GXMotionState::doSync([](GXMotionState* s) {
      if (s) s->issueUnknownNotifications();
    });
    return fReader->collect(start, std::nan(""), limit, kActivityFrame);
  }

 private:
  bool fReady = false;
  double fLatitude = 37.0;
  double fTimestamp = 0;
  GXClientManager* fManager = nullptr;
  std::unique_ptr<Reader> fReader;
};

// One round of `rig` an iteration (its `roundOnce`: the latencies of one
// fix at every client), reported as the round's CPU and the percentiles of
// every reading.
template <class Rig>
void reportRounds(benchmark::State& state, Rig& rig, const char* countName) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<double> all;
  const double cpuBefore = processCpuMicros();
  for (auto _ : state) {
    std::vector<double> round = rig.roundOnce();
    if (round.size() != n) {
      state.SkipWithError("a client never read its fix");
      break;
    }
    all.insert(all.end(), round.begin(), round.end());
  }
  // Read before the percentiles: their sorts are the benchmark's work.
  state.counters["cpu_us"] = (processCpuMicros() - cpuBefore) / static_cast<double>(std::max<int64_t>(1, state.iterations()));
  state.counters["p50_us"] = percentile(all, 0.50);
  state.counters["p99_us"] = percentile(all, 0.99);
  state.counters[countName] = static_cast<double>(n);
}

void BM_PublicationToClientRead(benchmark::State& state) {
  DeliveryRig rig(static_cast<int>(state.range(0)));
  if (!rig.ready()) return state.SkipWithError("the clients did not connect and locate");
  reportRounds(state, rig, "clients");
}
BENCHMARK(BM_PublicationToClientRead)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// The floor: a location frame, as the daemon sends it, written by one thread
// to N connected stream sockets and read by the same kind of client process.
class FanOutRig {
 public:
  explicit FanOutRig(int sockets) {
    benchRoot();
    auto claimed = plat::ipc::claimServiceSocket(kFanOut, SOCK_STREAM);
    if (!claimed.ok()) return;
    fListener = std::move(*claimed);
    fReader = std::make_unique<Reader>(sockets, kFanOut, Mode::kPlain);
    while (static_cast<int>(fFds.size()) < sockets) {
      pollfd p{fListener->fd, POLLIN, 0};
      if (::poll(&p, 1, 60000) <= 0) break;
      const int fd = ::accept4(fListener->fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) fFds.push_back(fd);
    }
    fReady = static_cast<int>(fFds.size()) == sockets && fReader->waitReady();
  }
  ~FanOutRig() {
    fReader.reset();
    for (int fd : fFds) ::close(fd);
    if (fListener) {
      ::close(fListener->fd);
      plat::ipc::releaseServiceSocket(*fListener);
    }
  }

  bool ready() const { return fReady; }

  // Writes the frame of one new fix to every socket and waits until each was
  // read; the latencies of this round, in microseconds.
  std::vector<double> roundOnce() {
    // The bytes of a location message of one fix, made before the clock starts.
    fLatitude += 1e-4;
    const GXClientLocation location = fixAt(fLatitude, fTimestamp);
    fTimestamp = location.timestamp;
    GXNameValuePair payload;
    payload.set("Locations", plat::Value::data(GXClientLocationsToBytes(&location, 1)));
    payload.set("LocationCount", 1);
    payload.set("ForceMapMatching", false);
    payload.set("IsFitnessMatch", true);
    const std::vector<uint8_t> frame = messageFrame("kGXConnectionMessageLocation", payload);
    const Clock::time_point start = Clock::now();
    for (int fd : fFds) {
      if (::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size())) break;
    }
    return fReader->collect(start, fTimestamp, std::chrono::seconds(10));
  }

 private:
  static constexpr const char* kFanOut = "com.zarvo.geofixd.fanout-bench";
  bool fReady = false;
  double fLatitude = 37.0;
  double fTimestamp = 0;
  std::optional<plat::ipc::ServiceSocket> fListener;
  std::unique_ptr<Reader> fReader;
  std::vector<int> fFds;
};

void BM_SocketFanOut(benchmark::State& state) {
  FanOutRig rig(static_cast<int>(state.range(0)));
  if (!rig.ready()) return state.SkipWithError("clients did not connect");
  reportRounds(state, rig, "sockets");
}
BENCHMARK(BM_SocketFanOut)->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Both at once: each iteration one publication to the daemon's N clients and
// one write of the same kind of frame to N sockets, alternated, so that the
// two sides share the machine's state; the ratio of their p99s is the one
// to quote on a loaded machine.
void BM_PublicationBesideFanOut(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  DeliveryRig rig(n);
  if (!rig.ready()) return state.SkipWithError("the clients did not connect and locate");
  FanOutRig floor(n);
  if (!floor.ready()) return state.SkipWithError("the floor's clients did not connect");
  std::vector<double> measured, bare;
  for (auto _ : state) {
    std::vector<double> round = rig.roundOnce();
    std::vector<double> floorRound = floor.roundOnce();
    if (round.size() != static_cast<size_t>(n) || floorRound.size() != static_cast<size_t>(n)) {
      state.SkipWithError("a client never read its fix");
      break;
    }
    measured.insert(measured.end(), round.begin(), round.end());
    bare.insert(bare.end(), floorRound.begin(), floorRound.end());
  }
  const double p99 = percentile(measured, 0.99), floorP99 = percentile(bare, 0.99);
  const double p50 = percentile(measured, 0.50), floorP50 = percentile(bare, 0.50);
  state.counters["p99_us"] = p99;
  state.counters["floor_p99_us"] = floorP99;
  state.counters["p99_ratio"] = floorP99 > 0 ? p99 / floorP99 : 0;
  state.counters["p50_us"] = p50;
  state.counters["floor_p50_us"] = floorP50;
  state.counters["p50_ratio"] = floorP50 > 0 ? p50 / floorP50 : 0;
  state.counters["clients"] = static_cast<double>(n);
}
BENCHMARK(BM_PublicationBesideFanOut)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// The bytes of one message frame with `payload` under `name`.
size_t frameBytes(const std::string& name, const GXNameValuePair& payload) {
  return messageFrame(name, payload).size();
}

// Motion activity beside locations, on the same sessions: each iteration one
// activity published by the motion state service and one fix by the
// simulated provider, alternated; the activity's percentiles over the
// location's are the ratios to quote.
void BM_ActivityBesideLocation(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  DeliveryRig rig(n, true);
  if (!rig.ready()) return state.SkipWithError("the clients did not connect, locate and hear an activity");
  std::vector<double> activity, location;
  for (auto _ : state) {
    std::vector<double> a = rig.activityRoundOnce();
    std::vector<double> l = rig.roundOnce();
    if (a.size() != static_cast<size_t>(n) || l.size() != static_cast<size_t>(n)) {
      state.SkipWithError("a client never read its activity or fix");
      break;
    }
    activity.insert(activity.end(), a.begin(), a.end());
    location.insert(location.end(), l.begin(), l.end());
  }
  const double p50 = percentile(activity, 0.50), p99 = percentile(activity, 0.99);
  const double floorP50 = percentile(location, 0.50), floorP99 = percentile(location, 0.99);
  state.counters["p50_us"] = p50;
  state.counters["p99_us"] = p99;
  state.counters["location_p50_us"] = floorP50;
  state.counters["location_p99_us"] = floorP99;
  state.counters["p50_ratio"] = floorP50 > 0 ? p50 / floorP50 : 0;
  state.counters["p99_ratio"] = floorP99 > 0 ? p99 / floorP99 : 0;
  state.counters["clients"] = static_cast<double>(n);
  // The two messages' frames, as the sessions send them.
  GXNameValuePair activityPayload;
  activityPayload.set("MVMotionActivityData", MVMotionActivity(GXMotionActivity::getInit()).encode());
  GXClientLocation fix = fixAt(37.0, 0);
  GXNameValuePair locationPayload;
  locationPayload.set("Locations", plat::Value::data(GXClientLocationsToBytes(&fix, 1)));
  locationPayload.set("LocationCount", 1);
  locationPayload.set("ForceMapMatching", false);
  locationPayload.set("IsFitnessMatch", true);
  state.counters["activity_frame_bytes"] =
      static_cast<double>(frameBytes("kGXConnectionMessageMotionActivityUpdate", activityPayload));
  state.counters["location_frame_bytes"] =
      static_cast<double>(frameBytes("kGXConnectionMessageLocation", locationPayload));
}
BENCHMARK(BM_ActivityBesideLocation)->Arg(1)->Arg(10)->Arg(100)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // A thousand clients and their sessions need more than the usual 1,024.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  // GX_BENCH_LOG=1: the daemon's records on standard error, to see the road.
  if (std::getenv("GX_BENCH_LOG")) GXLogEnableStandardError(nullptr);
  if (argc == 5 && std::strcmp(argv[1], "--read") == 0)
    runReader(std::atoi(argv[2]), argv[3],
              std::strcmp(argv[4], "motion") == 0      ? Mode::kLocationsAndActivity
              : std::strcmp(argv[4], "subscribe") == 0 ? Mode::kLocations
                                                       : Mode::kPlain);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
