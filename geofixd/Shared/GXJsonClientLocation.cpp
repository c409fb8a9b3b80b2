#include "geofixd/Shared/GXJsonClientLocation.h"

#include <memory>
#include <string>

#include "geofixd/Shared/GXLogInterface.h"
#include "platform/dispatch/SerialQueue.h"

using GX::Log::JSON::object_ostream;
using GX::Log::JSON::value_ostream;

namespace {

struct EnumName {
  int32_t value;
  const char* name;
};

template <size_t N>
void writeEnum(value_ostream& slot, const EnumName (&names)[N], const char* typeName, int32_t value) {
  for (const EnumName& entry : names) {
    if (entry.value == value) {
      slot.write(entry.name);
      return;
    }
  }
  recordInvalidEnum(slot, typeName, static_cast<uint32_t>(value));
}

constexpr EnumName kLocationTypes[] = {
    {0, "Unknown"}, {1, "GPS"}, {2, "NMEA"},      {3, "Accessory"}, {4, "WiFi"}, {5, "Skyhook"},
    {6, "Cell"},    {7, "LAC"}, {8, "MCC"},       {9, "GPSCoarse"}, {10, "Crowfoot"}, {11, "Max"},
};
constexpr EnumName kReferenceFrames[] = {{0, "Unknown"}, {1, "WGS84"}, {2, "ChinaShifted"}};
constexpr EnumName kSuitabilities[] = {{1, "RouteGuidance"}, {2, "Other"}, {65535, "Any"}};
constexpr EnumName kMatchQualities[] = {{1, "None"}, {2, "Strong"}, {3, "Ambiguous"}};
constexpr EnumName kIntegrities[] = {{0, "None"}, {25, "Low"}, {50, "Medium"}, {75, "High"}};

// Reports run here, off the writing thread: the record being written holds
// the logger's lock, and the report is a record of its own.
plat::SerialQueue& reportQueue() {
  static const std::shared_ptr<plat::SerialQueue> queue =
      plat::SerialQueue::create("com.zarvo.geofixd.json.invalid-enum", plat::SerialQueue::Priority::kBackground);
  return *queue;
}

void writePressure(value_ostream& slot, double value, double deviation) {
  object_ostream object = slot.object();
  object.write("value", value, "std", deviation);
}

}  // namespace

void GXJsonWriteCoordinate(value_ostream& slot, const GXClientLocationCoordinate& coordinate) {
  object_ostream object = slot.object();
  object.write("latitude", coordinate.latitude, "longitude", coordinate.longitude);
}

void GXJsonWriteLocationType(value_ostream& slot, int32_t type) {
  writeEnum(slot, kLocationTypes, "GXLocationType", type);
}

void GXJsonWriteReferenceFrame(value_ostream& slot, int32_t frame) {
  writeEnum(slot, kReferenceFrames, "GXClientLocationReferenceFrame", frame);
}

void GXJsonWriteSuitability(value_ostream& slot, int32_t suitability) {
  writeEnum(slot, kSuitabilities, "GXClientLocationSuitability", suitability);
}

void GXJsonWriteMatchQuality(value_ostream& slot, int32_t quality) {
  writeEnum(slot, kMatchQualities, "GXClientLocationMatchQuality", quality);
}

void GXJsonWriteLocationIntegrity(value_ostream& slot, int32_t integrity) {
  writeEnum(slot, kIntegrities, "GXLocationIntegrity", integrity);
}

void recordInvalidEnum(value_ostream& slot, const char* typeName, uint32_t value) {
  slot.write(value);  // claims the slot first
  std::string type = typeName != nullptr ? typeName : "";
  reportQueue().async([type = std::move(type), value] {
    if (!GXLogIsEnabled("JSON_SERIALIZATION", kGXLogError)) return;
    const std::string function = "void recordInvalidEnum(value_ostream&, const char*, uint32_t) [enum = " + type + "]";
    GX::Log::writeRecord("JSON_SERIALIZATION", kGXLogError, function.c_str(), 0, "Uninitialized variable.",
                         [&](object_ostream& record) { record.write("enum", type, "value", value); });
  });
}

