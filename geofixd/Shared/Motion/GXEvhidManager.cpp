#include "geofixd/Shared/Motion/GXEvhidManager.h"

#include <cstdio>
#include <limits>

#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXPlatformInfo.h"
#include "geofixd/Shared/Motion/GXMotionCore.h"
#include "platform/clock/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/RunLoopTimer.h"

namespace {

constexpr const char* kCategory = "Motion";
// The refcon of the service-matching callback.
char kAdded[] = "ADDED";

template <class F>
void onMotion(F&& f) {
  if (GXMotionCore::isMotionThread()) f();
  else GXMotionCore::runSync(f);
}

plat::ValueRef pair(const char* pageKey, int32_t page, const char* usageKey, int32_t usage) {
  plat::ValueRef m = plat::Value::dictionary();
  m->setEntry(pageKey, plat::Value::int32(page));
  if (usageKey) m->setEntry(usageKey, plat::Value::int32(usage));
  return m;
}

std::string describe(const plat::ValueRef& v) {
  if (!v) return "(null)";
  switch (v->kind()) {
    case plat::Kind::String: return v->str();
    case plat::Kind::Boolean: return v->boolValue() ? "true" : "false";
    case plat::Kind::Number: {
      double d = 0;
      v->numberAs(d);
      char text[64];
      std::snprintf(text, sizeof text, "%g", d);
      return text;
    }
    default: return "<value>";
  }
}

}  // namespace

GXEvhidManager* GXEvhidManager::instance() {
  static GXEvhidManager* const manager = new GXEvhidManager([] {
    plat::hid::EventSystemClient::Options options;
    auto settings = GXMotionCore::getSettings();
    settings->get("SensorSource", options.source, -1);
    settings->get("SensorRecording", options.recording, -1);
    return plat::hid::EventSystemClient::create(options);
  });
  return manager;
}

GXEvhidManager::GXEvhidManager(ClientFactory makeClient) : makeClient_(std::move(makeClient)) {
  retryTimer_ = plat::RunLoopTimer::create(plat::RunLoopTimer::kNever, 0,
                                           [this](plat::RunLoopTimer&) { applyAllDirtyEventProperties(); });
  GXMotionCore::getRunLoop().addTimer(retryTimer_);
}

GXEvhidManager::~GXEvhidManager() {
  onMotion([this] {
    retryTimer_->invalidate();
    GXMotionCore::getRunLoop().removeTimer(retryTimer_);
    for (auto& [type, info] : table_) {
      if (info.driverInterface) info.driverInterface->close();
    }
    table_.clear();
    if (client_) client_->unschedule();
    client_.reset();
  });
}

void GXEvhidManager::initializeHidIfNecessary() {
  if (client_) return;
  auto made = makeClient_();
  if (!made.ok()) {
    GXLOG_ERROR("Could not create event system client. All bets are off\n");
    GXLOG_ERROR("%s\n", made.status().toString().c_str());
    return;
  }
  client_ = std::move(*made);
  for (const plat::Status& problem : client_->problems()) GXLOG_ERROR("%s\n", problem.toString().c_str());

  entryCount_ = 0;
  const uint32_t providers = GXPlatformInfo::instance().getProviders();
  auto add = [this](int32_t type, int32_t page, int32_t usage) {
    EventInfo& info = table_[type];
    info.usagePage = page;
    info.usage = usage;
    ++entryCount_;
  };
  if (providers & GXPlatformInfo::kProviderAccelerometer) add(kEventTypeAccelerometer, 0xFF00, 3);
  if (providers & GXPlatformInfo::kProviderGyro) add(kEventTypeGyro, 0xFF00, 9);
  if (providers & GXPlatformInfo::kProviderCompass) add(kEventTypeCompass, 0xFF00, 10);
  add(kEventTypeProximity, 0xFF00, 8);
  add(kEventTypeDigitizer, 0x0D, 0x0C);
  add(kEventTypeKeyboard, 0x0B, 1);
  if (isCmaAvailable()) add(kEventTypeVendorDefined, 0xFF00, 14);
  if (isPressureServiceAvailable()) add(kEventTypeAtmosphericPressure, 0x20, 0x31);
  if (isSPUAvailable() || isAOPAvailable()) {
    add(kEventTypeCma, 0xFF0C, 1);
    add(kEventTypeDummyService, 0xFF0C, 2);
  }
  if (isSPUAvailable()) add(kEventTypeGestureService, 0xFF0C, 3);
  if (isAOPAvailable()) add(kEventTypeDeviceMotionService, 0xFF0C, 4);
  add(kEventTypeDeviceMotionLite, 0xFF00, 16);

  client_->setEventCallback(
      [this](void* refcon, plat::hid::ServiceClient* sender, const plat::hid::Event& event) {
        onEvent(refcon, sender, event);
      },
      nullptr);
  client_->setResetCallback([this] { onEventSystemReset(); });
  client_->setServiceAddedCallback(
      [this](void* refcon, const std::shared_ptr<plat::hid::ServiceClient>& service) {
        onServiceRegistration(refcon, service);
      },
      kAdded);
  client_->schedule(GXMotionCore::getRunLoop());
  setMatchingForEventMap();
  client_->setProperty("PreserveTimestamp", plat::Value::boolean(true));
}

