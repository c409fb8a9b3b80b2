// Any info a client can send, through the session's handlers that read it:
// logged and dropped or applied, never a crash. The first byte picks the
// message (below 0x80 one of the table below, from 0x80 up one of the
// motion family, in its table's order); the rest is the info: a dictionary as a property list is
// re-archived as a client would send it, other bytes travel as they are, as
// a client's undecodable info does. The session is a real one of the client manager,
// made for a connection of this process on a temporary root.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Core/GXClientManager.h"
#include "geofixd/Daemon/Core/GXClientManagerAdapter.h"
#include "geofixd/Daemon/Core/GXConnectionClient.h"
#include "geofixd/Daemon/Core/GXConnectionMessage.h"
#include "geofixd/Daemon/Core/GXDaemonClient.h"
#include "geofixd/Daemon/Core/GXDaemonClientMotionHandlers.h"
#include "geofixd/Daemon/Core/testing/GXClientManagerTestServices.h"
#include "geofixd/Daemon/Intersilo/GXDaemonStatusAdapter.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/entitlements/Entitlements.h"
#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"
#include "platform/runloop/RunLoop.h"

namespace {

const char* const kNames[] = {
    "kGXConnectionMessageRegistration",          "kGXConnectionMessageAllowsLocationPrompts",
    "kGXConnectionMessageShowLocationPrompt",    "kGXConnectionMessagePurpose",
    "kGXConnectionMessageRequestAuthorization",  "kGXConnectionMessageInUseAssertion",
    "kGXConnectionMessageIsActuallyAWristkitExtension", "kGXConnectionMessageActivityType",
    "kGXConnectionMessageMatchInfoEnabled",      "kGXConnectionMessagePersistentMonitoringEnabled",
    "kGXConnectionMessagePausesLocationUpdatesAutomatically", "kGXConnectionMessageAllowsBackgroundLocationUpdates",
    "kGXConnectionMessageBatch",                 "kGXConnectionMessageAllowsMapCorrection",
    "kGXConnectionMessageRegionMonitoring",      "kGXConnectionMessageRegionState",
    "kGXConnectionMessageRanging",               "kGXConnectionMessageLocation",
    "kGXConnectionMessageHeading",               "kGXConnectionMessageSignificantLocationChange",
    "kGXConnectionMessageSignificantLocationVisit", "kGXConnectionMessageVehicleHeading",
    "kGXConnectionMessageVehicleSpeed",          "kGXConnectionMessageNoSuchMessage",
    "kGXConnectionMessageProxyForRemoteClient",  "kGXConnectionMessageMarkAsHavingReceivedLocation",
    "kGXConnectionMessageRegisterAsLocationClient", "kGXConnectionMessageRegisterSpawndManagedClients",
    "kGXConnectionMessageWatchdog",              "kGXConnectionMessageStepCountQuery",
};

struct Harness {
  std::shared_ptr<GXSilo> silo;
  GXClientManager* manager = nullptr;
  std::unique_ptr<GXConnectionClient> client;
};

std::string gRoot;

void removeRoot() {
  std::error_code ignored;
  std::filesystem::remove_all(gRoot, ignored);
}

// Made once and kept for the life of the process.
Harness* harness() {
  static Harness* h = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "gx_session_fuzz.XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    gRoot = pattern;
    std::atexit(removeRoot);
    setenv("PLATFORM_ROOT", gRoot.c_str(), 1);
    registerClientManagerServiceClasses();
    // The prompt and usage-oracle handlers get past their entitlement checks.
    plat::ValueRef granted = plat::Value::dictionary({{"com.zarvo.geofixd.prompt_behavior", plat::Value::boolean(true)},
                                                      {"com.zarvo.geofixd.usage_oracle", plat::Value::boolean(true)}});
    plat::ValueRef grants = plat::Value::array();
    grants->append(plat::Value::dictionary({{"UID", plat::Value::int64(getuid())}, {"Entitlements", granted}}));
    std::vector<uint8_t> bytes;
    plat::plist::encode(*plat::Value::dictionary({{"Grants", grants}}), plat::plist::Format::Xml, bytes);
    const std::string registry = plat::paths::map(plat::entitlements::kRegistryPath);
    std::filesystem::create_directories(std::filesystem::path(registry).parent_path());
    std::ofstream(registry, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::filesystem::permissions(registry, std::filesystem::perms(0644));

    auto* made = new Harness;
    (void)GXDaemonStatusAdapter::getSilo();
    // The vended manager's silo: services that subscribe by name (the
    // location controller) reach this same manager.
    made->silo = GXClientManagerAdapter::getSilo();
    // Vended first: made behind the vendor's back, the manager would be
    // made again by the vendor the first time a service asks for it by
    // name, from inside this silo while it is busy.
    GXServiceVendor::ensureServiceIsRunning("GXClientManager");
    made->silo->sync([made] { made->manager = GXClientManager::instanceForSilo(made->silo); });
    made->client = std::make_unique<GXConnectionClient>(GXClientManager::kRegistrationServiceName,
                                                        plat::SerialQueue::create("fuzz.client"),
                                                        "kGXConnectionMessageRegistration");
    return made;
  }();
  return h;
}

GXDaemonClient* session(Harness* h) {
  GXDaemonClient* s = nullptr;
  for (int i = 0; i < 500 && !s; ++i) {
    h->silo->sync([&] {
      GXMutexGuard guard(h->manager->mutex());
      if (!h->manager->clients().empty()) s = h->manager->clients().begin()->second.get();
    });
    if (!s) usleep(10000);
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Harness* h = harness();
  // The main silo answers the vendor's heartbeat only while its loop turns;
  // long fuzzing runs would otherwise be stopped as blocked.
  plat::RunLoop::main().runFor(std::chrono::milliseconds(0));
  const std::vector<std::string>& motionNames = GXDaemonClientMotionHandlers::messageNames();
  const bool motion = data[0] >= 0x80;
  const std::string name =
      motion ? motionNames[(data[0] - 0x80) % motionNames.size()] : kNames[data[0] % (sizeof(kNames) / sizeof(kNames[0]))];
  plat::ValueRef info = plat::plist::decode(data + 1, size - 1);
  std::shared_ptr<GXConnectionMessage> message;
  if (info && info->is(plat::Kind::Dictionary)) {
    message = std::make_shared<GXConnectionMessage>(name, info);
  } else if (size > 1) {
    plat::ipc::Frame frame;
    frame.name = name;
    frame.hasInfo = true;
    frame.info.assign(data + 1, data + size);
    message = std::make_shared<GXConnectionMessage>(std::move(frame), nullptr);
  } else {
    message = std::make_shared<GXConnectionMessage>(name);
  }
  GXDaemonClient* s = session(h);
  if (!s) std::abort();
  h->silo->sync([&] {
    GXMutexGuard guard(h->manager->mutex());
    // A live client's watchdog: without it the manager drops the session
    // as silent once a fuzzing run passes two watchdog periods.
    s->handleMessageWatchdog();
    if (motion) {
      s->handleMotionMessage(message);
      return;
    }
    switch (data[0] % (sizeof(kNames) / sizeof(kNames[0]))) {
      case 0: s->handleMessageRegistration(message); break;
      case 1: s->handleMessageAllowsLocationPrompts(message); break;
      case 2: s->handleMessageShowLocationPrompt(message); break;
      case 3: s->handleMessagePurpose(message); break;
      case 4: s->handleMessageRequestAuthorization(message); break;
      case 5: s->handleMessageInUseAssertion(message); break;
      case 6: s->handleMessageIsActuallyAWristkitExtension(message); break;
      case 7: s->handleMessageActivityType(message); break;
      case 8: s->handleMessageMatchInfoEnabled(message); break;
      case 9: s->handleMessagePersistentMonitoringEnabled(message); break;
      case 10: s->handleMessagePausesLocationUpdatesAutomatically(message); break;
      case 11: s->handleMessageAllowsBackgroundLocationUpdates(message); break;
      case 12: s->handleMessageBatch(message); break;
      case 13: s->handleMessageAllowsMapCorrection(message); break;
      case 14: s->handleMessageRegionMonitoring(message); break;
      case 15: s->handleMessageRegionState(message); break;
      case 16: s->handleMessageRanging(message); break;
      case 17: s->handleMessageLocation(message); break;
      case 18: s->handleMessageHeading(message); break;
      case 19: s->handleMessageSignificantLocationChange(message); break;
      case 20: s->handleMessageSignificantLocationVisit(message); break;
      case 21: s->handleMessageVehicleHeading(message); break;
      case 22: s->handleMessageVehicleSpeed(message); break;
      case 24: s->handleMessageProxyForRemoteClient(message); break;
      case 25: s->handleMessageMarkAsHavingReceivedLocation(); break;
      case 26: s->handleMessageRegisterAsLocationClient(); break;
      case 27: s->handleMessageRegisterSpawndManagedClients(); break;
      case 28: s->handleMessageWatchdog(); break;
      case 29: s->handleMotionMessage(message); break;
      default: s->handleMessageUnknown(message); break;
    }
  });
  return 0;
}
