// Any dictionary a peer can send, through the tiles server's message handler:
// answered, logged or dropped, never a crash. The first byte picks the peer
// (bit 0: entitled), the "AppSavant" authorization (bit 1) and whether the
// message wants a reply (bit 2); the rest is the info as the channel decodes
// it (a binary property list with a dictionary root). Queries and precaches
// reach the vended tiles manager of this process on a temporary root.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "geofixd/Daemon/Core/testing/GXFuzzDaemonServices.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManagerServer.h"
#include "platform/ipc/KeyedArchive.h"
#include "platform/plist/Plist.h"

namespace {

struct Harness {
  std::shared_ptr<GXSilo> silo;
  GXTilesManagerServer* server = nullptr;
};

Harness* harness() {
  static Harness* h = [] {
    GXFuzzUseDaemonServices("gx_tiles_server_fuzz.");
    auto* made = new Harness;
    made->silo = GXDispatchSilo::create(GXTilesManagerServer::kServiceName);
    // Kept for the life of the process: its peers' tasks may still run.
    made->server = new GXTilesManagerServer();
    made->server->TEST_setSilo(made->silo);
    return made;
  }();
  return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Harness* h = harness();
  const uint8_t mode = data[0];
  plat::ValueRef message;
  auto decoded = plat::ipc::unarchive(data + 1, size - 1, {});
  if (decoded.ok()) {
    message = *decoded;
  } else {
    message = plat::plist::decode(data + 1, size - 1);  // any other root reaches the handler too
  }
  auto peer = std::make_shared<GXTilesManagerServer::Peer>();
  peer->served = (mode & 1) != 0;
  peer->send = [](const plat::ValueRef& m) {
    std::vector<uint8_t> bytes;
    (void)plat::ipc::archive(*m, bytes);
  };
  h->silo->sync([&] {
    h->server->TEST_setAuthorizationStatus((mode & 2) != 0 ? 3 : 0);
    plat::ValueRef reply = h->server->handleIncomingMessage(peer, message, (mode & 4) != 0);
    if (reply) {
      std::vector<uint8_t> bytes;
      if (!plat::ipc::archive(*reply, bytes).ok()) std::abort();  // every reply goes on the wire
    }
  });
  // The fetch a query started has run before the next input.
  h->silo->sync([] {});
  h->silo->sync([] {});
  return 0;
}
