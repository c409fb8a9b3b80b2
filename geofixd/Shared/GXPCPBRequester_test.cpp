#include "geofixd/Shared/GXPCPBRequester.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Shared/GXURLConnection.h"
#include "geofixd/Shared/GXURLConnectionSession.h"
#include "geofixd/Shared/testing/GXTestLogFile.h"
#include "platform/http/TrustAnchors.h"
#include "platform/http/testing/EchoExchange.h"
#include "platform/http/testing/HttpsTestServer.h"
#include "platform/http/testing/RecordingRequesterDelegate.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

using plat::testing::EchoExchange;
using plat::testing::eventually;

using Delegate = plat::testing::RecordingRequesterDelegate;

class GXPCPBRequesterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    certs_ = new plat::testing::TestCertificates();
    plat::testing::generateRequesterProtos(certs_->dir());
    const std::vector<std::string> pb = {"--pb-dir", certs_->dir()};
    byAddress_ = new plat::testing::HttpsTestServer(certs_->server("IP:127.0.0.1"), certs_->ca(), pb);
    byName_ = new plat::testing::HttpsTestServer(certs_->server("DNS:pinned.test"), certs_->ca(), pb);
    client_ = new plat::testing::CertificatePair(certs_->client("device-1"));
  }
  static void TearDownTestSuite() {
    delete byAddress_;
    delete byName_;
    delete client_;
    delete certs_;
  }
  void SetUp() override {
    plat::testing::installTrustAnchors(certs_->ca());
  }
  plat::HttpExecutor executor() {
    return [s = silo_](std::function<void()> f) { s->async(std::move(f)); };
  }
  // Runs one exchange to its end in the silo.
  void run(plat::ProtobufRequester& requester, Delegate& delegate, EchoExchange& exchange) {
    silo_->sync([&] {
      requester.setRequest(&exchange);
      requester.start();
    });
    ASSERT_TRUE(eventually([&] { return delegate.ended(); }));
    silo_->sync([] {});
  }

  static plat::testing::TestCertificates* certs_;
  static plat::testing::HttpsTestServer* byAddress_;
  static plat::testing::HttpsTestServer* byName_;
  static plat::testing::CertificatePair* client_;
  plat::testing::ScopedPlatformRoot root_;
  std::shared_ptr<GXDispatchSilo> silo_ = GXDispatchSilo::create("GXPCPBRequesterTestSilo");
};

plat::testing::TestCertificates* GXPCPBRequesterTest::certs_ = nullptr;
plat::testing::HttpsTestServer* GXPCPBRequesterTest::byAddress_ = nullptr;
plat::testing::HttpsTestServer* GXPCPBRequesterTest::byName_ = nullptr;
plat::testing::CertificatePair* GXPCPBRequesterTest::client_ = nullptr;

TEST_F(GXPCPBRequesterTest, ThreeRequestsOnASessionShareOneConnection) {
  auto session = GXURLConnectionSession::initPersistentSessionWithTimeout(30);
  std::vector<uint32_t> serverConnections;
  for (uint32_t i = 0; i < 3; ++i) {
    Delegate delegate;
    EchoExchange exchange(i, "ping");
    GXPCPBRequester requester(byAddress_->url("/pb"), &delegate, executor(), session);
    run(requester, delegate, exchange);
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"response", "finish"}));
    EXPECT_EQ(exchange.response.id, i);
    serverConnections.push_back(exchange.response.connections);
  }
  EXPECT_EQ(session->session()->connectionsOpened(), 1);
  EXPECT_EQ(serverConnections[0], serverConnections[2]);
  EXPECT_EQ(session->connectionCount(), 0u);
}

