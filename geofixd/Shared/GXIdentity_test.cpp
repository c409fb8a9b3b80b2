/*
 * Checks which client certificate GXIdentity ends up with, over real files: a device certificate
 * and key at the activation service's paths, and a PKCS#12 archive named in the settings. The
 * suite makes the certificates once; a test then installs what it needs, builds a GXIdentity on
 * the fixture's settings and reads the certificate subject, device-1 or custom-7, to tell the two
 * sources apart. One test goes on to a TLS exchange with a local server. Log text is checked too,
 * for the expected error and for the absence of the pass phrase.
 */
#include "geofixd/Shared/GXIdentity.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Utilities/GXSettings.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXPCPBRequester.h"
#include "geofixd/Shared/testing/GXTestLogFile.h"
#include "platform/activation/DeviceActivation.h"
#include "platform/http/TrustAnchors.h"
#include "platform/http/testing/EchoExchange.h"
#include "platform/http/testing/HttpsTestServer.h"
#include "platform/notify/SystemNotificationCenter.h"
#include "platform/paths/Paths.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/testing/ShellQuote.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

// Goes unquoted into the openssl command below, so it must stay free of shell characters. It must
// also be distinctive, because tests search the whole log for it.
constexpr const char* kPassphrase = "s3cret-Phrase";

class GXIdentityTest : public ::testing::Test {
 protected:
  // Static because one round of issuing certificates and running openssl serves the whole suite;
  // the tests only read or copy the results.
  static void SetUpTestSuite() {
    certs_ = new plat::testing::TestCertificates();
    device_ = new plat::testing::CertificatePair(certs_->client("device-1"));
    custom_ = new plat::testing::CertificatePair(certs_->client("custom-7"));
    p12_ = new std::string(certs_->dir() + "/custom.p12");
    plat::testing::runOrThrow("openssl pkcs12 -export -in " + plat::testing::shellQuoted(custom_->certificate) +
                              " -inkey " + plat::testing::shellQuoted(custom_->key) + " -passout pass:" + kPassphrase +
                              " -out " + plat::testing::shellQuoted(*p12_));
  }
  static void TearDownTestSuite() {
    delete device_;
    delete custom_;
    delete p12_;
    delete certs_;
  }

  void installDeviceIdentity() {
    const std::string cert = plat::paths::map(plat::activation::kCertificatePath);
    fs::create_directories(fs::path(cert).parent_path());
    fs::copy_file(device_->certificate, cert, fs::copy_options::overwrite_existing);
    const std::string key = plat::paths::map(plat::activation::kKeyPath);
    fs::copy_file(device_->key, key, fs::copy_options::overwrite_existing);
    fs::permissions(key, fs::perms(0600));
  }
  // "Identity" in the managed override file with the given mode.
  void configureManaged(const std::string& password, fs::perms mode, const std::string& archive = *p12_) {
    // The default archive is evaluated at the call, so it sees p12_ as SetUpTestSuite left it.
    GXNameValuePair identity;
    identity.set("Path", archive);
    identity.set("Password", password);
    GXNameValuePair file;
    file.set("Identity", identity);
    const std::string path = settings_->managedFilePath();
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_TRUE(file.saveToFile(path.c_str()));
    // The mode decides whether the pass phrase counts, so it is set before synchronize() rereads
    // the settings and before the test builds its GXIdentity. A failed save above leaves only this
    // helper, not the calling test.
    fs::permissions(path, mode);
    settings_->synchronize();
  }

  static plat::testing::TestCertificates* certs_;
  static plat::testing::CertificatePair* device_;
  static plat::testing::CertificatePair* custom_;
  static std::string* p12_;
  // Declared before settings_, so the log file exists when the settings are constructed and
  // outlives them.
  GXTestLogFile logFile_{kGXLogStatus};
  std::shared_ptr<GXSettings> settings_ = std::make_shared<GXSettings>("com.zarvo.geofixd", false);
};

