/*
 * Keeps one record of the latest vehicle connection, derived from Bluetooth service events and a
 * car-kit status. Events update a service mask per device, the masks fold into one hands-free
 * status, and that status joined with the car kit's gives the vehicle status, whose changes are
 * cached, posted system-wide and sent to clients. A downloadable allow-list of address prefixes
 * runs beside this and decides only which question the confirmation prompt asks, not whether a
 * vehicle is connected. Methods that hold fMutex call others that lock it again, so the mutex must
 * allow recursive locking.
 */
#include "geofixd/Daemon/Providers/Motion/VehicleConnection/GXVehicleConnectionNotifier.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Intersilo/GXTimer.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Shared/GXBluetoothService.h"
#include "geofixd/Shared/GXCommonFiles.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXFileDownloadHttp.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXPlatformInfo.h"
#include "geofixd/Shared/Motion/GXMotionCore.h"
#include "platform/alert/Alert.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/notify/SystemNotificationCenter.h"
#include "platform/plist/Plist.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/RunLoopSource.h"
#include "platform/value/Value.h"

namespace {

namespace Type = GXVehicleConnectionNotifier_Type;
namespace BT = GXBluetoothService_Type;
using Status = GXVehicleConnectionNotifier::ConnectionStatus;

constexpr const char* kCategory = "Generic";
// The largest version or allow-list file read (a version file is a few bytes).
constexpr size_t kMaxPlistFileBytes = GXVehicleConnectionNotifier::kMaxWhitelistBytes;

bool fileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The whole file when it is a regular file of at most kMaxPlistFileBytes.
bool readBoundedFile(const std::string& path, std::vector<uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  // tellg gives -1 on failure, hence the sign test before the cast. The size is checked before the
  // buffer is allocated. An empty file succeeds with no bytes, and the decoder has to judge it.
  const std::streamoff size = in.tellg();
  if (size < 0 || static_cast<uint64_t>(size) > kMaxPlistFileBytes) return false;
  in.seekg(0);
  out.resize(static_cast<size_t>(size));
  if (size > 0 && !in.read(reinterpret_cast<char*>(out.data()), size)) return false;
  return true;
}

// The platform's hexadecimal scanner: leading blanks, an optional 0x, digits
// up to the first other character; false when no digit is read.
bool scanHex(const std::string& text, uint32_t& out) {
  unsigned int value = 0;
  if (std::sscanf(text.c_str(), "%x", &value) != 1) return false;
  out = value;
  return true;
}

// Keeps the low 24 bits, the form addressPrefix builds from an address's first three bytes:
// 0x99010203 is stored as 0x010203. Text that does not start with a hexadecimal number adds
// nothing.
void addPrefix(const std::string& text, std::set<uint32_t>& prefixes) {
  uint32_t value = 0;
  if (scanHex(text, value)) prefixes.insert(value & 0xFFFFFF);
}

// Leaves out alone when the value is missing or not a number, so a default the caller set
// beforehand survives.
bool readInteger(const plat::ValueRef& v, int32_t& out) {
  if (!v || !v->is(plat::Kind::Number)) return false;
  int32_t n = 0;
  v->numberAs(n);  // truncated and clamped
  out = n;
  return true;
}

void ownerOnly(const std::string& path) {
  if (fileExists(path)) ::chmod(path.c_str(), S_IRUSR | S_IWUSR);
}

// The alert goes on the main queue: its last release may come from inside its
// own answer.
void releaseOnMain(std::shared_ptr<plat::alert::Alert> alert, std::shared_ptr<plat::RunLoopSource> source) {
  if (!alert && !source) return;
  // The closure takes over both references, so the caller's members are empty at once while the
  // objects live on until the main queue has run it.
  plat::SerialQueue::main()->async([alert = std::move(alert), source = std::move(source)]() mutable {
    if (source) {
      // Must choose the same loop as showConfirmationDialogIfNeeded did when it added the source,
      // or the source would stay behind in the other one.
      plat::RunLoop* loop = GXCommonHasRunLoop() ? GXCommonGetRunLoop() : &plat::RunLoop::main();
      loop->removeSource(source);
    }
    if (alert) alert->cancel();
    alert.reset();
    source.reset();
  });
}

}  // namespace

