// The simulation routines over a real port socket: requests built byte by
// byte, served by the simulation table, acting on the vended simulated
// services of this process.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
// GCC 12 false positive in std::vector::insert of a few bytes at end().
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif
#include "geofixd/Daemon/Core/GXSimulationDaemonRoutines.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "geofixd/Daemon/Core/GXStatusBarIconManager.h"
#include "geofixd/Daemon/Core/GXStatusBarIconManagerAdapter.h"
#include "geofixd/Daemon/Core/testing/GXClientManagerTestServices.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Providers/Location/GPS/GXGpsController_Type.h"
#include "geofixd/Daemon/Providers/Location/GXSimulatedLocationProvider.h"
#include "geofixd/Daemon/Providers/Location/GXSimulationController.h"
#include "geofixd/Daemon/Providers/Location/GXSimulationScenario.h"
#include "geofixd/Daemon/Providers/Location/Simulation/GXSimulationArchives.h"
#include "geofixd/Shared/GXTelephonyServiceSimulated.h"
#include "geofixd/Shared/GXWifiServiceSimulated.h"
#include "platform/ipc/SeqpacketPort.h"
#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"
#include "platform/testing/TempPattern.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kServices = PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable([] {
  registerClientManagerServiceClasses();
  GXIntersiloServiceClass::registerClass<GXGpsControllerAdapter>("GXGpsControllerAdapter");
  GXIntersiloServiceClass::registerClass<GXSimulatedLocationProviderAdapter>("GXSimulatedLocationProviderAdapter");
  GXIntersiloServiceClass::registerClass<GXSimulationControllerAdapter>("GXSimulationControllerAdapter");
  GXIntersiloServiceClass::registerClass<GXStatusBarIconManagerAdapter>("GXStatusBarIconManagerAdapter");
}));

[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

using Bytes = std::vector<uint8_t>;
using plat::Value;
using plat::ValueRef;

enum Routine {
  kScenario = 0,
  kType,
  kDistance,
  kInterval,
  kSpeed,
  kRepeat,
  kClearLocations,
  kAppendLocations,
  kStartLocations,
  kStopLocations,
  kClearCells,
  kAppendCells,
  kStartCells,
  kStopCells,
  kRegistration,
  kAppendScans,
  kStartWifi,
  kStopWifi,
  kWifiPower,
  kFlush,
};

void put32(Bytes& b, uint32_t v) {
  const auto* p = reinterpret_cast<const uint8_t*>(&v);
  b.insert(b.end(), p, p + 4);
}

Bytes header(int32_t id, uint32_t bits) {
  Bytes b;
  for (uint32_t w : {bits, 0u, 0x55u, 0u, 0u, static_cast<uint32_t>(id)}) put32(b, w);
  return b;
}

void finish(Bytes& b, size_t inlineSize) {
  const uint32_t size = static_cast<uint32_t>(inlineSize);
  std::memcpy(b.data() + 4, &size, 4);
}

// Header, record and `args` (none: a bare 24-byte request).
Bytes simple(int n, const Bytes& args = {}) {
  Bytes b = header(kGXSimulationPortFirstId + n, 0x13);
  if (!args.empty()) {
    b.insert(b.end(), {0, 0, 0, 0, 1, 0, 0, 0});
    b.insert(b.end(), args.begin(), args.end());
  }
  finish(b, b.size());
  return b;
}

Bytes word(uint32_t v) {
  Bytes b;
  put32(b, v);
  return b;
}

Bytes real(double v) {
  Bytes b(8);
  std::memcpy(b.data(), &v, 8);
  return b;
}

Bytes text(const std::string& s) {
  Bytes b;
  put32(b, 0);
  put32(b, static_cast<uint32_t>(s.size() + 1));
  b.insert(b.end(), s.begin(), s.end());
  b.push_back(0);
  b.resize(8 + ((s.size() + 1 + 3) & ~size_t{3}), 0);
  return b;
}

Bytes withBlock(int n, const Bytes& block) {
  Bytes b = header(kGXSimulationPortFirstId + n, 0x80000013);
  put32(b, 1);
  const uint64_t address = 0x1111;
  const auto* a = reinterpret_cast<const uint8_t*>(&address);
  b.insert(b.end(), a, a + 8);
  b.insert(b.end(), {0, 1, 0, 1});
  put32(b, static_cast<uint32_t>(block.size()));
  b.insert(b.end(), {0, 0, 0, 0, 1, 0, 0, 0});
  put32(b, static_cast<uint32_t>(block.size()));
  finish(b, b.size());
  b.insert(b.end(), block.begin(), block.end());
  return b;
}

// A request for each routine with well-formed arguments.
Bytes anyRequest(int n) {
  switch (n) {
    case kScenario: return simple(n, text("/nonexistent"));
    case kType: case kRepeat: case kRegistration: case kWifiPower: return simple(n, word(1));
    case kDistance: case kInterval: case kSpeed: return simple(n, real(1.0));
    case kAppendLocations: case kAppendScans: return withBlock(n, GXSimulationArchive(Value::array()));
    case kAppendCells: return withBlock(n, GXSimulationArchive(Value::dictionary()));
    default: return simple(n);
  }
}

void writePlist(const std::string& path, const ValueRef& value) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(plat::plist::encode(*value, plat::plist::Format::Xml, bytes));
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ::chmod(path.c_str(), 0644);
}

