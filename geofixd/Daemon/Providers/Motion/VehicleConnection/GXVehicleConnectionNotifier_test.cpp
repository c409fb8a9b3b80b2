// The vehicle connection service over a Bluetooth service on the recorded
// stack (both in one silo), the real daemon cache, system-wide posts and
// alert files, on the manual clock; its allow-list downloads against an HTTPS
// server on 127.0.0.1.
#include "geofixd/Daemon/Providers/Motion/VehicleConnection/GXVehicleConnectionNotifier.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Shared/GXBluetoothService.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXPlatformInfo.h"
#include "geofixd/Shared/GXWifiService.h"
#include "geofixd/Shared/Motion/GXMotionCore.h"
#include "geofixd/Shared/testing/GXTestLogFile.h"
#include "geofixd/Shared/testing/GXTestPlist.h"
#include "platform/alert/Alert.h"
#include "platform/bluetooth/RecordedStack.h"
#include "platform/clock/ManualClock.h"
#include "platform/device/DeviceInfo.h"
#include "platform/http/testing/HttpsTestServer.h"
#include "platform/notify/SystemNotificationCenter.h"
#include "platform/plist/Plist.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/RunMainUntil.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using plat::testing::eventually;
using plat::testing::runMainUntil;
using V = plat::Value;
namespace Type = GXVehicleConnectionNotifier_Type;
using Notifier = GXVehicleConnectionNotifier;

[[maybe_unused]] ::testing::Environment* const kServices = PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable([] {
  GXIntersiloServiceClass::registerClass<GXWifiServiceAdapter>("GXWifiServiceAdapter");
}));

uint64_t posts(const char* name) {
  auto record = plat::SystemNotificationCenter::shared().record(name);
  return record ? record->postCount : 0;
}

plat::bluetooth::Device device(const std::string& address, int type) {
  plat::bluetooth::Device d;
  d.address = address;
  d.name = "dev";
  d.defaultName = "dev";
  d.deviceType = static_cast<uint32_t>(type);
  d.deviceClass = 0;
  return d;
}