GXVehicleConnectionNotifier::GXVehicleConnectionNotifier(std::shared_ptr<GXSilo> silo, GXNotifierBase* bluetooth)
    : GXNotifier(Type::kServiceName, std::move(silo)) {
  fCacheDirectory = GXDaemonCache::getCacheDirectory();
  // Each update object gets a raw pointer to its own download object, so the download has to
  // outlive it; the destructor frees them in that order.
  fWhitelistVersionDownload = std::make_unique<GXFileDownloadHttp>(fSilo, nullptr, nullptr, true);
  fWhitelistVersionUpdate =
      std::make_unique<GXFileUpdate>(fSilo, &onFileUpdateThunk, this, fWhitelistVersionDownload.get());
  fWhitelistDownload = std::make_unique<GXFileDownloadHttp>(fSilo, nullptr, nullptr, true);
  fWhitelistUpdate = std::make_unique<GXFileUpdate>(fSilo, &onFileUpdateThunk, this, fWhitelistDownload.get());
  // Prompts are for internal builds. Elsewhere addresses are still queued, but
  // showConfirmationDialogIfNeeded returns before showing anything.
  fConfirmationEnabled = GXPlatformInfo::instance().isInternalBuild();
  fConfirmationTimer = fSilo->newTimer();
  fBluetoothAttachTimer = fSilo->newTimer();
  fPromptTimeoutTimer = fSilo->newTimer();

  // Held to the end of the constructor: Bluetooth and file callbacks lock the same mutex, so one
  // arriving on another thread waits until the cached record, settings and allow-list are in
  // place.
  GXMutexGuard guard(fMutex);
  GXLOG(kCategory, kGXLogStatus, "GXVehicleConnectionNotifier is being constructed\n");

  auto onBluetooth = [this](int32_t client, const BT::Notification& n, const BT::NotificationData& d, void*) {
    onBluetoothNotification(client, n, d);
  };
  fBluetoothClient = bluetooth ? std::make_unique<BT::Client>(bluetooth, fSilo, onBluetooth, this)
                               : BT::Client::create(onBluetooth, this, fSilo);
  fBluetoothClient->registerForNotification(BT::kNotificationServiceConnect);
  fBluetoothClient->registerForNotification(BT::kNotificationDisconnect);
  fBluetoothClient->registerForNotification(BT::kNotificationSessionReady);

  GXDaemonCache* cache = GXDaemonCache::instance();
  double start = -1, end = -1;
  // Both times are read before either is taken over, so a partial entry leaves the record as it
  // was. The restored record lets postStatusIfNecessary see that a connection was already open
  // before a restart.
  if (cache->count(kLastConnectionKey) == 2 && cache->get(kLastConnectionKey, start, 0) &&
      cache->get(kLastConnectionKey, end, 1)) {
    fLastConnection.startTime = start;
    fLastConnection.endTime = end;
  }

  // The in-car integration manager is a platform class found by name; this
  // platform has none ("GXCorvelManager" resolves to nothing), so the car-kit
  // status stays -1.

  auto settings = GXMotionCore::getSettings();
  settings->get("HandsfreeWhitelistVersionDownloadUrl", fWhitelistVersionUrl, -1);
  settings->get("HandsfreeWhitelistDownloadUrl", fWhitelistUrl, -1);
  settings->get("HandsfreeWhitelistVersionDownloadInterval", fWhitelistVersionInterval, -1);
  settings->get("HandsfreeWhitelistDownloadInterval", fWhitelistInterval, -1);
  settings->get("AllowBTHeadsetDevices", fAllowHeadsetDevices, -1);
  GXLOG(kCategory, kGXLogStatus,
        "HandsfreeWhitelistDownloadUrl,%s,HandsfreeWhitelistVersionDownloadUrl,%s,HandsfreeWhitelistDownloadInterval,"
        "%lf,HandsfreeWhitelistVersionDownloadInterval,%lf\n",
        fWhitelistUrl.c_str(), fWhitelistVersionUrl.c_str(), fWhitelistInterval, fWhitelistVersionInterval);

  // Reads the URLs and intervals, so it has to follow the settings lookups above.
  setupWhitelistUpdates();

  plat::ValueRef prompted;
  if (GXDaemonCache::instance()->get(kPromptedAddressKey, prompted, -1) && prompted &&
      prompted->is(plat::Kind::Dictionary)) {
    // A value that is not a boolean becomes false, yet its address still counts as prompted,
    // because queueForPrompt looks only at whether the key exists.
    for (const auto& [key, v] : prompted->entries())
      fPromptedAddresses[key] = v && v->is(plat::Kind::Boolean) && v->boolValue();
  }
  // The timer handlers hold a weak handle instead of this and test it, so one that fires after
  // destruction finds null and does nothing.
  fConfirmationTimer->setHandler([weak = fWeak.weak()] {
    if (GXVehicleConnectionNotifier* self = weak.get()) {
      GXMutexGuard g(self->fMutex);
      self->showConfirmationDialogIfNeeded();
    }
  });
  fPromptTimeoutTimer->setHandler([weak = fWeak.weak()] {
    if (GXVehicleConnectionNotifier* self = weak.get()) {
      GXMutexGuard g(self->fMutex);
      // The user's answer may already have ended the prompt while this timer was firing. Without
      // the test finishPrompt would run a second time and flip fPromptKind again. Cancel is not
      // the default response, so the addresses are not remembered as answered.
      if (self->fPromptAlert) self->finishPrompt(plat::alert::kResponseCancel);
    }
  });

  // Covers a Bluetooth session that never reports ready. If a device event has already come in,
  // BTInitialized finds the wait over and changes nothing.
  fBluetoothAttachTimer->setHandler([weak = fWeak.weak()] {
    if (GXVehicleConnectionNotifier* self = weak.get()) {
      GXLOG_ERROR("Timed out waiting to attach to Toothhub\n");
      self->BTInitialized();
    }
  });
  fBluetoothAttachTimer->setNextFireAfterDelay(kAttachTimeout);

  loadHandsfreeWhitelist();
  GXLOG(kCategory, kGXLogStatus, "EnableBTVehicleConfirmation, %d\n", fConfirmationEnabled ? 1 : 0);
}

