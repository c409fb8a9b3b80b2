// The signal environment provider with grids written by the radio world's
// generator, served by the HTTPS test peer, on the manual clock.
#include "geofixd/Daemon/Providers/Location/GPS/GXSignalEnvironmentProvider.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Providers/Location/GPS/GXSignalEnvironmentProviderAdapter.h"
#include "geofixd/Daemon/Providers/Location/GPS/testing/GXSignalEnvironmentGrids.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/clock/ManualClock.h"
#include "platform/http/testing/HttpsTestServer.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

namespace SE = GXSignalEnvironmentProvider_Type;
using gx::testing::writeGrid;
using plat::testing::eventually;
using ::testing::HasSubstr;
using ::testing::Not;

// The vended test at the end reaches the provider by its service name, which needs the adapter
// class registered first. The fixture's tests build the provider directly.
[[maybe_unused]] ::testing::Environment* const kServices = PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable([] {
  GXIntersiloServiceClass::registerClass<GXSignalEnvironmentProviderAdapter>("GXSignalEnvironmentProviderAdapter");
}));
[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

// Urban at (45, 5), nothing known at (46, 5).
const char* const kGrid = "g.sef_file([(45, 5, 2)], min_lat=40, max_lat=50)";

GXClientLocation fix(double lat, double lon) {
  GXClientLocation l;
  l.coordinate = {lat, lon};
  l.horizontalAccuracy = 30;
  return l;
}

// The transport's loopback HTTPS peer over a folder of files (under
// url("/files")), with certificates of its own.
class GridServer {
 public:
  GridServer() : files_(certs_.dir() + "/files") {
    // The folder has to exist before the server is started on it.
    std::filesystem::create_directories(files_);
    server_ = std::make_unique<plat::testing::HttpsTestServer>(certs_.server("IP:127.0.0.1"), "",
                                                               std::vector<std::string>{"--files", files_});
  }
  void trust() { plat::testing::installTrustAnchors(certs_.ca()); }
  const std::string& files() const { return files_; }
  std::string url(const std::string& path) const { return server_->url(path); }

 private:
  // The order of these members matters: files_ is built from certs_.dir(), and the server uses
  // both. Destruction runs in reverse, so the server goes before the certificates and their
  // folder.
  plat::testing::TestCertificates certs_;
  std::string files_;
  std::unique_ptr<plat::testing::HttpsTestServer> server_;
};

// Runs a provider of its own on a test silo, without the vendor, and collects what its one
// listener receives. The provider, the listener and the published list belong to that silo, so the
// helpers go through silo->sync. The server is shared by the whole suite; a folder named after the
// running test keeps the files and request counts of the tests apart.
class SignalEnvironmentProviderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new GridServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    server_->trust();
    // The source captures nothing and reads a static flag, so a test can switch the network off
    // while a provider is running. The flag is atomic because other threads may read it.
    GXFileUpdate::setReachabilitySourceForTesting([] {
      return reachable ? GXDaemonStatus_Type::kReachabilityLarge : GXDaemonStatus_Type::kReachabilityUnavailable;
    });
    reachable = true;
    name_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    cache_ = GXDaemonCache::getCacheDirectory();
    std::filesystem::create_directories(cache_);
    // A grid left by an earlier test would answer the first fix, and no download would be
    // requested.
    std::filesystem::remove(cache_ + "gxsef.bin");
    std::filesystem::remove(cache_ + "gxsef.bin.gz");
  }
  void TearDown() override {
    silo->sync([&] {
      // The listener holds a plain pointer to the provider, so it has to go first.
      listener.reset();
      provider.reset();
    });
    GXFileUpdate::setReachabilitySourceForTesting(nullptr);
  }
  void make(const std::string& base) {
    ASSERT_TRUE(GXDaemonSettings::instance()->set("SignalEnvironmentURL", base));
    silo->sync([&] {
      provider = std::make_unique<GXSignalEnvironmentProvider>(silo);
      // A fixed seed makes the random spread of the expiry the same on every run.
      provider->seedForTesting(159);
      listener = std::make_unique<GXSignalEnvironmentProvider::Client>(
          provider.get(), silo,
          [this](int32_t, const SE::Notification&, const SE::NotificationData& type, void*) {
            published.push_back(type);
          },
          nullptr);
      listener->registerForNotification(SE::kNotificationSignalEnvironment);
    });
  }
  // Hands the provider a fix directly, in place of the location controller. When it returns, the
  // lookup is done and published holds its result, if there was one.
  void feed(double lat, double lon) {
    silo->sync([&] { provider->onLocationNotification(fix(lat, lon)); });
    silo->sync([] {});  // deliveries to the listener
  }
  double lastAttempt() {
    double t = 0;
    silo->sync([&] { t = provider->lastAttemptTime(); });
    return t;
  }
  // Plays the part of the file update: the provider reacts to the status as it would after a real
  // transfer, taking any download from the update's usual path in the cache.
  void report(GXFileUpdate::UpdateStatus status) {
    silo->sync([&] { provider->onSignalEnvironmentUpdated(&provider->fileUpdate(), status); });
  }
  std::string served() const { return server_->files() + "/" + name_ + "/1/v1/gxsef.bin.gz"; }
  std::string base() const { return server_->url("/files/" + name_ + "/1/v1/"); }
  // Counts the requests for this test's grid by fetching the server's list of asked paths in a
  // Python child, which leaves the sum in a file. The listed paths lack the "/files" prefix that
  // base() has, so the match starts at the test's name.
  size_t asked() {
    const std::string out = cache_ + "asked.txt";
    plat::testing::runOrThrow(plat::testing::python3() +
                              " -c \"import json, ssl, urllib.request; asked = json.load(urllib.request.urlopen('" +
                              server_->url("/files-asked") +
                              "', context=ssl._create_unverified_context())); open('" + out +
                              "', 'w').write(str(sum(1 for a in asked if a == '/" + name_ +
                              "/1/v1/gxsef.bin.gz')))\"");
    std::ifstream in(out);
    size_t n = 0;
    in >> n;
    return n;
  }

  static GridServer* server_;
  static inline std::atomic<bool> reachable{true};
  std::string name_;
  std::string cache_;
  std::shared_ptr<GXSilo> silo = GXDispatchSilo::create("SignalEnvironmentTestSilo");
  std::unique_ptr<GXSignalEnvironmentProvider> provider;
  std::unique_ptr<GXSignalEnvironmentProvider::Client> listener;
  std::vector<int32_t> published;  // in the silo
};

