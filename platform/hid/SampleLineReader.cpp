/*
 * Turns recording text into samples in two layers: parseAll() cuts the text into lines, and
 * parse() checks one line against the fixed key order of its type. A line is accepted whole or
 * refused with a reason, so no half-filled sample gets out. The fields are views into the caller's
 * text and are used only during the call.
 */
#include "platform/hid/SampleLineReader.h"

#include <charconv>
#include <cmath>
#include <iterator>
#include <string>

namespace plat::hid {
namespace {

Status bad(std::string_view why) { return Status(StatusCode::kInvalidArgument, std::string(why)); }

// Splits at commas without copying; a line has at most kMaxFields fields.
constexpr size_t kMaxFields = 24;

// The whole text must be consumed, so "1x" fails. "1e999" fails as out of range, and "nan" and
// "inf", which from_chars accepts, fail the finite check.
bool number(std::string_view text, double& out) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end && std::isfinite(out);
}

// from_chars takes no minus sign for an unsigned type, so "-1" fails instead of wrapping round.
bool integer(std::string_view text, uint64_t& out) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end;
}

}  // namespace

StatusOr<SampleLineReader::Sample> SampleLineReader::parse(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ' || line.back() == '\t'))
    line.remove_suffix(1);
  const size_t start = line.find("Type,");
  if (start == std::string_view::npos) return bad("no \"Type,\" in the line");
  line.remove_prefix(start);

  std::string_view fields[kMaxFields];
  size_t count = 0;
  while (true) {
    // Tested before the write below, so a line with too many commas cannot run past the array.
    if (count == kMaxFields) return bad("too many fields");
    const size_t comma = line.find(',');
    fields[count++] = line.substr(0, comma);
    if (comma == std::string_view::npos) break;
    line.remove_prefix(comma + 1);
  }

  // Exists for every line that gets here: the text starts with "Type,", so the split gives at
  // least two fields.
  const std::string_view type = fields[1];
  Sample s;
  // The keys after the type, in their order; numbers go to the matching slot.
  const char* const* keys = nullptr;
  size_t keyCount = 0;
  static const char* const kVector[] = {"x", "y", "z", "timestamp"};
  static const char* const kGyro[] = {"x", "y", "z", "timestamp", "subType", "sampleNum%3", "triggerEnabled",
                                      "triggerOn"};
  static const char* const kPressure[] = {"pressure", "temperature", "timestamp"};
  if (type == "Accelerometer" || type == "Magnetometer") {
    s.kind = type == "Accelerometer" ? Kind::kAccelerometer : Kind::kMagnetometer;
    keys = kVector;
    keyCount = std::size(kVector);
  } else if (type == "Gyro") {
    s.kind = Kind::kGyro;
    keys = kGyro;
    keyCount = std::size(kGyro);
  } else if (type == "Pressure") {
    s.kind = Kind::kPressure;
    keys = kPressure;
    keyCount = std::size(kPressure);
  } else {
    return bad("unknown sample type");
  }
  // "Type", its name, then a key and a value per entry: 10 fields for the vector types, 18 for the
  // gyro, 8 for pressure. The loop below indexes `fields` on the strength of this check.
  if (count != 2 + 2 * keyCount) return bad("wrong number of fields for its type");

  for (size_t k = 0; k < keyCount; ++k) {
    const std::string_view key = fields[2 + 2 * k];
    const std::string_view value = fields[3 + 2 * k];
    if (key != keys[k]) return bad("unexpected key");
    if (key == "subType" || key == "sampleNum%3" || key == "triggerEnabled" || key == "triggerOn") {
      uint64_t n = 0;
      // The range is checked in 64 bits, before the cast: 4294967296 would otherwise become 0.
      if (!integer(value, n) || n > UINT32_MAX) return bad("not an unsigned 32-bit integer");
      if (key == "subType") s.flags = static_cast<uint32_t>(n);
      // The other three integers are checked but not kept.
      continue;
    }
    double v = 0;
    if (!number(value, v)) return bad("not a finite number");
    if (key == "x") s.x = v;
    else if (key == "y") s.y = v;
    else if (key == "z") s.z = v;
    else if (key == "pressure") s.pressure = v;
    else if (key == "temperature") s.temperature = v;
    else if (key == "timestamp") {
      if (v < 0) return bad("negative timestamp");
      s.offset = v;
    }
  }
  return s;
}

std::vector<SampleLineReader::Sample> SampleLineReader::parseAll(std::string_view text, std::vector<Status>* errors) {
  std::vector<Sample> samples;
  size_t lineNumber = 0;
  while (!text.empty()) {
    const size_t newline = text.find('\n');
    const std::string_view line = text.substr(0, newline);
    // Without a newline the rest of the text is the last line, and removing all of it ends the
    // loop.
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    // Counted before the blank test, so reported numbers match the lines of the file.
    ++lineNumber;
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;  // blank
    StatusOr<Sample> sample = parse(line);
    if (sample.ok()) {
      samples.push_back(*sample);
    } else if (errors) {
      errors->push_back(sample.status().withContext("line " + std::to_string(lineNumber)));
    }
  }
  return samples;
}

}  // namespace plat::hid