GXVehicleConnectionNotifier::~GXVehicleConnectionNotifier() {
  GXLOG(kCategory, kGXLogStatus, "GXVehicleConnectionNotifier is shutting down\n");
  {
    // The lock covers only the timers and the prompt. It is released before the Bluetooth client
    // and the updates are torn down, since their callbacks take it too.
    GXMutexGuard guard(fMutex);
    for (auto* timer : {&fConfirmationTimer, &fBluetoothAttachTimer, &fPromptTimeoutTimer}) {
      if (*timer) (*timer)->invalidate();
      timer->reset();
    }
    releaseOnMain(std::move(fPromptAlert), std::move(fPromptSource));
  }
  GXNotifier::shutdown();
  fBluetoothClient.reset();
  // The updates are stopped and freed before the downloads they point to.
  if (fWhitelistVersionUpdate) fWhitelistVersionUpdate->stop();
  if (fWhitelistUpdate) fWhitelistUpdate->stop();
  fWhitelistVersionUpdate.reset();
  fWhitelistUpdate.reset();
  fWhitelistVersionDownload.reset();
  fWhitelistDownload.reset();
}

void GXVehicleConnectionNotifier::doSync(const Block& block) {
  std::shared_ptr<GXIntersiloProxy> proxy =
      GXServiceVendor::isServiceEnabled(Type::kServiceName) ? GXServiceVendor::proxyForService(Type::kServiceName)
                                                            : nullptr;
  // The block runs with null when the service is disabled or has no proxy, so each caller must
  // test its argument.
  if (!proxy) {
    block(nullptr);
    return;
  }
  proxy->syncget(&GXVehicleConnectionNotifierProtocol::syncgetDoSync, block);
}

// Copies the record inside the block, the only place where the notifier pointer is used. On false,
// start and end are left as they were; an end of -1 means the vehicle is still connected.
bool GXVehicleConnectionNotifier::getMostRecentVehicleConnection(double& start, double& end) {
  bool found = false;
  GXVehicleConnection record;
  doSync([&](GXVehicleConnectionNotifier* n) { found = n != nullptr && n->getMostRecentVehicleConnection(record); });
  if (!found) return false;
  start = record.startTime;
  end = record.endTime;
  return true;
}

bool GXVehicleConnectionNotifier::getMostRecentVehicleConnection(GXVehicleConnection& out) {
  GXMutexGuard guard(fMutex);
  // A start that is not above 0 means no connection has ever been recorded.
  if (!(fLastConnection.startTime > 0)) return false;
  out = fLastConnection;
  return true;
}

void GXVehicleConnectionNotifier::shutdown() { GXNotifier::shutdown(); }

std::string GXVehicleConnectionNotifier::notificationName(const Type::Notification& notification) {
  return std::to_string(static_cast<int32_t>(notification));
}

bool GXVehicleConnectionNotifier::registerForNotificationInternal(const Type::Notification& notification) {
  GXMutexGuard guard(fMutex);
  // The template hands kept data to a registering client itself; republish
  // only what it no longer keeps, so the first client gets the record once.
  Type::NotificationData kept;
  // fLastPublished is filled only by a status change in this process. A record restored from the
  // cache is not sent here; clients get it from getMostRecentVehicleConnection.
  if (fLastPublished.connection.startTime > 0 && !getNotification(notification, kept))
    notifyClientsWithData(Type::kNotificationVehicleConnection, fLastPublished, true, -1, false);
  return true;
}

// ---- status ----

void GXVehicleConnectionNotifier::setCarKitConnectionStatus(Status status) {
  GXMutexGuard guard(fMutex);
  GXLOG(kCategory, kGXLogStatus, "CarKitConnectionStatus,%d,HandsfreeConnectionStatus,%d,current VehicleConnectionStatus,%d\n",
        status, fHandsfreeStatus, fVehicleStatus);
  if (status == fCarKitStatus) return;
  fCarKitStatus = status;
  setVehicleConnectionStatus(status, fHandsfreeStatus);
}

// A connected car kit decides alone, and a disconnected one leaves the answer to the hands-free
// status. With the car kit unknown, a connected hands-free device gives connected and anything
// else unknown. So at start-up, car kit unknown and hands-free disconnected leave an unknown
// vehicle status unknown, and nothing is published.
void GXVehicleConnectionNotifier::setVehicleConnectionStatus(Status carKit, Status handsfree) {
  GXMutexGuard guard(fMutex);
  Status next;
  if (carKit == Type::kConnectionStatusDisconnected) next = handsfree;
  else if (carKit == Type::kConnectionStatusUnknown)
    next = handsfree == Type::kConnectionStatusConnected ? Type::kConnectionStatusConnected
                                                         : Type::kConnectionStatusUnknown;
  else next = Type::kConnectionStatusConnected;
  // No in-car manager here: once a connection was published, the last
  // hands-free device leaving with an undecided car kit ends it, or the
  // record would stay connected for ever.
  if (carKit == Type::kConnectionStatusUnknown && handsfree == Type::kConnectionStatusDisconnected &&
      fVehicleStatus == Type::kConnectionStatusConnected)
    next = Type::kConnectionStatusDisconnected;
  GXLOG(kCategory, kGXLogStatus,
        "CarKitConnectionStatus,%d,HandsfreeConnectionStatus,%d,current VehicleConnectionStatus,%d,new "
        "VehicleConnectionStatus,%d\n",
        fCarKitStatus, fHandsfreeStatus, fVehicleStatus, next);
  // Only real changes go on. A change to unknown is stored but leaves the record, the cache and
  // the clients untouched.
  if (next == fVehicleStatus) return;
  fVehicleStatus = next;
  if (next == Type::kConnectionStatusUnknown) return;
  // Must run before the record is overwritten, because it compares the new status with the
  // previous record.
  postStatusIfNecessary(next == Type::kConnectionStatusConnected, fLastConnection);
  const double now = GXCommonGetCurrentReferenceTime();
  if (next == Type::kConnectionStatusConnected) {
    // An open connection has end -1. Disconnecting fills in the end and keeps the start, so the
    // pair describes one whole connection.
    fLastConnection.startTime = now;
    fLastConnection.endTime = -1;
  } else {
    fLastConnection.endTime = now;
  }
  GXDaemonCache* cache = GXDaemonCache::instance();
  cache->set(kLastConnectionKey, plat::Value::array({plat::Value::float64(fLastConnection.startTime),
                                                     plat::Value::float64(fLastConnection.endTime)}));
  cache->store();
  Type::NotificationData data;
  data.connection = fLastConnection;
  notifyClientsWithData(Type::kNotificationVehicleConnection, data, true, -1, false);
  // Kept for clients that register later, after the notifier base no longer holds the
  // notification.
  fLastPublished = data;
}