GXEvhidManager::EventInfo* GXEvhidManager::entry(int32_t type) {
  auto it = table_.find(type);
  return it == table_.end() ? nullptr : &it->second;
}

void GXEvhidManager::setMatchingForEventMap() {
  if (!client_) return;
  const EventInfo* proximity = entry(kEventTypeProximity);
  if (proximity && proximity->eventCallback) {
    GXLOG(kCategory, kGXLogStatus, "Removing set matching multiple\n");
    client_->removeMatching();
  } else {
    std::vector<plat::ValueRef> matches;
    matches.reserve(static_cast<size_t>(entryCount_));
    for (const auto& [type, info] : table_) {
      if (!info.eventCallback) continue;
      if (type == kEventTypeDigitizer) {
        plat::ValueRef m = pair("DeviceUsagePage", info.usagePage, nullptr, 0);
        m->setEntry("Built-In", plat::Value::boolean(true));
        GXLOG(kCategory, kGXLogStatus, "Adding touch event,hidUsagePage,%d\n", info.usagePage);
        matches.push_back(m);
      } else {
        GXLOG(kCategory, kGXLogStatus, "Adding match entry for usage pair {%d,%d}\n", info.usagePage, info.usage);
        matches.push_back(pair("PrimaryUsagePage", info.usagePage, "PrimaryUsage", info.usage));
      }
    }
    GXLOG(kCategory, kGXLogStatus, "Setting matching multiple\n");
    client_->setMatching(matches);
  }
  // Found again through onServiceRegistration or refreshHidServiceRefs.
  for (auto& [type, info] : table_) info.service.reset();
}

void GXEvhidManager::setEventCallback(EventType type, OnEvhidEvent callback, void* context) {
  onMotion([&] {
    initializeHidIfNecessary();
    EventInfo* info = entry(type);
    if (!info) {
      GXLOG_ERROR("Trying to set properties for unknown event %d\n", static_cast<int>(type));
      return;
    }
    const bool had = info->eventCallback != nullptr;
    info->eventCallback = callback;
    info->eventContext = context;
    if (had != (callback != nullptr)) setMatchingForEventMap();
  });
}

void GXEvhidManager::setEventProperty(EventType type, const std::string& key, plat::ValueRef value) {
  onMotion([&] {
    initializeHidIfNecessary();
    EventInfo* info = entry(type);
    if (!info) {
      GXLOG_ERROR("Unknown event %d\n", static_cast<int>(type));
      return;
    }
    if (!value) {
      GXLOG_ERROR("No value for property %s of event %d\n", key.c_str(), static_cast<int>(type));
    } else {
      info->properties[key] = {std::move(value), true};
    }
    applyAllDirtyEventProperties();
  });
}

void GXEvhidManager::setEvhidNewServiceCallback(EventType type, OnEvhidNewService callback, void* context) {
  GXMotionCore::runAsync([this, type, callback, context] {
    EventInfo* info = entry(type);
    if (!info) {
      GXLOG_ERROR("Unknown event: %d\n", static_cast<int>(type));
      return;
    }
    info->newServiceCallback = callback;
    info->newServiceContext = context;
  });
}

