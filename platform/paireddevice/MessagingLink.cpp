/*
 * Joins two ends in memory, so that what one sends reaches the other's delegate on the same
 * channel. Both ends work on one Shared under one mutex, each with its own side index. A message
 * sent while nearby is posted at once; otherwise it waits until setNearby(true) delivers it,
 * failWaiting() fails it or a newer message replaces it. Delegates are reached only through
 * post(), by way of the executor given to setDelegate().
 */
#include "platform/paireddevice/MessagingLink.h"

#include <map>
#include <mutex>

namespace plat::paireddevice {

// State of both ends, owned jointly by them, so one end stays usable after the other is gone.
struct MessagingLink::End::Shared {
  struct Channel {
    std::weak_ptr<Delegate> delegate;
    Executor executor;
  };
  struct Side {
    std::map<std::string, Channel> channels;
    std::map<std::string, plat::ValueRef> lastOptions;
    uint32_t pairedOSVersion = 0x20000;
    bool refuse = false;
  };
  struct Waiting {
    std::string channel;
    std::string identifier;
    // Empty when the message replaces nothing; otherwise at most one message with this value waits
    // per channel and sending side.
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
using Shared = MessagingLink::End::Shared;
using Delegate = MessagingLink::Delegate;

// Queues `call` to the channel's delegate while it lives. Called with the
// lock held; the call itself runs later, outside it.
void post(Shared::Side& side, const std::string& channel, std::function<void(Delegate&)> call) {
  // With no delegate set for the channel, or an empty executor, the call is dropped and the caller
  // is not told.
  auto it = side.channels.find(channel);
  if (it == side.channels.end() || !it->second.executor) return;
  // The executor is invoked under the lock, so it has to queue: run inline, a delegate calling
  // back into an end would block on a mutex its own thread holds.
  it->second.executor([weak = it->second.delegate, call = std::move(call)] {
    if (auto d = weak.lock()) call(*d);
  });
}
}  // namespace

std::pair<std::shared_ptr<MessagingLink::End>, std::shared_ptr<MessagingLink::End>> MessagingLink::createPair() {
  auto shared = std::make_shared<End::Shared>();
  return {std::make_shared<End>(shared, 0), std::make_shared<End>(shared, 1)};
}

void MessagingLink::End::setDelegate(const std::string& channel, std::weak_ptr<Delegate> delegate,
                                     Executor executor) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->sides[side_].channels[channel] = Shared::Channel{std::move(delegate), std::move(executor)};
}

void MessagingLink::End::removeDelegate(const std::string& channel) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->sides[side_].channels.erase(channel);
}

std::vector<MessagingLink::Device> MessagingLink::End::devices() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return {Device{true, shared_->nearby}};
}

uint32_t MessagingLink::End::pairedDeviceOSVersion() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->sides[side_].pairedOSVersion;
}

bool MessagingLink::End::send(const std::string& channel, const std::vector<uint8_t>& bytes, int64_t /*priority*/,
                              const plat::ValueRef& options, std::string& identifier, std::string& error) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  identifier.clear();
  error.clear();
  if (shared_->sides[side_].refuse) {
    error = "link refused the message";
    return false;
  }
  // One counter serves both ends, so identifiers differ across the pair: side 0 sends link-1, then
  // side 1 gets link-2. A refused send has returned above and uses no number.
  identifier = "link-" + std::to_string(++shared_->counter);
  Shared::Side& self = shared_->sides[side_];
  self.lastOptions[channel] = options;
  Shared::Side& peer = shared_->sides[1 - side_];
  if (shared_->nearby) {
    post(peer, channel, [bytes](Delegate& d) { d.received(bytes, true); });
    post(self, channel, [identifier](Delegate& d) { d.deliveryResult(identifier, true, "", 0); });
    return true;
  }
  std::string queueOne;
  if (options && options->is(plat::Kind::Dictionary)) {
    auto q = options->entry(kOptionQueueOneIdentifier);
    if (q && q->is(plat::Kind::String)) queueOne = q->str();
  }
  auto& queue = shared_->waiting[side_];
  // The newer message joins the back of the queue instead of taking the old place. With link-1
  // (queueOne "x") and link-2 (none) waiting, sending link-3 with "x" on link-1's channel leaves
  // link-2, link-3.
  if (!queueOne.empty()) {
    for (auto it = queue.begin(); it != queue.end(); ++it) {
      if (it->channel == channel && it->queueOne == queueOne) {
        post(self, channel, [id = it->identifier](Delegate& d) {
          d.deliveryResult(id, false, "replaced by a newer message", kErrorReplaced);
        });
        queue.erase(it);
        break;
      }
    }
  }
  queue.push_back({channel, identifier, queueOne, bytes});
  return true;
}

void MessagingLink::End::inject(const std::string& channel, const std::vector<uint8_t>& bytes,
                                bool fromDefaultPairedDevice) {
  // Goes to this end's own delegate whatever nearby says, with no waiting entry and no delivery
  // result.
  std::lock_guard<std::mutex> lock(shared_->mutex);
  post(shared_->sides[side_], channel,
       [bytes, fromDefaultPairedDevice](Delegate& d) { d.received(bytes, fromDefaultPairedDevice); });
}

void MessagingLink::End::setNearby(bool nearby) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  if (shared_->nearby == nearby) return;
  shared_->nearby = nearby;
  const std::vector<Device> list{Device{true, nearby}};
  for (auto& side : shared_->sides)
    for (auto& [name, channel] : side.channels) post(side, name, [list](Delegate& d) { d.nearbyChanged(list); });
  if (!nearby) return;
  // Comes after the nearbyChanged posts, so an executor is handed the new state before the
  // messages that waited. For from = 0, side 1 receives and side 0 gets the results, in queue
  // order.
  for (int from = 0; from < 2; ++from) {
    for (auto& w : shared_->waiting[from]) {
      post(shared_->sides[1 - from], w.channel, [bytes = w.bytes](Delegate& d) { d.received(bytes, true); });
      post(shared_->sides[from], w.channel, [id = w.identifier](Delegate& d) { d.deliveryResult(id, true, "", 0); });
    }
    shared_->waiting[from].clear();
  }
}

void MessagingLink::End::setPairedDeviceOSVersion(uint32_t version) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->sides[side_].pairedOSVersion = version;
}

void MessagingLink::End::setRefuseSends(bool refuse) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->sides[side_].refuse = refuse;
}

size_t MessagingLink::End::waitingCount() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->waiting[side_].size();
}

plat::ValueRef MessagingLink::End::lastSendOptions(const std::string& channel) const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  auto it = shared_->sides[side_].lastOptions.find(channel);
  // Also null when the channel's sends were all refused, as those record no options.
  return it == shared_->sides[side_].lastOptions.end() ? nullptr : it->second;
}

void MessagingLink::End::failWaiting(int errorCode, const std::string& error) {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  // Covers only what this end sent; the peer hears nothing.
  for (auto& w : shared_->waiting[side_]) {
    post(shared_->sides[side_], w.channel,
         [id = w.identifier, error, errorCode](Delegate& d) { d.deliveryResult(id, false, error, errorCode); });
  }
  shared_->waiting[side_].clear();
}

}  // namespace plat::paireddevice
