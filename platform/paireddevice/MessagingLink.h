// plat::paireddevice::MessagingLink: an in-process stand-in for the
// device-to-device messaging service between a device and its paired watch.
// This platform has no paired device: nothing in the daemon makes a link;
// tests join two ends in one process and play the peer at the other end.
//
// A link carries named channels ("com.zarvo.private.pewter.location.stream",
// "com.zarvo.private.pewter.location.usage", ...) over one nearby state. Each
// end has one delegate per channel, called through the executor given with it
// (queued, in order):
// - received(bytes, fromDefaultPairedDevice) for each envelope the other end
//   sent on the channel (or that a test injects with inject()),
// - deliveryResult(identifier, success, error) for each message this end sent,
// - nearbyChanged(devices) when the link's nearby state changes.
// While the link is up a send is delivered at once and reported delivered.
// While it is down messages wait; a newer message with the same queue-one
// identifier (option kOptionQueueOneIdentifier) on the same channel replaces
// the waiting one (its sender hears a failure with kErrorReplaced), and all
// waiting messages go out when the link comes up. A test can fail the next
// waiting messages with an error code (failWaiting: 23 timed out, ...).
// The paired device's OS version (major*65536+minor*256+patch) is a setting
// of each end, 2.0.0 by default.
//
// Thread-safe: every operation takes the pair's lock; delegates are called
// outside it, through their executor, while they live.
//
//   auto [watch, companion] = plat::paireddevice::MessagingLink::createPair();
//   watch->setDelegate(kChannel, delegate, [silo](std::function<void()> f) { silo->async(std::move(f)); });
//   std::string id, error;
//   watch->send(kChannel, bytes, 300, options, id, error);
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/value/Value.h"

namespace plat::paireddevice {

constexpr const char* kOptionQueueOneIdentifier = "QueueOneIdentifier";
// Error codes of delivery results.
constexpr int kErrorTimedOut = 23;
constexpr int kErrorReplaced = 24;

class MessagingLink {
 public:
  struct Device {
    bool isDefaultPairedDevice = false;
    bool isNearby = false;
  };

  class Delegate {
   public:
    virtual ~Delegate() = default;
    virtual void received(const std::vector<uint8_t>& bytes, bool fromDefaultPairedDevice) = 0;
    // `errorCode` is 0 on success.
    virtual void deliveryResult(const std::string& identifier, bool success, const std::string& error,
                                int errorCode) = 0;
    virtual void nearbyChanged(const std::vector<Device>& devices) = 0;
  };
  using Executor = std::function<void(std::function<void()>)>;

  class End;
  static std::pair<std::shared_ptr<End>, std::shared_ptr<End>> createPair();

  class End : public std::enable_shared_from_this<End> {
   public:
    // The delegate is held weakly; its calls go through `executor`.
    void setDelegate(const std::string& channel, std::weak_ptr<Delegate> delegate, Executor executor);
    void removeDelegate(const std::string& channel);
    // The devices this end sees: the other end as default paired device.
    std::vector<Device> devices() const;
    // The active paired device's OS version; 0 when there is none.
    uint32_t pairedDeviceOSVersion() const;
    // False (with `error`) only when the link refuses the call; otherwise an
    // identifier for the later delivery result.
    bool send(const std::string& channel, const std::vector<uint8_t>& bytes, int64_t priority,
              const plat::ValueRef& options, std::string& identifier, std::string& error);

    // ---- test controls ----
    // Hands `bytes` to this end's delegate as if the other end had sent them.
    void inject(const std::string& channel, const std::vector<uint8_t>& bytes, bool fromDefaultPairedDevice = true);
    // Link up and nearby (both ends) or down; coming up flushes waiting messages.
    void setNearby(bool nearby);
    void setPairedDeviceOSVersion(uint32_t version);
    // Makes the next send calls fail outright.
    void setRefuseSends(bool refuse);
    // Messages this end sent that wait while the link is down.
    size_t waitingCount() const;
    // The options of this end's last send on `channel` (null before one).
    plat::ValueRef lastSendOptions(const std::string& channel) const;
    // Reports every waiting message of this end as failed with `errorCode`.
    void failWaiting(int errorCode, const std::string& error);

    struct Shared;
    explicit End(std::shared_ptr<Shared> shared, int side) : shared_(std::move(shared)), side_(side) {}

   private:
    std::shared_ptr<Shared> shared_;
    int side_;
  };
};

}  // namespace plat::paireddevice
