// GXQmiClientManager_Type: the notifications of the baseband modem's QMI
// clients and their data, as far as positioning needs them for now: the pilot
// phase measurement (PPM) report of a CDMA modem, the satellite report and the
// APN profile of a SUPL session.
//
// Plain values copied by value; the reader of a report caps fNumPilots at
// kMaxPilots (and a satellite count at kMaxSatellites, a negative one at 0),
// so no array is read past its end.
#pragma once

#include <cstdint>
#include <string>

namespace GXQmiClientManager_Type {

enum Notification : int32_t {
  kQmiNotificationPpmData = 5,
};

struct GXPpmPageReport {
  uint32_t page_time_ms = 0;
  uint16_t page_pn_offset = 0;
  uint8_t page_band_class = 0;
  uint16_t page_cdma_freq = 0;
  uint16_t page_base_id = 0;
  uint16_t page_sid = 0;
  uint16_t page_nid = 0;
};

struct GXPpmPilot {
  uint16_t pilot_pn_offset = 0;
  uint8_t pilot_strength = 0;
  uint8_t pilot_rms_err_phase = 0;
  uint16_t pilot_phase = 0;
};

constexpr uint8_t kMaxPilots = 20;

struct GXPpmMeasurementReport {
  uint32_t ref_time_ms = 0;
  uint8_t ref_band_class = 0;
  uint16_t ref_cdma_freq = 0;
  uint8_t ref_total_rx_power = 0;
  uint16_t ref_pn_offset = 0;
  uint8_t ref_strength = 0;
  uint8_t ref_rms_err_phase = 0;
  uint8_t fNumPilots = 0;  // at most kMaxPilots
  GXPpmPilot pilots[kMaxPilots] = {};
};

struct GXQmiPpmReport {
  GXPpmPageReport page;
  GXPpmMeasurementReport measurement;

  // The pilots that may be read: fNumPilots, capped at kMaxPilots.
  uint8_t pilotCount() const {
    return measurement.fNumPilots > kMaxPilots ? kMaxPilots : measurement.fNumPilots;
  }
};

// One tracked satellite of a satellite report.
struct GXQmiSatellite {
  float cno = 0;  // carrier-to-noise density, dB-Hz
};

constexpr int8_t kMaxSatellites = 64;

struct GXQmiSatInfo {
  int8_t satCount = 0;
  GXQmiSatellite satellites[kMaxSatellites] = {};

  // The satellites that may be read.
  int satelliteCount() const { return satCount < 0 ? 0 : satCount > kMaxSatellites ? kMaxSatellites : satCount; }
};

struct NotificationData {
  GXQmiPpmReport ppmReport;
};

struct RegInfo {};

// The APN a SUPL session runs over, as the modem takes it.
struct SuplApnProfiles {
  uint32_t profileNumber = 0;
  uint32_t pdnType = 0;
  std::string apnName;
};

}  // namespace GXQmiClientManager_Type
