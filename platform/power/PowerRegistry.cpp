/*
 * Keeps two process-wide lists, assertions and transactions, behind one mutex. The handle classes
 * add and remove entries through the power_internal functions, keyed by id, while the plat::power
 * functions answer queries from the same state. An entry is appended under the lock that also
 * hands out its id, so list order and id order agree.
 */
#include "platform/power/PowerRegistry.h"

#include <time.h>

#include <algorithm>
#include <mutex>

#include "platform/power/internal/PowerRegistryInternal.h"

namespace plat::power {
namespace {

struct Registry {
  std::mutex mutex;
  std::vector<HeldAssertion> assertions;
  std::vector<HeldTransaction> transactions;
  // Assertions and transactions draw from this one counter. It starts at 1, which leaves 0 free to
  // mean a refusal.
  uint64_t nextId = 1;
  uint64_t created = 0;
  bool refuse = false;
};

Registry& registry() {
  static Registry* r = new Registry;  // used from destructors of statics too
  return *r;
}

double referenceNow() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  // Shifts Unix time to the 2001 epoch: a clock reading of 978307260 becomes 60. This is the wall
  // clock, so a clock adjustment can make a later entry carry an earlier time.
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9 - 978307200.0;
}

}  // namespace
}  // namespace plat::power

namespace plat::power_internal {
using plat::power::HeldAssertion;
using plat::power::HeldTransaction;
using plat::power::Registry;
using plat::power::registry;
using plat::power::referenceNow;

uint64_t registerAssertion(PowerAssertion::Type type, const std::string& name, double timeout) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // Tested before the counter moves, so a refusal uses up no id and is not counted as created.
  if (r.refuse) return 0;
  uint64_t id = r.nextId++;
  r.assertions.push_back({id, type, name, timeout, referenceNow()});
  ++r.created;
  return id;
}

void unregisterAssertion(uint64_t id) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // An id that is not listed removes nothing.
  std::erase_if(r.assertions, [id](const HeldAssertion& a) { return a.id == id; });
}

uint64_t registerTransaction(const std::string& name) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  uint64_t id = r.nextId++;
  r.transactions.push_back({id, name, referenceNow()});
  return id;
}

void unregisterTransaction(uint64_t id) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  std::erase_if(r.transactions, [id](const HeldTransaction& t) { return t.id == id; });
}

}  // namespace plat::power_internal

namespace plat::power {

std::vector<HeldAssertion> heldAssertions() {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // The copy is made while the lock is held, so the caller can walk it while other threads change
  // the registry.
  return r.assertions;
}

std::vector<HeldTransaction> heldTransactions() {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.transactions;
}

bool isAssertionHeld(PowerAssertion::Type type) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return std::any_of(r.assertions.begin(), r.assertions.end(),
                     [type](const HeldAssertion& a) { return a.type == type; });
}

uint64_t assertionsCreated() {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.created;
}

void setRefuseAssertionsForTesting(bool refuse) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.refuse = refuse;
}

}  // namespace plat::power
