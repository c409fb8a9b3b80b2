/*
 * Passes power messages between processes as one state word of the notification centre. announce()
 * writes the word; in a process with registered callbacks the centre's observer runs onRequest(),
 * which reads the word back, decodes it and hands it to deliver(). One observer serves all
 * callbacks, from the first registration until the last one is removed. acknowledge() answers
 * through a second notification. mutex_ guards the callbacks, the observer and the acknowledgement
 * record.
 */
#include "platform/sleep/SystemPower.h"

#include <utility>

#include "platform/notify/SystemNotificationCenter.h"

namespace plat {

SystemPower& SystemPower::shared() {
  static SystemPower* const power = new SystemPower();
  return *power;
}

uint64_t SystemPower::encodeRequest(Message kind, int64_t identifier) {
  // Kind 2 with identifier 77 gives 77 * 256 + 2 = 19714. The shift drops the identifier's top 8
  // bits, so only 0 to 2^56 - 1 round-trips.
  return (static_cast<uint64_t>(identifier) << 8) | static_cast<uint64_t>(kind & 0xff);
}

bool SystemPower::decodeRequest(uint64_t word, Message& kind, int64_t& identifier) {
  const int k = static_cast<int>(word & 0xff);
  if (k < kCanSleep || k > kHasPoweredOn) return false;
  kind = static_cast<Message>(k);
  identifier = static_cast<int64_t>(word >> 8);
  return true;
}

std::optional<int64_t> SystemPower::announce(Message kind) {
  int64_t identifier = 0;
  // With no valid last word numbering starts at 1; after 1029 (identifier 4, kind 5) comes 5.
  auto next = [&](uint64_t last) -> std::optional<uint64_t> {
    Message lastKind;
    int64_t lastIdentifier = 0;
    if (!decodeRequest(last, lastKind, lastIdentifier)) lastIdentifier = 0;
    identifier = lastIdentifier + 1;
    return encodeRequest(kind, identifier);
  };
  const bool announced = SystemNotificationCenter::shared().changeStateAndPost(kRequestNotification, next);
  if (!announced) return std::nullopt;
  return identifier;
}

SystemPower::Token SystemPower::registerForMessages(Callback callback) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (observer_ == 0) {
    observer_ = SystemNotificationCenter::shared().addObserver(kRequestNotification,
                                                               [this](const std::string&) { onRequest(); });
    // Nothing is stored on failure, so a later registration tries again.
    if (observer_ == 0) return 0;
  }
  const Token token = nextToken_++;
  callbacks_[token] = std::move(callback);
  return token;
}

void SystemPower::unregister(Token token) {
  uint64_t observer = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    callbacks_.erase(token);
    // Swapped out under the lock, so only one caller removes the observer; the next registration
    // adds a new one.
    if (callbacks_.empty()) std::swap(observer, observer_);
  }
  if (observer != 0) SystemNotificationCenter::shared().removeObserver(observer);
}

void SystemPower::acknowledge(int64_t identifier) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    acknowledged_.push_back(identifier);
    if (acknowledged_.size() > kKeptAcknowledgements) acknowledged_.erase(acknowledged_.begin());
  }
  auto& centre = SystemNotificationCenter::shared();
  // The state goes first, so whoever the post wakes finds this identifier.
  centre.setState(kAcknowledgeNotification, static_cast<uint64_t>(identifier));
  centre.post(kAcknowledgeNotification);
}

std::vector<int64_t> SystemPower::acknowledgements() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return acknowledged_;
}

void SystemPower::clearAcknowledgementsForTesting() {
  std::lock_guard<std::mutex> lock(mutex_);
  acknowledged_.clear();
}

void SystemPower::deliver(Message kind, int64_t identifier) {
  std::vector<Callback> callbacks;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Copied in token order; a callback unregistered meanwhile may still get this message.
    for (const auto& [token, callback] : callbacks_) callbacks.push_back(callback);
  }
  // Outside the lock: a callback acknowledges, and may unregister.
  for (const Callback& callback : callbacks) {
    if (callback) callback(kind, identifier);
  }
}

void SystemPower::onRequest() {
  std::optional<uint64_t> word = SystemNotificationCenter::shared().state(kRequestNotification);
  Message kind;
  int64_t identifier = 0;
  // A word that names no message (written by anything but the command) is dropped.
  if (!word || !decodeRequest(*word, kind, identifier)) return;
  deliver(kind, identifier);
}

}  // namespace plat