// Services of a device connected (event 11) or disconnected (event 12).
plat::bluetooth::Event serviceEvent(const plat::bluetooth::Device& d, bool connect, uint32_t mask) {
  plat::bluetooth::Event e;
  e.kind = plat::bluetooth::Event::Kind::Service;
  e.device = d;
  e.eventType = connect ? 0 : 1;
  e.event = connect ? 11 : 12;
  e.mask = mask;
  return e;
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string plistBytes(const plat::ValueRef& root) {
  std::vector<uint8_t> out;
  plat::plist::encode(*root, plat::plist::Format::Xml, out);
  return std::string(out.begin(), out.end());
}

std::string gzipBytes(const std::string& plain) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, plain.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The service and a Bluetooth service over a fresh recorded stack, in one
// silo under a fresh root; a listener collects what is published.
class VehicleConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GXDaemonCache::instance()->remove(Notifier::kLastConnectionKey, -1);
    GXDaemonCache::instance()->remove(Notifier::kPromptedAddressKey, -1);
    for (const char* key : {"AllowBTHeadsetDevices", "HandsfreeWhitelistVersionDownloadUrl",
                            "HandsfreeWhitelistDownloadUrl"})
      GXMotionCore::getSettings()->remove(key, -1);
    setenv("PLATFORM_ALERTS", "files", 1);
    useDevice(false);
  }
  void TearDown() override {
    stop(true);
    unsetenv("PLATFORM_ALERTS");
    GXPlatformInfo::resetCachesForTesting();
  }

  void useDevice(bool internal) {
    GXTestWritePlist(plat::device::kInfoPath, V::dictionary({{"IsSimulator", V::boolean(true)},
                                                              {"DeviceClass", V::string("Hearthbox")},
                                                              {"InternalBuild", V::boolean(internal)}}));
    GXPlatformInfo::resetCachesForTesting();
  }

  // The Bluetooth side once; the service anew each time (a restart).
  void start(plat::bluetooth::Recording recording = {}, const std::function<void(Notifier*)>& first = {}) {
    if (!stack_) {
      stack_ = std::make_shared<plat::bluetooth::RecordedStack>(std::move(recording));
      silo_->sync([&] {
        bluetooth_ = std::make_unique<GXBluetoothService>(silo_, stack_, [] { return GXCommonGetCurrentReferenceTime(); });
      });
    }
    silo_->sync([&] {
      notifier_ = std::make_unique<Notifier>(silo_, bluetooth_.get());
      if (first) first(notifier_.get());
      listener_ = std::make_unique<Type::Client>(
          notifier_.get(), silo_,
          [this](int32_t, const Type::Notification&, const Type::NotificationData& d, void*) {
            std::lock_guard<std::mutex> lock(mutex_);
            published_.push_back(d.connection);
          },
          nullptr);
      listener_->registerForNotification(Type::kNotificationVehicleConnection);
    });
  }
  // The service; with `bluetooth` also the Bluetooth side, whose kept
  // notifications would otherwise reach the next service.
  void stop(bool bluetooth = false) {
    if (notifier_) silo_->sync([&] {
        listener_.reset();
        notifier_->shutdown();
        notifier_.reset();
      });
    if (bluetooth && bluetooth_) silo_->sync([&] {
        bluetooth_->shutdown();
        bluetooth_.reset();
        stack_.reset();
      });
    std::lock_guard<std::mutex> lock(mutex_);
    published_.clear();
  }

  template <typename F>
  auto in(F&& f) {
    decltype(f(notifier_.get())) out{};
    silo_->sync([&] { out = f(notifier_.get()); });
    return out;
  }
  Type::ConnectionStatus status() {
    return in([](Notifier* n) { return n->vehicleStatus(); });
  }
  bool waitingDone() {
    return eventually([&] { return in([](Notifier* n) { return n->handsfreeStatus() != -1; }); });
  }
  uint32_t mask(const std::string& address) {
    return in([&](Notifier* n) {
      auto it = n->devices().find(address);
      return it == n->devices().end() ? 0xDEADu : it->second.mask;
    });
  }
  // Injects the event and waits until the device's mask is `expected`.
  void inject(const plat::bluetooth::Event& e, uint32_t expected) {
    stack_->inject(e);
    ASSERT_TRUE(eventually([&] { return mask(*e.device.address) == expected; })) << *e.device.address;
    silo_->sync([] {});
  }
  void connect(const std::string& address, int type, uint32_t m = 0x10, uint32_t expected = 0x10) {
    inject(serviceEvent(device(address, type), true, m), expected);
  }
  void disconnect(const std::string& address, int type, uint32_t m = 0x10, uint32_t expected = 0) {
    inject(serviceEvent(device(address, type), false, m), expected);
  }
  std::vector<GXVehicleConnection> published() {
    std::lock_guard<std::mutex> lock(mutex_);
    return published_;
  }
  // The record in the daemon cache; {-2, -2} when absent.
  GXVehicleConnection cached() {
    GXVehicleConnection out{-2, -2};
    GXDaemonCache* cache = GXDaemonCache::instance();
    if (cache->count(Notifier::kLastConnectionKey) != 2 || !cache->get(Notifier::kLastConnectionKey, out.startTime, 0) ||
        !cache->get(Notifier::kLastConnectionKey, out.endTime, 1))
      return {-2, -2};
    return out;
  }
  double now() const { return GXCommonGetCurrentReferenceTime(); }

  GXTestLogFile log_{kGXLogStatus};
  plat::ManualClock clock_;
  std::shared_ptr<GXDispatchSilo> silo_ = GXDispatchSilo::create("GXVehicleConnectionNotifierTestSilo");
  std::shared_ptr<plat::bluetooth::RecordedStack> stack_;
  std::unique_ptr<GXBluetoothService> bluetooth_;
  std::unique_ptr<Notifier> notifier_;
  std::unique_ptr<Type::Client> listener_;
  std::mutex mutex_;
  std::vector<GXVehicleConnection> published_;
};

// The first decision when the stack is ready with nothing connected: with a
// car kit saying "not connected" the end-only record is published, persisted
// and posted; with no car kit (this platform) the status stays undecided.
TEST_F(VehicleConnectionTest, ReadyWithNothingConnectedDecidesOnlyWithACarKitAnswer) {
  struct Case {
    int carKit;
    int status;
    bool publishes;
  };
  for (const Case& c : {Case{0, 0, true}, Case{-1, -1, false}}) {
    SCOPED_TRACE(c.carKit);
    GXDaemonCache::instance()->remove(Notifier::kLastConnectionKey, -1);
    const uint64_t before = posts(Notifier::kDisconnectedNotification);
    const double t = now();
    start({}, [&](Notifier* n) {
      if (c.carKit != -1) n->setCarKitConnectionStatus(static_cast<Type::ConnectionStatus>(c.carKit));
    });
    ASSERT_TRUE(waitingDone());
    EXPECT_EQ(status(), c.status);
    if (c.publishes) {
      ASSERT_TRUE(eventually([&] { return published().size() == 1; }));
      EXPECT_EQ(published()[0].startTime, -1);
      EXPECT_EQ(published()[0].endTime, t);
      EXPECT_EQ(cached().endTime, t);
      EXPECT_EQ(posts(Notifier::kDisconnectedNotification), before + 1);
      // A record without a start is no connection to answer.
      GXVehicleConnection out;
      EXPECT_FALSE(in([&](Notifier* n) { return n->getMostRecentVehicleConnection(out); }));
    } else {
      EXPECT_TRUE(published().empty());
      EXPECT_EQ(cached().startTime, -2);
      EXPECT_EQ(posts(Notifier::kDisconnectedNotification), before);
    }
    EXPECT_THAT(log_.text(), HasSubstr("No BT device is connnected."));
    stop(true);
  }
}

