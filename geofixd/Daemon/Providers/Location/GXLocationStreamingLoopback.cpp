/*
 * Joins two ends in one process through a single Shared block, which holds each end's delegate and
 * settings, the waiting messages and the nearby flag under one mutex. Calls to a delegate go
 * through post, which queues them into that delegate's silo. With the link up, send posts the
 * bytes to the peer and a success to the sender; with it down, the message waits until
 * setNearby(true) flushes it. setDelegate should come before any traffic, since post drops calls
 * for an end that has no silo.
 */
#include "geofixd/Daemon/Providers/Location/GXLocationStreamingLoopback.h"

#include <functional>

#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Providers/Location/GXLocationStreamingMessage.h"

struct GXLocationStreamingLoopback::End::Shared {
  // Settings of one end, indexed by its side number, 0 or 1; the peer is at 1 - side.
  struct Side {
    std::weak_ptr<Delegate> delegate;
    std::shared_ptr<GXSilo> silo;
    // 0x20000 is 2*65536, version 2.0.0.
    uint32_t pairedOSVersion = 0x20000;
    bool refuse = false;
  };
  struct Waiting {
    std::string identifier;
    std::string queueOne;
    std::vector<uint8_t> bytes;
  };
  std::mutex mutex;
  Side sides[2];
  std::vector<Waiting> waiting[2];  // by sending side
  bool nearby = false;
  uint64_t counter = 0;
};

namespace {
using Shared = GXLocationStreamingLoopback::End::Shared;
using Delegate = GXLocationStreamingLoopback::Delegate;

// Queues `call` into the side's silo while its delegate lives. Called with
// the lock held; the call itself runs later, outside it.
void post(Shared::Side& side, std::function<void(Delegate&)> call) {
  if (!side.silo) return;
  // The delegate is captured at posting time, so calls already queued still go to the old one
  // after setDelegate replaces it.
  side.silo->async([weak = side.delegate, call = std::move(call)] {
    if (auto d = weak.lock()) call(*d);
  });
}
}  // namespace

std::pair<std::shared_ptr<GXLocationStreamingLoopback::End>, std::shared_ptr<GXLocationStreamingLoopback::End>>
GXLocationStreamingLoopback::createPair() {
  auto shared = std::make_shared<End::Shared>();
  return {std::make_shared<End>(shared, 0), std::make_shared<End>(shared, 1)};
}

void GXLocationStreamingLoopback::End::setDelegate(std::weak_ptr<Delegate> delegate, std::shared_ptr<GXSilo> silo) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->sides[side_].delegate = std::move(delegate);
  shared_->sides[side_].silo = std::move(silo);
}

std::vector<GXLocationStreamingLoopback::Device> GXLocationStreamingLoopback::End::devices() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return {Device{true, shared_->nearby}};
}

uint32_t GXLocationStreamingLoopback::End::pairedDeviceOSVersion() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->sides[side_].pairedOSVersion;
}

bool GXLocationStreamingLoopback::End::send(const std::vector<uint8_t>& bytes, int64_t /*priority*/,
                                            const plat::ValueRef& options, std::string& identifier,
                                            std::string& error) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  identifier.clear();
  error.clear();
  if (shared_->sides[side_].refuse) {
    error = "link refused the message";
    return false;
  }
  // Both ends draw on one counter, so identifiers are unique across the pair: if one end sends
  // loopback-1, the other's next send is loopback-2. A refused send uses up no number.
  identifier = "loopback-" + std::to_string(++shared_->counter);
  Shared::Side& self = shared_->sides[side_];
  Shared::Side& peer = shared_->sides[1 - side_];
  if (shared_->nearby) {
    post(peer, [bytes](Delegate& d) { d.received(bytes, true); });
    post(self, [identifier](Delegate& d) { d.deliveryResult(identifier, true, ""); });
    return true;
  }
  std::string queueOne;
  if (options && options->is(plat::Kind::Dictionary)) {
    auto q = options->entry(kGXLocationStreamingOptionQueueOneIdentifier);
    // Null options, a missing entry or a non-string value leave this empty, and such a message
    // replaces nothing.
    if (q && q->is(plat::Kind::String)) queueOne = q->str();
  }
  auto& queue = shared_->waiting[side_];
  if (!queueOne.empty()) {
    for (auto it = queue.begin(); it != queue.end(); ++it) {
      if (it->queueOne == queueOne) {
        post(self, [id = it->identifier](Delegate& d) { d.deliveryResult(id, false, "replaced by a newer message"); });
        // erase invalidates the iterator, so the loop must stop here. One match is enough, because
        // each send keeps at most one waiting message per queue-one identifier. If loopback-1
        // waits under "a" and loopback-2 arrives with "a", loopback-1 is reported failed and
        // loopback-2 joins at the back.
        queue.erase(it);
        break;
      }
    }
  }
  queue.push_back({identifier, queueOne, bytes});
  return true;
}

void GXLocationStreamingLoopback::End::inject(const std::vector<uint8_t>& bytes, bool fromDefaultPairedDevice) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  // Skips the nearby check and the waiting list, and produces no delivery result.
  post(shared_->sides[side_], [bytes, fromDefaultPairedDevice](Delegate& d) { d.received(bytes, fromDefaultPairedDevice); });
}

void GXLocationStreamingLoopback::End::setNearby(bool nearby) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  if (shared_->nearby == nearby) return;
  shared_->nearby = nearby;
  const std::vector<Device> list{Device{true, nearby}};
  // Posted before the flush, so each delegate hears that the link is up before the messages that
  // waited for it. The lock is held throughout, which keeps a concurrent send from overtaking
  // them.
  for (auto& side : shared_->sides) post(side, [list](Delegate& d) { d.nearbyChanged(list); });
  if (!nearby) return;
  for (int from = 0; from < 2; ++from) {
    for (auto& w : shared_->waiting[from]) {
      post(shared_->sides[1 - from], [bytes = w.bytes](Delegate& d) { d.received(bytes, true); });
      post(shared_->sides[from], [id = w.identifier](Delegate& d) { d.deliveryResult(id, true, ""); });
    }
    shared_->waiting[from].clear();
  }
}

void GXLocationStreamingLoopback::End::setPairedDeviceOSVersion(uint32_t version) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->sides[side_].pairedOSVersion = version;
}

void GXLocationStreamingLoopback::End::setRefuseSends(bool refuse) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  // Stays in force until set back to false, and affects only new sends; messages already waiting
  // still go out when the link comes up.
  shared_->sides[side_].refuse = refuse;
}

size_t GXLocationStreamingLoopback::End::waitingCount() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->waiting[side_].size();
}