void GXEvhidManager::setResetCallback(ResetCallback callback, void* context) {
  GXMotionCore::runAsync([this, callback, context] {
    resetCallback_ = callback;
    resetContext_ = context;
  });
}

void GXEvhidManager::setHistoricalEventsCallback(HistoryCallback callback, void* context) {
  GXMotionCore::runAsync([this, callback, context] {
    const bool both = callback && context;
    historyCallback_ = both ? callback : nullptr;
    historyContext_ = both ? context : nullptr;
  });
}

void GXEvhidManager::requestHidDriverInterface(EventType type, bool wanted) {
  onMotion([&] {
    EventInfo* info = entry(type);
    if (!info) {
      GXLOG_ERROR("Unknown event %u\n", static_cast<unsigned>(type));
      return;
    }
    if (wanted == info->driverInterfaceWanted) return;
    GXLOG(kCategory, kGXLogStatus, "%s hid driver interface for event %u, hidServiceRef %p\n",
          wanted ? "Opening" : "Closing", static_cast<unsigned>(type), static_cast<void*>(info->service.get()));
    if (info->service) {
      closeHidDriverInterface(type);
      if (wanted) openHidDriverInterface(type);
    }
    info->driverInterfaceWanted = wanted;
  });
}

std::shared_ptr<plat::hid::ServiceClient> GXEvhidManager::serviceOf(EventInfo& info) {
  if (!info.service) refreshHidServiceRefs();
  return info.service;
}

void GXEvhidManager::openHidDriverInterface(EventType type) {
  onMotion([&] {
    EventInfo* info = entry(type);
    if (!info) {
      GXLOG_ERROR("Unknown event %u\n", static_cast<unsigned>(type));
      return;
    }
    auto service = serviceOf(*info);
    if (!service) {
      GXLOG(kCategory, kGXLogStatus, "Service with event type %u is not ready\n", static_cast<unsigned>(type));
      return;
    }
    if (!registry().findById(service->registryId())) {
      GXLOG_ERROR("Service doesn't exist for event %u\n", static_cast<unsigned>(type));
      return;
    }
    auto driver = plat::hid::DriverInterface::open(registry(), service->registryId());
    if (!driver.ok()) {
      GXLOG_ERROR("Unable to create plugin interface for event %u", static_cast<unsigned>(type));
      return;
    }
    GXLOG(kCategory, kGXLogStatus,
          "Opened hid driver interface for event %u, {cfPlugInInterface, hidDriverInterface} was then {%p,%p}, is "
          "now {%p,%p}\n",
          static_cast<unsigned>(type), static_cast<void*>(info->driverInterface.get()),
          static_cast<void*>(info->driverInterface.get()), static_cast<void*>(driver->get()),
          static_cast<void*>(driver->get()));
    info->driverInterface = std::move(*driver);
    fetchHistoricalEvents(type);
  });
}

void GXEvhidManager::closeHidDriverInterface(EventType type) {
  onMotion([&] {
    EventInfo* info = entry(type);
    if (!info) {
      GXLOG_ERROR("Unknown event %u\n", static_cast<unsigned>(type));
      return;
    }
    if (!info->driverInterface) return;
    void* was = info->driverInterface.get();
    info->driverInterface->close();
    info->driverInterface.reset();
    GXLOG(kCategory, kGXLogStatus,
          "Closed hid driver interface for event %u, {cfPlugInInterface, hidDriverInterface} was then {%p,%p}, is "
          "now {%p,%p}\n",
          static_cast<unsigned>(type), was, was, nullptr, nullptr);
  });
}

std::shared_ptr<plat::hid::ServiceClient> GXEvhidManager::getHidServiceClient(EventType type) {
  std::shared_ptr<plat::hid::ServiceClient> out;
  onMotion([&] {
    EventInfo* info = entry(type);
    if (!info) GXLOG_ERROR("Unknown event: %d\n", static_cast<int>(type));
    else out = info->service;
  });
  return out;
}