// Without an in-car manager: a car (type 17) connecting publishes {now, -1},
// posts "connected" and persists it; the last one leaving publishes and
// persists the end and posts "disconnected"; the next connection posts again.
TEST_F(VehicleConnectionTest, AHandsfreeConnectionIsPublishedPersistedAndEnded) {
  const uint64_t connected = posts(Notifier::kConnectedNotification);
  const uint64_t disconnected = posts(Notifier::kDisconnectedNotification);
  start();
  ASSERT_TRUE(waitingDone());
  EXPECT_EQ(in([](Notifier* n) { return n->carKitStatus(); }), -1);
  clock_.advance(10.0);
  const double t1 = now();
  connect("00:11:22:33:44:55", 17);
  EXPECT_EQ(status(), 1);
  ASSERT_TRUE(eventually([&] { return published().size() == 1; }));
  EXPECT_EQ(published()[0].startTime, t1);
  EXPECT_EQ(published()[0].endTime, -1);
  EXPECT_EQ(cached().startTime, t1);
  EXPECT_EQ(cached().endTime, -1);
  EXPECT_EQ(posts(Notifier::kConnectedNotification), connected + 1);
  GXVehicleConnection out;
  ASSERT_TRUE(in([&](Notifier* n) { return n->getMostRecentVehicleConnection(out); }));
  EXPECT_EQ(out.startTime, t1);

  clock_.advance(100.0);
  const double t2 = now();
  disconnect("00:11:22:33:44:55", 17);
  EXPECT_EQ(status(), 0);
  ASSERT_TRUE(eventually([&] { return published().size() == 2; }));
  EXPECT_EQ(published()[1].startTime, t1);
  EXPECT_EQ(published()[1].endTime, t2);
  EXPECT_EQ(cached().endTime, t2);
  EXPECT_EQ(posts(Notifier::kDisconnectedNotification), disconnected + 1);

  clock_.advance(100.0);
  connect("00:11:22:33:44:55", 17);
  ASSERT_TRUE(eventually([&] { return published().size() == 3; }));
  EXPECT_EQ(published()[2].endTime, -1);
  EXPECT_EQ(posts(Notifier::kConnectedNotification), connected + 2);
}

// A restart during a connection: the record comes back from the cache, the
// query answers it, and the next connection publishes without a post.
TEST_F(VehicleConnectionTest, ARestartWithAnOpenRecordPublishesTheNextConnectionWithoutAPost) {
  const double open = now() - 500;
  GXDaemonCache::instance()->set(Notifier::kLastConnectionKey, V::array({V::float64(open), V::float64(-1)}));
  const uint64_t connected = posts(Notifier::kConnectedNotification);
  start();
  ASSERT_TRUE(waitingDone());
  GXVehicleConnection out;
  ASSERT_TRUE(in([&](Notifier* n) { return n->getMostRecentVehicleConnection(out); }));
  EXPECT_EQ(out.startTime, open);
  EXPECT_EQ(out.endTime, -1);
  clock_.advance(5.0);
  const double t = now();
  connect("00:11:22:33:44:55", 22);
  ASSERT_TRUE(eventually([&] { return published().size() == 1; }));
  EXPECT_EQ(published()[0].startTime, t);
  EXPECT_EQ(posts(Notifier::kConnectedNotification), connected);
  EXPECT_THAT(log_.text(), HasSubstr("Previously connected, not posting notification"));
}

// Which device types count: 17 and 22 always, 16 only with the setting.
TEST_F(VehicleConnectionTest, DeviceTypesCountAsTheSettingSays) {
  struct Case {
    int type;
    bool allowHeadset;
    bool counted;
  };
  const Case cases[] = {{17, false, true}, {22, false, true}, {16, false, false}, {16, true, true},
                        {1, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.allowHeadset);
    GXMotionCore::getSettings()->set("AllowBTHeadsetDevices", c.allowHeadset);
    start();
    ASSERT_TRUE(waitingDone());
    stack_->inject(serviceEvent(device("00:11:22:33:44:66", c.type), true, 0x10));
    ASSERT_TRUE(eventually([&] {
      return log_.text().find("DeviceType," + std::to_string(c.type) + ",Services,0x10") != std::string::npos;
    }));
    silo_->sync([] {});
    EXPECT_EQ(status(), c.counted ? 1 : -1);
    EXPECT_EQ(mask("00:11:22:33:44:66"), c.counted ? 0x10u : 0xDEADu);
    stop(true);
  }
}