void grant(bool simulation) {
  ValueRef entitlements = Value::dictionary();
  if (simulation) entitlements->setEntry(kGXSimulationEntitlement, Value::boolean(true));
  ValueRef grants = Value::array();
  grants->append(Value::dictionary({{"UID", Value::int64(getuid())}, {"Entitlements", entitlements}}));
  writePlist(plat::paths::map("/etc/entitlements.plist"), Value::dictionary({{"Grants", grants}}));
}

class SimulationPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    grant(true);
    plat::ipc::SeqpacketPort::Options options;
    options.maxRequestSize = kGXSimulationPortMaxRequestSize;
    options.maxReplySize = kGXSimulationPortMaxReplySize;
    options.portNumber = 2;
    auto port = plat::ipc::SeqpacketPort::create(
        "com.zarvo.geofixd.simulation", options,
        [](plat::ipc::PortRequest& rq, plat::ipc::PortReply& rp) { return GXSimulationPortServer(rq, rp); },
        [](const std::string&) {});
    ASSERT_TRUE(port.ok()) << port.status().message();
    port_ = *port;
    fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, port_->path().c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    timeval timeout{60, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  }
  void TearDown() override {
    if (fd_ >= 0) ::close(fd_);
    if (port_) port_->cancel();
    port_.reset();
  }

  // The reply's id check and its return code.
  int32_t call(const Bytes& request) {
    EXPECT_EQ(::send(fd_, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    uint8_t reply[256] = {};
    const ssize_t n = ::recv(fd_, reply, sizeof reply, 0);
    EXPECT_EQ(n, 36);
    if (n < 36) return -1;
    int32_t requestId = 0, replyId = 0, code = 0;
    std::memcpy(&requestId, request.data() + 20, 4);
    std::memcpy(&replyId, reply + 20, 4);
    std::memcpy(&code, reply + 32, 4);
    EXPECT_EQ(replyId, requestId + 100);
    return code;
  }

  std::shared_ptr<plat::ipc::SeqpacketPort> port_;
  int fd_ = -1;
};

TEST_F(SimulationPortTest, TableEdgesAndRequestChecks) {
  EXPECT_EQ(call(simple(kFlush)), 0);
  EXPECT_EQ(call(simple(20)), kGXPortBadRoutineId);  // 854703
  EXPECT_EQ(call(simple(-1)), kGXPortBadRoutineId);
  EXPECT_EQ(call(simple(kInterval, word(1))), kGXPortBadArguments);  // 36 bytes for a double
  EXPECT_EQ(call(simple(kStartCells, word(1))), kGXPortBadArguments);
  Bytes plain = simple(kAppendCells, Bytes(32, 0));  // no complex bit
  EXPECT_EQ(call(plain), kGXPortBadArguments);
}

TEST_F(SimulationPortTest, CallerWithoutTheEntitlementGetsFiveFromEveryRoutineAndNothingChanges) {
  GXTelephonyServiceSimulated* cells = GXTelephonyServiceSimulated::instance();
  GXWifiServiceSimulated* wifi = GXWifiServiceSimulated::instance();
  ASSERT_NE(cells, nullptr);
  ASSERT_NE(wifi, nullptr);
  grant(false);
  for (int n = 0; n < kGXSimulationPortRoutineCount; ++n)
    EXPECT_EQ(call(anyRequest(n)), kGXPortRoutineFailed) << "routine " << n;
  EXPECT_FALSE(cells->isSimulating());
  EXPECT_FALSE(wifi->isSimulating());
  ::unlink(plat::paths::map("/etc/entitlements.plist").c_str());
  EXPECT_EQ(call(simple(kStartWifi)), kGXPortRoutineFailed);
  EXPECT_FALSE(wifi->isSimulating());
}

TEST_F(SimulationPortTest, AppendedCellsAreServedWhileCellSimulationRuns) {
  GXTelephonyServiceSimulated* service = GXTelephonyServiceSimulated::instance();
  ASSERT_NE(service, nullptr);
  ValueRef cells = Value::dictionary();
  cells->setEntry("2024-05-01T12:00:00Z", Value::dictionary({{"MCC", Value::int32(310)},
                                                             {"MNC", Value::int32(410)},
                                                             {"LAC", Value::int32(7)},
                                                             {"CellId", Value::int32(99)}}));
  cells->setEntry("not a date", Value::dictionary({{"MCC", Value::int32(1)}}));
  EXPECT_EQ(call(simple(kClearCells)), 0);
  EXPECT_EQ(call(withBlock(kAppendCells, GXSimulationArchive(cells))), 0);
  EXPECT_EQ(call(withBlock(kAppendCells, GXSimulationArchive(Value::array()))), kGXPortRoutineFailed);
  EXPECT_EQ(call(simple(kStartCells)), 0);
  ASSERT_TRUE(service->isSimulating());
  // The queries run in the service's silo, as its clients call them.
  auto servingCell = [&](GXTelephonyServiceSimulated::SimulatedCell& cell) {
    bool got = false;
    GXTelephonyService::doSync([&](GXTelephonyService*) { got = service->getServingCell(cell); });
    return got;
  };
  auto lacCi = [&](int32_t& lac, int32_t& ci) {
    bool registered = false;
    GXTelephonyService::doSync([&](GXTelephonyService* s) { registered = s->getServingCellLacCi(lac, ci); });
    return registered;
  };
  GXTelephonyServiceSimulated::SimulatedCell cell;
  ASSERT_TRUE(plat::testing::eventually([&] { return servingCell(cell); }));
  EXPECT_EQ(cell, (GXTelephonyServiceSimulated::SimulatedCell{310, 410, 7, 99}));

  EXPECT_EQ(call(simple(kRegistration, word(0))), 0);
  int32_t lac = 0, ci = 0;
  EXPECT_FALSE(lacCi(lac, ci));  // forced: not registered
  EXPECT_EQ(lac, 7);
  EXPECT_EQ(ci, 99);
  EXPECT_EQ(call(simple(kRegistration, word(0x100))), 0);  // only the first byte counts
  EXPECT_FALSE(lacCi(lac, ci));
  EXPECT_EQ(call(simple(kRegistration, word(2))), 0);
  EXPECT_TRUE(lacCi(lac, ci));

  EXPECT_EQ(call(simple(kStopCells)), 0);
  EXPECT_FALSE(service->isSimulating());
  EXPECT_FALSE(servingCell(cell));
}

TEST_F(SimulationPortTest, AppendedScansAnswerScansWhileWifiSimulationRuns) {
  GXWifiServiceSimulated* service = GXWifiServiceSimulated::instance();
  ASSERT_NE(service, nullptr);
  ValueRef scan = Value::array();
  scan->append(Value::dictionary({{kGXSimulationWifiAccessPointMacAddress, Value::string("00:aa:bb:cc:dd:01")},
                                  {kGXSimulationWifiAccessPointRssi, Value::int32(-41)},
                                  {kGXSimulationWifiAccessPointChannel, Value::int32(6)}}));
  scan->append(Value::dictionary({{kGXSimulationWifiAccessPointRssi, Value::int32(-50)}}));  // no MAC
  EXPECT_EQ(call(withBlock(kAppendScans, GXSimulationArchive(scan))), 0);
  EXPECT_EQ(call(withBlock(kAppendScans, GXSimulationArchive(Value::dictionary()))), kGXPortRoutineFailed);
  EXPECT_EQ(call(simple(kStartWifi)), 0);
  ASSERT_TRUE(service->isSimulating());

  GXWifiService_Type::AccessPointVector seen;
  ASSERT_TRUE(plat::testing::eventually([&] {
    GXWifiService::doSync([&](GXWifiService* s) {
      double time = -1;
      s->startScan(GXWifiService_Type::kScanTypeExhaustive, false, false);
      s->getScanResults(seen, time);
    });
    return !seen.empty();
  }));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].mac, "00:aa:bb:cc:dd:01");
  EXPECT_EQ(seen[0].rssi, -41);

  bool power = false;
  EXPECT_EQ(call(simple(kWifiPower, word(0))), 0);
  GXWifiService::doSync([&](GXWifiService* s) { s->getPower(power); });
  EXPECT_FALSE(power);
  EXPECT_EQ(call(simple(kWifiPower, word(2))), 0);
  GXWifiService::doSync([&](GXWifiService* s) { s->getPower(power); });
  EXPECT_TRUE(power);

  EXPECT_EQ(call(simple(kFlush)), 0);  // logs only
  EXPECT_TRUE(service->isSimulating());
  EXPECT_EQ(call(simple(kStopWifi)), 0);
  EXPECT_FALSE(service->isSimulating());
}

