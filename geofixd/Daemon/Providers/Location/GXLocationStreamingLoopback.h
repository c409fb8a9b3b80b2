// GXLocationStreamingLoopback: an in-process stand-in for the paired-device
// messaging link, joining two ends in one process.
//
// This platform has no paired device, so nothing in the daemon creates a
// link or starts the streaming services; the loopback lets two instances of
// them (a "watch" and a "companion") talk to each other in tests.
//
// Each end has one delegate, called in the delegate's silo (queued, in order):
// - received(bytes, fromDefaultPairedDevice) for each envelope the other end
//   sent (or that a test injects with inject()),
// - deliveryResult(identifier, success, error) for each message this end sent,
// - nearbyChanged(devices) when the link's nearby state changes.
// While the link is up a send is delivered at once and reported delivered.
// While it is down messages wait; a newer message with the same queue-one
// identifier replaces the waiting one (its sender hears a failure for the
// replaced one), and all waiting messages go out when the link comes up.
// The paired device's OS version (major*65536+minor*256+patch) is a setting of
// the link, 2.0.0 by default.
//
// Thread-safe: every operation takes the pair's lock; delegates are called
// outside it, in their own silo, while they live.
//
//   auto [watch, companion] = GXLocationStreamingLoopback::createPair();
//   watch->setDelegate(delegate, silo);
//   std::string id, error;
//   watch->send(bytes, 300, options, id, error);
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/value/Value.h"

class GXSilo;

class GXLocationStreamingLoopback {
 public:
  struct Device {
    bool isDefaultPairedDevice = false;
    bool isNearby = false;
  };

  class Delegate {
   public:
    virtual ~Delegate() = default;
    virtual void received(const std::vector<uint8_t>& bytes, bool fromDefaultPairedDevice) = 0;
    virtual void deliveryResult(const std::string& identifier, bool success, const std::string& error) = 0;
    virtual void nearbyChanged(const std::vector<Device>& devices) = 0;
  };

  class End;
  static std::pair<std::shared_ptr<End>, std::shared_ptr<End>> createPair();

  class End : public std::enable_shared_from_this<End> {
   public:
    // The delegate is held weakly; its calls are queued into `silo`.
    void setDelegate(std::weak_ptr<Delegate> delegate, std::shared_ptr<GXSilo> silo);
    // The devices this end sees: the other end as default paired device.
    std::vector<Device> devices() const;
    // The active paired device's OS version; 0 when there is none.
    uint32_t pairedDeviceOSVersion() const;
    // False (with `error`) only when the link refuses the call; otherwise an
    // identifier for the later delivery result.
    bool send(const std::vector<uint8_t>& bytes, int64_t priority, const plat::ValueRef& options,
              std::string& identifier, std::string& error);

    // ---- test controls ----
    // Hands `bytes` to this end's delegate as if the other end had sent them.
    void inject(const std::vector<uint8_t>& bytes, bool fromDefaultPairedDevice = true);
    // Link up and nearby (both ends) or down; coming up flushes waiting messages.
    void setNearby(bool nearby);
    void setPairedDeviceOSVersion(uint32_t version);
    // Makes the next send calls fail outright.
    void setRefuseSends(bool refuse);
    // Messages waiting while the link is down.
    size_t waitingCount() const;

    struct Shared;
    explicit End(std::shared_ptr<Shared> shared, int side) : shared_(std::move(shared)), side_(side) {}

   private:
    std::shared_ptr<Shared> shared_;
    int side_;
  };
};