// Services add and drop per device; all 32 bits set is ignored. The ready
// notification once more after devices (a session lost and found) keeps
// the table.
TEST_F(VehicleConnectionTest, ServiceMasksAddUpPerDevice) {
  start();
  ASSERT_TRUE(waitingDone());
  connect("00:11:22:33:44:55", 17, 0x1, 0x1);
  connect("00:11:22:33:44:55", 17, 0x10, 0x11);
  disconnect("00:11:22:33:44:55", 17, 0x1, 0x10);
  EXPECT_EQ(status(), 1);
  stack_->inject(serviceEvent(device("00:11:22:33:44:55", 17), false, 0xFFFFFFFFu));
  silo_->sync([] {});
  silo_->sync([] {});
  EXPECT_EQ(mask("00:11:22:33:44:55"), 0x10u);
  EXPECT_EQ(status(), 1);
  disconnect("00:11:22:33:44:55", 17, 0x10, 0);
  EXPECT_EQ(status(), 0);
  EXPECT_EQ(published().size(), 2u);
}

// With the car kit connected the status holds whatever hands-free devices do;
// the same car-kit value again changes nothing.
TEST_F(VehicleConnectionTest, ACarKitSayingConnectedHolds) {
  start({}, [](Notifier* n) { n->setCarKitConnectionStatus(Type::kConnectionStatusConnected); });
  ASSERT_TRUE(eventually([&] { return published().size() == 1; }));
  ASSERT_TRUE(waitingDone());
  connect("00:11:22:33:44:55", 17);
  disconnect("00:11:22:33:44:55", 17);
  silo_->sync([&] { notifier_->setCarKitConnectionStatus(Type::kConnectionStatusConnected); });
  silo_->sync([] {});
  EXPECT_EQ(status(), 1);
  EXPECT_EQ(published().size(), 1u);
}

// A stack that never attaches: the 60 s timer decides as if it were ready;
// a ready notification later does nothing more.
TEST_F(VehicleConnectionTest, TheAttachTimerStandsInForAStackThatNeverAttaches) {
  plat::bluetooth::Recording refused;
  refused.attachRefused = true;
  start(refused, [](Notifier* n) { n->setCarKitConnectionStatus(Type::kConnectionStatusDisconnected); });
  silo_->sync([] {});
  EXPECT_EQ(in([](Notifier* n) { return n->handsfreeStatus(); }), -1);
  clock_.advance(Notifier::kAttachTimeout);
  ASSERT_TRUE(waitingDone());
  EXPECT_EQ(status(), 0);
  EXPECT_THAT(log_.text(), HasSubstr("Timed out waiting to attach to Toothhub"));
  silo_->sync([&] { notifier_->BTInitialized(); });
  ASSERT_TRUE(eventually([&] { return published().size() == 1; }));
  silo_->sync([] {});
  EXPECT_EQ(published().size(), 1u);
}

// ---- allow-list files ----

// What a list file gives: version-1 keys read as hexadecimal (a "version"
// key and non-hexadecimal keys skipped, extra characters after the digits
// allowed), a version-2 list without "addresses" empty, lower or equal
// versions kept out, bytes that are no dictionary refused.
TEST_F(VehicleConnectionTest, ListFilesLoadAsTheirVersionSays) {
  start();
  const std::string dir = log_.root() + "/lists/";
  writeFile(dir + "v3.plist", plistBytes(V::dictionary({{"version", V::int32(3)},
                                                         {"addresses", V::array({V::string("0xa1b2c3"),
                                                                                 V::string("nothex"),
                                                                                 V::string("1234567")})}})));
  writeFile(dir + "v4-empty.plist", plistBytes(V::dictionary({{"version", V::int32(4)}})));
  writeFile(dir + "v2.plist", plistBytes(V::dictionary({{"version", V::int32(2)},
                                                         {"addresses", V::array({V::string("ffffff")})}})));
  writeFile(dir + "bad.plist", "<plist><dict><key>version");
  writeFile(dir + "array.plist", plistBytes(V::array({V::string("aabbcc")})));

  struct Step {
    const char* file;
    bool loads;
    int32_t version;
    std::set<uint32_t> prefixes;
    const char* logged;
  };
  const Step steps[] = {
      {"v3.plist", true, 3, {0xa1b2c3, 0x234567}, "Handsfree whitelist current version,1,new version,3"},
      {"v2.plist", true, 3, {0xa1b2c3, 0x234567}, "Will not load older handsfree whitelist version 2 than the current version 3"},
      {"v3.plist", true, 3, {0xa1b2c3, 0x234567}, "Will not load older handsfree whitelist version 3 than the current version 3"},
      {"bad.plist", false, 3, {0xa1b2c3, 0x234567}, "is malformed."},
      {"array.plist", false, 3, {0xa1b2c3, 0x234567}, "is malformed."},
      {"missing.plist", false, 3, {0xa1b2c3, 0x234567}, nullptr},
      {"v4-empty.plist", true, 4, {}, "new version,4"},
  };
  // Version 1 first: keys are the prefixes.
  writeFile(dir + "v1.plist", plistBytes(V::dictionary({{"version", V::int32(1)},
                                                         {"00AABB", V::boolean(true)},
                                                         {"00ccddTrailing", V::string("x")},
                                                         {" 0x1A2B3C", V::int32(0)},
                                                         {"car", V::int32(0)}})));
  ASSERT_TRUE(in([&](Notifier* n) { return n->loadHandsfreeWhitelist(dir + "v1.plist"); }));
  // "car" reads as the hexadecimal "ca".
  EXPECT_EQ(in([](Notifier* n) { return n->whitelistPrefixes(); }),
            (std::set<uint32_t>{0xca, 0x00aabb, 0x00ccdd, 0x1a2b3c}));
  for (const Step& s : steps) {
    SCOPED_TRACE(s.file);
    EXPECT_EQ(in([&](Notifier* n) { return n->loadHandsfreeWhitelist(dir + s.file); }), s.loads);
    EXPECT_EQ(in([](Notifier* n) { return n->whitelistVersion(); }), s.version);
    EXPECT_EQ(in([](Notifier* n) { return n->whitelistPrefixes(); }), s.prefixes);
    if (s.logged) {
      EXPECT_THAT(log_.text(), HasSubstr(s.logged));
    }
  }
}

