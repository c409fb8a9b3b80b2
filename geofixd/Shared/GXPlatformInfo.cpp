#include "geofixd/Shared/GXPlatformInfo.h"

#include <sys/types.h>

#include <atomic>
#include <ctime>
#include <mutex>
#include <vector>

#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCommonSystemSettings.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/device/DeviceInfo.h"
#include "platform/prefs/Preferences.h"

namespace {

// One row per known device model. Tokens are tested with the device-type test
// in order; a row with allTokens set matches only when every token matches.
struct DeviceRow {
  int32_t hardware;
  std::vector<const char*> tokens;
  bool allTokens;
  uint32_t providers;
  int gnssGroup;  // 1..7, 0 = none
  bool campOnly;
  bool odometer;
  bool flagB;
  bool flagC;
  bool flagF;
  bool flagG;
  bool flagH;
  bool hasRfConfig;
  GXPlatformInfo::GnssRfConfig rfConfig;
  bool hasRssi;
  int rssiOffset;
  int rssiReference;
};

// The TV boxes this daemon targets, oldest first, and the simulated device.
// The two newest boxes carry a GNSS receiver (groups 6 and 7); row 22 is the
// cellular box, recognised by its model token and its cellular token together.
// Never destroyed: silo threads may still read it while the process exits.
const std::vector<DeviceRow>& deviceTable() {
  static const std::vector<DeviceRow>& rows = *new std::vector<DeviceRow>{
      {10, {"TV2,1", "TV2,2"}, false, 0x00000302, 0, false, false, false, false, false, false, false, false, {}, true, -2, -56},
      // Our own receiver box: the engine fed by NMEA (providers GNSS, bit 3, and bit 13).
      {13, {"GnssReceiver1,1"}, false, 0x0000230a, 0, false, false, false, false, false, false, false, false, {}, true, -2, -56},
      {16, {"TV3,1"}, false, 0x00020302, 0, false, false, false, false, false, false, false, false, {}, true, -3, -57},
      {18, {"TV5,3"}, false, 0x00628302, 0, false, false, false, false, false, false, false, false, {}, true, -4, -57},
      {19, {"TV6,2"}, false, 0x00638302, 0, false, false, false, false, true, false, false, false, {}, true, -5, -58},
      {22, {"TV11,1", "TV11,1-cellular"}, true, 0x00c7ffff, 0, true, true, false, false, true, false, false, false, {}, true, -5, -58},
      {24, {}, false, 0x00002306, 0, false, false, false, false, false, false, false, false, {}, false, 0, -59},
      {45, {"TV13,1"}, false, 0x00e7ffff, 5, false, true, false, true, true, true, false, true, {-55, 60, 52, 52, 53}, true, -6, -54},
      {52, {"TV14,1", "TV14,2"}, false, 0x00e7ffff, 6, false, true, true, true, true, false, true, true, {-12, 40, 45, 45, 46}, true, -6, -54},
      {60, {"TV15,1"}, false, 0x00e7ffff, 7, false, true, true, true, true, false, true, true, {-4, 33, 38, 38, 39}, true, -7, -53},
  };
  return rows;
}

const DeviceRow* rowFor(int32_t hardware) {
  for (const DeviceRow& row : deviceTable()) {
    if (row.hardware == hardware) return &row;
  }
  return nullptr;
}

int groupOf(int32_t hardware) {
  const DeviceRow* row = rowFor(hardware);
  return row ? row->gnssGroup : 0;
}

// A value computed once per cache generation. A computation may log, and the
// logger asks this class for its header while it holds its own lock; a
// question re-entering its own computation on the same thread gets the
// default value instead of waiting for itself. Nor does a question wait for
// another thread's computation: that one may be waiting for the logger's lock
// held by the asker. It computes the same fixed answer itself instead.
template <typename T>
class Once {
 public:
  template <typename F>
  T get(F compute) {
    if (done_.load(std::memory_order_acquire)) return value_;
    std::unique_lock<std::recursive_mutex> guard(lock_, std::try_to_lock);
    if (!guard.owns_lock()) return compute();
    if (done_.load(std::memory_order_relaxed)) return value_;
    if (computing_) return T{};
    computing_ = true;
    T result = compute();
    value_ = result;
    computing_ = false;
    done_.store(true, std::memory_order_release);
    return result;
  }

