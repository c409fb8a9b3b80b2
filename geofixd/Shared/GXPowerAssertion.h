// GXPowerAssertion: keeps the system awake while a piece of work runs.
//
// A named, counted wrapper over the platform's power assertion. The first
// take creates the platform assertion (named "<name>(<reason>)", with the
// time-out given at construction) and a platform transaction named after the
// reason, which keeps the daemon from being reclaimed; later takes only count
// up. The release that brings the count back to 0 ends both. Releases beyond
// the takes return false and change nothing. A refused platform assertion
// leaves the count at 0, so the next take asks the platform again.
//
// The name is "com.zarvo.geofixd.<owner>.<number in hex>"; owners pass their
// class name and their address. No lock is taken: the owner calls it from its
// own silo only. Destroying a held assertion ends the platform assertion and
// the transaction at once, whatever the count, without logging.
//
// Example (an owner embeds one):
//   GXPowerAssertion fAssertion{"GXFenceMonitorWifi", reinterpret_cast<uintptr_t>(this), 30.0};
//   if (fAssertion.takePowerAssertion("scan")) { ... }
//   fAssertion.releasePowerAssertion();
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace plat {
class PowerAssertion;
class ProcessTransaction;
}  // namespace plat

class GXPowerAssertion {
 public:
  GXPowerAssertion(const char* name, uint64_t identifier, double timeout);
  virtual ~GXPowerAssertion();
  GXPowerAssertion(const GXPowerAssertion&) = delete;
  GXPowerAssertion& operator=(const GXPowerAssertion&) = delete;

  // True when the assertion is held after the call.
  bool takePowerAssertion(const std::string& reason);
  // True when this call ended the assertion.
  bool releasePowerAssertion();
  // "taken, <0|1>, count, <n>, heldFor, <seconds>, id, <name>".
  std::string description() const;

  int32_t refCount() const { return refCount_; }
  const std::string& name() const { return name_; }

 private:
  int32_t refCount_ = 0;
  std::unique_ptr<plat::PowerAssertion> assertion_;
  std::string name_;
  double timeout_;
  double takenAt_ = 0;
  std::unique_ptr<plat::ProcessTransaction> transaction_;
};