// Address prefixes in either letter case; fewer than six fields are
// malformed and never on the list.
TEST_F(VehicleConnectionTest, AddressesMatchByTheirFirstThreeOctets) {
  start();
  const std::string path = log_.root() + "/lists/v1.plist";
  writeFile(path, plistBytes(V::dictionary({{"0a1B2c", V::boolean(true)}})));
  ASSERT_TRUE(in([&](Notifier* n) { return n->loadHandsfreeWhitelist(path); }));
  struct Case {
    const char* address;
    bool on;
  };
  for (const Case& c : {Case{"0A:1B:2C:00:00:01", true}, Case{"0a:1b:2c:ff:ee:dd", true},
                        Case{"0a:1b:2d:00:00:01", false}, Case{"0a:1b:2c:00:00", false}, Case{"", false},
                        Case{"zz:1b:2c:00:00:01", false}}) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(in([&](Notifier* n) { return n->isHandsfreeDevice(c.address); }), c.on);
  }
  EXPECT_THAT(log_.text(), HasSubstr("Input BT MAC address 0a:1b:2c:00:00 is malformed."));
  EXPECT_THAT(log_.text(), HasSubstr("BT device,address,0A:1B:2C:00:00:01,on whitelist"));
}

// No URL is built in: nothing is fetched, and the built-in list's absence is
// told. A source that is not HTTPS is refused.
TEST_F(VehicleConnectionTest, WithoutURLsNothingIsFetched) {
  GXMotionCore::getSettings()->set("HandsfreeWhitelistDownloadUrl", std::string("http://127.0.0.1:9/bcw.plist.gz"));
  start();
  EXPECT_THAT(log_.text(), HasSubstr("no handsfree whitelist version file URL; not downloading"));
  EXPECT_THAT(log_.text(), HasSubstr("handsfree whitelist URL http://127.0.0.1:9/bcw.plist.gz is not https"));
  EXPECT_THAT(log_.text(), HasSubstr("no handsfree whitelist file URL; not downloading"));
  EXPECT_THAT(log_.text(), HasSubstr("missing, is Kinetra SDK incomplete?"));
  EXPECT_EQ(in([](Notifier* n) { return n->whitelistVersion(); }), -1);
}

// ---- downloads ----