GridServer* SignalEnvironmentProviderTest::server_ = nullptr;

TEST_F(SignalEnvironmentProviderTest, AMissingGridIsDownloadedAndThenAnswers) {
  writeGrid(served(), kGrid, true);
  make(base());
  GXLogCapture log;
  feed(45, 5);
  EXPECT_THAT(log.text(), HasSubstr("GXSE,download request,url," + base() + "gxsef.bin.gz,storeTo," + cache_ +
                                    "gxsef.bin.gz,retryInterval,21.0\n"));
  EXPECT_TRUE(published.empty());
  // The update would fetch 20.5 s later: at once here.
  silo->sync([&] { provider->fileUpdate().setNextUpdateTime(GXCommonGetCurrentReferenceTime()); });
  // The count also rises for a refused grid, so the installed file is checked separately below.
  ASSERT_TRUE(eventually([&] { return provider->unpacksForTesting() == 1; }));
  EXPECT_TRUE(std::filesystem::exists(cache_ + "gxsef.bin.gz"));
  EXPECT_TRUE(std::filesystem::exists(cache_ + "gxsef.bin"));
  EXPECT_EQ(asked(), 1u);
  feed(45, 5);
  feed(46, 5);  // a cell holding 0 publishes nothing
  feed(45, 5);
  silo->sync([&] {
    // The three fixes give 2, nothing and 2: a repeated type is published again, and the fix
    // before the download left no entry.
    EXPECT_EQ(published, (std::vector<int32_t>{2, 2}));
    EXPECT_FALSE(provider->needsDownload());
    EXPECT_EQ(provider->retryMultiplier(), 1);
  });
}

TEST_F(SignalEnvironmentProviderTest, FailuresBackOffAndASuccessResetsTheSpacing) {
  // Set up before the provider, so that the attempt times it records come from the manual clock.
  plat::ManualClock clock;
  make(server_->url("/status/500/1/v1/"));
  feed(45, 5);
  double last = lastAttempt();
  EXPECT_NE(last, 0);
  clock.advance(20.5);
  // The 500 is read in the provider's silo.
  ASSERT_TRUE(eventually([&] {
    int32_t m = 0;
    silo->sync([&] { m = provider->retryMultiplier(); });
    return m == 2;
  }));
  // The spacing, on a provider of its own that transfers nothing: the
  // failures are reported by hand, so none of the update's own retries count.
  reachable = false;
  // A new provider starts again at multiplier 1, whatever the real failures above did to the old
  // one.
  silo->sync([&] {
    listener.reset();
    provider.reset();
  });
  make(GXSignalEnvironmentProvider::kDefaultUrl);
  feed(45, 5);
  last = lastAttempt();
  // The first failure raises the multiplier from 1 to 2, so the next request is due 2 x 21 = 42 s
  // after the last.
  report(GXFileUpdate::kUpdateStatusFailed);
  // Multipliers 2, 3, 4, 5, 15 and 25 times 21 s: steps of one up to 5, then steps of ten.
  const double spacing[] = {42, 63, 84, 105, 315, 525};
  for (double s : spacing) {
    SCOPED_TRACE(s);
    // advance takes a distance, so the current time is subtracted to land half a second before the
    // request is due. The further 1.0 s below lands half a second after it. For s = 42 the two
    // fixes come 41.5 s and 42.5 s after the last attempt.
    clock.advance(last + s - 0.5 - GXCommonGetCurrentReferenceTime());
    feed(45, 5);
    EXPECT_EQ(lastAttempt(), last);  // too soon: nothing requested
    clock.advance(1.0);
    feed(45, 5);
    EXPECT_GT(lastAttempt(), last);
    last = lastAttempt();
    report(GXFileUpdate::kUpdateStatusFailed);
  }
  // The sixth failure in the loop takes 25 to 35.
  silo->sync([&] { EXPECT_EQ(provider->retryMultiplier(), 35); });
  // A download arrives (a grid at the update's path): back to 21 s.
  writeGrid(cache_ + "gxsef.bin.gz", "g.sef_file([(45, 5, 2)], timestamp=0, expiration_age=0)", true);
  report(GXFileUpdate::kUpdateStatusCompleted);
  ASSERT_TRUE(eventually([&] { return provider->unpacksForTesting() == 1; }));
  // The clock has not moved since the loop's last request, so the 20.5 s and 21.5 s below count
  // from that attempt. At multiplier 35 the wait would have been 735 s.
  last = lastAttempt();
  // The grid is expired: it still answers and asks for a new one 21 s on.
  clock.advance(20.5);
  feed(45, 5);
  EXPECT_EQ(lastAttempt(), last);
  clock.advance(1.0);
  feed(45, 5);
  EXPECT_GT(lastAttempt(), last);
  silo->sync([&] {
    // Both entries come from the two fixes after the installation, since no grid was there for the
    // earlier ones.
    EXPECT_EQ(published, (std::vector<int32_t>{2, 2}));
    EXPECT_TRUE(provider->needsDownload());
  });
}

