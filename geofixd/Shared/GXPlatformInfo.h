// GXPlatformInfo: what geofixd knows about the device it runs on.
//
// One process-wide instance (created on first use, never destroyed) answers
// every device question: the hardware value, model strings, OS version and
// release type, serial numbers and the manufacture date they encode, the
// unique device identifier, the provider mask and the capability predicates
// that decide which services start.
//
// Sources: the device-information facility (platform/device, a simulation
// driven by a property list under the root; see its header for the simulated
// TV device it answers for by default): its named questions, its device-type
// test, the model and machine strings ("HardwareModel", "HardwareMachine",
// standing in for the kernel's hw.model and hw.machine), the serial number
// ("SerialNumber", standing in for the hardware registry) and the version
// dictionaries; then the daemon settings (overrides) and one preferences
// domain. Each answer marked "cached" is computed once per process under its
// own once-guard: concurrent first callers wait for a single computation and
// then all see the same answer. Overrides not marked cached follow the daemon
// settings live. Nothing here fails hard: every answer has a default. Any
// thread or silo may call any operation.
//
// The device table (tested in this order with the device-type test):
//
//   hw  tokens                           providers  GNSS  RSSI offset/ref
//   10  TV2,1 or TV2,2                   0x000302   -     -2 / -56
//   13  GnssReceiver1,1                  0x00230a   -     -2 / -56  (the GNSS engine's box)
//   16  TV3,1                            0x020302   -     -3 / -57
//   18  TV5,3                            0x628302   -     -4 / -57
//   19  TV6,2                            0x638302   -     -5 / -58
//   22  TV11,1 and TV11,1-cellular       0xc7ffff   -     -5 / -58  (cellular box; camp-only, odometer)
//   24  (the simulator: "IsSimulator")   0x002306   -     none
//   45  TV13,1                           0xe7ffff   5     -6 / -54
//   52  TV14,1 or TV14,2                 0xe7ffff   6     -6 / -54
//   60  TV15,1                           0xe7ffff   7     -7 / -53
//
// Rows 45, 52 and 60 carry GNSS RF configurations and the odometer flag;
// values 1 to 73 without a row get the provider mask 0x7dffff.
//
//   GXPlatformInfo& info = GXPlatformInfo::instance();
//   if (info.getProviders() & GXPlatformInfo::kProviderWifi) startWifi();
//   GXLOG("Generic", kGXLogStatus, "os %s\n", info.getOsVersionString().c_str());
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class GXPlatformInfo {
 public:
  // Hardware values. 0 is unknown, 24 the simulated device; the others are
  // rows of the device table (values 1 to 9 are older hardware that some
  // tests still name but the query never yields).
  enum Hardware : int32_t {
    kHardwareUnknown = 0,
    kHardwareSimulator = 24,
  };

  // Release types: the string answers of "ReleaseType".
  enum ReleaseType : int32_t {
    kReleaseTypeUnknown = -1,
    kReleaseTypeBeta = 0,
    kReleaseTypeCarrier = 1,
    kReleaseTypeInternal = 2,
    kReleaseTypeDesense = 3,
    kReleaseTypeLiteInternal = 4,
    kReleaseTypeVendor = 5,
    kReleaseTypeNonUI = 6,
  };

  // Provider mask bits that the program tests.
  enum ProviderBits : uint32_t {
    kProviderCell = 0x1,
    kProviderWifi = 0x2,
    kProviderNmea = 0x4,
    kProviderGps = 0x8,
    kProviderAccessory = 0x10,
    kProviderCompass = 0x20,
    kProviderGyro = 0x40,
    kProviderAccelerometer = 0x80,
    kProviderFences = 0x100,
    kProviderSignificantChange = 0x200,
    kProviderGsm = 0x400,
    kProviderCdma = 0x800,
    kProviderSimulated = 0x2000,
    kProviderFenceWifiTracking = 0x8000,
    kProviderFenceMonitoring = 0x10000,
    kProviderEarGesture = 0x20000,
    kProviderLte = 0x40000,
    kProviderBeaconOption = 0x200000,
    kProviderBleRanging = 0x400000,
    kProviderScdma = 0x800000,
  };

  // GNSS RF front-end configuration; field names are those of its log line.
  struct GnssRfConfig {
    int16_t peakAntennaGain;  // tenth-dB
    uint16_t gpsLoss;
    uint16_t gloLoss_0;
    uint16_t gloLoss_minus7;
    uint16_t gloLoss_plus6;
  };

  // The single instance, created on first call (thread-safe).
  static GXPlatformInfo& instance();

  virtual ~GXPlatformInfo();

  // ---- Identity and strings ------------------------------------------------
  Hardware getHardwareType();                  // cached: 24 when simulated, else the query
  Hardware queryEmbeddedSystemHardware();      // the device table in order; not cached
  std::string getHardwareModel();              // cached; empty on failure
  std::string getHardwareMachine();            // cached; empty on failure
  std::string getOsVersionString();            // cached: name + version + "/" + build
  std::string getOsVersionDescription();       // "name version (build)", each call
  ReleaseType getReleaseType();                // cached
  bool isNonUiRelease();                       // cached
  bool isInternalBuild();                      // cached
  std::string getFrameworkVersion();           // cached; empty when unavailable
  std::string getProductDescription();         // cached
  std::string getSerialNumber();               // cached; empty when absent
  std::string getUniqueDeviceId();             // cached; "NotAvailable" when absent
  bool readDeviceSerialNumber(std::string& serial);
  bool readDeviceMlbSerialNumber(std::string& serial);  // each call
  // The manufacture date (reference time) a serial number encodes, for this
  // device's hardware or for the given one.
  bool getDateFromSerialNumber(std::string_view serial, double& referenceTime);
  static bool getDateFromSerialNumber(std::string_view serial, Hardware hardware, double& referenceTime);
  bool getManufactureDateFromSerialNumber(double& referenceTime);
  bool getManufactureDateFromMlbSerialNumber(double& referenceTime);
  uint32_t getProviders();                     // cached
  GnssRfConfig getGnssRfConfig();              // each call
  int getBasebandClientKind();                 // 2 or 0

  // ---- GNSS generation groups (by getHardwareType) --------------------------
  bool isHardwareGroup1();
  bool isHardwareGroup2();
  bool isHardwareGroup3();
  bool isHardwareGroup4();
  bool isHardwareGroup5();
  bool isHardwareGroup5b();
  bool isHardwareGroup6();
  bool isHardwareGroup7();
  bool isKnownGnssHardware();
  bool isHardwareGroupUpTo3();
  bool isHardwareGroupAtLeast4();
  bool isHardwareGroupAtLeast4b();
  bool isHardwareGroupAtLeast4c();
  bool isHardwareGroupAtLeast4d();
  bool isHardwareGroupAtLeast5();
  bool isHardwareGroupAtLeast5b();
  bool isHardwareGroupAtLeast5c();
  bool isHardwareGroupAtLeast5d();
  bool isHardwareGroupAtLeast5e();
  bool isHardwareGroupAtLeast6();
  bool isHardwareGroupAtLeast6b();
  bool isHardwareGroupAtLeast6c();
  bool isHardwareGroupAtLeast6d();
  bool isHardwareGroupAtLeast7();
  bool isHardwareGroupD();

  // ---- Device-table flags and values ---------------------------------------
  bool hasHardwareCapabilityA();
  bool isHardwareTypeAbove9();
  bool isHardwareType35or36();
  bool isHardwareGroupB();
  bool isHardwareGroupC();
  bool isHardwareGroupE();
  bool isHardwareGroupF();
  bool isHardwareGroupG();
  bool isHardwareGroupH();
  bool isHardwareGroupI();
  bool isHardwareGroupJ();
  bool supportsCampOnly();
  bool supportsOdometer();
  bool supportsBatched();
  bool isFeatureAlwaysOn();
  bool isSimulatedHardware();

  // ---- Device-information answers ------------------------------------------
  bool isTabletClass();
  bool isPhoneClass();
  bool isPortablePlayerClass();
  bool isWatchCompanion();
  // The daemon runs on a watch: never on this platform.
  bool isWatch() const { return false; }
  bool containsCellularRadio();        // each call
  bool supportsBasebandApTimeSync();
  bool isDisableTilesWhileLocked();    // each call
  bool supportsWifiScanBuffer();       // each call
  bool supportsCobaltine();
  bool supportsFallowmere();
  bool supportsCrudeProx();

  // ---- Daemon-setting overrides --------------------------------------------
  bool supportsSupl();
  bool supportsLpp();
  bool supportsPLOS();
  bool supportsOutdoorMatching();
  bool supportsLppm();
  bool supportsGnssRfConfig();
  bool supportsBeaconBestEffortAlwaysEnabled();  // cached after the first call

  // Bluetooth LE values of a hardware value's row: false when the row has
  // none (callers then use their own defaults).
  static bool getBleRssiOffset(Hardware hardware, int& offsetDb);
  static bool getBleRssiReference(Hardware hardware, int& referenceDbm);

  // Test support: forget every cached answer so that the next question
  // reads the sources again. Not safe against concurrent questions.
  static void resetCachesForTesting();

 private:
  GXPlatformInfo() = default;
  GXPlatformInfo(const GXPlatformInfo&) = delete;
  GXPlatformInfo& operator=(const GXPlatformInfo&) = delete;
};