void GXVehicleConnectionNotifier::postStatusIfNecessary(bool connected, const GXVehicleConnection& previous) {
  // Happens when the process restarts during a connection: the cached record is still open, so the
  // first connected status is not announced again. Only the system-wide post is skipped; the
  // record is restarted and clients are notified all the same.
  if (connected && previous.isConnected()) {
    GXLOG(kCategory, kGXLogStatus, "Previously connected, not posting notification\n");
    return;
  }
  const char* name = connected ? kConnectedNotification : kDisconnectedNotification;
  if (!plat::SystemNotificationCenter::shared().post(name)) GXLOG_ERROR("Could not post %s\n", name);
}

void GXVehicleConnectionNotifier::onBluetoothNotification(int32_t, const BT::Notification& notification,
                                                          const BT::NotificationData& data) {
  fSilo->assertInside();
  GXMutexGuard guard(fMutex);
  if (notification == BT::kNotificationSessionReady) {
    GXLOG(kCategory, kGXLogStatus, "Received BT notification, %d. Ready,%d", static_cast<int>(notification),
          data.ready ? 1 : 0);
    if (data.ready) {
      // The session is up, so the attach timeout is no longer needed. BTInitialized settles the
      // status if no device event has done so yet.
      fBluetoothAttachTimer->invalidate();
      BTInitialized();
    }
    return;
  }
  const int32_t type = static_cast<int32_t>(data.device.deviceType);
  GXLOG(kCategory, kGXLogStatus,
        "Received BT notification, %d. Connect,%d,Disconnect,%d,DeviceType,%d,Services,0x%x,Address,%s\n",
        static_cast<int>(notification), notification == BT::kNotificationServiceConnect ? 1 : 0,
        notification == BT::kNotificationDisconnect ? 1 : 0, type, data.serviceMask, data.device.address.c_str());
  if (notification != BT::kNotificationServiceConnect && notification != BT::kNotificationDisconnect) return;
  // Headsets count only if the setting allows them, since a plain headset does not point to a car.
  // Other device types never reach fDevices.
  if (type == kTypeHandsfree || type == kTypeCarKit || (type == kTypeHeadset && fAllowHeadsetDevices))
    setIsHandsfreeConnected(data.device, data.serviceMask, notification == BT::kNotificationServiceConnect);
}

void GXVehicleConnectionNotifier::setIsHandsfreeConnected(const BT::Device& device, uint32_t mask, bool connected) {
  GXMutexGuard guard(fMutex);
  // Any event for a counted device ends the wait, even one whose mask is ignored below, so a later
  // ready event or timeout no longer alters the status.
  fWaitingForBluetooth = false;
  // A mask with all bits set is not taken as a set of services. Applied, it would set or clear
  // every bit of the device at once.
  if (mask == 0xFFFFFFFFu) return;
  auto it = fDevices.find(device.address);
  if (it == fDevices.end()) {
    BTDeviceEntry entry;
    entry.type = static_cast<int32_t>(device.deviceType);
    it = fDevices.emplace(device.address, entry).first;
  }
  // A device counts as connected while any bit remains. Connecting 0x1 and then 0x4 gives 0x5;
  // losing 0x1 leaves 0x4, still connected, and losing 0x4 gives 0. The type is the one seen
  // first, as later events do not update it.
  if (connected) it->second.mask |= mask;
  else it->second.mask &= ~mask;
  updateIsHandsfreeConnected();
}

// Works the status out anew from all devices, so with two connected, one leaving changes nothing.
void GXVehicleConnectionNotifier::updateIsHandsfreeConnected() {
  GXMutexGuard guard(fMutex);
  bool connected = false;
  for (auto& [address, entry] : fDevices) {
    if (entry.mask == 0) {
      // Devices stay in the map after they disconnect. Clearing the flag lets the next connection
      // queue them for a prompt again, while a further service on an open connection does not.
      entry.evaluated = false;
      continue;
    }
    const bool counted = entry.type == kTypeHandsfree || entry.type == kTypeCarKit ||
                         (entry.type == kTypeHeadset && fAllowHeadsetDevices);
    if (!counted) continue;
    if (!entry.evaluated) queueForPrompt(address, entry);
    entry.evaluated = true;
    connected = true;
  }
  GXLOG(kCategory, kGXLogStatus, "CarKitConnectionStatus,%d,HandsfreeConnectionStatus,%d,current VehicleConnectionStatus,%d\n",
        fCarKitStatus, connected ? 1 : 0, fVehicleStatus);
  for (const auto& [address, entry] : fDevices)
    GXLOG(kCategory, kGXLogStatus, "address,%s,mask,0x%x,type,%d\n", address.c_str(), entry.mask, entry.type);
  // Called whether or not the status changed, because a second device may need a prompt while the
  // first keeps the status at connected.
  showConfirmationDialogIfNeeded();
  const Status now = connected ? Type::kConnectionStatusConnected : Type::kConnectionStatusDisconnected;
  if (now != fHandsfreeStatus) {
    fHandsfreeStatus = now;
    setVehicleConnectionStatus(fCarKitStatus, fHandsfreeStatus);
  }
}

