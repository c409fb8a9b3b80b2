// plat::wifi::Recording: a recorded radio, the stand-in for the platform's
// Wi-Fi manager on hosts without one.
//
// A recording is a property list of our own (docs/radio-recordings.md): the
// interface, the power, association and wake-on-wireless states, timed state
// events (power, link, roam, device attachment, scan resume, wake-on-wireless),
// timed scans and timed scan-cache updates, each network with BSSID, SSID, channel, mode,
// RSSI and age, and optional scan errors. parseRecording() never fails on a
// bad entry: a malformed MAC or a truncated entry is noted in `problems` and
// skipped; only bytes that are no property list or no dictionary at the top
// fail the whole recording.
//
// The recording also holds what the device does while the daemon sleeps:
// background observations (the networks the radio sees), scan-buffer
// batches, background-scan suspend and resume, manager restarts, and a count
// of failing device-list reads.
//
// RecordedRadio answers the manager's questions from a recording on its own
// timeline (seconds since the radio was started). It also plays the manager's
// background scanning: it keeps the background networks, the cache state and
// the device properties it was given (for tests to read), reports found when
// a programmed entry network appears in an observation and lost when the
// programmed exit networks stay unseen for the lost-network time-out
// (observations in a row, kLostNetworkTimeout of kBackgroundScanParams,
// default 3). It is a plain value: not thread safe, the owner serialises
// calls.
//
//   plat::StatusOr<plat::wifi::Recording> rec = plat::wifi::loadRecording("/var/mobile/wifi.plist");
//   if (!rec.ok()) ...
//   plat::wifi::RecordedRadio radio(*std::move(rec));
//   const plat::wifi::Scan* s = radio.scanAt(12.0);
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/status/StatusOr.h"
#include "platform/value/Value.h"

namespace plat::wifi {

// One network record as the manager reports it.
struct Network {
  std::string bssid;         // "BSSID"; may be empty for a hidden BSSID
  std::string ssid;          // "SSID_STR"
  int32_t channel = -1;      // "CHANNEL"
  int32_t mode = -1;         // "AP_MODE"
  std::optional<int32_t> rssi;    // "RSSI"
  std::optional<int64_t> ageMs;   // "AGE", milliseconds
  // "AP_MODE", "CHANNEL" or "SSID_STR" was present: an ordinary network,
  // not a background-scan one, whatever the values.
  bool ordinary = false;
  // Which of the three was present.
  bool hasSsid = false, hasChannel = false, hasMode = false;
  bool operator==(const Network&) const = default;
};

// Device properties the service sets, and their keys.
inline constexpr const char* kDynamicProfile = "BGSCAN_DYNAMIC_PROFILE";
inline constexpr const char* kProfileStartTime = "PROFILE_START_TIME";
inline constexpr const char* kProfileScanFrequency = "SCAN_FREQUENCY";
inline constexpr const char* kProfileDuration = "DURATION";
inline constexpr const char* kBackgroundScanParams = "BGSCAN_PARAMS";
inline constexpr const char* kLostNetworkTimeout = "LOST_NETWORK_TIMEOUT";
inline constexpr int kDefaultLostNetworkTimeout = 3;

// One record of a scan-buffer batch, as the manager hands it over. Values
// are kept as recorded: judging them is the service's work.
struct BufferRecord {
  std::string bssid;      // "BSSID"
  int32_t rssi = 0;       // "RSSI"
  int32_t channel = 0;    // "CHANNEL"
  double age = 0;         // "AGE", seconds
  int32_t mode = -1;      // "AP_MODE"
};

struct BufferBatch {
  double time = 0;
  std::vector<BufferRecord> records;
};

// What the radio sees at a moment while the daemon sleeps.
struct Observation {
  double time = 0;
  std::vector<Network> networks;
};

// A network programmed for background scanning.
struct BackgroundNetwork {
  std::string bssid;
  int32_t channel = -1;  // -1: any
  bool entry = false;    // an entry network; otherwise an exit network
};

// The manager's background-scan report: the entry networks found (their
// records carry BSSID and RSSI only), or lost exit networks.
struct BackgroundReport {
  bool found = false;
  std::vector<Network> networks;
};

// A network record the manager makes from a dictionary ("BSSID",
// "CHANNEL", "ENTRY_NETWORK" / "EXIT_NETWORK"); none without a BSSID text.
std::optional<BackgroundNetwork> backgroundNetworkFromDictionary(const Value& dictionary);

struct Scan {
  double time = 0;   // seconds on the recording's timeline
  int32_t error = 0; // 0, or the manager's error code (6, 16, ...)
  std::vector<Network> networks;
};

// A state change at a point of the timeline. Exactly the fields present
// in the entry are set.
struct Event {
  double time = 0;
  std::optional<bool> power;
  bool disassociated = false;        // link went down
  bool involuntary = false;          // with disassociated
  std::optional<Network> associated; // link up or roam to this network
  std::optional<std::string> attached;  // a device with this interface name arrived
  bool resumeScan = false;           // the device may scan again (after busy)
  std::optional<bool> wow;           // wake-on-wireless state changed
  std::optional<bool> bgScanSuspended;  // background scanning suspended (true) or resumed
  bool managerRestart = false;       // the manager's server restarted
};

struct Recording {
  std::optional<std::string> interfaceName;  // none: no Wi-Fi device
  bool power = false;
  std::optional<Network> associated;
  std::vector<Event> events;  // sorted by time
  std::vector<Scan> scans;    // sorted by time
  // Results of scans that others ran, delivered to the scan-update handler
  // at their times; sorted by time.
  std::vector<Scan> cacheUpdates;
  bool wow = false;           // wake-on-wireless at time 0
  std::optional<Network> hosted;  // the network the device hosts (hotspot)
  // The device's supported-channel list as the manager gives it: entries
  // that should be dictionaries with an integer "SUP_CHANNEL"; kept raw, the
  // reader checks each entry.
  std::vector<ValueRef> supportedChannels;
  std::vector<Observation> observations;  // sorted by time
  std::vector<BufferBatch> bufferBatches; // sorted by time
  int32_t deviceListFailures = 0;         // first device-list reads that fail
  std::vector<std::string> problems;  // entries reported and skipped
  // Why loadRecording used the default recording; empty when the chosen one loaded.
  std::string fallbackReason;
};

// True for six colon-separated hexadecimal octets (one or two digits each).
bool isWellFormedMac(const std::string& text);

// Fails (kInvalidArgument) only for bytes that are no property list or no
// dictionary at the top.
StatusOr<Recording> parseRecording(const void* bytes, size_t length);
// Reads the recording at a platform path (mapped under the root); when that
// path is empty or cannot be read, the shipped default recording is used and
// the reason is left in its fallbackReason. Fails only when the default
// cannot be read either.
StatusOr<Recording> loadRecording(const std::string& platformPath);
std::string defaultRecordingPath();

class RecordedRadio {
 public:
  explicit RecordedRadio(Recording recording);

