/*
 * Ties a handle's lifetime to one registry entry: creation registers first and wraps the returned
 * id, and release or destruction takes that entry out again.
 */
#include "platform/power/PowerAssertion.h"

#include <cmath>

#include "platform/power/internal/PowerRegistryInternal.h"

namespace plat {

std::unique_ptr<PowerAssertion> PowerAssertion::create(Type type, std::string name, double timeoutSeconds) {
  if (name.empty() || !std::isfinite(timeoutSeconds) || timeoutSeconds < 0) return nullptr;
  if (type != kPreventSystemSleep && type != kPreventIdleSystemSleep) return nullptr;
  // The registry gets the name by reference here, so the move into the handle must come after this
  // call.
  uint64_t id = power_internal::registerAssertion(type, name, timeoutSeconds);
  if (id == 0) return nullptr;
  return std::unique_ptr<PowerAssertion>(new PowerAssertion(id, type, std::move(name), timeoutSeconds));
}

PowerAssertion::PowerAssertion(uint64_t id, Type type, std::string name, double timeout)
    : id_(id), type_(type), name_(std::move(name)), timeout_(timeout) {}

PowerAssertion::~PowerAssertion() { release(); }

void PowerAssertion::release() {
  // The exchange lets one caller see true, so racing releases, or a release followed by
  // destruction, unregister once.
  if (!held_.exchange(false)) return;
  power_internal::unregisterAssertion(id_);
}

bool PowerAssertion::isHeld() const { return held_; }

}  // namespace plat
