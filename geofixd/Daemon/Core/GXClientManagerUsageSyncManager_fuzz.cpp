// Any envelope the paired device can send on the usage channel, through the
// receiver of either role: logged and dropped or merged into the "clients"
// store, never a crash. The first byte picks the role (bit 0: companion);
// the rest is the envelope. Both receivers run on the vended client manager
// of this process, on a temporary root; neither is paired, so what they send
// in answer is dropped.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "geofixd/Daemon/Core/GXClientManager.h"
#include "geofixd/Daemon/Core/GXClientManagerAdapter.h"
#include "geofixd/Daemon/Core/GXClientManagerUsageSyncManager.h"
#include "geofixd/Daemon/Core/testing/GXFuzzDaemonServices.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "platform/runloop/RunLoop.h"

namespace {

using Role = GXClientManagerUsageSyncManager::Role;

// Prompt providers the companion keeps for the keys the peer names; past
// this many it is made anew, so that a long run does not hold them all.
constexpr size_t kMaxHeldProviders = 32;

struct Harness {
  std::shared_ptr<GXSilo> silo;
  GXClientManager* manager = nullptr;
  std::unique_ptr<GXClientManagerUsageSyncManager> watch, companion;
};

Harness* harness() {
  static Harness* h = [] {
    GXFuzzUseDaemonServices("gx_usage_sync_fuzz.");
    auto* made = new Harness;
    made->silo = GXClientManagerAdapter::getSilo();
    // Vended first, as the session fuzz target does: services that ask for
    // the manager by name reach this one.
    GXServiceVendor::ensureServiceIsRunning("GXClientManager");
    made->silo->sync([made] {
      made->manager = GXClientManager::instanceForSilo(made->silo);
      made->watch =
          std::make_unique<GXClientManagerUsageSyncManager>(*made->manager, made->silo, Role::Watch, nullptr, nullptr);
      made->companion = std::make_unique<GXClientManagerUsageSyncManager>(*made->manager, made->silo,
                                                                          Role::Companion, nullptr, nullptr);
    });
    return made;
  }();
  return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Harness* h = harness();
  // The main silo answers the vendor's heartbeat only while its loop turns.
  plat::RunLoop::main().runFor(std::chrono::milliseconds(0));
  const std::vector<uint8_t> envelope(data + 1, data + size);
  h->silo->sync([&] {
    GXClientManagerUsageSyncManager& receiver = (data[0] & 1) != 0 ? *h->companion : *h->watch;
    // As after pairing: every sequence number from 0 on is new.
    receiver.setHighestReceivedSequenceNumber(-1);
    receiver.receive(envelope);
    if (h->companion->promptProviderCount() > kMaxHeldProviders) {
      h->companion = std::make_unique<GXClientManagerUsageSyncManager>(*h->manager, h->silo, Role::Companion,
                                                                       nullptr, nullptr);
    }
  });
  // What the handlers queued in the silo has run before the next input.
  h->silo->sync([] {});
  return 0;
}