 private:
  std::atomic<bool> done_{false};
  std::recursive_mutex lock_;
  bool computing_ = false;
  T value_{};
};

struct Caches {
  Once<GXPlatformInfo::Hardware> hardware;
  Once<std::string> model;
  Once<std::string> machine;
  Once<std::string> osVersion;
  Once<GXPlatformInfo::ReleaseType> releaseType;
  Once<bool> nonUi;
  Once<bool> internal;
  Once<std::string> frameworkVersion;
  Once<std::string> productDescription;
  Once<std::string> serial;
  Once<std::string> uniqueId;
  Once<uint32_t> providers;
  Once<bool> capabilityA;
  Once<bool> tablet;
  Once<bool> phone;
  Once<bool> player;
  Once<bool> watchCompanion;
  Once<bool> basebandTimeSync;
  Once<bool> cobaltine;
  Once<bool> fallowmere;
  Once<bool> crudeProx;
  Once<bool> beaconBestEffort;
};

std::atomic<Caches*> gCaches{new Caches};

Caches& caches() { return *gCaches.load(std::memory_order_acquire); }

plat::ValueRef answer(std::string_view question) { return plat::device::copyAnswer(question); }

bool booleanAnswerIsTrue(std::string_view question) {
  plat::ValueRef v = answer(question);
  return v && v->is(plat::Kind::Boolean) && v->boolValue();
}

bool stringAnswerEquals(std::string_view question, std::string_view expected) {
  plat::ValueRef v = answer(question);
  return v && v->is(plat::Kind::String) && v->str() == expected;
}

// A boolean answer where anything else is unexpected and reported.
bool strictBooleanAnswer(std::string_view question) {
  plat::ValueRef v = answer(question);
  if (!v || !v->is(plat::Kind::Boolean)) {
    GXLOG_ERROR("unexpected device information answer for %.*s\n", static_cast<int>(question.size()),
                question.data());
    return false;
  }
  return v->boolValue();
}

template <typename T>
bool readSetting(const char* key, T& out) {
  return GXDaemonSettings::instance()->get(key, out, -1);
}

const char* kReleaseTypeNames[] = {"Beta", "Carrier", "Internal", "Desense", "Lite Internal", "Vendor", "NonUI"};

}  // namespace

GXPlatformInfo& GXPlatformInfo::instance() {
  static GXPlatformInfo* info = new GXPlatformInfo;
  return *info;
}

GXPlatformInfo::~GXPlatformInfo() = default;

void GXPlatformInfo::resetCachesForTesting() {
  Caches* old = gCaches.exchange(new Caches, std::memory_order_acq_rel);
  delete old;
}

// ---- Identity and strings --------------------------------------------------

GXPlatformInfo::Hardware GXPlatformInfo::getHardwareType() {
  return caches().hardware.get([this] {
    if (booleanAnswerIsTrue("IsSimulator")) return kHardwareSimulator;
    return queryEmbeddedSystemHardware();
  });
}

GXPlatformInfo::Hardware GXPlatformInfo::queryEmbeddedSystemHardware() {
  for (const DeviceRow& row : deviceTable()) {
    if (row.tokens.empty()) continue;
    bool matched = row.allTokens;
    for (const char* token : row.tokens) {
      bool is = plat::device::isDeviceType(token);
      if (row.allTokens) {
        matched = matched && is;
      } else if (is) {
        matched = true;
        break;
      }
    }
    if (matched) return static_cast<Hardware>(row.hardware);
  }
  GXLOG_ERROR("unknown hardware model %s\n", getHardwareModel().c_str());
  return kHardwareUnknown;
}

std::string GXPlatformInfo::getHardwareModel() {
  return caches().model.get([] {
    std::string model = plat::device::hardwareModel();
    if (model.size() > 127) model.resize(127);  // the kernel parameter's buffer
    return model;
  });
}

std::string GXPlatformInfo::getHardwareMachine() {
  return caches().machine.get([] { return plat::device::hardwareMachine(); });
}

std::string GXPlatformInfo::getOsVersionString() {
  return caches().osVersion.get([] {
    plat::ValueRef dict = plat::device::copyVersionDictionary();
    if (!dict) return std::string("<null>");
    // Only string values count; anything else keeps its fallback text.
    auto field = [&](std::string_view key, const char* fallback) {
      plat::ValueRef v = dict->entry(key);
      return v && v->is(plat::Kind::String) ? v->str() : std::string(fallback);
    };
    std::string name = field(plat::device::kProductNameKey, "<name>");
    std::string version = field(plat::device::kProductVersionKey, "<version>");
    std::string build = field(plat::device::kProductBuildVersionKey, "<build>");
    return name + version + "/" + build;
  });
}

