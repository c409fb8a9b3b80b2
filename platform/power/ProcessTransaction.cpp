/*
 * Mirrors the assertion handle for transactions, but with no argument checks and no refusal path:
 * create registers the name, then moves it into the handle.
 */
#include "platform/power/ProcessTransaction.h"

#include "platform/power/internal/PowerRegistryInternal.h"

namespace plat {
std::unique_ptr<ProcessTransaction> ProcessTransaction::create(std::string name) {
  uint64_t id = power_internal::registerTransaction(name);
  return std::unique_ptr<ProcessTransaction>(new ProcessTransaction(id, std::move(name)));
}

ProcessTransaction::ProcessTransaction(uint64_t id, std::string name) : id_(id), name_(std::move(name)) {}

ProcessTransaction::~ProcessTransaction() { release(); }

void ProcessTransaction::release() {
  // Clearing the flag atomically makes the destructor's call a no-op after an explicit release.
  if (!held_.exchange(false)) return;
  power_internal::unregisterTransaction(id_);
}

bool ProcessTransaction::isHeld() const { return held_; }

}  // namespace plat