std::shared_ptr<plat::hid::DriverInterface> GXEvhidManager::getHidDriverInterface(EventType type) {
  std::shared_ptr<plat::hid::DriverInterface> out;
  onMotion([&] {
    EventInfo* info = entry(type);
    if (!info) GXLOG_ERROR("Unknown event: %d\n", static_cast<int>(type));
    else out = info->driverInterface;
  });
  return out;
}

void GXEvhidManager::refreshHidServiceRefs() {
  if (!client_) {
    GXLOG(kCategory, kGXLogWarning, "Could not copy the list of services\n");
    return;
  }
  const auto services = client_->copyServices();
  for (auto& [type, info] : table_) {
    if (info.service) continue;
    for (const auto& s : services) {
      if (s->usagePage() != info.usagePage || s->usage() != info.usage) continue;
      info.service = s;
      GXLOG(kCategory, kGXLogStatus, "Service ref with usage pair {%d,%d} (event %d) is %p\n", info.usagePage,
            info.usage, static_cast<int>(type), static_cast<void*>(s.get()));
      if (info.driverInterfaceWanted) {
        closeHidDriverInterface(static_cast<EventType>(type));
        openHidDriverInterface(static_cast<EventType>(type));
      }
      break;
    }
  }
}

plat::ValueRef GXEvhidManager::copyProperty(EventType type, const std::string& key) {
  plat::ValueRef out;
  onMotion([&] {
    initializeHidIfNecessary();
    EventInfo* info = entry(type);
    auto service = info ? serviceOf(*info) : nullptr;
    if (!service) {
      GXLOG(kCategory, kGXLogStatus, "Service with event type %d is not ready\n", static_cast<int>(type));
      return;
    }
    out = service->copyProperty(key);
  });
  return out;
}

bool GXEvhidManager::setEventPropertyEvhid(EventType type, const std::string& key, const plat::ValueRef& value) {
  EventInfo* info = entry(type);
  auto service = info ? serviceOf(*info) : nullptr;
  if (!service) {
    GXLOG(kCategory, kGXLogStatus, "Service with event type %d is not ready\n", static_cast<int>(type));
    return false;
  }
  if (!service->setProperty(key, value)) {
    GXLOG(kCategory, kGXLogStatus, "Setting property %s on event type %d failed\n", key.c_str(),
          static_cast<int>(type));
    return false;
  }
  return true;
}

void GXEvhidManager::applyAllDirtyEventProperties() {
  bool all = true;
  for (auto& [type, info] : table_) {
    for (auto& [key, property] : info.properties) {
      if (!property.dirty) continue;
      const bool ok = setEventPropertyEvhid(static_cast<EventType>(type), key, property.value);
      property.dirty = !ok;
      all = all && ok;
      GXLOG(kCategory, kGXLogStatus, "Property for usage pair {%d,%d}: {%s = %p} was set %s\n", info.usagePage,
            info.usage, key.c_str(), static_cast<void*>(property.value.get()), ok ? "successfully" : "unsuccessfully");
    }
  }
  if (all) {
    retryCount_ = 0;
    retryTimer_->setNextFireDate(plat::RunLoopTimer::kNever);
    return;
  }
  ++retryCount_;
  if (retryCount_ > 10) {
    GXLOG_ERROR("Could not set all properties after too many retries. Giving up.\n");
    retryTimer_->setNextFireDate(plat::RunLoopTimer::kNever);
    return;
  }
  const double delay = retryCount_ <= 5 ? 0.25 : 2.5;
  GXLOG(kCategory, kGXLogStatus, "Could not set all properties. Setting timer to fire %f seconds from now\n", delay);
  retryTimer_->setNextFireDate(plat::Clock::referenceNow() + delay);
}

bool GXEvhidManager::probe(int32_t& cache, const std::function<bool()>& find) {
  if (cache == kUnknown && client_) cache = find() ? kPresent : kAbsent;
  return cache == kPresent;
}

const plat::hid::Registry& GXEvhidManager::registry() {
  static const plat::hid::Registry empty;
  return client_ ? client_->registry() : empty;
}

bool GXEvhidManager::isCmaAvailable() {
  return probe(cma_, [this] { return registry().findByClass("ZarvoQuilletCMA") != nullptr; });
}

