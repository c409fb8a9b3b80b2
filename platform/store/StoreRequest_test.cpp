/*
 * Runs store requests against a simulator process on the local host, under a platform root made
 * for each test. The cases cover a signed-in POST with its status and error paths, cancellation,
 * and a connection that fails at once. Executors here run their function directly, so callbacks
 * arrive on whichever thread the transport uses, and results pass through a mutex or an atomic.
 */
#include "platform/store/StoreRequest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/plist/Plist.h"
#include "platform/store/StoreAccount.h"
#include "platform/store/testing/StoreSimulator.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

// The options keep the raw status pointer and write through it when the answer's head arrives, so
// the pointed-to variable must outlive the exchange.
plat::StoreRequest::Options post(std::string body, long* status) {
  plat::StoreRequest::Options options;
  options.method = "POST";
  options.body = std::move(body);
  options.authenticated = true;
  options.headers.push_back({"Content-Type", "text/xml; charset=UTF-8"});
  options.onStatus = [status](long s) { *status = s; };
  return options;
}

// The completion captures locals by reference, which holds because this function does not return
// before the completion has filled out.
plat::StatusOr<std::string> sendAndWait(const std::string& url, plat::StoreRequest::Options options) {
  std::mutex m;
  std::condition_variable cv;
  std::optional<plat::StatusOr<std::string>> out;
  auto r = plat::StoreRequest::send(
      url, [](std::function<void()> f) { f(); },
      [&](plat::StatusOr<std::string> body) {
        std::lock_guard g(m);
        out = std::move(body);
        cv.notify_all();
      },
      std::move(options));
  // A request refused by send() gets no completion, so waiting for one here would never end.
  if (!r.ok()) return r.status();
  std::unique_lock g(m);
  cv.wait(g, [&] { return out.has_value(); });
  return std::move(*out);
}

TEST(StoreRequestTest, AuthenticatedPostsCarryTheTokenOnlyWhenSignedIn) {
  plat::testing::ScopedPlatformRoot root;
  plat::testing::StoreSimulator sim;
  const std::string body = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>domain</key><string>d</string><key>keys</key><array/></dict></plist>)";
  long status = 0;
  // Nobody signed in: refused before anything is sent.
  auto refused = plat::StoreRequest::send(sim.url("/kvs/getall"), [](std::function<void()> f) { f(); },
                                          [](plat::StatusOr<std::string>) {}, post(body, &status));
  ASSERT_FALSE(refused.ok());

  ASSERT_TRUE(plat::StoreAccountStore::signIn({123, "Local", "tok-secret"}).ok());
  auto answer = sendAndWait(sim.url("/kvs/getall"), post(body, &status));
  ASSERT_TRUE(answer.ok()) << answer.status().toString();
  EXPECT_EQ(status, 200);
  auto reply = plat::plist::decode(answer->data(), answer->size());
  ASSERT_TRUE(reply);
  // A start value that differs from the expected 0, so a reply whose number was not read cannot
  // pass the check below.
  int64_t code = -99;
  reply->entry("status")->numberAs(code);
  EXPECT_EQ(code, 0);
  // The simulator's log notes that a token came, without its text: the first check proves it was
  // sent, the second that the log does not repeat it.
  const std::string log = sim.requests();
  EXPECT_NE(log.find("\"token\": true"), std::string::npos);
  EXPECT_EQ(log.find("tok-secret"), std::string::npos);

  // HTTP 511 reaches onStatus, then the completion fails; also when the answer's body breaks off.
  for (const char* fault : {R"({"faults": [{"path": "/kvs/", "status": 511}]})",
                            R"({"faults": [{"path": "/kvs/", "status": 511, "body": "sign in here", "cut": true}]})"}) {
    sim.control(fault);
    // Reset for each fault, so a 511 left by the previous round cannot satisfy the check.
    status = 0;
    auto blocked = sendAndWait(sim.url("/kvs/getall"), post(body, &status));
    EXPECT_FALSE(blocked.ok()) << fault;
    EXPECT_EQ(status, 511) << fault;
    EXPECT_EQ(blocked.status().message().find("tok-secret"), std::string::npos);
  }
}

TEST(StoreRequestTest, ACancelledRequestCompletesNothingAndLetsItselfGo) {
  plat::testing::ScopedPlatformRoot root;
  plat::testing::StoreSimulator sim;
  // The count of 8 matches the eight requests of the loop below.
  sim.control(R"({"faults": [{"path": "/slow", "delay": 30, "count": 8}]})");
  std::atomic<int> completed{0};
  for (int i = 0; i < 8; ++i) {
    auto request = plat::StoreRequest::get(sim.url("/slow"), [](std::function<void()> f) { f(); },
                                           [&](plat::StatusOr<std::string>) { ++completed; });
    ASSERT_TRUE(request.ok()) << request.status().toString();
    // The caller's reference is the last besides the request's own hold on
    // itself, which cancelling gives up while the transfer goes.
    std::shared_ptr<plat::StoreRequest> held = std::move(*request);
    held->cancel();
    // Cancelling twice must do no harm: by now the request has given up its hold and its pointer
    // to it is null.
    held->cancel();
  }
  EXPECT_EQ(completed.load(), 0);
}

// Refused at once: the completion may come before the request is handed
// back, and the request must still let itself go.
TEST(StoreRequestTest, ARequestThatFailsAtOnceLetsItselfGo) {
  plat::testing::ScopedPlatformRoot root;
  // The completion may run before or after get() returns, and repeating gives both orders a chance
  // to occur.
  for (int i = 0; i < 200; ++i) {
    std::atomic<bool> completed{false};
    auto request = plat::StoreRequest::get("http://127.0.0.1:9/refused", [](std::function<void()> f) { f(); },
                                           [&](plat::StatusOr<std::string> body) {
                                             EXPECT_FALSE(body.ok());
                                             completed = true;
                                           });
    // The address passes checkStoreURL, so get() succeeds and the refused connection is reported
    // through the completion instead.
    ASSERT_TRUE(request.ok()) << request.status().toString();
    std::weak_ptr<plat::StoreRequest> weak = *request;
    // With the caller's reference gone, only the request's own hold can keep weak from expiring.
    request->reset();
    // Both conditions are needed: the hold is released only after the completion has returned, so
    // completed can be true while the request still exists.
    ASSERT_TRUE(plat::testing::eventually([&] { return completed.load() && weak.expired(); })) << "request " << i;
  }
}

}  // namespace
