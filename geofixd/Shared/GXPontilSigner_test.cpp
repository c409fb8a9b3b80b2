#include "geofixd/Shared/GXPontilSigner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Shared/testing/GXTestLogFile.h"
#include "platform/device/DeviceInfo.h"
#include "platform/dispatch/SerialQueue.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/http/HttpSession.h"
#include "platform/http/HttpTransfer.h"
#include "platform/http/TrustAnchors.h"
#include "platform/http/testing/HttpsTestServer.h"
#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"
#include "platform/signing/SigningSession.h"
#include "platform/store/URLBag.h"
#include "platform/testing/Eventually.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using plat::testing::eventually;
namespace fs = std::filesystem;

std::string hex(const std::vector<uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

void writePlist(const std::string& path, const plat::ValueRef& dict) {
  fs::create_directories(fs::path(path).parent_path());
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(plat::plist::encode(*dict, plat::plist::Format::Xml, bytes));
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

struct Results {
  std::mutex mutex;
  std::vector<GXPontilSigner::Signature> signatures;
  void add(const GXPontilSigner::Signature& s) {
    std::lock_guard<std::mutex> lock(mutex);
    signatures.push_back(s);
  }
  size_t size() {
    std::lock_guard<std::mutex> lock(mutex);
    return signatures.size();
  }
};

class GXPontilSignerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tls_ = new plat::testing::TestCertificates();
    signing_ = new plat::testing::TestCertificates();
    stranger_ = new plat::testing::TestCertificates();
    tlsLeaf_ = new plat::testing::CertificatePair(tls_->server("IP:127.0.0.1"));
    setupLeaf_ = new plat::testing::CertificatePair(signing_->server("DNS:signing.test"));
    strangerLeaf_ = new plat::testing::CertificatePair(stranger_->server("DNS:signing.test"));
  }
  static void TearDownTestSuite() {
    delete tlsLeaf_;
    delete setupLeaf_;
    delete strangerLeaf_;
    delete tls_;
    delete signing_;
    delete stranger_;
  }
  void SetUp() override {
    plat::testing::installTrustAnchors(tls_->ca());
    const std::string signingAnchors = plat::paths::map(plat::SigningSession::kAnchorsPath);
    fs::create_directories(fs::path(signingAnchors).parent_path());
    fs::copy_file(signing_->ca(), signingAnchors);
    auto info = plat::Value::dictionary();
    const uint8_t id[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    info->setEntry("UniqueDeviceIDData", plat::Value::data(id, sizeof(id)));
    writePlist(plat::paths::map(plat::device::kInfoPath), info);
  }
  void TearDown() override {
    silo_->sync([&] { signer_.reset(); });
  }

  void startServer(const std::string& mode, const plat::testing::CertificatePair& setup) {
    server_ = std::make_unique<plat::testing::HttpsTestServer>(
        *tlsLeaf_, "", std::vector<std::string>{"--sign-cert", setup.certificate, "--sign-key", setup.key, "--sign-mode", mode});
    writeBag(server_->url("/sign/cert"), server_->url("/sign/setup"));
  }
  // "loc-" keys point at the server; the plain keys would not work.
  void writeBag(const std::string& cert, const std::string& setup) {
    auto bag = plat::Value::dictionary();
    bag->setEntry("loc-sign-sap-setup-cert", plat::Value::string(cert));
    bag->setEntry("loc-sign-sap-setup", plat::Value::string(setup));
    bag->setEntry("sign-sap-setup-cert", plat::Value::string("https://127.0.0.1:1/none"));
    bag->setEntry("sign-sap-setup", plat::Value::string("https://127.0.0.1:1/none"));
    bag->setEntry("sign-sap-version", plat::Value::string("1"));
    writePlist(plat::paths::map(plat::URLBag::kBagPath), bag);
  }
  void sign(const std::vector<std::string>& bodies, Results& results) {
    silo_->sync([&] {
      if (!signer_) signer_ = GXPontilSigner::initInSilo(silo_);
      ASSERT_NE(signer_, nullptr);
      for (const auto& b : bodies) signer_->signDataWithCompletion(b, [&results](const auto& s) { results.add(s); });
    });
  }
  // The server's own verdict on a signature.
  long verifyAtServer(const std::string& body, const std::vector<uint8_t>& signature) {
    auto queue = plat::SerialQueue::create("verify");
    std::atomic<long> status{0};
    plat::HttpRequestSpec spec;
    spec.method = "POST";
    spec.url = server_->url("/sign/verify");
    spec.body = "{\"body\":\"" + hex(std::vector<uint8_t>(body.begin(), body.end())) + "\",\"sig\":\"" +
                hex(signature) + "\"}";
    plat::HttpTransferEvents events;
    events.onComplete = [&](const plat::HttpCompletion& c) { status = c.head ? c.head->status : -1; };
    auto t = plat::HttpTransfer::start(plat::HttpSession::shared(), spec,
                                       [queue](std::function<void()> f) { queue->async(f); }, events);
    EXPECT_TRUE(t.ok());
    EXPECT_TRUE(eventually([&] { return status.load() != 0; }));
    queue->sync([] {});
    return status.load();
  }

  static plat::testing::TestCertificates* tls_;
  static plat::testing::TestCertificates* signing_;
  static plat::testing::TestCertificates* stranger_;
  static plat::testing::CertificatePair* tlsLeaf_;
  static plat::testing::CertificatePair* setupLeaf_;
  static plat::testing::CertificatePair* strangerLeaf_;
  GXTestLogFile logFile_{kGXLogStatus};
  std::shared_ptr<GXDispatchSilo> silo_ = GXDispatchSilo::create("GXPontilSignerTestSilo");
  std::unique_ptr<plat::testing::HttpsTestServer> server_;
  std::shared_ptr<GXPontilSigner> signer_;
};

plat::testing::TestCertificates* GXPontilSignerTest::tls_ = nullptr;
plat::testing::TestCertificates* GXPontilSignerTest::signing_ = nullptr;
plat::testing::TestCertificates* GXPontilSignerTest::stranger_ = nullptr;
plat::testing::CertificatePair* GXPontilSignerTest::tlsLeaf_ = nullptr;
plat::testing::CertificatePair* GXPontilSignerTest::setupLeaf_ = nullptr;
plat::testing::CertificatePair* GXPontilSignerTest::strangerLeaf_ = nullptr;

TEST_F(GXPontilSignerTest, SignaturesQueuedDuringTheExchangeAreAnsweredInOrderAndVerifyAtTheServer) {
  startServer("normal", *setupLeaf_);
  const std::vector<std::string> bodies = {"first body", "second body", "third body"};
  Results results;
  sign(bodies, results);
  ASSERT_TRUE(eventually([&] { return results.size() == 3; }));
  for (size_t i = 0; i < bodies.size(); ++i) {
    ASSERT_TRUE(results.signatures[i].has_value()) << i;
    EXPECT_EQ(results.signatures[i]->size(), plat::SigningSession::kSignatureBytes);
    EXPECT_EQ(verifyAtServer(bodies[i], *results.signatures[i]), 200) << i;
  }
  // The signature is of its own body: another body does not verify.
  EXPECT_EQ(verifyAtServer("second body", *results.signatures[0]), 403);
  std::vector<uint8_t> changed = *results.signatures[1];
  changed.back() ^= 1;
  EXPECT_EQ(verifyAtServer(bodies[1], changed), 403);

  // After the exchange a signature is made at once, without the server.
  Results later;
  sign({"fourth"}, later);
  ASSERT_TRUE(eventually([&] { return later.size() == 1; }));
  EXPECT_EQ(verifyAtServer("fourth", *later.signatures[0]), 200);
  const std::string log = logFile_.text();
  EXPECT_THAT(log, Not(HasSubstr("churn failure")));
  EXPECT_THAT(log, Not(HasSubstr(hex(*results.signatures[0]))));
}

TEST_F(GXPontilSignerTest, AFailedExchangeDisablesSigningForQueuedAndLaterWork) {
  struct Case {
    std::string name;
    std::string mode;
    bool strangerCertificate;
    bool plainBagUrl;
    std::string logLine;
    bool noBag = false;
  };
  const std::vector<Case> cases = {
      {"certificate request fails", "cert500", false, false, "could not extract data from cert download (dict:N)"},
      {"certificate outside the anchors", "normal", true, false, "does not chain to a signing anchor"},
      {"bad confirmation", "badmac", false, false, "server confirmation does not match"},
      {"oversized answer", "oversize", false, false, "exchange data up/download did fail, dude: answer larger"},
      {"bag URL not https", "normal", false, true, "signer cert download did fail, dude: not an https URL"},
      {"exchange answer without its buffer", "nobuffer", false, false,
       "could not extract data from exchange download (dict:Y)"},
      {"no store bag", "normal", false, false, "PONTIL: could not load store URL bag: ", true},
  };
  size_t failures = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startServer(c.mode, c.strangerCertificate ? *strangerLeaf_ : *setupLeaf_);
    if (c.plainBagUrl) {
      std::string plain = server_->url("/sign/cert");
      plain.replace(0, 5, "http");
      writeBag(plain, server_->url("/sign/setup"));
    }
    if (c.noBag) fs::remove(plat::paths::map(plat::URLBag::kBagPath));
    silo_->sync([&] { signer_.reset(); });
    Results results;
    sign({"a", "b", "c"}, results);
    ASSERT_TRUE(eventually([&] { return results.size() == 3; }));
    Results later;
    sign({"d"}, later);
    ASSERT_TRUE(eventually([&] { return later.size() == 1; }));
    for (const auto& s : results.signatures) EXPECT_FALSE(s.has_value());
    EXPECT_FALSE(later.signatures[0].has_value());
    const std::string log = logFile_.text();
    EXPECT_THAT(log, HasSubstr(c.logLine));
    size_t count = 0;
    for (size_t at = log.find("PONTIL: churn failure: signing disabled"); at != std::string::npos;
         at = log.find("PONTIL: churn failure: signing disabled", at + 1)) {
      ++count;
    }
    EXPECT_EQ(count, ++failures);
  }
}