bool GXEvhidManager::isPressureServiceAvailable() {
  return probe(pressure_, [this] {
    return registry().findMatching("EVHIDEventService", pair("PrimaryUsagePage", 32, "PrimaryUsage", 49)) != nullptr;
  });
}

bool GXEvhidManager::isSPUAvailable() {
  const bool known = spu_ != kUnknown;
  const bool present = probe(spu_, [this] { return registry().findByName("spu") != nullptr; });
  if (!known && spu_ != kUnknown) GXLOG(kCategory, kGXLogStatus, "available,%d\n", spu_);
  return present;
}

bool GXEvhidManager::isAOPAvailable() {
  const bool known = aop_ != kUnknown;
  const bool present = probe(aop_, [this] {
    plat::ValueRef match = plat::Value::dictionary();
    match->setEntry("role", plat::Value::string("AOP"));
    GXLOG(kCategory, kGXLogStatus, "match,%s\n", "{role = AOP}");
    return registry().findMatching("ZarvoARMIODevice", match) != nullptr;
  });
  if (!known && aop_ != kUnknown) GXLOG(kCategory, kGXLogStatus, "available,%d\n", aop_);
  return present;
}

bool GXEvhidManager::isBluetoothSensorsAvailable() {
  return registry().findByName("ZarvoEmbeddedBluetoothSensors") != nullptr ||
         registry().findByClass("ZarvoEmbeddedBluetoothSensors") != nullptr;
}

bool GXEvhidManager::isEventTypeAvailable(EventType type) {
  bool rule = false;
  bool out = false;
  onMotion([&] {
    initializeHidIfNecessary();
    switch (type) {
      case kEventTypeVendorDefined: rule = isCmaAvailable(); break;
      case kEventTypeKeyboard:
      case kEventTypeDigitizer:
      case kEventTypeAccelerometer:
      case kEventTypeProximity: rule = true; break;
      case kEventTypeGyro: rule = GXPlatformInfo::instance().getProviders() & GXPlatformInfo::kProviderGyro; break;
      case kEventTypeCompass:
        rule = GXPlatformInfo::instance().getProviders() & GXPlatformInfo::kProviderCompass;
        break;
      case kEventTypeAtmosphericPressure: rule = isPressureServiceAvailable(); break;
      case kEventTypeCma:
      case kEventTypeDummyService: rule = isCoprocessorAvailable(); break;
      case kEventTypeGestureService: rule = isSPUAvailable(); break;
      case kEventTypeDeviceMotionService: rule = isAOPAvailable(); break;
      case kEventTypeDeviceMotionLite: rule = isBluetoothSensorsAvailable(); break;
      default:
        GXLOG(kCategory, kGXLogWarning, "EVHIDEventType event %d is unavailable\n", static_cast<int>(type));
        return;
    }
    // The stand-in invents no sensor: the table must hold the type and the
    // backend a service with its usage pair.
    const EventInfo* info = entry(type);
    out = rule && info &&
          registry().findMatching("EVHIDEventService",
                                  pair("PrimaryUsagePage", info->usagePage, "PrimaryUsage", info->usage)) != nullptr;
  });
  return out;
}

bool GXEvhidManager::sendCMAServiceCommand(const void* bytes, size_t length) {
  bool out = false;
  onMotion([&] {
    EventInfo* info = entry(kEventTypeCma);
    if (!info || !info->driverInterface) {
      GXLOG(kCategory, kGXLogStatus, "cmaHidDriverInterface NULL\n");
      return;
    }
    unsigned char answer[256];
    plat::Status s = info->driverInterface->sendCommand(bytes, length, answer, sizeof answer);
    if (!s.ok()) {
      GXLOG_ERROR("sendCMAServiceCommand() = %s (0x%x)\n", s.message().c_str(), static_cast<unsigned>(s.code()));
      return;
    }
    out = true;
  });
  return out;
}

