#include "platform/telephony/TelephonyRecording.h"

#include <algorithm>
#include <cmath>

#include "platform/plist/Plist.h"

namespace plat::telephony {

ValueRef TelephonyRecording::cellsAt(double seconds) const {
  ValueRef found;
  for (const Frame& frame : frames) {
    if (frame.time > seconds) break;
    found = frame.cells;
  }
  return found ? found : Value::array();
}

static std::string stringEntry(const Value& dict, const char* key, std::vector<std::string>& problems) {
  ValueRef v = dict.entry(key);
  if (!v) return {};
  if (!v->is(Kind::String)) {
    problems.push_back(std::string("\"") + key + "\" is not a string");
    return {};
  }
  return v->str();
}

bool TelephonyRecording::parse(const void* bytes, size_t length, TelephonyRecording& out,
                               std::vector<std::string>& problems) {
  out = TelephonyRecording{};
  plist::Error error;
  ValueRef root = plist::decode(bytes, length, &error);
  if (!root) {
    problems.push_back("not a property list: " + error.description);
    return false;
  }
  if (!root->is(Kind::Dictionary)) {
    problems.push_back("recording is not a dictionary");
    return false;
  }
  out.registrationStatus = stringEntry(*root, "RegistrationStatus", problems);
  out.radioTechnology = stringEntry(*root, "RadioTechnology", problems);
  ValueRef frames = root->entry("Frames");
  if (!frames) return true;
  if (!frames->is(Kind::Array)) {
    problems.push_back("\"Frames\" is not an array");
    return true;
  }
  size_t index = 0;
  for (const ValueRef& element : frames->elements()) {
    const std::string where = "frame " + std::to_string(index++);
    if (!element || !element->is(Kind::Dictionary)) {
      problems.push_back(where + " is not a dictionary, skipped");
      continue;
    }
    ValueRef time = element->entry("Time");
    ValueRef cells = element->entry("Cells");
    double seconds = 0;
    if (!time || !time->is(Kind::Number) || !time->numberAs(seconds) || !std::isfinite(seconds) || seconds < 0) {
      problems.push_back(where + " has no usable \"Time\", skipped");
      continue;
    }
    if (!cells || !cells->is(Kind::Array)) {
      problems.push_back(where + " has no \"Cells\" array, skipped");
      continue;
    }
    out.frames.push_back(Frame{seconds, cells});
  }
  std::stable_sort(out.frames.begin(), out.frames.end(),
                   [](const Frame& a, const Frame& b) { return a.time < b.time; });
  return true;
}

bool TelephonyRecording::load(const std::string& path, TelephonyRecording& out, std::vector<std::string>& problems) {
  plist::Error error;
  ValueRef root = plist::readFile(path, &error);
  if (!root) {
    out = TelephonyRecording{};
    problems.push_back(path + ": " + error.description);
    return false;
  }
  std::vector<uint8_t> bytes;
  if (!plist::encode(*root, plist::Format::Binary, bytes, &error)) {
    problems.push_back(path + ": " + error.description);
    return false;
  }
  return parse(bytes.data(), bytes.size(), out, problems);
}

}  // namespace plat::telephony
