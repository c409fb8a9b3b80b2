// plat::PowerAssertion: a named request that keeps the machine from sleeping.
//
// Linux offers a user program no such service, so this is an in-process
// registry: creating an assertion enters it (with its type, name and time-out)
// into the registry of plat::power (PowerRegistry.h), destroying or
// releasing it takes it out. The daemon's own code consults the registry (for
// example before it acknowledges a request to sleep), and tests read it.
//
// Contract:
// - create() returns nullptr when the assertion is refused (an empty name, a
//   negative or non-finite time-out, or refusal switched on for tests);
//   otherwise the assertion is held until release() or destruction.
// - The time-out is recorded, not enforced: what happens when it passes is the
//   platform's, and this platform lets the holder decide (0 = no time-out).
// - The object is owned by its creator; it is not copyable. All operations
//   and the registry are thread-safe.
//
// Example:
//   auto a = plat::PowerAssertion::create(plat::PowerAssertion::kPreventSystemSleep,
//                                          "com.zarvo.geofixd.Harvester.1f(upload)", 30.0);
//   if (a) { ... work ...; a->release(); }
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace plat {

class PowerAssertion {
 public:
  enum Type : int {
    kPreventSystemSleep = 1,      // the system stays awake, the display may sleep
    kPreventIdleSystemSleep = 2,  // idle sleep is held off; a forced sleep still happens
  };

  // Enters a new assertion into the registry; nullptr when refused.
  static std::unique_ptr<PowerAssertion> create(Type type, std::string name, double timeoutSeconds);
  // Releases the assertion if it is still held.
  ~PowerAssertion();
  PowerAssertion(const PowerAssertion&) = delete;
  PowerAssertion& operator=(const PowerAssertion&) = delete;

  // Takes the assertion out of the registry; later calls do nothing.
  void release();
  bool isHeld() const;

  // A number unique among the assertions of this process (never 0).
  uint64_t id() const { return id_; }
  Type type() const { return type_; }
  const std::string& name() const { return name_; }
  double timeout() const { return timeout_; }

 private:
  PowerAssertion(uint64_t id, Type type, std::string name, double timeout);

  uint64_t id_;
  Type type_;
  std::string name_;
  double timeout_;
  std::atomic<bool> held_{true};
};

}  // namespace plat