std::string GXPlatformInfo::getOsVersionDescription() {
  plat::ValueRef dict = plat::device::copyVersionDictionary();
  auto field = [&](std::string_view key) -> std::string {
    plat::ValueRef v = dict ? dict->entry(key) : nullptr;
    if (v && v->is(plat::Kind::String)) return v->str();
    return "???";
  };
  return field(plat::device::kProductNameKey) + " " + field(plat::device::kProductVersionKey) + " (" +
         field(plat::device::kProductBuildVersionKey) + ")";
}

GXPlatformInfo::ReleaseType GXPlatformInfo::getReleaseType() {
  return caches().releaseType.get([] {
    plat::ValueRef v = answer("ReleaseType");
    if (v && v->is(plat::Kind::String)) {
      for (int i = 0; i <= kReleaseTypeNonUI; ++i) {
        if (v->str() == kReleaseTypeNames[i]) return static_cast<ReleaseType>(i);
      }
    }
    return kReleaseTypeUnknown;
  });
}

bool GXPlatformInfo::isNonUiRelease() {
  return caches().nonUi.get([] { return stringAnswerEquals("ReleaseType", "NonUI"); });
}

bool GXPlatformInfo::isInternalBuild() {
  return caches().internal.get([] { return booleanAnswerIsTrue("InternalBuild"); });
}

std::string GXPlatformInfo::getFrameworkVersion() {
  return caches().frameworkVersion.get([] {
    std::string directory = GXDaemonCache::getFrameworkDirectory();
    plat::ValueRef v = GXCommonCopyBundleInfoValue(directory.c_str(), kGXBundleVersionKey);
    if (v && v->is(plat::Kind::String)) return v->str();
    return std::string();
  });
}

std::string GXPlatformInfo::getProductDescription() {
  return caches().productDescription.get([this] {
    return "Zarvo " + getHardwareMachine() + " " + getOsVersionString() + " Geofixer-" + getFrameworkVersion();
  });
}

std::string GXPlatformInfo::getSerialNumber() {
  return caches().serial.get([] { return plat::device::serialNumber(); });
}

std::string GXPlatformInfo::getUniqueDeviceId() {
  return caches().uniqueId.get([] {
    plat::ValueRef v = answer("UniqueDeviceID");
    if (!v || !v->is(plat::Kind::String)) return std::string("NotAvailable");
    std::string id = v->str();
    if (id.size() > 1023) {
      // Cut at a character boundary so the result stays UTF-8.
      size_t end = 1023;
      while (end > 0 && (static_cast<unsigned char>(id[end]) & 0xc0) == 0x80) --end;
      id.resize(end);
    }
    return id;
  });
}

bool GXPlatformInfo::readDeviceSerialNumber(std::string& serial) {
  std::string s = getSerialNumber();
  if (s.empty()) return false;
  serial = s;
  GXLOG("Generic", kGXLogStatus, "Regular serial num: %s\n", serial.c_str());
  return true;
}

bool GXPlatformInfo::readDeviceMlbSerialNumber(std::string& serial) {
  plat::ValueRef v = answer("MLBSerialNumber");
  if (!v || !v->is(plat::Kind::String) || v->str().empty()) return false;
  serial = v->str();
  if (serial.size() > 19) serial.resize(19);
  GXLOG("Generic", kGXLogStatus, "MLB serial num: %s\n", serial.c_str());
  return true;
}

