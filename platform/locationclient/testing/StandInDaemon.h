// A stand-in for the daemon's registration channel in tests of location
// clients: a real listener of the named channel (on the test's root) that
// records what clients send and sends the last client the daemon's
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
    auto listener = plat::ipc::StreamListener::create(
        service, queue_,
        [this](std::shared_ptr<plat::ipc::StreamConnection> c) {
          c->activate(queue_, [this](const plat::ipc::StreamConnection::Event& e) {
            if (e.type != plat::ipc::StreamConnection::Event::Type::kMessage) return;
            std::lock_guard<std::mutex> lock(mutex_);
            received_.emplace_back(e.frame.name, e.frame.hasInfo ? plat::plist::decode(e.frame.info.data(),
                                                                                       e.frame.info.size())
                                                                 : nullptr);
          });
          std::lock_guard<std::mutex> lock(mutex_);
          peer_ = c;
        },
        [](const std::string&) {});
    EXPECT_TRUE(listener.ok());
    if (listener.ok()) listener_ = *listener;
  }
  void send(const std::string& name, const ValueRef& info) {
    std::vector<uint8_t> bytes;
    if (info) plat::plist::encode(*info, plat::plist::Format::Binary, bytes);
    std::shared_ptr<plat::ipc::StreamConnection> peer;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      peer = peer_;
    }
    ASSERT_TRUE(peer);
    peer->send(name, info ? &bytes : nullptr);
  }
  // The received messages of `name`, once there are `n` of them.
  std::vector<ValueRef> received(const std::string& name, size_t n) {
    std::vector<ValueRef> out;
    plat::testing::eventually([&] {
      out.clear();
      std::lock_guard<std::mutex> lock(mutex_);
      for (const auto& [received, info] : received_)
        if (received == name) out.push_back(info);
      return out.size() >= n;
    });
    return out;
  }

 private:
  std::shared_ptr<plat::SerialQueue> queue_;
  std::shared_ptr<plat::ipc::StreamListener> listener_;
  std::mutex mutex_;
  std::shared_ptr<plat::ipc::StreamConnection> peer_;
  std::vector<std::pair<std::string, ValueRef>> received_;
};

}  // namespace plat::locationclient::testing