// The scenario file is read later with the daemon's rights: what the caller
// could not have read itself, or what would block or flood the reader, is
// refused at once, and the port goes on serving.
TEST_F(SimulationPortTest, ScenarioPathsThatAreNoReadableRegularFileAnswerFive) {
  const std::string folder = plat::paths::map("/tmp/scenarios");
  std::filesystem::create_directories(folder);
  const std::string good = folder + "/good.plist";
  std::ofstream(good) << "not a scenario";  // parsed later by the controller
  ::chmod(good.c_str(), 0644);
  const std::string fifo = folder + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::string big = folder + "/big.plist";
  {
    std::ofstream(big) << "";
    ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>((size_t{64} << 20) + 1)), 0);  // sparse
  }
  const std::string link = folder + "/link.plist";
  std::filesystem::create_symlink(good, link);

  struct Case {
    std::string path;
    int32_t code;
  } cases[] = {
      {good, 0},        {folder + "/missing.plist", kGXPortRoutineFailed},
      {fifo, kGXPortRoutineFailed}, {"/dev/zero", kGXPortRoutineFailed},
      {big, kGXPortRoutineFailed},  {link, kGXPortRoutineFailed},
      {"good.plist", kGXPortRoutineFailed},  // relative: not the caller's folder
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call(simple(kScenario, text(c.path))), c.code) << c.path;
    EXPECT_EQ(call(simple(kFlush)), 0) << "after " << c.path;
  }
  // Clears the controller's scenario again for the other tests.
  EXPECT_EQ(call(simple(kClearLocations)), 0);
}