TEST_F(SignalEnvironmentProviderTest, ABadDownloadIsNotInstalledAndIsAskedForAgain) {
  plat::ManualClock clock;
  make(base());
  // With the network off no transfer can replace the files written by hand below.
  reachable = false;
  feed(45, 5);  // the update's source is set
  // In order: a gzip stream cut short, a grid with a wrong checksum, 20,000,000 zero bytes that
  // unpack but are no grid, and data that is not gzip. The expressions do their own compressing,
  // so writeGrid is not asked to.
  const char* const bad[] = {"gzip.compress(g.sef_file([(45, 5, 2)], min_lat=40, max_lat=50))[:-20]",
                             "gzip.compress(g.sef_file([(45, 5, 2)], min_lat=40, max_lat=50, crc=7))",
                             "gzip.compress(bytes(20000000))", "b'garbage' * 100"};
  int32_t unpacks = 0;
  for (const char* expression : bad) {
    SCOPED_TRACE(expression);
    writeGrid(cache_ + "gxsef.bin.gz", expression);
    report(GXFileUpdate::kUpdateStatusCompleted);
    ASSERT_TRUE(eventually([&] { return provider->unpacksForTesting() == unpacks + 1; }));
    ++unpacks;
    EXPECT_FALSE(std::filesystem::exists(cache_ + "gxsef.bin"));
    const double last = lastAttempt();
    // Just over 21 s is enough, so a refused grid does not lengthen the spacing as a failed
    // transfer does; a multiplier of 2 would hold the request back until 42 s.
    clock.advance(21.5);
    feed(45, 5);
    EXPECT_GT(lastAttempt(), last);  // still needed
  }
  silo->sync([&] { EXPECT_TRUE(published.empty()); });
}

TEST_F(SignalEnvironmentProviderTest, ANonHttpsBaseFallsBackToTheDefault) {
  GXLogCapture log;
  make("http://127.0.0.1/1/v1/");
  EXPECT_EQ(provider->url(), std::string(GXSignalEnvironmentProvider::kDefaultUrl) + "gxsef.bin.gz");
  EXPECT_THAT(log.text(), HasSubstr("is not an https base"));
}

// The vended provider: its first client starts it and registers; the last
// one leaving unregisters.
TEST(SignalEnvironmentVendedTest, ClientsRegisterAndUnregister) {
  // The capture starts before the client exists, so that the registration line is in it.
  GXLogCapture log;
  auto silo = GXDispatchSilo::create("SignalEnvironmentClientSilo");
  std::unique_ptr<SE::Client> client;
  silo->sync([&] {
    client = SE::Client::create([](int32_t, const SE::Notification&, const SE::NotificationData&, void*) {}, nullptr,
                                silo);
    client->registerForNotification(SE::kNotificationSignalEnvironment);
  });
  const auto clients = [] {
    // Stays -1 when doSync cannot reach the service, so the wait for 0 clients below cannot be met
    // by a provider that is not there.
    int32_t n = -1;
    GXSignalEnvironmentProvider::doSync([&](GXSignalEnvironmentProvider* p) {
      const SE::Notification which = SE::kNotificationSignalEnvironment;
      n = p->countClientsForNotifications(&which, 1);
    });
    return n;
  };
  // The registration crosses from the client's silo to the provider's and may arrive after the
  // call returns, hence the polling.
  ASSERT_TRUE(eventually([&] { return clients() == 1; }));
  // The client is destroyed in its own silo without an explicit unregister; its going away is what
  // must bring the count to 0.
  silo->sync([&] { client.reset(); });
  ASSERT_TRUE(eventually([&] { return clients() == 0; }));
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("GXSE, Client registered for notification 0\n"));
  EXPECT_THAT(text, HasSubstr("GXSE, Client unregistered for notification 0\n"));
}

}  // namespace
