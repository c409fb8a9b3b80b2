// A stand-in for the daemon's registration channel in tests of location
// clients: a real listener of the named channel (on the test's root) that
// records what clients send and sends every connected client the daemon's
// messages.
//
//   plat::locationclient::testing::StandInDaemon daemon("com.zarvo.test");
//   auto registrations = daemon.received("kGXConnectionMessageRegistration", 1);
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/dispatch/SerialQueue.h"
#include "platform/ipc/StreamConnection.h"
#include "platform/ipc/StreamListener.h"
#include "platform/plist/Plist.h"
#include "platform/testing/Eventually.h"
#include "platform/value/Value.h"

namespace plat::locationclient::testing {

using plat::ValueRef;

class StandInDaemon {
 public:
  explicit StandInDaemon(const char* service) {
    queue_ = plat::SerialQueue::create("test.daemon");
    // Handlers hold the state, not the stand-in: events may still run after
    // it is gone.
    std::shared_ptr<State> state = state_;
    std::shared_ptr<plat::SerialQueue> queue = queue_;
    auto listener = plat::ipc::StreamListener::create(
        service, queue_,
        [state, queue](std::shared_ptr<plat::ipc::StreamConnection> c) {
          c->activate(queue, [state](const plat::ipc::StreamConnection::Event& e) {
            if (e.type != plat::ipc::StreamConnection::Event::Type::kMessage) return;
            std::lock_guard<std::mutex> lock(state->mutex);
            state->received.emplace_back(
                e.frame.name, e.frame.hasInfo ? plat::plist::decode(e.frame.info.data(), e.frame.info.size()) : nullptr);
          });
          std::lock_guard<std::mutex> lock(state->mutex);
          state->peers.push_back(c);
        },
        [](const std::string&) {});
    EXPECT_TRUE(listener.ok());
    if (listener.ok()) listener_ = *listener;
  }
  // Stops serving.
  ~StandInDaemon() {
    if (listener_) listener_->cancel();
    std::vector<std::shared_ptr<plat::ipc::StreamConnection>> peers;
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      peers.swap(state_->peers);
    }
    for (const auto& peer : peers) peer->cancel();
  }

  // To every client connected so far.
  void send(const std::string& name, const ValueRef& info) {
    std::vector<uint8_t> bytes;
    if (info) plat::plist::encode(*info, plat::plist::Format::Binary, bytes);
    std::vector<std::shared_ptr<plat::ipc::StreamConnection>> peers;
    {
      std::lock_guard<std::mutex> lock(state_->mutex);
      peers = state_->peers;
    }
    ASSERT_FALSE(peers.empty());
    for (const auto& peer : peers) peer->send(name, info ? &bytes : nullptr);
  }
  // The received messages of `name`, once there are `n` of them.
  std::vector<ValueRef> received(const std::string& name, size_t n) {
    std::vector<ValueRef> out;
    plat::testing::eventually([&] {
      out.clear();
      std::lock_guard<std::mutex> lock(state_->mutex);
      for (const auto& [received, info] : state_->received)
        if (received == name) out.push_back(info);
      return out.size() >= n;
    });
    return out;
  }

 private:
  struct State {
    std::mutex mutex;
    std::vector<std::shared_ptr<plat::ipc::StreamConnection>> peers;
    std::vector<std::pair<std::string, ValueRef>> received;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::shared_ptr<plat::SerialQueue> queue_;
  std::shared_ptr<plat::ipc::StreamListener> listener_;
};

}  // namespace plat::locationclient::testing