  // The device the manager lists at time t: the recorded interface, else the
  // first device reported attached at or before t; none before either.
  std::optional<std::string> interfaceAt(double t) const;
  // Power and association at time t, after every event up to t (and after
  // a power switch made by setPower at or before t).
  bool powerAt(double t) const;
  // The owner switched the power at time t.
  void setPower(bool power, double t);
  std::optional<Network> associatedAt(double t) const;
  // The latest scan recorded at or before t (the first one before it);
  // null when the recording has no scans.
  const Scan* scanAt(double t) const;
  // The same scan limited to what a scan of `channels` sees (null: every
  // channel); none when the recording has no scans.
  std::optional<Scan> scanOnChannels(double t, const std::vector<int32_t>* channels) const;
  bool wowAt(double t) const;
  // Cache updates with from < time <= to, in order.
  std::vector<Scan> cacheUpdatesBetween(double from, double to) const;
  // Events with from < time <= to, in order.
  std::vector<Event> eventsBetween(double from, double to) const;
  std::vector<Observation> observationsBetween(double from, double to) const;
  std::vector<BufferBatch> bufferBatchesBetween(double from, double to) const;
  const Recording& recording() const { return fRecording; }

  // ---- the manager ----
  // False for the first `deviceListFailures` reads.
  bool copyDeviceList();
  // The manager's server restarted: it forgets its background networks.
  void managerRestarted();
  void setBackgroundScanNetworks(std::vector<BackgroundNetwork> networks);
  const std::vector<BackgroundNetwork>& backgroundScanNetworks() const { return fBackgroundNetworks; }
  void setBackgroundScanCacheState(ValueRef state) { fCacheState = std::move(state); }
  const ValueRef& backgroundScanCacheState() const { return fCacheState; }
  // "BGSCAN_CACHE" of the cache state.
  bool backgroundScanCacheOn() const;
  void setDeviceProperty(const std::string& name, ValueRef value);
  ValueRef deviceProperty(const std::string& name) const;
  // The manager's answer to one observation; none when it reports nothing.
  std::optional<BackgroundReport> observe(const Observation& observation);
  int restarts() const { return fRestarts; }

 private:
  Recording fRecording;
  std::optional<std::pair<double, bool>> fPowerSet;
  int32_t fDeviceListReads = 0;
  int fRestarts = 0;
  std::vector<BackgroundNetwork> fBackgroundNetworks;
  std::vector<std::string> fEntrySeen;  // entry networks of the last observation
  int fExitUnseen = 0;
  bool fLostReported = false;
  ValueRef fCacheState;
  std::vector<std::pair<std::string, ValueRef>> fProperties;
};

}  // namespace plat::wifi