// Reached from the ready event and from the attach timeout; whichever comes second finds the wait
// over and returns. Silence up to now is read as no device, so an unknown hands-free status
// becomes disconnected.
void GXVehicleConnectionNotifier::BTInitialized() {
  GXMutexGuard guard(fMutex);
  if (!fWaitingForBluetooth) return;
  GXLOG(kCategory, kGXLogStatus, "No BT device is connnected.");
  fWaitingForBluetooth = false;
  if (fHandsfreeStatus == Type::kConnectionStatusUnknown) fHandsfreeStatus = Type::kConnectionStatusDisconnected;
  setVehicleConnectionStatus(fCarKitStatus, fHandsfreeStatus);
}

// ---- allow-list ----

std::string GXVehicleConnectionNotifier::builtInWhitelistPath() {
  return GXDaemonCache::getSystemRootDirectory() + kBuiltInFolder + "/" + kWhitelistName;
}

void GXVehicleConnectionNotifier::setupWhitelistUpdates() {
  // No URL is built in: with none set nothing is fetched. The lists steer
  // what the prompt says: only HTTPS sources.
  for (std::string* url : {&fWhitelistVersionUrl, &fWhitelistUrl}) {
    if (!url->empty() && url->rfind("https://", 0) != 0) {
      GXLOG_ERROR("handsfree whitelist URL %s is not https; not downloading\n", url->c_str());
      url->clear();
    }
  }
  const std::string versionPath = this->versionPath();
  if (fWhitelistVersionUrl.empty()) {
    GXLOG(kCategory, kGXLogStatus, "no handsfree whitelist version file URL; not downloading\n");
  } else if (!fWhitelistVersionUpdate->setUpdateSource(fWhitelistVersionUrl.c_str(), versionPath.c_str(),
                                                       kDownloadTimeout) ||
             !fWhitelistVersionUpdate->setUpdateRate(fWhitelistVersionInterval, fWhitelistVersionInterval)) {
    GXLOG_ERROR("could not setup handsfree whitelist version file download from,%s,to,%s\n",
                fWhitelistVersionUrl.c_str(), versionPath.c_str());
  }
  const std::string compressed = compressedDownloadPath();
  // Only the source is set here, without a rate. The list is fetched once
  // scheduleWhitelistDownload sets the rate, which needs a version file announcing a newer list;
  // the version file itself is polled from the start.
  if (fWhitelistUrl.empty()) {
    GXLOG(kCategory, kGXLogStatus, "no handsfree whitelist file URL; not downloading\n");
  } else if (!fWhitelistUpdate->setUpdateSource(fWhitelistUrl.c_str(), compressed.c_str(), kDownloadTimeout)) {
    GXLOG_ERROR("could not setup handsfree whitelist file download from,%s,to,%s\n", fWhitelistUrl.c_str(),
                compressed.c_str());
  }
}

// Prefers the downloaded copy and turns to the built-in list only if that copy is missing or
// cannot be read. With neither, the prefix set stays empty and only car-kit devices are asked
// about as vehicular.
void GXVehicleConnectionNotifier::loadHandsfreeWhitelist() {
  GXMutexGuard guard(fMutex);
  const std::string cached = cachedWhitelistPath();
  if (fileExists(cached)) {
    if (loadHandsfreeWhitelist(cached)) {
      GXLOG(kCategory, kGXLogStatus, "Loaded handsfree whitelist from cached file %s\n", cached.c_str());
      return;
    }
    GXLOG_ERROR("Failed to load handsfree whitelist from cached file %s\n", cached.c_str());
  }
  const std::string builtIn = builtInWhitelistPath();
  if (!fileExists(builtIn)) {
    GXLOG_ERROR("Bluetooth whitelist file %s missing, is Kinetra SDK incomplete?\n", builtIn.c_str());
    return;
  }
  if (loadHandsfreeWhitelist(builtIn))
    GXLOG(kCategory, kGXLogStatus, "Loaded handsfree whitelist from frameworks file %s\n", builtIn.c_str());
  else GXLOG_ERROR("Failed to load handsfree whitelist from frameworks file %s\n", builtIn.c_str());
}