namespace {

// Leading decimal digits of at most `count` characters from `pos`.
int leadingNumber(std::string_view s, size_t pos, size_t count) {
  int n = 0;
  for (size_t i = pos; i < pos + count && i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') break;
    n = n * 10 + (s[i] - '0');
  }
  return n;
}

bool dateFromTwelveCharacterSerial(std::string_view serial, double& referenceTime) {
  static constexpr std::string_view kYearCodes = "CDFGHJKLMNPQRSTVWXYZ";
  static constexpr std::string_view kWeekCodes = "123456789CDFGHJKLMNPQRTVWXY";
  size_t p = kYearCodes.find(serial[3]);
  size_t w = kWeekCodes.find(serial[4]);
  if (p == std::string_view::npos || w == std::string_view::npos) {
    GXLOG_ERROR("Invalid year/week code.\n");
    return false;
  }
  int year = 2010 + static_cast<int>(p / 2);
  struct tm first {};
  first.tm_year = year - 1900;
  first.tm_mon = 0;
  first.tm_mday = 1;
  first.tm_isdst = -1;
  time_t start = mktime(&first);
  if (start == static_cast<time_t>(-1)) {
    GXLOG_ERROR("Cannot compose the first day of %d.\n", year);
    return false;
  }
  struct tm local {};
  if (!localtime_r(&start, &local)) {
    GXLOG_ERROR("Cannot get weekday.\n");
    return false;
  }
  int weekday = local.tm_wday + 1;  // 1 = Sunday
  int weeks = static_cast<int>(w) + ((p % 2) ? 26 : 0);
  struct tm target = local;
  target.tm_mday += weeks * 7 + (1 - weekday);
  target.tm_isdst = -1;
  time_t when = mktime(&target);
  if (when == static_cast<time_t>(-1)) {
    GXLOG_ERROR("Cannot get week.\n");
    return false;
  }
  referenceTime = static_cast<double>(when) - 978307200.0;
  return true;
}

}  // namespace

bool GXPlatformInfo::getDateFromSerialNumber(std::string_view serial, double& referenceTime) {
  return getDateFromSerialNumber(serial, getHardwareType(), referenceTime);
}

bool GXPlatformInfo::getDateFromSerialNumber(std::string_view serial, Hardware hardware, double& referenceTime) {
  size_t length = serial.size();
  if (length == 11 || length == 13 || length == 17) {
    size_t i = length == 17 ? 3 : 2;
    int threshold = 9;
    int base = 2000;
    if (hardware == 1) {
      GXLOG("Generic", kGXLogStatus, "cannot tell the manufacture date of this kind of device\n");
      return false;
    } else if (hardware == 2) {
      threshold = 7;
    } else if (hardware >= 3 && hardware <= 5) {
      threshold = 8;
    } else if ((hardware >= 12 && hardware <= 14) || hardware == 16) {
      threshold = 0;
      base = 2010;
    }
    int digit = leadingNumber(serial, i, 1);
    int week = leadingNumber(serial, i + 1, 2);
    int year = (digit < threshold ? digit + 10 : digit) + base;
    int32_t result = ((year - 2001) * 365 + (week - 1) * 7) * 86400;
    referenceTime = result;
    GXLOG("Generic", kGXLogStatus, "device SN date info type:%zd - date:%d %d %f\n", static_cast<ssize_t>(length),
          year, week, referenceTime);
    return true;
  }
  if (length == 12) return dateFromTwelveCharacterSerial(serial, referenceTime);
  std::string text(serial);
  GXLOG_ERROR("Invalid serial number format: %s\n", text.c_str());
  return false;
}

bool GXPlatformInfo::getManufactureDateFromSerialNumber(double& referenceTime) {
  std::string serial;
  return readDeviceSerialNumber(serial) && getDateFromSerialNumber(serial, referenceTime);
}

bool GXPlatformInfo::getManufactureDateFromMlbSerialNumber(double& referenceTime) {
  std::string serial;
  return readDeviceMlbSerialNumber(serial) && getDateFromSerialNumber(serial, referenceTime);
}

uint32_t GXPlatformInfo::getProviders() {
  return caches().providers.get([this] {
    Hardware hw = getHardwareType();
    uint32_t mask = 0;
    if (hw >= 1 && hw <= 73) {
      const DeviceRow* row = rowFor(hw);
      mask = row ? row->providers : 0x7dffff;
    } else {
      GXLOG_ERROR("unknown hardware type %d\n", static_cast<int>(hw));
    }
    GXLOG("Generic", kGXLogStatus, "provider is 0x%x\n", mask);
    return mask;
  });
}