class VehicleWhitelistDownloadTest : public VehicleConnectionTest {
 protected:
  static void SetUpTestSuite() {
    certs_ = new plat::testing::TestCertificates();
    files_ = certs_->dir() + "/served";
    std::filesystem::create_directories(files_);
    server_ = new plat::testing::HttpsTestServer(certs_->server("IP:127.0.0.1"), "",
                                                 std::vector<std::string>{"--files", files_});
  }
  static void TearDownTestSuite() {
    delete server_;
    delete certs_;
  }
  void SetUp() override {
    VehicleConnectionTest::SetUp();
    plat::testing::installTrustAnchors(certs_->ca());
    GXFileUpdate::setReachabilitySourceForTesting([] { return GXDaemonStatus_Type::kReachabilityLarge; });
    // The file updates remember each URL's last success in the daemon cache:
    // every test serves under a folder of its own.
    folder_ = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
    writeFile(Notifier::builtInWhitelistPath(), plistBytes(V::dictionary({{"version", V::int32(1)}})));
    GXMotionCore::getSettings()->set("HandsfreeWhitelistVersionDownloadUrl",
                                     server_->url("/files/" + folder_ + "/bcwv.plist"));
    GXMotionCore::getSettings()->set("HandsfreeWhitelistDownloadUrl",
                                     server_->url("/files/" + folder_ + "/bcw.plist.gz"));
  }
  void TearDown() override {
    VehicleConnectionTest::TearDown();
    GXFileUpdate::setReachabilitySourceForTesting(nullptr);
  }
  void serve(const std::string& name, const std::string& bytes) { writeFile(files_ + "/" + folder_ + "/" + name, bytes); }
  // How often the server was asked for `name` of this test.
  size_t asked(const std::string& name) {
    const std::string listing = fetchAsked();
    const std::string needle = "\"/" + folder_ + "/" + name + "\"";
    size_t count = 0;
    for (size_t at = listing.find(needle); at != std::string::npos; at = listing.find(needle, at + 1)) ++count;
    return count;
  }
  // The server's JSON list of the paths asked so far.
  std::string fetchAsked() {
    const std::string out = log_.root() + "/asked.json";
    plat::testing::runOrThrow(
        plat::testing::python3() +
        " -c 'import ssl, sys, urllib.request; c = ssl.create_default_context(cafile=sys.argv[1]); "
        "open(sys.argv[3], \"wb\").write(urllib.request.urlopen(sys.argv[2], context=c).read())' " +
        plat::testing::shellQuoted(certs_->ca()) + " " + plat::testing::shellQuoted(server_->url("/files-asked")) +
        " " + plat::testing::shellQuoted(out));
    return readAll(out);
  }
  bool logged(const std::string& text) {
    return eventually([&] { return log_.text().find(text) != std::string::npos; });
  }

  static plat::testing::TestCertificates* certs_;
  static plat::testing::HttpsTestServer* server_;
  static std::string files_;
  std::string folder_;
};

plat::testing::TestCertificates* VehicleWhitelistDownloadTest::certs_ = nullptr;
plat::testing::HttpsTestServer* VehicleWhitelistDownloadTest::server_ = nullptr;
std::string VehicleWhitelistDownloadTest::files_;