bool GXVehicleConnectionNotifier::readWhitelist(const uint8_t* bytes, size_t size, int32_t& version,
                                                std::set<uint32_t>& prefixes) {
  prefixes.clear();
  const plat::ValueRef root = plat::plist::decode(bytes, size);
  if (!root || !root->is(plat::Kind::Dictionary)) return false;
  // Files without a version are read as version 1, since readInteger leaves this value alone when
  // the entry is missing.
  version = 1;
  readInteger(root->entry("version"), version);
  if (version == 1) {
    // In version 1 the dictionary's keys are the prefixes. The "version" key passes through here
    // too and adds nothing, because v is not a hexadecimal digit.
    for (const auto& entry : root->entries()) addPrefix(entry.first, prefixes);
  } else if (plat::ValueRef list = root->entry("addresses"); list && list->is(plat::Kind::Array)) {
    for (const plat::ValueRef& element : list->elements())
      if (element && element->is(plat::Kind::String)) addPrefix(element->str(), prefixes);
  }
  return true;
}

// Stricter than readWhitelist: a missing version is a failure here, not version 1, so a malformed
// version file cannot trigger a download.
bool GXVehicleConnectionNotifier::readWhitelistVersion(const uint8_t* bytes, size_t size, int32_t& version) {
  const plat::ValueRef root = plat::plist::decode(bytes, size);
  if (!root || !root->is(plat::Kind::Dictionary)) return false;
  return readInteger(root->entry("version"), version);
}

bool GXVehicleConnectionNotifier::loadHandsfreeWhitelist(const std::string& path) {
  GXMutexGuard guard(fMutex);
  if (!fileExists(path)) return false;
  std::vector<uint8_t> bytes;
  int32_t version = 1;
  std::set<uint32_t> prefixes;
  // Decodes into local variables, so a malformed file leaves the current version and prefixes in
  // force.
  if (!readBoundedFile(path, bytes) || !readWhitelist(bytes.data(), bytes.size(), version, prefixes)) {
    GXLOG_ERROR("The handsfree whitelist file %s is malformed.\n", path.c_str());
    return false;
  }
  // Takes over only a strictly newer list: with version 3 loaded, a file of version 3 or 2 is read
  // and dropped.
  if (fWhitelistVersion < version) {
    GXLOG(kCategory, kGXLogStatus, "Handsfree whitelist current version,%d,new version,%d\n", fWhitelistVersion,
          version);
    fWhitelistVersion = version;
    fWhitelistPrefixes = std::move(prefixes);
    // Skipped while still waiting for Bluetooth: with no devices known yet, the update would turn
    // the unknown hands-free status into disconnected too early.
    if (!fWaitingForBluetooth) updateIsHandsfreeConnected();
  } else {
    GXLOG(kCategory, kGXLogStatus, "Will not load older handsfree whitelist version %d than the current version %d",
          version, fWhitelistVersion);
  }
  // True means that the file could be read, not that its list was taken over.
  return true;
}

// Needs all six fields to parse, though only the first three are used. First fields of 1, 2 and 3
// give 0x010203; each is cut to one byte so that an oversized one cannot spill into its neighbour.
bool GXVehicleConnectionNotifier::addressPrefix(const std::string& address, uint32_t& prefix) {
  unsigned int f[6] = {};
  if (std::sscanf(address.c_str(), "%x:%x:%x:%x:%x:%x", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]) < 6) return false;
  prefix = ((f[0] & 0xFF) << 16) | ((f[1] & 0xFF) << 8) | (f[2] & 0xFF);
  return true;
}

// A malformed address counts as not listed, so its device is asked about as being outside a car
// unless its type is car kit.
bool GXVehicleConnectionNotifier::isHandsfreeDevice(const std::string& address) const {
  uint32_t key = 0;
  if (!addressPrefix(address, key)) {
    GXLOG(kCategory, kGXLogWarning, "Input BT MAC address %s is malformed.\n", address.c_str());
    return false;
  }
  const bool found = fWhitelistPrefixes.count(key) != 0;
  GXLOG(kCategory, kGXLogStatus, "BT device,address,%s,%s whitelist \n", address.c_str(), found ? "on" : "not on");
  return found;
}

// The context is the raw notifier pointer given to both updates, which is why the destructor stops
// them before the object is gone.
void GXVehicleConnectionNotifier::onFileUpdateThunk(GXFileUpdate* update, GXFileUpdate::UpdateStatus status,
                                                    void* context) {
  static_cast<GXVehicleConnectionNotifier*>(context)->onBluetoothWhitelistFileUpdated(update, status);
}

void GXVehicleConnectionNotifier::scheduleWhitelistDownload() {
  if (fWhitelistUrl.empty() || !fWhitelistUpdate->setUpdateRate(fWhitelistInterval, fWhitelistInterval))
    GXLOG_ERROR("could not start handsfree whitelist file download from %s\n", fWhitelistUrl.c_str());
}