GXPlatformInfo::GnssRfConfig GXPlatformInfo::getGnssRfConfig() {
  int gainOverride = 0;
  bool overridden = readSetting("GnssPeakAntennaGain", gainOverride);
  if (overridden) {
    GXLOG("Generic", kGXLogWarning, "GNSSRF: overriding peak antenna gain, %d tenth-dB\n", gainOverride);
  }
  Hardware hw = getHardwareType();
  const DeviceRow* row = rowFor(hw);
  GnssRfConfig config{0, 30, 35, 35, 35};
  if (row && row->hasRfConfig) {
    config = row->rfConfig;
  } else {
    GXLOG_ERROR("GNSSRF: no config for %d\n", static_cast<int>(hw));
  }
  if (overridden) config.peakAntennaGain = static_cast<int16_t>(gainOverride);
  GXLOG("Generic", kGXLogStatus, "GNSSRF: peakAntennaGain,%d,gpsLoss,%d,gloLoss_0,%d,gloLoss_minus7,%d,gloLoss_plus6,%d\n",
        config.peakAntennaGain, config.gpsLoss, config.gloLoss_0, config.gloLoss_minus7, config.gloLoss_plus6);
  return config;
}

int GXPlatformInfo::getBasebandClientKind() {
  Hardware hw = getHardwareType();
  return (groupOf(hw) != 0 || hw == 22) ? 2 : 0;
}

// ---- GNSS generation groups -------------------------------------------------

bool GXPlatformInfo::isHardwareGroup1() { return groupOf(getHardwareType()) == 1; }
bool GXPlatformInfo::isHardwareGroup2() { return groupOf(getHardwareType()) == 2; }
bool GXPlatformInfo::isHardwareGroup3() { return groupOf(getHardwareType()) == 3; }
bool GXPlatformInfo::isHardwareGroup4() { return groupOf(getHardwareType()) == 4; }
bool GXPlatformInfo::isHardwareGroup5() { return groupOf(getHardwareType()) == 5; }
bool GXPlatformInfo::isHardwareGroup5b() { return isHardwareGroup5(); }
bool GXPlatformInfo::isHardwareGroup6() { return groupOf(getHardwareType()) == 6; }
bool GXPlatformInfo::isHardwareGroup7() { return groupOf(getHardwareType()) == 7; }
bool GXPlatformInfo::isKnownGnssHardware() { return groupOf(getHardwareType()) != 0; }
bool GXPlatformInfo::isHardwareGroupUpTo3() {
  int g = groupOf(getHardwareType());
  return g >= 1 && g <= 3;
}
bool GXPlatformInfo::isHardwareGroupAtLeast4() { return groupOf(getHardwareType()) >= 4; }
bool GXPlatformInfo::isHardwareGroupAtLeast4b() { return isHardwareGroupAtLeast4(); }
bool GXPlatformInfo::isHardwareGroupAtLeast4c() { return isHardwareGroupAtLeast4(); }
bool GXPlatformInfo::isHardwareGroupAtLeast4d() { return isHardwareGroupAtLeast4(); }
bool GXPlatformInfo::isHardwareGroupAtLeast5() { return groupOf(getHardwareType()) >= 5; }
bool GXPlatformInfo::isHardwareGroupAtLeast5b() { return isHardwareGroupAtLeast5(); }
bool GXPlatformInfo::isHardwareGroupAtLeast5c() { return isHardwareGroupAtLeast5(); }
bool GXPlatformInfo::isHardwareGroupAtLeast5d() { return isHardwareGroupAtLeast5(); }
bool GXPlatformInfo::isHardwareGroupAtLeast5e() { return isHardwareGroupAtLeast5(); }
bool GXPlatformInfo::isHardwareGroupAtLeast6() { return groupOf(getHardwareType()) >= 6; }
bool GXPlatformInfo::isHardwareGroupAtLeast6b() { return isHardwareGroupAtLeast6(); }
bool GXPlatformInfo::isHardwareGroupAtLeast6c() { return isHardwareGroupAtLeast6(); }
bool GXPlatformInfo::isHardwareGroupAtLeast6d() { return isHardwareGroupAtLeast6(); }
bool GXPlatformInfo::isHardwareGroupAtLeast7() { return groupOf(getHardwareType()) >= 7; }
bool GXPlatformInfo::isHardwareGroupD() {
  Hardware hw = getHardwareType();
  return groupOf(hw) >= 3 || hw == 22;
}

// ---- Device-table flags and values -------------------------------------------

bool GXPlatformInfo::hasHardwareCapabilityA() {
  return caches().capabilityA.get([this] {
    Hardware hw = getHardwareType();
    return (hw >= 2 && hw <= 6) || hw == 10;
  });
}

bool GXPlatformInfo::isHardwareTypeAbove9() { return getHardwareType() > 9; }