plat::testing::TestCertificates* GXIdentityTest::certs_ = nullptr;
plat::testing::CertificatePair* GXIdentityTest::device_ = nullptr;
plat::testing::CertificatePair* GXIdentityTest::custom_ = nullptr;
std::string* GXIdentityTest::p12_ = nullptr;

// The archive named here is valid, but without a "Password" the pair is incomplete, so the subject
// must be the device's and not custom-7.
TEST_F(GXIdentityTest, TheDeviceIdentityIsUsedWithoutACompleteCustomOne) {
  installDeviceIdentity();
  GXNameValuePair pathOnly;
  pathOnly.set("Path", *p12_);
  settings_->set("Identity", pathOnly);
  GXIdentity identity(settings_);
  ASSERT_NE(identity.getIdentity(), nullptr);
  EXPECT_THAT(identity.getIdentity()->subject(), HasSubstr("device-1"));
  EXPECT_THAT(identity.certificate(), HasSubstr("BEGIN CERTIFICATE"));
}

TEST_F(GXIdentityTest, APkcs12IdentityIsPresentedToTheServer) {
  // The device identity is installed as well, so the name the server reports proves which of the
  // two was presented.
  installDeviceIdentity();
  configureManaged(kPassphrase, fs::perms(0600));
  GXIdentity identity(settings_);
  ASSERT_NE(identity.getIdentity(), nullptr);
  EXPECT_THAT(identity.getIdentity()->subject(), HasSubstr("custom-7"));

  plat::testing::generateRequesterProtos(certs_->dir());
  plat::testing::HttpsTestServer server(certs_->server("IP:127.0.0.1"), certs_->ca(), {"--pb-dir", certs_->dir()});
  // The server's certificate comes from the test CA, so the client has to trust that CA before the
  // request starts.
  plat::testing::installTrustAnchors(certs_->ca());
  auto silo = GXDispatchSilo::create("GXIdentityTestSilo");
  struct Delegate : plat::ProtobufRequesterDelegate {
    // Atomic because the callbacks count on the silo while the test thread polls. Success and
    // failure both count, so a failed exchange ends the wait at once and then shows up in the
    // check of the client name.
    std::atomic<int> ends{0};
    void requesterDidReceiveResponse(plat::ProtobufRequester&, plat::ProtobufRequest&) override {}
    void requesterDidFinish(plat::ProtobufRequester&) override { ++ends; }
    void requesterDidFail(plat::ProtobufRequester&, const plat::ProtobufRequesterError&) override { ++ends; }
  } delegate;
  plat::testing::EchoExchange exchange(1, "who");
  GXPCPBRequester requester(server.url("/pb"), &delegate, [silo](std::function<void()> f) { silo->async(f); });
  // The requester is set up and started on the silo that also runs its callbacks, so the two
  // cannot overlap.
  silo->sync([&] {
    requester.setClientIdentity(identity.getIdentity());
    requester.setRequest(&exchange);
    requester.start();
  });
  ASSERT_TRUE(plat::testing::eventually([&] { return delegate.ends.load() > 0; }));
  // An empty round trip through the silo lets the callback that raised ends return before the
  // response is read and the requester goes out of scope.
  silo->sync([] {});
  EXPECT_EQ(exchange.response.client, "custom-7");
  EXPECT_THAT(logFile_.text(), Not(HasSubstr(kPassphrase)));
}

TEST_F(GXIdentityTest, AWrongPassphraseLeavesNoIdentityAndNoFallback) {
  // With a working device identity in place, a fallback would give a non-null result; null
  // therefore proves that a configured custom identity is not replaced when it fails to load.
  installDeviceIdentity();
  configureManaged("wrong-phrase", fs::perms(0600));
  GXIdentity identity(settings_);
  EXPECT_EQ(identity.getIdentity(), nullptr);
  EXPECT_EQ(identity.identity(), nullptr);
  EXPECT_EQ(identity.certificate(), "");
  const std::string log = logFile_.text();
  EXPECT_THAT(log, HasSubstr("identity load from file failed"));
  // The rejected phrase is as secret as the right one, for it may be a near miss.
  EXPECT_THAT(log, Not(HasSubstr("wrong-phrase")));
}