TEST_F(GXPontilSignerTest, ASignatureLibcryptoCannotComputeIsNil) {
  startServer("normal", *setupLeaf_);
  Results ready;
  sign({"first"}, ready);
  ASSERT_TRUE(eventually([&] { return ready.size() == 1; }));
  ASSERT_TRUE(ready.signatures[0].has_value());
  // No provider answers the properties asked for: every fetch of libcrypto fails.
  ASSERT_EQ(EVP_set_default_properties(nullptr, "provider=gx-none"), 1);
  Results failed;
  sign({"second"}, failed);
  ASSERT_EQ(EVP_set_default_properties(nullptr, ""), 1);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_FALSE(failed.signatures[0].has_value());
}

TEST_F(GXPontilSignerTest, DestroyingASignerAnswersItsQueuedWorkWithNil) {
  startServer("normal", *setupLeaf_);
  Results results;
  silo_->sync([&] {
    signer_ = GXPontilSigner::initInSilo(silo_);
    signer_->signDataWithCompletion("x", [&results](const auto& s) { results.add(s); });
    signer_->signDataWithCompletion("y", [&results](const auto& s) { results.add(s); });
    signer_.reset();
  });
  ASSERT_TRUE(eventually([&] { return results.size() == 2; }));
  EXPECT_FALSE(results.signatures[0].has_value());
  EXPECT_FALSE(results.signatures[1].has_value());
}

}  // namespace