void GXVehicleConnectionNotifier::onBluetoothWhitelistFileUpdated(GXFileUpdate* update,
                                                                  GXFileUpdate::UpdateStatus status) {
  fSilo->assertInside();
  GXMutexGuard guard(fMutex);
  const std::string path = update->getUpdatePath();
  GXLOG(kCategory, kGXLogStatus, "Handsfree whitelist,%s,update,%d\n", path.c_str(), static_cast<int>(status));
  if (status != GXFileUpdate::kUpdateStatusCompleted) return;
  // Both updates report here and are told apart by their path. The version file decides only
  // whether the list itself is fetched.
  if (path == versionPath()) {
    ownerOnly(path);
    std::vector<uint8_t> bytes;
    int32_t announced = 0;
    if (!readBoundedFile(path, bytes) || !readWhitelistVersion(bytes.data(), bytes.size(), announced)) return;
    GXLOG(kCategory, kGXLogStatus, "Handsfree whitelist current version,%d,new version,%d\n", fWhitelistVersion,
          announced);
    // An equal or older announced version schedules nothing. The version update keeps its own rate
    // and will look again.
    if (fWhitelistVersion < announced) {
      GXLOG(kCategory, kGXLogStatus, "Scheduling downloading handsfree whitelist\n");
      scheduleWhitelistDownload();
    }
    return;
  }
  if (path != compressedDownloadPath()) return;
  GXLOG(kCategory, kGXLogStatus, "Uncompress handsfree white list file %s\n", path.c_str());
  const std::string decompressed = decompressedDownloadPath();
  // The output is capped at kMaxWhitelistBytes, as a small compressed file can expand to a very
  // large one. On failure the partial output is removed and the compressed file stays.
  if (!GXCommonGzipDecompressFile(path.c_str(), decompressed.c_str(), kMaxWhitelistBytes)) {
    GXLOG_ERROR("Failed to decompress handsfree whitelist file %s\n", path.c_str());
    ::unlink(decompressed.c_str());
    return;
  }
  ::unlink(path.c_str());
  // Set before the move: rename keeps the mode, so the cached list ends up readable by its owner
  // alone.
  ownerOnly(decompressed);
  if (loadHandsfreeWhitelist(decompressed)) {
    const std::string cached = cachedWhitelistPath();
    ::unlink(cached.c_str());
    // A failed move is only logged, since the list is already in memory for this run. The old
    // cached copy is gone by then, so the next start would use the built-in list.
    if (::rename(decompressed.c_str(), cached.c_str()) != 0)
      GXLOG_ERROR("could not move handsfree whitelist %s to %s\n", decompressed.c_str(), cached.c_str());
    // The list is in place, so fetching stops until the version file announces a newer one.
    fWhitelistUpdate->stop();
    return;
  }
  ::unlink(decompressed.c_str());
  GXLOG(kCategory, kGXLogStatus,
        "Downloaded handsfree whitelist file appeared to be corrupt, schedule another download\n");
  // The compressed file is gone, so the update no longer sees its last
  // success and would fetch again at once, over and over: the next try waits
  // one interval.
  fWhitelistUpdate->setEarliestUpdateTime(GXCommonGetCurrentReferenceTime() + fWhitelistInterval);
  // Comes after the earliest time is set, so that the rate given here cannot start a fetch before
  // it.
  scheduleWhitelistDownload();
}

// ---- prompt ----

void GXVehicleConnectionNotifier::queueForPrompt(const std::string& address, const BTDeviceEntry& entry) {
  // true means vehicular, and also serves as index 1 into fPendingPrompts. A car kit needs no list
  // lookup. Addresses already answered are skipped whichever kind was stored, and the set absorbs
  // repeats.
  const bool kind = entry.type == kTypeCarKit || isHandsfreeDevice(address);
  if (fPromptedAddresses.count(address) == 0) fPendingPrompts[kind].insert(address);
}

std::string GXVehicleConnectionNotifier::promptHeader(bool vehicular) {
  return vehicular ? "Inside Your Car" : "Outside Your Car";
}

std::string GXVehicleConnectionNotifier::promptMessage(bool vehicular, const std::set<std::string>& addresses) {
  std::string message =
      vehicular ? "It appears you're inside your car. If not, please file bugnet in \"Tesslar Motion Framework, "
                  "1.0\" with screenshot.\n\n"
                : "It appears you\u2019re outside your car. If not, please file bugnet in \"Tesslar Motion "
                  "Framework, 1.0\" with screenshot.\n\n";
  // Two addresses A and B read "BT addresses: A B", in sorted order because they come from a set.
  message += addresses.size() == 1 ? "BT address: " : "BT addresses: ";
  bool first = true;
  for (const std::string& a : addresses) {
    if (!first) message += ' ';
    message += a;
    first = false;
  }
  message += "\n\nClick on \"Dismiss\" and this dialog won't appear again for this BT device.";
  return message;
}