TEST_F(GXIdentityTest, AMissingIdentityFileLeavesNoIdentityAndNoFallback) {
  installDeviceIdentity();
  const std::string missing = certs_->dir() + "/missing.p12";
  configureManaged(kPassphrase, fs::perms(0600), missing);
  GXIdentity identity(settings_);
  EXPECT_EQ(identity.getIdentity(), nullptr);
  EXPECT_EQ(identity.certificate(), "");
  // The newline pins the end of the record, so the path must be the last thing in it.
  EXPECT_THAT(logFile_.text(), HasSubstr("could not create input stream for identity " + missing + "\n"));
}

TEST_F(GXIdentityTest, APassphraseOthersCanReadIsRefusedNamingItsFile) {
  installDeviceIdentity();
  GXNameValuePair inPrefs;
  inPrefs.set("Path", *p12_);
  inPrefs.set("Password", std::string(kPassphrase));
  // First case: a complete and correct pair, but in the preferences file. Only its location makes
  // the phrase unacceptable.
  settings_->set("Identity", inPrefs);
  {
    GXIdentity identity(settings_);
    ASSERT_NE(identity.getIdentity(), nullptr);
    EXPECT_THAT(identity.getIdentity()->subject(), HasSubstr("device-1"));
  }
  EXPECT_THAT(logFile_.text(), HasSubstr("Identity Password in " + settings_->filePath() + " refused"));

  // Second case: the same pair in the managed override file, readable by others. The refusal must
  // now name this file instead of the preferences file.
  configureManaged(kPassphrase, fs::perms(0644));
  GXIdentity identity(settings_);
  EXPECT_THAT(identity.getIdentity()->subject(), HasSubstr("device-1"));
  // The log holds the records of both cases, so the last check covers both refusals.
  const std::string log = logFile_.text();
  EXPECT_THAT(log, HasSubstr("Identity Password in " + settings_->managedFilePath() + " refused"));
  EXPECT_THAT(log, Not(HasSubstr(kPassphrase)));
}

TEST_F(GXIdentityTest, TheIdentityChangedNotificationReloads) {
  // Built before any identity is installed. The null result shows that the first load found
  // nothing, so a later identity must come from a reload.
  GXIdentity identity(settings_);
  EXPECT_EQ(identity.getIdentity(), nullptr);
  installDeviceIdentity();
  plat::SystemNotificationCenter::shared().post(plat::activation::kIdentityChangedNotification);
  // Polls while the main loop runs, so that the notification can be delivered; thirty seconds is
  // the limit.
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return identity.getIdentity() != nullptr; }, std::chrono::seconds(30)));
  EXPECT_THAT(logFile_.text(), HasSubstr("activation state changed; re-loading identity"));
}

}  // namespace

namespace {

TEST_F(GXIdentityTest, SettingsDumpsRedactThePassphrase) {
  // Mode 0600 makes the phrase acceptable, so the settings hold the real value and only the
  // printing can hide it.
  configureManaged(kPassphrase, fs::perms(0600));
  GXNameValuePair identity;
  ASSERT_TRUE(settings_->get("Identity", identity, -1));
  std::string text;
  identity.printToString(text);
  EXPECT_THAT(text, HasSubstr("Password = <redacted>"));
  identity.printCSV("Identity");
  settings_->print();
  const std::string log = logFile_.text();
  EXPECT_THAT(log, HasSubstr("<redacted>"));
  // Joins both outputs, the returned string and the log written by printCSV and print, so that one
  // check covers every dump.
  EXPECT_THAT(log + text, Not(HasSubstr(kPassphrase)));
}

}  // namespace