// A first start loads the built-in list, fetches the version file at once
// and, for a higher version, the compressed list, which ends as the cached
// list (owner-only) with no download left; its update then stops, and the
// cached list serves the next start.
TEST_F(VehicleWhitelistDownloadTest, AHigherVersionBringsTheListThatIsThenCached) {
  serve("bcwv.plist", plistBytes(V::dictionary({{"version", V::int32(2)}})));
  serve("bcw.plist.gz", gzipBytes(plistBytes(
                            V::dictionary({{"version", V::int32(2)}, {"addresses", V::array({V::string("a1b2c3")})}}))));
  start();
  EXPECT_THAT(log_.text(), HasSubstr("Loaded handsfree whitelist from frameworks file"));
  ASSERT_TRUE(eventually([&] { return in([](Notifier* n) { return n->whitelistVersion(); }) == 2; }));
  const std::string cached = in([](Notifier* n) { return n->cachedWhitelistPath(); });
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(cached); }));
  EXPECT_EQ(in([](Notifier* n) { return n->whitelistPrefixes(); }), (std::set<uint32_t>{0xa1b2c3}));
  EXPECT_TRUE(logged("Scheduling downloading handsfree whitelist"));
  EXPECT_FALSE(std::filesystem::exists(in([](Notifier* n) { return n->compressedDownloadPath(); })));
  EXPECT_FALSE(std::filesystem::exists(in([](Notifier* n) { return n->decompressedDownloadPath(); })));
  struct stat st {};
  ASSERT_EQ(::stat(cached.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(asked("bcwv.plist"), 1u);
  EXPECT_EQ(asked("bcw.plist.gz"), 1u);
  // Stopped: the allow-list interval passes without a fetch.
  clock_.advance(400.0);
  silo_->sync([] {});
  EXPECT_EQ(asked("bcw.plist.gz"), 1u);

  stop();
  start();
  EXPECT_THAT(log_.text(), HasSubstr("Loaded handsfree whitelist from cached file"));
  EXPECT_EQ(in([](Notifier* n) { return n->whitelistVersion(); }), 2);
}

// The version already loaded fetches nothing more.
TEST_F(VehicleWhitelistDownloadTest, AnEqualVersionFetchesNothingMore) {
  serve("bcwv.plist", plistBytes(V::dictionary({{"version", V::int32(1)}})));
  start();
  ASSERT_TRUE(logged("Handsfree whitelist current version,1,new version,1"));
  silo_->sync([] {});
  EXPECT_THAT(log_.text(), Not(HasSubstr("Scheduling downloading handsfree whitelist")));
  EXPECT_EQ(asked("bcwv.plist"), 1u);
  EXPECT_EQ(asked("bcw.plist.gz"), 0u);
}

// A download that is no list, or one that inflates beyond the bound, is
// deleted (the partial output with it) and fetched again one allow-list
// interval later, not before; the built-in list stays.
class VehicleCorruptDownloadTest : public VehicleWhitelistDownloadTest {
 protected:
  void expectRefetchAfterInterval(const std::string& bytes, const char* loggedText) {
    serve("bcwv.plist", plistBytes(V::dictionary({{"version", V::int32(5)}})));
    serve("bcw.plist.gz", bytes);
    start();
    ASSERT_TRUE(logged(loggedText));
    ASSERT_TRUE(eventually([&] { return asked("bcw.plist.gz") >= 1; }));
    EXPECT_FALSE(std::filesystem::exists(in([](Notifier* n) { return n->decompressedDownloadPath(); })));
    EXPECT_EQ(in([](Notifier* n) { return n->whitelistVersion(); }), 1);
    // Not at once (a deleted download would otherwise be fetched over and
    // over): the next fetch waits for the interval, counted from the file's
    // time (the wall clock's, which moves on meanwhile: hence the margin).
    clock_.advance(Notifier::kDownloadTimeout);
    silo_->sync([] {});
    EXPECT_EQ(asked("bcw.plist.gz"), 1u);
    clock_.advance(300.0 - Notifier::kDownloadTimeout + 30.0);
    // Once the manual clock is past the interval, the file's (wall-clock) time
    // no longer holds the update back: at least one more fetch.
    ASSERT_TRUE(eventually([&] { return asked("bcw.plist.gz") >= 2; }));
  }
};

TEST_F(VehicleCorruptDownloadTest, ADownloadThatIsNoListIsDeletedAndFetchedAgainAfterTheInterval) {
  expectRefetchAfterInterval(gzipBytes("this is no property list"),
                             "Downloaded handsfree whitelist file appeared to be corrupt, schedule another download");
}

TEST_F(VehicleCorruptDownloadTest, AListInflatingBeyondTheBoundIsRefusedAndFetchedAgainAfterTheInterval) {
  expectRefetchAfterInterval(gzipBytes(std::string(Notifier::kMaxWhitelistBytes + 1, ' ')),
                             "Failed to decompress handsfree whitelist file");
}

// ---- the prompt ----

class VehiclePromptTest : public VehicleConnectionTest {
 protected:
  void SetUp() override {
    VehicleConnectionTest::SetUp();
    useDevice(true);
  }
  std::vector<plat::alert::PendingAlert> alerts() { return plat::alert::listPendingAlerts(); }
  bool showing(size_t n) {
    return eventually([&] { return alerts().size() == n; });
  }
  // Answers the one alert as gx-alert would and waits for the service to
  // take it.
  void answer(unsigned long response) {
    auto shown = alerts();
    ASSERT_EQ(shown.size(), 1u);
    std::string error;
    ASSERT_TRUE(plat::alert::writeAnswer(shown[0].identifier, response, error)) << error;
    ASSERT_TRUE(runMainUntil([&] { return !in([](Notifier* n) { return n->isPromptShowing(); }); }));
    ASSERT_TRUE(runMainUntil([&] { return alerts().empty(); }));
  }
  std::map<std::string, bool> prompted() {
    std::map<std::string, bool> out;
    plat::ValueRef v;
    if (GXDaemonCache::instance()->get(Notifier::kPromptedAddressKey, v, -1) && v && v->is(plat::Kind::Dictionary))
      for (const auto& [k, b] : v->entries()) out[k] = b->boolValue();
    return out;
  }
};

TEST_F(VehiclePromptTest, TheTextsNameTheKindAndTheSortedAddresses) {
  EXPECT_EQ(Notifier::promptHeader(true), "Inside Your Car");
  EXPECT_EQ(Notifier::promptHeader(false), "Outside Your Car");
  EXPECT_EQ(Notifier::promptMessage(true, {"B", "A"}),
            "It appears you're inside your car. If not, please file bugnet in \"Tesslar Motion Framework, 1.0\" "
            "with screenshot.\n\nBT addresses: A B\n\nClick on \"Dismiss\" and this dialog won't appear again for "
            "this BT device.");
  EXPECT_THAT(Notifier::promptMessage(false, {"A"}),
              HasSubstr("It appears you\xE2\x80\x99re outside your car. If not, please file bugnet in "));
  EXPECT_THAT(Notifier::promptMessage(false, {"A"}), HasSubstr("\n\nBT address: A\n\n"));
}

// A car kit (type 22) off the list is vehicular; "Dismiss" stores it and it
// is never queued again; a hands-free device off the list is not vehicular.
TEST_F(VehiclePromptTest, DismissStoresTheAnswerAndTheAddressIsNeverAskedAgain) {
  start();
  ASSERT_TRUE(waitingDone());
  EXPECT_TRUE(in([](Notifier* n) { return n->confirmationEnabled(); }));
  connect("00:11:22:33:44:55", 22);
  ASSERT_TRUE(showing(1));
  EXPECT_EQ(alerts()[0].options.header, "Inside Your Car");
  EXPECT_THAT(alerts()[0].options.message, HasSubstr("BT address: 00:11:22:33:44:55\n"));
  EXPECT_EQ(alerts()[0].options.defaultButton, "Dismiss");
  answer(plat::alert::kResponseDefault);
  EXPECT_EQ(prompted(), (std::map<std::string, bool>{{"00:11:22:33:44:55", true}}));
  EXPECT_THAT(log_.text(), HasSubstr("IsVehicleConnectedDialog dismissed with state (Dismiss)"));

  disconnect("00:11:22:33:44:55", 22);
  connect("00:11:22:33:44:55", 22);
  connect("66:77:88:99:aa:bb", 17);
  ASSERT_TRUE(showing(1));
  EXPECT_EQ(alerts()[0].options.header, "Outside Your Car");
  EXPECT_THAT(alerts()[0].options.message, HasSubstr("BT address: 66:77:88:99:aa:bb\n"));
  answer(plat::alert::kResponseDefault);
  EXPECT_EQ(prompted(), (std::map<std::string, bool>{{"00:11:22:33:44:55", true}, {"66:77:88:99:aa:bb", false}}));

  // A restart reads the answers back.
  stop();
  start();
  ASSERT_TRUE(waitingDone());
  connect("66:77:88:99:aa:bb", 17);
  disconnect("66:77:88:99:aa:bb", 17);
  connect("66:77:88:99:aa:bb", 17);
  silo_->sync([] {});
  EXPECT_TRUE(alerts().empty());
  EXPECT_TRUE(in([](Notifier* n) { return n->pendingPrompts(); })[false].empty());
}

// Devices that connect while a dialog is up wait; 5 s after the answer one
// dialog shows them together, sorted.
TEST_F(VehiclePromptTest, DevicesArrivingDuringADialogShareTheNextOne) {
  start();
  ASSERT_TRUE(waitingDone());
  connect("00:00:00:00:00:01", 22);
  ASSERT_TRUE(showing(1));
  connect("00:00:00:00:00:03", 22);
  connect("00:00:00:00:00:02", 22);
  clock_.advance(5.0);
  EXPECT_EQ(alerts().size(), 1u);
  answer(plat::alert::kResponseDefault);
  clock_.advance(5.0);
  ASSERT_TRUE(showing(1));
  EXPECT_EQ(alerts()[0].options.header, "Inside Your Car");
  EXPECT_THAT(alerts()[0].options.message, HasSubstr("BT addresses: 00:00:00:00:00:02 00:00:00:00:00:03\n"));
}

// A dialog nobody answers goes after 20 s and stores nothing.
TEST_F(VehiclePromptTest, ATimedOutPromptStoresNothing) {
  start();
  ASSERT_TRUE(waitingDone());
  connect("00:00:00:00:00:01", 17);
  ASSERT_TRUE(showing(1));
  clock_.advance(Notifier::kPromptTimeout);
  ASSERT_TRUE(runMainUntil([&] { return alerts().empty(); }));
  EXPECT_FALSE(in([](Notifier* n) { return n->isPromptShowing(); }));
  EXPECT_TRUE(prompted().empty());
  EXPECT_THAT(log_.text(), HasSubstr("IsVehicleConnectedDialog dismissed with state (timeout)"));
}

// A customer build queues and never shows.
TEST_F(VehiclePromptTest, ACustomerBuildShowsNothing) {
  useDevice(false);
  start();
  ASSERT_TRUE(waitingDone());
  EXPECT_FALSE(in([](Notifier* n) { return n->confirmationEnabled(); }));
  connect("00:00:00:00:00:01", 22);
  connect("00:00:00:00:00:02", 17);
  silo_->sync([] {});
  EXPECT_TRUE(alerts().empty());
  auto pending = in([](Notifier* n) { return n->pendingPrompts(); });
  EXPECT_EQ(pending[true], (std::set<std::string>{"00:00:00:00:00:01"}));
  EXPECT_EQ(pending[false], (std::set<std::string>{"00:00:00:00:00:02"}));
}

}  // namespace