bool GXPlatformInfo::isHardwareType35or36() {
  Hardware hw = getHardwareType();
  return hw == 35 || hw == 36;
}

bool GXPlatformInfo::isHardwareGroupB() {
  const DeviceRow* row = rowFor(getHardwareType());
  return row && row->flagB;
}

bool GXPlatformInfo::isHardwareGroupC() {
  const DeviceRow* row = rowFor(getHardwareType());
  return row && row->flagC;
}

bool GXPlatformInfo::isHardwareGroupE() {
  Hardware hw = getHardwareType();
  return groupOf(hw) >= 2 || hw == 13 || hw == 14 || hw == 22;
}

bool GXPlatformInfo::isHardwareGroupF() {
  Hardware hw = getHardwareType();
  const DeviceRow* row = rowFor(hw);
  return groupOf(hw) == 2 || (row && row->flagF);
}

bool GXPlatformInfo::isHardwareGroupG() {
  const DeviceRow* row = rowFor(getHardwareType());
  return row && row->flagG;
}

bool GXPlatformInfo::isHardwareGroupH() {
  Hardware hw = getHardwareType();
  const DeviceRow* row = rowFor(hw);
  return groupOf(hw) >= 6 || (row && row->flagH);
}

bool GXPlatformInfo::isHardwareGroupI() {
  Hardware hw = getHardwareType();
  return groupOf(hw) >= 2 || hw == 22;
}

bool GXPlatformInfo::isHardwareGroupJ() {
  Hardware hw = getHardwareType();
  return hw >= 52 && hw <= 58;
}

bool GXPlatformInfo::supportsCampOnly() {
  Hardware hw = getHardwareType();
  const DeviceRow* row = rowFor(hw);
  bool result = isPhoneClass() && row && row->campOnly;
  GXLOG("Generic", kGXLogStatus, "CAMP: device id [%d] [%s], camping support [%d]\n", static_cast<int>(hw),
        getHardwareModel().c_str(), result);
  return result;
}

bool GXPlatformInfo::supportsOdometer() {
  Hardware hw = getHardwareType();
  if (hw == 16) {
    bool enable = false;
    bool present = readSetting("UsePikeForDace", enable);
    if (!present) enable = false;
    if (present) {
      GXLOG("Generic", kGXLogStatus, "BATCH: UsePikeForDace = %d, bEnable = %d\n", enable, enable);
    }
    return enable;
  }
  const DeviceRow* row = rowFor(hw);
  return row && row->odometer;
}

bool GXPlatformInfo::supportsBatched() { return supportsOdometer(); }

bool GXPlatformInfo::isFeatureAlwaysOn() { return true; }

bool GXPlatformInfo::isSimulatedHardware() { return false; }

// ---- Device-information answers ----------------------------------------------

bool GXPlatformInfo::isTabletClass() {
  return caches().tablet.get([] { return stringAnswerEquals("DeviceClass", "Slatebook"); });
}

bool GXPlatformInfo::isPhoneClass() {
  return caches().phone.get([] { return stringAnswerEquals("DeviceClass", "Tallyset"); });
}

bool GXPlatformInfo::isPortablePlayerClass() {
  return caches().player.get([] { return stringAnswerEquals("DeviceClass", "Pocketune"); });
}

bool GXPlatformInfo::isWatchCompanion() {
  return caches().watchCompanion.get([] {
    if (booleanAnswerIsTrue("watch-companion")) return true;
    static constexpr std::string_view kDemoDomain = "com.zarvo.demo-settings";
    plat::ValueRef demo = plat::prefs::copyValue(kDemoDomain, "StoreDemoMode", "mobile");
    if (!demo || !demo->is(plat::Kind::Boolean) || !demo->boolValue()) return false;
    plat::ValueRef program = plat::prefs::copyValue(kDemoDomain, "FProgramNumber", "mobile");
    double number = 0;
    return program && program->is(plat::Kind::Number) && program->numberAs(number) && number == 5;
  });
}

bool GXPlatformInfo::containsCellularRadio() { return booleanAnswerIsTrue("contains-cellular-radio"); }

bool GXPlatformInfo::supportsBasebandApTimeSync() {
  return caches().basebandTimeSync.get([] { return answer("BasebandAPTimeSync") != nullptr; });
}