// The scenario is read at once as the caller could read it: a file in a
// folder the caller may not search is refused, however open the file is, also
// when the path reaches that folder through a link.
TEST_F(SimulationPortTest, ScenarioInAFolderTheCallerCannotSearchAnswersFive) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to call as another user";
  constexpr uid_t kCaller = 4242;  // owns none of the files
  ValueRef entitlements = Value::dictionary({{kGXSimulationEntitlement, Value::boolean(true)}});
  ValueRef grants = Value::array();
  for (uid_t uid : {::getuid(), kCaller})
    grants->append(Value::dictionary({{"UID", Value::int64(uid)}, {"Entitlements", entitlements}}));
  writePlist(plat::paths::map("/etc/entitlements.plist"), Value::dictionary({{"Grants", grants}}));

  // Outside the test's own root (which only its owner may enter), where the
  // caller can search every folder above the open files.
  std::string base = plat::testing::sharedTempPattern("scenarios-XXXXXX");
  ASSERT_NE(::mkdtemp(base.data()), nullptr);
  ::chmod(base.c_str(), 0755);
  for (const char* folder : {"/open", "/private"}) std::filesystem::create_directory(base + folder);
  ::chmod((base + "/private").c_str(), 0700);
  std::filesystem::create_directory_symlink(base + "/private", base + "/door");
  const std::string scenario = "<plist><dict><key>Locations</key><array/></dict></plist>";
  for (const char* file : {"/open/scenario.plist", "/private/scenario.plist", "/open/mine.plist"}) {
    std::ofstream(base + file) << scenario;
    ::chmod((base + file).c_str(), 0644);
  }
  ::chmod((base + "/open/mine.plist").c_str(), 0600);

  // The answer on a connection made with the caller's effective uid; file
  // lookups stay root's, so the port's socket is reachable.
  const std::string socketPath = port_->path();
  const auto callAs = [&](const Bytes& request) {
    const pid_t child = ::fork();
    if (child == 0) {
      if (::seteuid(kCaller) != 0) _exit(101);
      ::setfsuid(0);
      const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(102);
      timeval timeout{60, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
      if (::send(fd, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size())) _exit(103);
      uint8_t reply[256] = {};
      if (::recv(fd, reply, sizeof reply, 0) != 36) _exit(104);
      int32_t code = 0;
      std::memcpy(&code, reply + 32, 4);
      _exit(code >= 0 && code < 100 ? code : 105);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  struct Case {
    const char* file;
    int code;
  } cases[] = {
      {"/open/scenario.plist", 0},
      {"/private/scenario.plist", kGXPortRoutineFailed},
      {"/door/scenario.plist", kGXPortRoutineFailed},
      {"/open/mine.plist", kGXPortRoutineFailed},  // neither the caller's nor open to others
      {"/open/../private/scenario.plist", kGXPortRoutineFailed},
  };
  for (const Case& c : cases) EXPECT_EQ(callAs(simple(kScenario, text(base + c.file))), c.code) << c.file;
  EXPECT_EQ(call(simple(kClearLocations)), 0);
  std::filesystem::remove_all(base);
}

// The simulated services are retired at shutdown while the port still
// serves: a routine that meets a retirement finds the service or answers
// that it is not there, never the service's freed memory.
TEST_F(SimulationPortTest, RoutinesRacingTheRetirementOfTheSimulatedServicesNeverReachAFreedOne) {
  ASSERT_NE(GXTelephonyServiceSimulated::instance(), nullptr);
  ASSERT_NE(GXWifiServiceSimulated::instance(), nullptr);
  std::atomic<bool> done{false};
  std::thread retirer([&] {
    for (int i = 0; i < 300; ++i) {
      for (const char* name : {"GXTelephonyService", "GXWifiService"}) {
        GXServiceVendor::retireServiceWithName(name);
        GXServiceVendor::ensureServiceIsRunning(name);
      }
    }
    done = true;
  });
  const Routine routines[] = {kStartCells, kStopCells, kRegistration, kClearCells, kStartWifi, kStopWifi, kWifiPower};
  size_t calls = 0;
  bool answered = true;
  do {
    const Routine n = routines[calls++ % (sizeof routines / sizeof routines[0])];
    const int32_t code = call(anyRequest(n));
    answered = code == 0 || code == kGXPortRoutineFailed;
    EXPECT_TRUE(answered) << n << ": " << code;
  } while (answered && !done);
  retirer.join();
  EXPECT_EQ(call(simple(kStopCells)), 0);
  EXPECT_EQ(call(simple(kStopWifi)), 0);
}

// What the controller holds, read in its silo.
template <class F>
auto inController(F read) {
  auto adapter = std::dynamic_pointer_cast<GXSimulationControllerAdapter>(
      GXServiceVendor::getServiceWithName("GXSimulationController"));
  decltype(read(std::declval<GXSimulationController&>())) value{};
  if (!adapter) return value;
  adapter->silo()->sync([&] {
    if (adapter->controller()) value = read(*adapter->controller());
  });
  return value;
}

TEST_F(SimulationPortTest, ValuesReachTheControllerAndThoseThatCouldReachItsTimerAreRefused) {
  EXPECT_EQ(call(simple(kClearLocations)), 0);
  for (int n : {kInterval, kSpeed, kDistance}) {
    for (double bad : {-1.0, std::nan(""), std::numeric_limits<double>::infinity()})
      EXPECT_EQ(call(simple(n, real(bad))), kGXPortRoutineFailed) << n << " " << bad;
    EXPECT_EQ(call(simple(n, real(0.5 + static_cast<int>(n)))), 0) << n;  // 3.5, 4.5, 2.5
  }
  EXPECT_EQ(call(simple(kRepeat, word(2))), 0);
  EXPECT_EQ(call(simple(kType, word(1))), 0);
  // Choices the controller does not know are refused and change nothing:
  // the interval sent after them arrives with the choices as they were.
  for (uint32_t bad : {3u, 0xFFFFFFFFu}) EXPECT_EQ(call(simple(kRepeat, word(bad))), kGXPortRoutineFailed) << bad;
  for (uint32_t bad : {2u, 0x80000000u}) EXPECT_EQ(call(simple(kType, word(bad))), kGXPortRoutineFailed) << bad;
  EXPECT_EQ(call(simple(kInterval, real(7.5))), 0);
  EXPECT_TRUE(plat::testing::eventually(
      [] { return inController([](GXSimulationController& c) { return c.locationInterval() == 7.5; }); }));
  EXPECT_TRUE(inController([](GXSimulationController& c) {
    return c.travellingSpeed() == 4.5 && c.intermediateDistance() == 2.5 && c.repeatBehavior() == 2 &&
           c.simulationType() == 1;
  }));

  ValueRef list = Value::array();
  for (double lat : {10.0, 11.0}) {
    GXClientLocation l;
    l.coordinate.latitude = lat;
    l.horizontalAccuracy = 5;
    list->append(GXSimulationLocationToArchiveValue(l));
  }
  EXPECT_EQ(call(withBlock(kAppendLocations, GXSimulationArchive(list))), 0);
  EXPECT_TRUE(plat::testing::eventually(
      [] { return inController([](GXSimulationController& c) { return c.pendingCount() == 2; }); }));
  EXPECT_EQ(call(simple(kClearLocations)), 0);
  EXPECT_TRUE(plat::testing::eventually(
      [] { return inController([](GXSimulationController& c) { return c.pendingCount() == 0; }); }));
}

}  // namespace
