// The stand-in link: channels are separate over one nearby state, waiting
// messages replace each other by queue-one identifier per channel, and a test
// can fail what waits.
#include "platform/paireddevice/MessagingLink.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <mutex>

namespace {

using plat::paireddevice::MessagingLink;

// Runs queued calls when the test says so (a stand-in for a silo).
struct Queue {
  std::deque<std::function<void()>> calls;
  MessagingLink::Executor executor() {
    return [this](std::function<void()> f) { calls.push_back(std::move(f)); };
  }
  void drain() {
    while (!calls.empty()) {
      auto f = std::move(calls.front());
      calls.pop_front();
      f();
    }
  }
};

struct Recorder : MessagingLink::Delegate {
  std::vector<std::string> got;
  std::vector<std::pair<bool, int>> results;
  std::vector<bool> nearby;
  void received(const std::vector<uint8_t>& b, bool) override { got.emplace_back(b.begin(), b.end()); }
  void deliveryResult(const std::string&, bool success, const std::string&, int code) override {
    results.push_back({success, code});
  }
  void nearbyChanged(const std::vector<MessagingLink::Device>& d) override { nearby.push_back(d.at(0).isNearby); }
};

std::vector<uint8_t> b(const std::string& s) { return {s.begin(), s.end()}; }

TEST(MessagingLinkTest, ChannelsShareTheLinkButNotTheirMessages) {
  auto [watch, companion] = MessagingLink::createPair();
  Queue q;
  auto wStream = std::make_shared<Recorder>(), wUsage = std::make_shared<Recorder>();
  auto cStream = std::make_shared<Recorder>(), cUsage = std::make_shared<Recorder>();
  watch->setDelegate("stream", wStream, q.executor());
  watch->setDelegate("usage", wUsage, q.executor());
  companion->setDelegate("stream", cStream, q.executor());
  companion->setDelegate("usage", cUsage, q.executor());

  std::string id, error;
  auto queueOne = [](const char* v) {
    return plat::Value::dictionary({{plat::paireddevice::kOptionQueueOneIdentifier, plat::Value::string(v)}});
  };
  // Down: the second "usage-a" replaces the first; the stream's "usage-a" is its own.
  ASSERT_TRUE(watch->send("usage", b("u1"), 300, queueOne("usage-a"), id, error));
  ASSERT_TRUE(watch->send("usage", b("u2"), 300, queueOne("usage-a"), id, error));
  ASSERT_TRUE(watch->send("stream", b("s1"), 300, queueOne("usage-a"), id, error));
  EXPECT_EQ(watch->waitingCount(), 2u);
  q.drain();
  EXPECT_EQ(wUsage->results, (std::vector<std::pair<bool, int>>{{false, plat::paireddevice::kErrorReplaced}}));

  watch->setNearby(true);
  q.drain();
  EXPECT_EQ(cUsage->got, std::vector<std::string>{"u2"});
  EXPECT_EQ(cStream->got, std::vector<std::string>{"s1"});
  EXPECT_EQ(wStream->nearby, std::vector<bool>{true});
  EXPECT_EQ(cUsage->nearby, std::vector<bool>{true});
  ASSERT_TRUE(companion->send("usage", b("back"), 300, nullptr, id, error));
  q.drain();
  EXPECT_EQ(wUsage->got, std::vector<std::string>{"back"});
  EXPECT_TRUE(wStream->got.empty());

  // A test fails what waits, with the code it chooses.
  watch->setNearby(false);
  ASSERT_TRUE(watch->send("usage", b("late"), 300, nullptr, id, error));
  watch->failWaiting(plat::paireddevice::kErrorTimedOut, "timed out");
  q.drain();
  EXPECT_EQ(wUsage->results.back(), (std::pair<bool, int>{false, plat::paireddevice::kErrorTimedOut}));
  EXPECT_EQ(watch->waitingCount(), 0u);
  watch->setRefuseSends(true);
  EXPECT_FALSE(watch->send("usage", b("no"), 300, nullptr, id, error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
