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
// RecordedRadio answers the manager's questions from a recording on its own
// timeline (seconds since the radio was started). It is a plain value: not
// thread safe, the owner serialises calls.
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
  bool operator==(const Network&) const = default;
};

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

  bool hasInterface() const { return fRecording.interfaceName.has_value(); }
  const std::string& interfaceName() const;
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
  const Recording& recording() const { return fRecording; }

 private:
  Recording fRecording;
  std::optional<std::pair<double, bool>> fPowerSet;
};

}  // namespace plat::wifi
