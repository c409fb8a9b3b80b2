/*
 * Converts between dictionaries and the bytes of the channel, and turns decoded dictionaries into
 * checked values. Bytes first pass through decode(), which yields a dictionary or null; the typed
 * decoders accept that null too. They share the small entry readers, which treat a missing entry
 * and one of the wrong type alike. What a decoder drops is described in problems, which it appends
 * to and does not clear.
 */
#include "platform/routine/RoutineWire.h"

#include <cmath>

#include "platform/plist/Plist.h"

namespace plat::routine::wire {
namespace {

// The finite check matters to the range checks of the callers: NaN compares false with everything,
// so it would pass both "< -90" and "> 90".
std::optional<double> realEntry(const Value& dictionary, const char* key) {
  ValueRef v = dictionary.entry(key);
  double out = 0;
  if (!v || !v->is(Kind::Number) || !v->numberAs(out) || !std::isfinite(out)) return std::nullopt;
  return out;
}

// Floating-point numbers are refused even when whole, so a "Type" of 3.0 does not count as 3.
std::optional<int32_t> intEntry(const Value& dictionary, const char* key) {
  ValueRef v = dictionary.entry(key);
  int32_t out = 0;
  if (!v || !v->is(Kind::Number) || v->isFloat() || !v->numberAs(out)) return std::nullopt;
  return out;
}

// Coordinates and uncertainty of a place or visit, checked; false names why.
bool readPosition(const Value& d, double& lat, double& lon, double& uncertainty, std::string& why) {
  // Uncertainty is judged after the coordinates, so when both are bad only the coordinate is
  // named. The outputs are written only once everything has passed.
  std::optional<double> la = realEntry(d, "Latitude"), lo = realEntry(d, "Longitude"), u = realEntry(d, "Uncertainty");
  if (!la || !lo || *la < -90 || *la > 90 || *lo < -180 || *lo > 180) {
    why = "no finite coordinate";
    return false;
  }
  if (!u || *u < 0) {
    why = "no finite, non-negative uncertainty";
    return false;
  }
  lat = *la;
  lon = *lo;
  uncertainty = *u;
  return true;
}

}  // namespace

// A null dictionary gives no bytes; RoutineClient then sends the message without info.
std::vector<uint8_t> encode(const ValueRef& dictionary) {
  std::vector<uint8_t> out;
  if (dictionary) plist::encode(*dictionary, plist::Format::Binary, out);
  return out;
}

ValueRef decode(const ipc::Frame& frame) {
  if (!frame.hasInfo || frame.info.empty()) return nullptr;
  ValueRef value = plist::decode(frame.info.data(), frame.info.size());
  if (!value || !value->is(Kind::Dictionary)) return nullptr;
  return value;
}

int32_t decodeMode(const ValueRef& reply, std::vector<std::string>& problems) {
  std::optional<int32_t> mode = reply && reply->is(Kind::Dictionary) ? intEntry(*reply, "Mode") : std::nullopt;
  // Covers a null reply, a missing or non-integer "Mode" and a value out of range. A mode of 7 is
  // read as -1 with a problem, while a real -1 passes without one.
  if (!mode || *mode < -1 || *mode > 1) {
    problems.push_back("routine mode is not -1, 0 or 1; read as -1");
    return -1;
  }
  return *mode;
}

std::vector<Place> decodePlaces(const ValueRef& reply, std::vector<std::string>& problems) {
  std::vector<Place> places;
  ValueRef list = reply && reply->is(Kind::Dictionary) ? reply->entry("Places") : nullptr;
  // A reply without "Places" means no places and is not a problem, unlike one whose "Places" has
  // another type.
  if (!list) return places;
  if (!list->is(Kind::Array)) {
    problems.push_back("\"Places\" is not an array, dropped");
    return places;
  }
  size_t index = 0;
  for (const ValueRef& element : list->elements()) {
    // Counts the elements of the array, dropped ones included, so the number in a problem is the
    // element's position from 0.
    const std::string where = "place " + std::to_string(index++);
    // The limit counts accepted places. It is tested before the element is read, so exactly
    // kMaxPlaces good places pass without a problem, and one further element of any kind ends the
    // loop.
    if (places.size() == kMaxPlaces) {
      problems.push_back("more than " + std::to_string(kMaxPlaces) + " places, the rest dropped");
      break;
    }
    if (!element || !element->is(Kind::Dictionary)) {
      problems.push_back(where + " is not a dictionary, dropped");
      continue;
    }
    Place place;
    std::string why;
    if (!readPosition(*element, place.latitude, place.longitude, place.uncertainty, why)) {
      problems.push_back(where + ": " + why + ", dropped");
      continue;
    }
    std::optional<int32_t> type = intEntry(*element, "Type");
    if (!type) {
      problems.push_back(where + ": no integer \"Type\", dropped");
      continue;
    }
    place.type = *type;
    // An identifier that is missing or no string leaves the field empty and the place is kept.
    if (ValueRef id = element->entry("Identifier"); id && id->is(Kind::String)) place.identifier = id->str();
    places.push_back(std::move(place));
  }
  return places;
}

std::optional<Visit> decodeVisit(const ValueRef& message, std::vector<std::string>& problems) {
  if (!message || !message->is(Kind::Dictionary)) {
    problems.push_back("visit is not a dictionary, dropped");
    return std::nullopt;
  }
  Visit visit;
  std::string why;
  if (!readPosition(*message, visit.latitude, visit.longitude, visit.uncertainty, why)) {
    problems.push_back("visit: " + why + ", dropped");
    return std::nullopt;
  }
  // Either time may be absent. One that is not a finite number is treated as absent, without a
  // problem.
  visit.arrival = realEntry(*message, "Arrival");
  visit.departure = realEntry(*message, "Departure");
  // Equal times are accepted. With one of them missing there is no order to check.
  if (visit.arrival && visit.departure && *visit.departure < *visit.arrival) {
    problems.push_back("visit departs before it arrives, dropped");
    return std::nullopt;
  }
  return visit;
}

// Type 0 is accepted; a negative one is dropped with the same text as a missing one.
std::optional<int32_t> decodeScenarioTrigger(const ValueRef& message, std::vector<std::string>& problems) {
  std::optional<int32_t> type =
      message && message->is(Kind::Dictionary) ? intEntry(*message, "Type") : std::nullopt;
  if (!type || *type < 0) {
    problems.push_back("scenario trigger without a type, dropped");
    return std::nullopt;
  }
  return type;
}

}  // namespace plat::routine::wire
