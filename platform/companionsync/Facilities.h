// plat::companionsync: the platform's companion sync facilities, found at
// run time: the companion sync store with its dictionary sync object, the
// pairing sync coordinator, the pairing-progress observer and the
// paired-device registry.
//
// Each facility is looked up on its first use: the first call loads the
// component that provides it (once per component: "store" gives the store
// and the sync object, "pairing" the coordinator and the observer,
// "registry" the registry) and resolves the facility by name; every later
// call answers the remembered result. This platform has no paired device, so
// no component is ever found and every look-up answers none; callers then
// skip the work that needs the facility.
//
// Tests provide a component in process (installComponentForTesting); it
// replaces what was remembered, so the next look-up answers it. The stores,
// coordinators and observers a component makes are the in-process stand-ins
// of platform/paireddevice.
//
// Thread-safe.
//
//   if (const auto* makeStore = plat::companionsync::syncStore())
//     store = (*makeStore)({"com.zarvo.private.pewter.location.wifitilesync", ...});
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/paireddevice/Registry.h"
#include "platform/paireddevice/SyncCoordinator.h"
#include "platform/paireddevice/SyncStore.h"

namespace plat::companionsync {

struct StoreOptions {
  std::string serviceName;
  bool groupStore = false;
  bool highPriority = false;
  bool master = false;
};

using StoreMaker = std::function<std::shared_ptr<paireddevice::SyncStore>(const StoreOptions&)>;
using CoordinatorMaker = std::function<std::shared_ptr<paireddevice::SyncCoordinator>(const std::string& serviceName)>;
using ObserverMaker = std::function<std::shared_ptr<paireddevice::ProgressObserver>()>;

// What one component offers; an empty member is a facility it lacks.
struct Component {
  StoreMaker syncStore;
  bool syncObject = false;
  CoordinatorMaker syncCoordinator;
  ObserverMaker progressObserver;
  paireddevice::Registry* registry = nullptr;
};

// Each: the facility, or null when the platform does not offer it.
const StoreMaker* syncStore();
// Whether the dictionary sync object (SyncObject) is offered.
bool hasSyncObject();
const CoordinatorMaker* syncCoordinator();
const ObserverMaker* progressObserver();
paireddevice::Registry* registry();

// How often the component `name` ("store", "pairing", "registry") was loaded.
int loadCount(const std::string& name);

// ---- test controls ----
// Provides the component `name` in process (its facilities replace the
// remembered ones); an empty Component withdraws it.
void installComponentForTesting(const std::string& name, Component component);

}  // namespace plat::companionsync
