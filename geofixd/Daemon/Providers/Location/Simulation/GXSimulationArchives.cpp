#include "geofixd/Daemon/Providers/Location/Simulation/GXSimulationArchives.h"

#include <cctype>
#include <cmath>
#include <ctime>
#include <string>

#include "geofixd/Daemon/Providers/Location/GXSimulationScenario.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/ipc/KeyedArchive.h"

namespace {

constexpr const char* kCategory = "LOCATION";

// The sent collection, or null (logged) when the block is no archive.
plat::ValueRef rootOf(const uint8_t* bytes, size_t length, const plat::ipc::AllowedClasses& allowed) {
  auto archive = plat::ipc::unarchive(bytes, length, allowed);
  if (!archive.ok()) {
    GXLOG(kCategory, kGXLogWarning, "Could not unarchive simulation data: %s\n", archive.status().message().c_str());
    return nullptr;
  }
  return (*archive)->entry(kGXSimulationArchiveRootKey);
}

int32_t intEntry(const plat::Value& d, const char* key, int32_t fallback) {
  int32_t v = fallback;
  plat::ValueRef e = d.entry(key);
  if (!e || !e->is(plat::Kind::Number) || !e->numberAs(v)) return fallback;
  return v;
}

// A short printable form of an outside key for a log record.
std::string printable(const std::string& text) {
  std::string out;
  for (char c : text.substr(0, 64)) out += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
  return out;
}

}  // namespace

bool GXSimulationParseDate(const std::string& text, double& referenceSeconds) {
  // strptime also takes one-digit fields and blanks before a number: only
  // the fixed shape is a date.
  static constexpr char kShape[] = "dddd-dd-ddTdd:dd:dd";
  if (text.size() < sizeof kShape - 1) return false;
  for (size_t i = 0; i + 1 < sizeof kShape; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (kShape[i] == 'd' ? !std::isdigit(c) : c != static_cast<unsigned char>(kShape[i])) return false;
  }
  struct tm parts {};
  const char* rest = strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &parts);
  if (!rest) return false;
  double fraction = 0;
  if (*rest == '.') {
    double scale = 0.1;
    ++rest;
    if (!std::isdigit(static_cast<unsigned char>(*rest))) return false;
    for (; std::isdigit(static_cast<unsigned char>(*rest)); ++rest, scale /= 10) fraction += (*rest - '0') * scale;
  }
  if (rest[0] != 'Z' || rest[1] != '\0') return false;
  // strptime takes any day up to 31 and timegm would carry "02-30" into
  // March: a day the month does not have is no date.
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int year = parts.tm_year + 1900;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (parts.tm_mday > kDays[parts.tm_mon] + (parts.tm_mon == 1 && leap ? 1 : 0)) return false;
  parts.tm_isdst = 0;
  const time_t unix = timegm(&parts);
  referenceSeconds = static_cast<double>(unix) + fraction - kGXCommonUnixToReferenceOffset;
  return std::isfinite(referenceSeconds);
}

bool GXSimulationDecodeLocations(const uint8_t* bytes, size_t length, std::vector<GXSimulatedLocation>& out) {
  out.clear();
  plat::ValueRef root = rootOf(bytes, length, {kGXSimulationLocationClass});
  if (!root || !root->is(plat::Kind::Array)) return false;
  out.reserve(root->size());
  size_t index = 0;
  for (const plat::ValueRef& element : root->elements()) {
    GXSimulatedLocation location;
    if (GXSimulationLocationFromArchiveValue(*element, location)) {
      out.push_back(location);
    } else {
      GXLOG(kCategory, kGXLogWarning, "Simulated location %zu is of incorrect type\n", index);
    }
    ++index;
  }
  return true;
}

bool GXSimulationDecodeCells(const uint8_t* bytes, size_t length, GXTelephonyServiceSimulated::SimulatedCellMap& out) {
  out.clear();
  plat::ValueRef root = rootOf(bytes, length, {});
  if (!root || !root->is(plat::Kind::Dictionary)) return false;
  GXLOG(kCategory, kGXLogStatus, "%lu keys in dictionary\n", static_cast<unsigned long>(root->size()));
  for (const auto& [key, value] : root->entries()) {
    double when = 0;
    if (!GXSimulationParseDate(key, when)) {
      GXLOG(kCategory, kGXLogWarning, "Received invalid cell date %s\n", printable(key).c_str());
      continue;
    }
    if (!value->is(plat::Kind::Dictionary)) {
      GXLOG(kCategory, kGXLogWarning, "Received invalid cell dictionary\n");
      continue;
    }
    if (out.count(when) != 0) continue;
    GXTelephonyServiceSimulated::SimulatedCell cell;
    cell.mcc = intEntry(*value, kGXSimulationCellMccKey, -1);
    cell.mnc = intEntry(*value, kGXSimulationCellMncKey, -1);
    cell.lac = intEntry(*value, kGXSimulationCellLacKey, -1);
    cell.ci = intEntry(*value, kGXSimulationCellCiKey, -1);
    out.emplace(when, cell);
  }
  return true;
}

bool GXSimulationDecodeScan(const uint8_t* bytes, size_t length, GXWifiService_Type::AccessPointVector& out) {
  out.clear();
  plat::ValueRef root = rootOf(bytes, length, {});
  if (!root || !root->is(plat::Kind::Array)) return false;
  for (const plat::ValueRef& element : root->elements()) {
    if (!element->is(plat::Kind::Dictionary)) {
      GXLOG(kCategory, kGXLogWarning, "Received invalid MAC in scan results\n");
      continue;
    }
    GXWifiService_Type::AccessPoint ap;
    if (plat::ValueRef mac = element->entry(kGXSimulationWifiAccessPointMacAddress); mac && mac->is(plat::Kind::String))
      ap.mac = mac->str();
    if (ap.mac.empty()) continue;
    ap.rssi = intEntry(*element, kGXSimulationWifiAccessPointRssi, ap.rssi);
    ap.mode = intEntry(*element, kGXSimulationWifiAccessPointMode, ap.mode);
    ap.channel = intEntry(*element, kGXSimulationWifiAccessPointChannel, ap.channel);
    if (plat::ValueRef age = element->entry(kGXSimulationWifiAccessPointAge); age && age->is(plat::Kind::Number)) {
      double v = 0;
      if (age->numberAs(v) && std::isfinite(v)) ap.setAgeOfSighting(v);
    }
    out.push_back(std::move(ap));
  }
  return true;
}

std::vector<uint8_t> GXSimulationArchive(const plat::ValueRef& collection) {
  std::vector<uint8_t> bytes;
  if (!collection) return bytes;
  plat::ValueRef root = plat::Value::dictionary();
  root->setEntry(kGXSimulationArchiveRootKey, collection);
  plat::ipc::archive(*root, bytes).ignoreError();
  return bytes;
}
