/*
 * Runs whole exchanges against a local HTTPS server and compares what the recording delegate heard
 * with the expected events, domains and codes. One server serves the suite, while each test has
 * its own platform root, serial queue and delegate. The requester is started and destroyed on or
 * beside that queue, and an empty sync serves as a barrier behind the tasks already queued there.
 */
#include "platform/http/ProtobufRequester.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>

#include "platform/dispatch/SerialQueue.h"
#include "platform/http/TrustAnchors.h"
#include "platform/http/testing/EchoExchange.h"
#include "platform/http/testing/HttpsTestServer.h"
#include "platform/http/testing/RecordingRequesterDelegate.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace plat {
namespace {

using plat::testing::EchoExchange;
using plat::testing::eventually;

using Delegate = plat::testing::RecordingRequesterDelegate;

class ProtobufRequesterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    local_ = new plat::testing::LocalHttpsServer(true);
    // Both pointers lead into local_, the sole owner; they dangle once TearDownTestSuite has
    // deleted it.
    certs_ = &local_->certs;
    server_ = &local_->server;
  }
  static void TearDownTestSuite() { delete local_; }
  void SetUp() override {
    // The platform root is new for each test, so the server's CA is installed again each time.
    plat::testing::installTrustAnchors(certs_->ca());
  }
  HttpExecutor executor() {
    // The lambda holds its own reference to the queue, so a copy of the executor kept by a
    // transfer stays callable after the fixture is gone.
    return [q = queue_](std::function<void()> f) { q->async(std::move(f)); };
  }
  void run(ProtobufRequester& requester) {
    // Only the start runs on the queue. Waiting there as well would block the serial queue and
    // keep the awaited events from being delivered.
    queue_->sync([&] { requester.start(); });
    ASSERT_TRUE(eventually([&] { return delegate_.ended(); }));
  }

  static plat::testing::LocalHttpsServer* local_;
  static plat::testing::TestCertificates* certs_;
  static plat::testing::HttpsTestServer* server_;
  plat::testing::ScopedPlatformRoot root_;
  std::shared_ptr<SerialQueue> queue_ = SerialQueue::create("ProtobufRequesterTest");
  Delegate delegate_;
};

plat::testing::LocalHttpsServer* ProtobufRequesterTest::local_ = nullptr;
plat::testing::TestCertificates* ProtobufRequesterTest::certs_ = nullptr;
plat::testing::HttpsTestServer* ProtobufRequesterTest::server_ = nullptr;

TEST_F(ProtobufRequesterTest, TheServerDecodesTheRequestAndTheResponseComesBeforeTheFinish) {
  EchoExchange exchange(42, "hello", 9);
  ProtobufRequester requester(server_->url("/pb"), &delegate_, executor());
  requester.setRequest(&exchange);
  run(requester);
  EXPECT_EQ(delegate_.events, (std::vector<std::string>{"response", "finish"}));
  EXPECT_EQ(exchange.response.id, 42u);
  EXPECT_EQ(exchange.response.text, "hello!");
  EXPECT_EQ(exchange.response.requestType, 9u);
  // The delegate can report its end while the delivering task is still on the queue; this waits
  // for that task before the requester and the exchange leave scope.
  queue_->sync([] {});
}

TEST_F(ProtobufRequesterTest, FailuresCarryTheirDomainAndCode) {
  struct Case {
    std::string text;
    std::string url;
    std::string domain;
    long code;
    size_t maxBytes = ProtobufRequester::kMaxResponseBytes;
  };
  // At /pb the text selects the server's answer. Code 7 is CURLE_COULDNT_CONNECT, from a port
  // where nothing is expected to listen. In the last case the text alone is 35 characters, so its
  // echo cannot fit in 16 bytes.
  const std::vector<Case> cases = {
      {"status:500", server_->url("/pb"), "HTTP", 500},
      {"x", server_->url("/status/404"), "HTTP", 404},
      {"garbage", server_->url("/pb"), "PBRequester", ProtobufRequester::kErrorUndecodable},
      {"huge", server_->url("/pb"), "PBRequester", ProtobufRequester::kErrorTooLarge},
      {"x", "https://127.0.0.1:1/pb", "curl", 7},
      {"a small answer over a lowered limit", server_->url("/pb"), "PBRequester", ProtobufRequester::kErrorTooLarge,
       16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " " + c.url);
    // Events are compared as a whole list, so each case needs a delegate without the events of the
    // case before.
    Delegate delegate;
    EchoExchange exchange(1, c.text);
    ProtobufRequester requester(c.url, &delegate, executor());
    requester.setRequest(&exchange);
    requester.setMaxResponseBytes(c.maxBytes);
    queue_->sync([&] { requester.start(); });
    ASSERT_TRUE(eventually([&] { return delegate.ended(); }));
    // Lets tasks queued behind the failure run first, so a second event would show up in the
    // comparison.
    queue_->sync([] {});
    EXPECT_EQ(delegate.events, std::vector<std::string>{"fail"});
    EXPECT_EQ(delegate.error.domain, c.domain);
    EXPECT_EQ(delegate.error.code, c.code);
  }
}

TEST_F(ProtobufRequesterTest, ARequesterDestroyedMidExchangeHearsNothingMore) {
  // The server sends a head and a few body bytes, then stalls. The
  // requester goes while its transfer still runs: nothing reaches its
  // delegate, and the executor it gave its transfers may still be called.
  auto handed = std::make_shared<std::atomic<int>>(0);
  HttpExecutor counting = [q = queue_, handed](std::function<void()> f) {
    ++*handed;
    q->async(std::move(f));
  };
  EchoExchange exchange(1, "x");
  auto requester = std::make_unique<ProtobufRequester>(server_->url("/stall"), &delegate_, counting);
  requester->setRequest(&exchange);
  queue_->sync([&] { requester->start(); });
  // The first task handed over marks the exchange as under way.
  ASSERT_TRUE(eventually([&] { return handed->load() > 0; }));
  // Destroying it on the queue keeps this from overlapping a delivery.
  queue_->sync([&] { requester.reset(); });
  queue_->sync([] {});
  std::lock_guard<std::mutex> lock(delegate_.mutex);
  EXPECT_TRUE(delegate_.events.empty());
}

}  // namespace
}  // namespace plat
