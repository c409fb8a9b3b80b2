// FakeRoutineDaemon: a routine daemon for tests, on the channel
// "com.zarvo.habitd" under the current platform root. It answers
// FetchRoutineMode with 7 (no mode), FetchAllPlaces with one good place and
// one with a negative uncertainty, refuses the other fetches, pushes a bad
// and a good visit when visits start and a trigger of the type asked for
// when a scenario trigger starts (pushTrigger sends one at any time), and
// records what it was asked.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dispatch/SerialQueue.h"
#include "platform/ipc/StreamConnection.h"
#include "platform/ipc/StreamListener.h"
#include "platform/routine/RoutineWire.h"

namespace plat::routine::testing {

inline plat::ValueRef place(int32_t type, double lat, double uncertainty) {
  using V = plat::Value;
  return V::dictionary({{"Type", V::int32(type)},
                        {"Latitude", V::float64(lat)},
                        {"Longitude", V::float64(13.4)},
                        {"Uncertainty", V::float64(uncertainty)}});
}

class FakeRoutineDaemon {
 public:
  FakeRoutineDaemon() = default;
  FakeRoutineDaemon(const FakeRoutineDaemon&) = delete;
  FakeRoutineDaemon& operator=(const FakeRoutineDaemon&) = delete;
  // A test that ends early, or a peer's last frame after the test, must not
  // reach a daemon that is gone.
  ~FakeRoutineDaemon() { stop(); }

  bool start() {
    auto listener = plat::ipc::StreamListener::create(
        wire::kServiceName, queue_,
        [this, stopped = stopped_](std::shared_ptr<plat::ipc::StreamConnection> c) {
          if (!*stopped) accept(std::move(c));
        },
        [](const std::string&) {});
    if (!listener.ok()) return false;
    listener_ = std::move(*listener);
    return true;
  }
  void stop() {
    if (listener_) listener_->cancel();
    listener_.reset();
    std::vector<std::shared_ptr<plat::ipc::StreamConnection>> peers;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      peers.swap(peers_);
    }
    for (auto& c : peers) c->cancel();
    // Every handler runs on the queue: once this has run none is under way,
    // and the flag turns away any that comes later.
    queue_->sync([stopped = stopped_] { *stopped = true; });
  }
  // A trigger of `type` to every peer.
  void pushTrigger(int32_t type) {
    const std::vector<uint8_t> bytes = wire::encode(plat::Value::dictionary({{"Type", plat::Value::int32(type)}}));
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& c : peers_) c->send(wire::kScenarioTrigger, &bytes);
  }
  std::vector<std::string> asked() {
    std::lock_guard<std::mutex> lock(mutex_);
    return asked_;
  }

 private:
  void accept(std::shared_ptr<plat::ipc::StreamConnection> c) {
    plat::ipc::StreamConnection* raw = c.get();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      peers_.push_back(c);
    }
    c->activate(queue_, [this, raw, stopped = stopped_](plat::ipc::StreamConnection::Event& e) {
      if (*stopped) return;
      if (e.type == plat::ipc::StreamConnection::Event::Type::kMessage) answer(*raw, e.frame);
    });
  }
  void answer(plat::ipc::StreamConnection& c, const plat::ipc::Frame& frame) {
    using V = plat::Value;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      asked_.push_back(frame.name);
    }
    plat::ValueRef reply;
    if (frame.name == wire::kFetchRoutineMode) {
      reply = V::dictionary({{"Mode", V::int32(7)}});  // out of range
    } else if (frame.name == wire::kFetchAllPlaces) {
      reply = V::dictionary({{"Places", V::array({place(0, 52.5, 20), place(1, 52.6, -5)})}});
    } else if (frame.name == wire::kStartVisits) {
      plat::ValueRef visit = place(0, 52.5, 20);
      visit->setEntry("Arrival", V::float64(100));
      for (const plat::ValueRef& v : {place(0, 500, 1), visit}) {
        const std::vector<uint8_t> bytes = wire::encode(v);
        c.send(wire::kVisit, &bytes);
      }
    } else if (frame.name == wire::kStartScenarioTrigger) {
      plat::ValueRef info = wire::decode(frame);
      plat::ValueRef type = info ? info->entry("Type") : nullptr;
      const std::vector<uint8_t> bytes =
          wire::encode(V::dictionary({{"Type", type ? type : V::int32(-1)}}));
      c.send(wire::kScenarioTrigger, &bytes);
    }
    if (frame.kind != plat::ipc::FrameKind::kMessageWantsReply) return;
    if (!reply) {
      c.sendErrorReply(frame.serial, "no such place");
      return;
    }
    const std::vector<uint8_t> bytes = wire::encode(reply);
    c.sendReply(frame.serial, frame.name, &bytes);
  }

  std::shared_ptr<plat::SerialQueue> queue_ = plat::SerialQueue::create("fake habitd");
  // Read and written only on the queue; shared with the handlers, which may
  // outlive the daemon.
  std::shared_ptr<bool> stopped_ = std::make_shared<bool>(false);
  std::shared_ptr<plat::ipc::StreamListener> listener_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<plat::ipc::StreamConnection>> peers_;
  std::vector<std::string> asked_;
};

}  // namespace plat::routine::testing