void GXEvhidManager::fetchHistoricalEvents(EventType type) {
  EventInfo* info = entry(type);
  if (!info || !info->driverInterface) return;
  currentHistoryEntry_ = info;
  if (historyCallback_) {
    GXLOG(kCategory, kGXLogStatus, "Begin processing historical events.");
    historyCallback_(true, historyContext_);
  }
  info->driverInterface->deliverBufferedEvents([this](const plat::hid::Event& event) {
    EventInfo* current = currentHistoryEntry_;
    if (current && current->eventCallback)
      current->eventCallback(current->eventContext, nullptr, current->service.get(), event);
  });
  if (historyCallback_) {
    historyCallback_(false, historyContext_);
    GXLOG(kCategory, kGXLogStatus, "Finish processing historical events.");
  }
  currentHistoryEntry_ = nullptr;
}

GXEvhidManager::EventType GXEvhidManager::getMotionEventType(const plat::hid::Event& event) {
  if (event.vendorUsagePage == 0xFF0C) {
    if (event.vendorUsage >= 1 && event.vendorUsage <= 4) return static_cast<EventType>(36 + event.vendorUsage);
    GXLOG_ERROR("Unhandled usage %d\n", static_cast<int>(event.vendorUsage));
    return static_cast<EventType>(event.type);
  }
  if (event.vendorUsagePage == 0xFF00 && event.vendorUsage == 16) return kEventTypeDeviceMotionLite;
  return static_cast<EventType>(event.type);
}

void GXEvhidManager::onEvent(void* refcon, plat::hid::ServiceClient* sender, const plat::hid::Event& event) {
  const EventType type = getMotionEventType(event);
  if (type == kEventTypeNull) {
    GXLOG(kCategory, kGXLogStatus, "Got null event,sender %p\n", static_cast<void*>(sender));
    for (auto& [t, info] : table_) {
      if (info.service.get() != sender) continue;
      fetchHistoricalEvents(static_cast<EventType>(t));
      break;
    }
  }
  auto it = table_.find(type);
  if (it != table_.end() && it->second.eventCallback)
    it->second.eventCallback(it->second.eventContext, refcon, sender, event);
}

void GXEvhidManager::onEventSystemReset() {
  GXLOG(kCategory, kGXLogStatus, "It looks like our HID event system just become available (again)\n");
  GXMotionCore::runAsync([this] {
    refreshHidServiceRefs();
    if (resetCallback_) resetCallback_(resetContext_);
  });
}

void GXEvhidManager::onServiceRegistration(void* refcon, const std::shared_ptr<plat::hid::ServiceClient>& service) {
  if (refcon != kAdded || !service) return;
  GXLOG(kCategory, kGXLogStatus, "New EVHIDServiceClientRef for usage pair {%d,%d} just became available.\n",
        service->usagePage(), service->usage());
  for (auto& [type, info] : table_) {
    if (info.usagePage != service->usagePage() || info.usage != service->usage()) continue;
    GXLOG(kCategory, kGXLogStatus, "Event type %d, old hidserviceref,%p,new,%p\n", static_cast<int>(type),
          static_cast<void*>(info.service.get()), static_cast<void*>(service.get()));
    info.service = service;
    applyAllDirtyEventProperties();
    if (info.driverInterfaceWanted) {
      closeHidDriverInterface(static_cast<EventType>(type));
      openHidDriverInterface(static_cast<EventType>(type));
    }
    if (info.newServiceCallback) info.newServiceCallback(static_cast<EventType>(type), info.newServiceContext);
    return;
  }
}

void GXEvhidManager::dumpProperties() {
  for (const auto& [type, info] : table_)
    for (const auto& [key, property] : info.properties)
      std::fprintf(stderr, "event %d: %s = %s%s\n", static_cast<int>(type), key.c_str(),
                   describe(property.value).c_str(), property.dirty ? " (not yet set)" : "");
}

plat::hid::EventSystemClient* GXEvhidManager::clientForTesting() {
  plat::hid::EventSystemClient* out = nullptr;
  onMotion([&] { out = client_.get(); });
  return out;
}

int GXEvhidManager::retryCountForTesting() {
  int out = 0;
  onMotion([&] { out = retryCount_; });
  return out;
}

double GXEvhidManager::retryFireDateForTesting() { return retryTimer_->nextFireDate(); }