void GXVehicleConnectionNotifier::showConfirmationDialogIfNeeded() {
  GXMutexGuard guard(fMutex);
  if (!fConfirmationEnabled) return;
  // One alert at a time. The timer calls this method again and rearms itself for as long as the
  // alert is open, so addresses queued meanwhile are not forgotten.
  if (fPromptAlert) {
    fConfirmationTimer->setNextFireAfterDelay(kPromptRetryDelay);
    return;
  }
  fPromptAddresses = std::move(fPendingPrompts[fPromptKind]);
  // A moved-from set has no guaranteed content, so it is cleared explicitly before new addresses
  // go in.
  fPendingPrompts[fPromptKind].clear();
  // Nothing waits for the kind whose turn it is, so the other one is tried: with only vehicular
  // addresses pending and fPromptKind false, the kind flips to true and those are shown.
  if (fPromptAddresses.empty()) {
    fPromptKind = !fPromptKind;
    fPromptAddresses = std::move(fPendingPrompts[fPromptKind]);
    fPendingPrompts[fPromptKind].clear();
    if (fPromptAddresses.empty()) return;
  }
  std::string list;
  for (const std::string& a : fPromptAddresses) list += (list.empty() ? "" : " ") + a;
  GXLOG(kCategory, kGXLogStatus, "Ask user to confirm %s BT address(es) %s", fPromptKind ? "vehicular" : "nonvehicular",
        list.c_str());
  plat::alert::Alert::Options options;
  options.header = promptHeader(fPromptKind);
  options.message = promptMessage(fPromptKind, fPromptAddresses);
  options.defaultButton = "Dismiss";
  int error = 0;
  std::shared_ptr<plat::alert::Alert> alert = plat::alert::Alert::create(options);
  std::shared_ptr<plat::RunLoopSource> source;
  if (alert) {
    std::shared_ptr<GXSilo> silo = fSilo;
    // The answer arrives on the run loop, outside the silo, and has to be carried in. The closure
    // keeps the silo alive itself but the notifier only weakly, so an answer that comes after
    // destruction can still enter the silo and find nothing to do.
    source = alert->createRunLoopSource([weak = fWeak.weak(), silo](plat::alert::Alert& shown, unsigned long flags) {
      silo->assertOutside();
      const plat::alert::Alert* raw = &shown;
      silo->sync([&] {
        GXVehicleConnectionNotifier* self = weak.get();
        if (!self || self->fShutdown) return;
        GXMutexGuard g(self->fMutex);
        // The raw pointer is compared, never dereferenced. A late answer from an alert that has
        // timed out or been replaced must not end the prompt now showing.
        if (self->fPromptAlert.get() != raw) return;
        self->onConfirmationPopupDialogCb(flags);
      });
    });
  }
  if (!alert || !source) {
    // If the alert exists here, its source is what failed: 2 stands for the source, 1 for the
    // alert. fPromptAlert stays empty, so later prompts are not blocked.
    error = alert ? 2 : 1;
    releaseOnMain(std::move(alert), nullptr);
  } else {
    fPromptAlert = std::move(alert);
    fPromptSource = source;
    plat::RunLoop* loop = GXCommonHasRunLoop() ? GXCommonGetRunLoop() : &plat::RunLoop::main();
    loop->addSource(source);
    // Limits how long an unanswered alert can hold back the prompts queued behind it.
    fPromptTimeoutTimer->setNextFireAfterDelay(kPromptTimeout);
  }
  GXLOG(kCategory, kGXLogStatus, "In vehicle confirmation dialog: %s %d\n", options.message.c_str(), error);
}

void GXVehicleConnectionNotifier::onConfirmationPopupDialogCb(unsigned long flags) {
  GXMutexGuard guard(fMutex);
  finishPrompt(flags);
}

// Ends the prompt for an answer as well as for a timeout; callers hold fMutex and have checked
// that the prompt is still open.
void GXVehicleConnectionNotifier::finishPrompt(unsigned long flags) {
  const bool dismissed = (flags & plat::alert::kResponseMask) == plat::alert::kResponseDefault;
  GXLOG(kCategory, kGXLogStatus, "IsVehicleConnectedDialog dismissed with state (%s)\n",
        dismissed ? "Dismiss" : "timeout");
  fPromptTimeoutTimer->invalidate();
  if (dismissed) {
    // Only Dismiss records the addresses, with the kind they were asked about. After a timeout
    // they are not stored, so a new connection can ask again. The whole dictionary is rewritten,
    // since the cache holds it as one value.
    for (const std::string& a : fPromptAddresses) fPromptedAddresses[a] = fPromptKind;
    plat::ValueRef dict = plat::Value::dictionary();
    for (const auto& [a, kind] : fPromptedAddresses) dict->setEntry(a, plat::Value::boolean(kind));
    GXDaemonCache* cache = GXDaemonCache::instance();
    cache->set(kPromptedAddressKey, dict);
    cache->store();
  }
  // Emptying fPromptAlert is what lets the next dialog open. The objects are released on the main
  // queue because this may run inside the alert's own callback.
  releaseOnMain(std::move(fPromptAlert), std::move(fPromptSource));
  fPromptAlert.reset();
  fPromptSource.reset();
  fPromptAddresses.clear();
  // The kinds take turns, so a steady flow of one cannot keep the other waiting. Addresses of the
  // same kind that arrived during the prompt rely on the retry timer set when the alert was found
  // open.
  fPromptKind = !fPromptKind;
  if (!fPendingPrompts[fPromptKind].empty()) fConfirmationTimer->setNextFireAfterDelay(kPromptRetryDelay);
}

// ---- protocol ----

const GXIntersiloProtocol& GXVehicleConnectionNotifierProtocol::protocol() {
  // Built once, on first use, and never deleted, so the reference stays valid even while other
  // static objects are being destroyed at exit.
  static const GXIntersiloProtocol& p =
      *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXVehicleConnectionNotifierProtocol")
                                   .adopts(GXNotifierServiceProtocol::protocol())
                                   .GX_INTERSILO_OP(GXVehicleConnectionNotifierProtocol, doAsync)
                                   .GX_INTERSILO_OP(GXVehicleConnectionNotifierProtocol, doAsyncWithReply)
                                   .GX_INTERSILO_OP(GXVehicleConnectionNotifierProtocol, syncgetDoSync)
                                   .build());
  return p;
}

const GXIntersiloProtocol& GXVehicleConnectionNotifierClientProtocol::protocol() {
  // Adds no operations to those it adopts; it gives this service's clients a protocol name of
  // their own.
  static const GXIntersiloProtocol& p =
      *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXVehicleConnectionNotifierClientProtocol")
                                   .adopts(GXNotifierServiceClientProtocol::protocol())
                                   .build());
  return p;
}