bool GXPlatformInfo::isDisableTilesWhileLocked() {
  plat::ValueRef v = answer("RegionalBehaviorNoPasscodeLocationTiles");
  if (!v || !v->is(plat::Kind::Boolean)) return false;
  bool result = v->boolValue();
  GXLOG("Generic", kGXLogStatus, "isDisableTilesWhileLocked = %d\n", result);
  return result;
}

bool GXPlatformInfo::supportsWifiScanBuffer() {
  plat::ValueRef v = answer("WLANBkgScanCache");
  double number = 0;
  if (v && v->is(plat::Kind::Number)) {
    v->numberAs(number);
    if (number != 0) return true;
  }
  GXLOG("Generic", kGXLogStatus, "device does not support the Wi-Fi background scan cache\n");
  return false;
}

bool GXPlatformInfo::supportsCobaltine() {
  return caches().cobaltine.get([] {
    bool forced = false;
    if (readSetting("ForceSupportCobaltine", forced)) {
      GXLOG("Generic", kGXLogStatus, "ForceSupportCobaltine,%d\n", forced);
      return forced;
    }
    return strictBooleanAnswer("barometer");
  });
}

bool GXPlatformInfo::supportsFallowmere() {
  return caches().fallowmere.get([] { return strictBooleanAnswer("DeviceSupportsAlwaysOnCompass"); });
}

bool GXPlatformInfo::supportsCrudeProx() {
  return caches().crudeProx.get([] { return strictBooleanAnswer(plat::device::kCrudeProxQuestion); });
}

// ---- Daemon-setting overrides ------------------------------------------------

bool GXPlatformInfo::supportsSupl() {
  bool force = false;
  if (readSetting("GpsForceSuplSupportIgnoringHw", force) && force) {
    GXLOG("Generic", kGXLogWarning, "SUPL: ignoring hw. forceSuplSupport,%d\n", force);
    return true;
  }
  return groupOf(getHardwareType()) >= 5 && !isTabletClass();
}

bool GXPlatformInfo::supportsLpp() {
  bool force = false;
  if (readSetting("GpsForceLppSupport", force) && force) {
    GXLOG("Generic", kGXLogWarning, "LPP: ignoring hw. forceLppSupport,%d\n", force);
    return true;
  }
  return isHardwareGroupAtLeast6();
}

bool GXPlatformInfo::supportsPLOS() {
  bool force = false;
  if (readSetting("GpsForcePlosSupport", force)) {
    GXLOG("Generic", kGXLogWarning, "PLOS: ignoring hw. forceSupport,%d\n", force);
    return force;
  }
  return false;
}

bool GXPlatformInfo::supportsOutdoorMatching() {
  bool force = false;
  if (readSetting("GpsForceSupportOutdoorMatching", force)) {
    GXLOG("Generic", kGXLogWarning, "OBM, ignoring hw. forceSupport,%d\n", force);
    return force;
  }
  return isHardwareGroupAtLeast6();
}

bool GXPlatformInfo::supportsLppm() {
  bool enable = false;
  return readSetting("GpsEnableLPPM", enable) && enable && isHardwareGroupAtLeast7();
}

bool GXPlatformInfo::supportsGnssRfConfig() {
  bool enable = false;
  return readSetting("GpsEnableGnssRfConfig", enable) && enable && isHardwareGroupAtLeast5();
}

bool GXPlatformInfo::supportsBeaconBestEffortAlwaysEnabled() {
  return caches().beaconBestEffort.get([this] {
    bool value = false;
    if (readSetting("BeaconFenceBestEffortAlways", value)) {
      GXLOG("Generic", kGXLogWarning, "Overriding BeaconFenceBestEffortAlways,%d.\n", value);
      return value;
    }
    Hardware hw = getHardwareType();
    value = hw == 16 || hw == 18 || hw == 19;
    GXLOG("Generic", kGXLogStatus, "zoneBestEffortAlwaysEnabled,%d.\n", value);
    return value;
  });
}

bool GXPlatformInfo::getBleRssiOffset(Hardware hardware, int& offsetDb) {
  const DeviceRow* row = rowFor(hardware);
  if (!row || !row->hasRssi) return false;
  offsetDb = row->rssiOffset;
  return true;
}

bool GXPlatformInfo::getBleRssiReference(Hardware hardware, int& referenceDbm) {
  const DeviceRow* row = rowFor(hardware);
  if (!row || !row->hasRssi) return false;
  referenceDbm = row->rssiReference;
  return true;
}