void GXJsonWriteClientLocation(value_ostream& slot, const GXClientLocation& l) {
  object_ostream o = slot.object();
  {
    value_ostream v = o.member("coordinate");
    GXJsonWriteCoordinate(v, l.coordinate);
  }
  o.write("timestamp", l.timestamp, "confidence", l.confidence, "lifespan", l.lifespan);
  {
    value_ostream v = o.member("referenceFrame");
    GXJsonWriteReferenceFrame(v, l.referenceFrame);
  }
  {
    value_ostream v = o.member("type");
    GXJsonWriteLocationType(v, l.type);
  }
  // Each optional member is left out while its field holds the "not
  // available" value; a NaN compares unequal and is therefore written.
  if (l.suitability != 65535) {
    value_ostream v = o.member("suitability");
    GXJsonWriteSuitability(v, l.suitability);
  }
  if (l.horizontalAccuracy != -1) o.write("horizontalAccuracy", l.horizontalAccuracy);
  if (l.verticalAccuracy != -1 || l.altitude != 0) {
    o.write("altitude", l.altitude, "verticalAccuracy", l.verticalAccuracy);
  }
  if (l.speedAccuracy != -1 || l.speed != -1) o.write("speeed", l.speed, "speedAccuracy", l.speedAccuracy);
  if (l.courseAccuracy != -1 || l.course != -1) o.write("course", l.course, "courseAccuracy", l.courseAccuracy);
  if (l.rawCoordinate.latitude != 0 || l.rawCoordinate.longitude != 0 || l.rawCourse != -1) {
    {
      value_ostream v = o.member("rawCoordinate");
      GXJsonWriteCoordinate(v, l.rawCoordinate);
    }
    o.write("rawCourse", l.rawCourse);
  }
  if (l.floor != 2147483647) o.write("floor", l.floor);
  if (l.integrity != 0) {
    value_ostream v = o.member("integrity");
    GXJsonWriteLocationIntegrity(v, l.integrity);
  }
}

void GXJsonWriteClientLocationPrivate(value_ostream& slot, const GXClientLocationPrivate& p) {
  object_ostream o = slot.object();
  if (p.odometer != -1) o.write("odometer", p.odometer);
  if (p.deltaDistance != 0 || p.deltaDistanceAccuracy != -1) {
    o.write("deltaDistance", p.deltaDistance, "deltaDistanceAccuracy", p.deltaDistanceAccuracy);
  }
  if (p.timestampGps != 0) o.write("timestampGps", p.timestampGps);
  if (p.horzUncSemiMaj != 0 || p.horzUncSemiMin != 0 || p.horzUncSemiMajAz != 0) {
    o.write("horzUncSemiMaj", p.horzUncSemiMaj, "horzUncSemiMin", p.horzUncSemiMin, "horzUncSemiMajAz",
            p.horzUncSemiMajAz);
  }
  if (p.matchQuality != 1 || p.matchCoordinate.latitude != 0 || p.matchCoordinate.longitude != 0 ||
      p.matchCourse != -1 || p.matchFormOfWay != 0 || p.matchRoadClass != 0 || p.matchShifted) {
    {
      value_ostream v = o.member("matchQuality");
      GXJsonWriteMatchQuality(v, p.matchQuality);
    }
    {
      value_ostream v = o.member("matchCoordinate");
      GXJsonWriteCoordinate(v, p.matchCoordinate);
    }
    o.write("matchCourse", p.matchCourse, "matchFormOfWay", p.matchFormOfWay, "matchRoadClass", p.matchRoadClass,
            "matchShifted", p.matchShifted);
  }
  if (p.pressure != 0 || p.pressureStdDeviation != 0) {
    value_ostream v = o.member("pressure");
    writePressure(v, p.pressure, p.pressureStdDeviation);
  }
  o.write("isFitnessMatch", p.isFitnessMatch);
}
