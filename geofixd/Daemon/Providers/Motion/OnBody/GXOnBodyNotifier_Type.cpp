/*
 * Builds the detector's parameter record from built-in sets or from a client's dictionary. One key
 * table drives both the completeness check and the reading, with each row naming a field by its
 * byte offset. Reading starts from the device's built-in record and works on a copy, so a rejected
 * dictionary leaves no trace in the result. Each failed source falls through to the next, ending
 * with the built-in values.
 */
#include "geofixd/Daemon/Providers/Motion/OnBody/GXOnBodyNotifier_Type.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXPlatformInfo.h"
#include "platform/plist/Plist.h"
#include "platform/value/Value.h"

namespace GXOnBodyNotifier_Type {

namespace {

// Holds a dictionary from manufacturer name to a nested dictionary with the same twenty keys as
// the top level.
constexpr const char* kManufacturerKey = "MVOnBodyStatusManagerManufacturer";

// Selects how a number is converted and how many bytes are written, so it must agree with the type
// of the field at that offset.
enum class As { Float, Int, Unsigned, Bool };

struct Key {
  const char* name;
  size_t offset;
  As as;
};

// A row added here becomes both required and read. The field parameterSet has no row, which is why
// a dictionary cannot change it.
const Key kKeys[] = {
    {"MVOnBodyStatusManagerClassifierTheta0", offsetof(Params, theta0), As::Float},
    {"MVOnBodyStatusManagerClassifierTheta1", offsetof(Params, theta1), As::Float},
    {"MVOnBodyStatusManagerClassifierTheta2", offsetof(Params, theta2), As::Float},
    {"MVOnBodyStatusManagerClassifierTheta3", offsetof(Params, theta3), As::Float},
    {"MVOnBodyStatusManagerClassifierTheta4", offsetof(Params, theta4), As::Float},
    {"MVOnBodyStatusManagerClassifierTheta5", offsetof(Params, theta5), As::Float},
    {"MVOnBodyStatusManagerClassifierMinLowPower", offsetof(Params, minLowPower), As::Float},
    {"MVOnBodyStatusManagerClassifierMaxLowPower", offsetof(Params, maxLowPower), As::Float},
    {"MVOnBodyStatusManagerClassifierMaxHighPower", offsetof(Params, maxHighPower), As::Float},
    {"MVOnBodyStatusManagerLowBandStart", offsetof(Params, lowBandStart), As::Int},
    {"MVOnBodyStatusManagerLowBandStop", offsetof(Params, lowBandStop), As::Int},
    {"MVOnBodyStatusManagerHighBandStart", offsetof(Params, highBandStart), As::Int},
    {"MVOnBodyStatusManagerHighBandStop", offsetof(Params, highBandStop), As::Int},
    {"MVOnBodyStatusManagerWakeThreshold", offsetof(Params, wakeThreshold), As::Float},
    {"MVOnBodyStatusManagerOddsThreshold", offsetof(Params, oddsThreshold), As::Float},
    {"MVOnBodyStatusManagerAngleMetricThreshold", offsetof(Params, angleMetricThreshold), As::Float},
    {"MVOnBodyStatusManagerMedianFilterSize", offsetof(Params, medianFilterSize), As::Unsigned},
    {"MVOnBodyStatusManagerConfidenceThreshold", offsetof(Params, confidenceThreshold), As::Float},
    {"MVOnBodyStatusManagerUseHysteresis", offsetof(Params, useHysteresis), As::Bool},
    {"MVOnBodyStatusManagerUseAngleOverride", offsetof(Params, useAngleOverride), As::Bool},
};

// One built-in set: theta0, theta1, theta2, theta4, minLowPower, maxLowPower,
// maxHighPower, highBandStart, oddsThreshold, angleMetricThreshold,
// medianFilterSize, confidenceThreshold, useHysteresis, useAngleOverride.
struct BuiltIn {
  float theta0, theta1, theta2, theta4, minLow, maxLow, maxHigh;
  int32_t highStart;
  float odds, angle;
  uint32_t median;
  float confidence;
  uint8_t hysteresis, angleOverride;
};

// Eight rows serve nine sets: row 0 is set 1 and row 7 is set 8, so the order matters. The values
// for theta3 and theta5 are not stored, and stay zero in built-in records.
const BuiltIn kSets[] = {
    {1.3261236f, 5.385377f, -5.137031f, -0.11691429f, 0.f, 0.316f, 10.f, 77, 0.35f, 0.f, 3, 0.75f, 0, 0},
    {-0.9399141f, 4.5880218f, -0.83397186f, -0.070905656f, 0.f, 0.316f, 0.08f, 26, 0.8f, 0.f, 8, 0.3f, 1, 0},
    {-11.647074f, 15.812653f, -1.1816461f, -0.27955675f, 0.f, 0.316f, 10.f, 26, 0.4f, 0.f, 8, 0.5f, 1, 0},
    {0.9055825f, 0.1666293f, -0.32467782f, 0.0018500517f, 0.021f, 0.1f, 10.f, 77, 0.5f, 0.f, 9, 0.3f, 1, 0},
    {2.006267f, 0.36460373f, -1.531124f, -0.0002071299f, 0.01f, 0.06f, 10.f, 77, 0.28f, 0.f, 8, 0.3f, 1, 0},
    {-1.0193678f, 1.211431f, -0.22500128f, -0.014186684f, 0.f, 0.0316f, 10.f, 26, 0.35f, 0.f, 6, 0.5f, 0, 0},
    {-0.63026315f, 0.47076252f, -0.0660626f, -0.0010917559f, 0.f, 0.05f, 10.f, 26, 0.4f, 0.f, 11, 0.5f, 1, 0},
    {-1.2106267f, 2.2505417f, -0.17463207f, -0.010418762f, 0.f, 0.05f, 10.f, 26, 0.7f, 0.51f, 12, 0.2f, 1, 1},
};

uint8_t deviceParameterSet() {
  // A function-local static, so the hardware lookup runs on first use only, even when several
  // threads arrive together.
  static const uint8_t set = Params::parameterSetForHardware(GXPlatformInfo::instance().getHardwareType());
  return set;
}

std::string describe(const plat::Value& value) {
  std::vector<uint8_t> xml;
  // A value that cannot be written as a property list is reported by its kind alone.
  if (!plat::plist::encode(value, plat::plist::Format::Xml, xml)) return plat::kindName(value.kind());
  return GXLogBounded(std::string(xml.begin(), xml.end()), 2048);
}

// Reads every key of `d` into `p`; false when one is missing or not a usable
// number (a NaN or infinity included), leaving `p` partly written.
bool read(const plat::Value& d, Params& p) {
  auto* bytes = reinterpret_cast<unsigned char*>(&p);
  for (const Key& k : kKeys) {
    const plat::ValueRef v = d.entry(k.name);
    if (!v) return false;
    double n = 0;
    // Booleans count as 1 or 0 for whichever key holds them, and a flag may equally arrive as a
    // number.
    if (v->is(plat::Kind::Boolean))
      n = v->boolValue() ? 1 : 0;
    else if (!v->is(plat::Kind::Number) || !v->numberAs(n))
      return false;
    if (!std::isfinite(n)) return false;
    switch (k.as) {
      case As::Float: {
        const float f = static_cast<float>(n);
        // A second check is needed after narrowing: 1e300 is finite as a double but becomes
        // infinite as a float.
        if (!std::isfinite(f)) return false;
        // The record is packed and may sit at any address, so fields are copied as bytes and not
        // written through a typed pointer.
        std::memcpy(bytes + k.offset, &f, sizeof f);
        break;
      }
      case As::Int: {
        // Clamped before the cast, because converting an out-of-range double to an integer is
        // undefined. For example, -3 gives 0, 500 gives 127 and 2.9 gives 2.
        const int32_t bin = n <= 0 ? 0 : n >= 127 ? 127 : static_cast<int32_t>(n);
        std::memcpy(bytes + k.offset, &bin, sizeof bin);
        break;
      }
      case As::Unsigned: {
        // Saturates in the same way: -1 gives 0, 3.7 gives 3 and 1e12 gives 4294967295.
        const uint32_t u = n <= 0 ? 0u
                           : n >= static_cast<double>(std::numeric_limits<uint32_t>::max())
                               ? std::numeric_limits<uint32_t>::max()
                               : static_cast<uint32_t>(n);
        std::memcpy(bytes + k.offset, &u, sizeof u);
        break;
      }
      case As::Bool:
        bytes[k.offset] = n != 0 ? 1 : 0;
        break;
    }
  }
  return true;
}

bool usable(const std::shared_ptr<const plat::Value>& d, Params& p) {
  if (!Params::isValid(d)) return false;
  // The copy takes the partial writes of a failed read, so the caller's record changes only on
  // full success. It also carries over parameterSet.
  Params candidate = p;
  if (!read(*d, candidate)) {
    GXLOG_ERROR("Invalid parameters received:\n%s\n", describe(*d).c_str());
    return false;
  }
  p = candidate;
  return true;
}

}  // namespace

// Clears the reserved bytes too, so records with equal fields are equal byte for byte.
Params::Params(Zero) { std::memset(static_cast<void*>(this), 0, sizeof *this); }

Params::Params() : Params(forParameterSet(deviceParameterSet())) {}

// The groups do not follow numeric order: 52 gives set 3 while 53 gives set 2. A result of 0 also
// tells the adapter that the service is unsupported.
uint8_t Params::parameterSetForHardware(int32_t type) {
  switch (type) {
    case 33: case 34: case 35: case 36: return 1;
    case 53: case 56: return 2;
    case 52: return 3;
    case 54: case 55: return 4;
    case 57: case 58: return 5;
    case 60: case 73: return 6;
    case 46: case 48: return 7;
    case 61: case 62: return 8;
    case 65: case 66: return 9;
    default: return 0;
  }
}

Params Params::forParameterSet(uint8_t set) {
  // Uses the zeroing constructor because the default one calls this function and would recurse
  // without end.
  Params p{Zero{}};
  if (set == 0 || set > 9) return p;
  // Set 3 reads row 2 and set 8 reads row 7, while set 9 has no row of its own and reads row 5.
  const BuiltIn& b = kSets[set == 9 ? 5 : set - 1];  // sets 6 and 9 hold the same values
  p.theta0 = b.theta0;
  p.theta1 = b.theta1;
  p.theta2 = b.theta2;
  p.theta4 = b.theta4;
  p.minLowPower = b.minLow;
  p.maxLowPower = b.maxLow;
  p.maxHighPower = b.maxHigh;
  // The low band, the upper end of the high band and the wake threshold are the same in all sets.
  p.lowBandStart = 1;
  p.lowBandStop = 25;
  p.highBandStart = b.highStart;
  p.highBandStop = 127;
  p.wakeThreshold = 1.2f;
  p.oddsThreshold = b.odds;
  p.angleMetricThreshold = b.angle;
  p.medianFilterSize = b.median;
  p.confidenceThreshold = b.confidence;
  p.useHysteresis = b.hysteresis;
  p.useAngleOverride = b.angleOverride;
  // Keeps the requested number, so sets 6 and 9 still differ in this one byte.
  p.parameterSet = set;
  return p;
}

// Checks that the keys are present, not what they hold. A string under a threshold key passes here
// and is turned down later by read.
bool Params::isValid(const std::shared_ptr<const plat::Value>& value) {
  if (!value) return false;
  bool complete = value->is(plat::Kind::Dictionary);
  if (complete)
    for (const Key& k : kKeys)
      if (!value->entry(k.name)) {
        complete = false;
        break;
      }
  if (!complete) GXLOG_ERROR("Invalid parameters received:\n%s\n", describe(*value).c_str());
  return complete;
}

Params Params::getParams(const std::shared_ptr<const plat::Value>& dictionary, const char* manufacturer) {
  // Starting from the built-in record is what leaves the device's set number in the result
  // whichever source is used.
  Params p;
  if (manufacturer != nullptr && dictionary && dictionary->is(plat::Kind::Dictionary)) {
    const plat::ValueRef entries = dictionary->entry(kManufacturerKey);
    if (entries && entries->is(plat::Kind::Dictionary)) {
      const plat::ValueRef entry = entries->entry(manufacturer);
      // A rejected entry is logged and leaves p unchanged, so the whole dictionary is tried next
      // from the same starting values. An accepted entry is used even if the top level is
      // incomplete.
      if (entry && usable(entry, p)) {
        GXLOG("Motion", kGXLogStatus, "Using the manufacturer specific parameters (%s): %s\n",
              GXLogBounded(manufacturer).c_str(), describe(*entry).c_str());
        return p;
      }
    }
  }
  // The dictionary may still be null here; that counts as unusable and ends with the built-in
  // values.
  if (!usable(dictionary, p)) {
    GXLOG("Motion", kGXLogWarning, "Using the hardcoded parameters\n");
    return Params();
  }
  const plat::ValueRef copy = dictionary->copy();
  // The manufacturer table is dropped from a copy, which keeps it out of the log without altering
  // the caller's dictionary.
  copy->removeEntry(kManufacturerKey);
  GXLOG("Motion", kGXLogStatus, "Using the default parameters: %s\n", describe(*copy).c_str());
  return p;
}

// Format and arguments must change together. The angle metric threshold comes last, out of record
// order, and parameterSet is not printed.
void Params::log() const {
  GXLOG("Motion", kGXLogStatus,
        "Parameters: theta0, %f, theta1, %f, theta2, %f, theta3, %f, theta4, %f, theta5, %f, minLowPower, %f, "
        "maxLowPower, %f, maxHighPower, %f, lowBandStart, %d, lowBandStop, %d, highbandStart, %d, highBandStop, %d, "
        "wakeThreshold, %f, oddsThreshold, %f, medianFilterSize, %u, confidenceThreshold, %f, useHysteresis, %d, "
        "useAngleOverride, %d, angleMetricThreshold, %f\n",
        double(theta0), double(theta1), double(theta2), double(theta3), double(theta4), double(theta5),
        double(minLowPower), double(maxLowPower), double(maxHighPower), int(lowBandStart), int(lowBandStop),
        int(highBandStart), int(highBandStop), double(wakeThreshold), double(oddsThreshold),
        unsigned(medianFilterSize), double(confidenceThreshold), int(useHysteresis), int(useAngleOverride),
        double(angleMetricThreshold));
}

}  // namespace GXOnBodyNotifier_Type