TEST_F(GXPCPBRequesterTest, APinnedHostNameIsSentAsHostAndSniAndItsCertificateChecked) {
  const std::string url = byName_->url("/pb");
  {
    Delegate delegate;
    EchoExchange exchange(1, "pinned");
    GXPCPBRequester requester(url, &delegate, executor(), nullptr, "pinned.test");
    EXPECT_EQ(requester.createHostValue(), "pinned.test:" + std::to_string(byName_->port()));
    run(requester, delegate, exchange);
    ASSERT_EQ(delegate.events, (std::vector<std::string>{"response", "finish"}));
    EXPECT_EQ(exchange.response.host, "pinned.test:" + std::to_string(byName_->port()));
    EXPECT_EQ(exchange.response.sni, "pinned.test");
  }
  {
    Delegate delegate;
    EchoExchange exchange(2, "own host");
    GXPCPBRequester requester(url, &delegate, executor(), nullptr, "pinned.test");
    requester.setHeaderField("host", "kept.example");
    run(requester, delegate, exchange);
    EXPECT_EQ(exchange.response.host, "kept.example");
  }
  {
    // A certificate only for 127.0.0.1 does not pass for the pinned name.
    Delegate delegate;
    EchoExchange exchange(3, "wrong name");
    GXPCPBRequester requester(byAddress_->url("/pb"), &delegate, executor(), nullptr, "pinned.test");
    run(requester, delegate, exchange);
    ASSERT_EQ(delegate.events, std::vector<std::string>{"fail"});
    EXPECT_EQ(delegate.error.domain, "curl");
    EXPECT_EQ(delegate.error.code, 60);  // CURLE_PEER_FAILED_VERIFICATION
  }
  {
    // Without a pinned name the URL's own host is checked.
    Delegate delegate;
    EchoExchange exchange(4, "by url");
    GXPCPBRequester requester(url, &delegate, executor());
    run(requester, delegate, exchange);
    ASSERT_EQ(delegate.events, std::vector<std::string>{"fail"});
    EXPECT_EQ(delegate.error.code, 60);
  }
  {
    Delegate delegate;
    GXPCPBRequester requester("http://127.0.0.1:1/pb", &delegate, executor(), nullptr, "pinned.test");
    EchoExchange exchange(5, "plain");
    run(requester, delegate, exchange);
    EXPECT_EQ(delegate.events, std::vector<std::string>{"fail"});
  }
}

TEST_F(GXPCPBRequesterTest, AClientCertificateIsPresentedOnlyWhenGiven) {
  {
    Delegate delegate;
    EchoExchange exchange(1, "anonymous");
    GXPCPBRequester requester(byAddress_->url("/pb"), &delegate, executor());
    run(requester, delegate, exchange);
    ASSERT_EQ(delegate.events, (std::vector<std::string>{"response", "finish"}));
    EXPECT_EQ(exchange.response.client, "");
  }
  auto identity = plat::ClientIdentity::fromPemFiles(client_->certificate, client_->key);
  ASSERT_TRUE(identity.ok()) << identity.status().toString();
  Delegate delegate;
  EchoExchange exchange(2, "device");
  GXPCPBRequester requester(byAddress_->url("/pb"), &delegate, executor());
  requester.setClientIdentity(*identity);
  run(requester, delegate, exchange);
  ASSERT_EQ(delegate.events, (std::vector<std::string>{"response", "finish"}));
  EXPECT_EQ(exchange.response.client, "device-1");
}

}  // namespace

namespace {

TEST_F(GXPCPBRequesterTest, AuthenticationChallengesAreRejectedSoTheRequestFailsWithTheirStatus) {
  auto session = GXURLConnectionSession::initPersistentSessionWithTimeout(30);
  for (bool withSession : {false, true}) {
    SCOPED_TRACE(withSession);
    Delegate delegate;
    EchoExchange exchange(1, "ping");
    GXPCPBRequester requester(byAddress_->url("/auth?user=ann&password=s3cret"), &delegate, executor(),
                              withSession ? session : nullptr);
    run(requester, delegate, exchange);
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"fail"}));
    EXPECT_EQ(delegate.error.domain, plat::ProtobufRequester::kErrorDomainHttp);
    EXPECT_EQ(delegate.error.code, 401);
  }
  EXPECT_EQ(session->connectionCount(), 0u);
}

