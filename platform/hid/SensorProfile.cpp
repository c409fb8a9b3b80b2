/*
 * Decodes a property list and copies out the parts that pass their checks. Two kinds of failure
 * are kept apart: an undecodable profile or a bad samples name ends parse() with an error, while a
 * bad entry is noted in `problems` and the rest is still read. A caller that needs every entry
 * must therefore look at `problems` even on success.
 */
#include "platform/hid/SensorProfile.h"

#include "platform/plist/Plist.h"

namespace plat::hid {
namespace {

Status bad(std::string why) { return Status(StatusCode::kInvalidArgument, std::move(why)); }

// Leaves `out` unchanged when the key is absent or not a string.
bool text(const ValueRef& dict, const char* key, std::string& out) {
  ValueRef v = dict->entry(key);
  if (!v || !v->is(Kind::String)) return false;
  out = v->str();
  return true;
}

// A whole number that fits 32 bits (numberAs truncates and clamps: take it
// only when it says the value was exact).
bool whole(const ValueRef& dict, const char* key, int32_t& out) {
  ValueRef v = dict->entry(key);
  return v && v->is(Kind::Number) && v->numberAs(out);
}

const char* const kSensorNames[] = {"accelerometer", "gyro", "magnetometer", "pressure"};

}  // namespace

StatusOr<SensorProfile> SensorProfile::parse(const void* bytes, size_t length) {
  plist::Error perr;
  ValueRef root = plist::decode(bytes, length, &perr);
  if (!root) return bad("profile is no property list: " + perr.description);
  if (!root->is(Kind::Dictionary)) return bad("profile is no dictionary");
  SensorProfile out;
  // A bare name cannot lead to another folder by itself. A NUL is refused because C file calls
  // stop at it, so the name checked and the name opened would differ.
  if (!text(root, "Samples", out.samplesFile) || out.samplesFile.empty() || out.samplesFile == "." ||
      out.samplesFile == ".." || out.samplesFile.find('/') != std::string::npos ||
      out.samplesFile.find('\0') != std::string::npos)
    return bad("\"Samples\" is not a file name beside the profile");

  if (ValueRef sensors = root->entry("Sensors"); sensors && sensors->is(Kind::Array)) {
    size_t i = 0;
    for (const ValueRef& e : sensors->elements()) {
      // The index advances for skipped entries too, so it is the entry's position in the profile's
      // array.
      const std::string where = "Sensors[" + std::to_string(i++) + "]";
      Sensor s;
      if (!e || !e->is(Kind::Dictionary) || !text(e, "Name", s.name) || !whole(e, "EventType", s.eventType) ||
          !whole(e, "PrimaryUsagePage", s.usagePage) || !whole(e, "PrimaryUsage", s.usage)) {
        out.problems.push_back(bad(where + ": needs Name, EventType, PrimaryUsagePage and PrimaryUsage"));
        continue;
      }
      bool known = false;
      for (const char* name : kSensorNames) known = known || s.name == name;
      bool twice = false;
      // Compares with accepted sensors only: a malformed "gyro" entry does not block a good one
      // after it.
      for (const Sensor& earlier : out.sensors) twice = twice || earlier.name == s.name;
      if (!known || twice) {
        out.problems.push_back(bad(where + ": " + (known ? "a second " : "unknown sensor ") + s.name));
        continue;
      }
      out.sensors.push_back(std::move(s));
    }
  } else if (root->entry("Sensors")) {
    out.problems.push_back(bad("Sensors is no array"));
  }

  if (ValueRef registry = root->entry("Registry"); registry && registry->is(Kind::Array)) {
    size_t i = 0;
    for (const ValueRef& e : registry->elements()) {
      const std::string where = "Registry[" + std::to_string(i++) + "]";
      RegistryEntry r;
      // Stays null when the entry is no dictionary, so the test below stops before text() would
      // use it.
      ValueRef properties = e && e->is(Kind::Dictionary) ? e->entry("Properties") : nullptr;
      if (!properties || !properties->is(Kind::Dictionary) || !text(e, "name", r.name) ||
          !text(e, "class", r.className)) {
        out.problems.push_back(bad(where + ": needs name, class and a Properties dictionary"));
        continue;
      }
      r.properties = properties;
      // Unlike sensors, entries with a repeated name are all kept, in order.
      out.registry.push_back(std::move(r));
    }
  } else if (root->entry("Registry")) {
    out.problems.push_back(bad("Registry is no array"));
  }
  return out;
}

}  // namespace plat::hid
