// GXServiceVendorHeartbeatRecord: the vendor's watch of one silo.
//
// synCount counts heartbeats sent (incremented on the vendor queue), ackCount
// heartbeats the silo has run (incremented in the silo); both atomically, so
// the check reads them without a lock. The record owns the silo and refers to
// the service that named it weakly.
#pragma once

#include <atomic>
#include <memory>

class GXSilo;
class GXIntersiloServiceProtocol;

class GXServiceVendorHeartbeatRecord {
 public:
  // silo = the service class's getSilo; a missing service stops the process.
  explicit GXServiceVendorHeartbeatRecord(const std::shared_ptr<GXIntersiloServiceProtocol>& service);

  void syn() { synCount_.fetch_add(1, std::memory_order_relaxed); }
  void ack() { ackCount_.fetch_add(1, std::memory_order_relaxed); }
  int synCount() const { return synCount_.load(std::memory_order_relaxed); }
  int ackCount() const { return ackCount_.load(std::memory_order_relaxed); }
  const std::shared_ptr<GXSilo>& silo() const { return silo_; }
  std::shared_ptr<GXIntersiloServiceProtocol> service() const { return service_.lock(); }

 private:
  std::atomic<int> synCount_{0};
  std::atomic<int> ackCount_{0};
  std::shared_ptr<GXSilo> silo_;
  std::weak_ptr<GXIntersiloServiceProtocol> service_;
};