// A connection's delegate answers through the connection, while it is asked.
TEST_F(GXPCPBRequesterTest, AConnectionsDelegateAnswersItsChallenges) {
  GXTestLogFile log;  // a root of its own, which needs the anchors too
  plat::testing::installTrustAnchors(certs_->ca());
  auto session = GXURLConnectionSession::initPersistentSessionWithTimeout(30);
  enum Answer { kCredential, kCancel, kLate, kNoHandler, kWithout, kDefault };
  struct Case {
    const char* name;
    Answer answer;
    std::vector<std::string> events;
    long status;
  };
  const Case cases[] = {
      {"a credential", kCredential, {"challenge", "head 200", "data welcome", "complete"}, 200},
      {"cancelled", kCancel, {"challenge", "failed URL -1012"}, 0},
      {"answered too late", kLate, {"challenge", "head 401", "data who are you", "complete"}, 401},
      {"no challenge handler", kNoHandler, {"head 401", "data who are you", "complete"}, 401},
      {"continued without a credential", kWithout, {"challenge", "head 401", "data who are you", "complete"}, 401},
      {"default handling", kDefault, {"challenge", "head 401", "data who are you", "complete"}, 401},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct Seen {
      std::mutex mutex;
      std::vector<std::string> events;
      bool done = false;
      std::optional<plat::HttpAuthChallenge> kept;
    };
    auto seen = std::make_shared<Seen>();
    auto add = [seen](std::string e, bool end = false) {
      std::lock_guard<std::mutex> lock(seen->mutex);
      seen->events.push_back(std::move(e));
      seen->done = seen->done || end;
    };
    plat::HttpTransferEvents delegate;
    delegate.onHead = [add](const plat::HttpResponseHead& h) { add("head " + std::to_string(h.status)); };
    delegate.onData = [add](std::string_view d) { add("data " + std::string(d)); };
    delegate.onComplete = [add](const plat::HttpCompletion& done) {
      if (done.errorDomain.empty()) {
        add(done.status.ok() ? "complete" : done.status.toString(), true);
      } else {
        add("failed " + done.errorDomain + " " + std::to_string(done.errorCode), true);
      }
    };
    if (c.answer != kNoHandler) {
      delegate.onChallenge = [add, seen, answer = c.answer](const plat::HttpAuthChallenge& challenge) {
        add("challenge");
        if (answer == kCredential) challenge.sender->useCredential({"ann", "s3cret"});
        if (answer == kCancel) challenge.sender->cancelAuthenticationChallenge();
        if (answer == kLate) seen->kept = challenge;
        if (answer == kWithout) challenge.sender->continueWithoutCredential();
        if (answer == kDefault) challenge.sender->performDefaultHandling();
      };
    }
    std::shared_ptr<GXURLConnection> connection;
    silo_->sync([&] {
      auto made = GXURLConnection::create(session->createRequest(byAddress_->url("/auth?user=ann&password=s3cret")),
                                          delegate, session, executor());
      ASSERT_TRUE(made.ok());
      connection = std::move(made).value();
    });
    ASSERT_TRUE(eventually([&] {
      std::lock_guard<std::mutex> lock(seen->mutex);
      return seen->done;
    }));
    silo_->sync([&] {
      if (seen->kept) seen->kept->sender->useCredential({"ann", "s3cret"});  // nobody waits any more
    });
    silo_->sync([] {});
    std::lock_guard<std::mutex> lock(seen->mutex);
    EXPECT_EQ(seen->events, c.events);
    silo_->sync([&] { connection->cancel(); });
  }
  EXPECT_THAT(log.text(), ::testing::HasSubstr("_authCb is NULL!"));
  ASSERT_TRUE(eventually([&] { return session->connectionCount() == 0; }));
}

}  // namespace
