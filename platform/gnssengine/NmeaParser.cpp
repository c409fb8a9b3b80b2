#include "platform/gnssengine/NmeaParser.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The fields of a sentence: what lies between the address and the '*'.
class Fields {
 public:
  explicit Fields(std::string_view body) {
    size_t start = 0;
    while (true) {
      size_t comma = body.find(',', start);
      if (comma == std::string_view::npos) {
        items_.push_back(body.substr(start));
        break;
      }
      items_.push_back(body.substr(start, comma - start));
      start = comma + 1;
    }
  }
  size_t size() const { return items_.size(); }
  std::string_view operator[](size_t i) const { return i < items_.size() ? items_[i] : std::string_view(); }

 private:
  std::vector<std::string_view> items_;
};

// Parsing stops at the first failure; later calls keep the first reason.
class Reader {
 public:
  explicit Reader(const Fields& f) : f_(f) {}
  NmeaParser::Result result() const { return result_; }

  bool present(size_t i) const { return !f_[i].empty(); }

  double number(size_t i) {
    double v = 0;
    if (!need(i)) return 0;
    if (!toNumber(f_[i], v)) fail(NmeaParser::kBadField);
    return v;
  }
  // An empty optional field gives `otherwise`.
  double optionalNumber(size_t i, double otherwise) {
    if (!present(i)) return otherwise;
    double v = 0;
    if (!toNumber(f_[i], v)) fail(NmeaParser::kBadField);
    return v;
  }
  int integer(size_t i) {
    if (!need(i)) return 0;
    return toInteger(f_[i]);
  }
  int optionalInteger(size_t i, int otherwise) {
    if (!present(i)) return otherwise;
    return toInteger(f_[i]);
  }
  char letter(size_t i, std::string_view allowed) {
    if (!need(i)) return 0;
    std::string_view s = f_[i];
    if (s.size() != 1 || allowed.find(s[0]) == std::string_view::npos) {
      fail(NmeaParser::kBadField);
      return 0;
    }
    return s[0];
  }
  // hhmmss[.s...] as seconds of the day.
  double time(size_t i) {
    if (!need(i)) return 0;
    std::string_view s = f_[i];
    if (s.size() < 6 || !digits(s.substr(0, 6))) return fail(NmeaParser::kBadField), 0;
    int h = (s[0] - '0') * 10 + (s[1] - '0');
    int m = (s[2] - '0') * 10 + (s[3] - '0');
    double sec = 0;
    if (!toNumber(s.substr(4), sec)) return fail(NmeaParser::kBadField), 0;
    if (h > 23 || m > 59 || sec >= 61) return fail(NmeaParser::kBadField), 0;
    return h * 3600.0 + m * 60.0 + sec;
  }
  // (d)ddmm.mmm with its hemisphere letter, as signed degrees.
  double angle(size_t i, size_t hemisphere, int degreeDigits, std::string_view negative) {
    if (!need(i) || !need(hemisphere)) return 0;
    std::string_view s = f_[i];
    std::string_view h = f_[hemisphere];
    if (s.size() < size_t(degreeDigits) + 2 || !digits(s.substr(0, degreeDigits)) || h.size() != 1)
      return fail(NmeaParser::kBadField), 0;
    double minutes = 0;
    if (!toNumber(s.substr(degreeDigits), minutes) || minutes < 0 || minutes >= 60)
      return fail(NmeaParser::kBadField), 0;
    int degrees = 0;
    for (int k = 0; k < degreeDigits; ++k) degrees = degrees * 10 + (s[k] - '0');
    double v = degrees + minutes / 60.0;
    if (v > (degreeDigits == 2 ? 90.0 : 180.0)) return fail(NmeaParser::kBadField), 0;
    const char hem = h[0];
    if (negative.find(hem) != std::string_view::npos) return -v;
    if (hem != (degreeDigits == 2 ? 'N' : 'E')) return fail(NmeaParser::kBadField), 0;
    return v;
  }

  void fail(NmeaParser::Result r) {
    if (result_ == NmeaParser::kOk) result_ = r;
  }

 private:
  bool need(size_t i) {
    if (present(i)) return true;
    fail(NmeaParser::kEmptyField);
    return false;
  }
  static bool digits(std::string_view s) {
    for (char c : s)
      if (c < '0' || c > '9') return false;
    return true;
  }
  bool toNumber(std::string_view s, double& v) {
    const char* end = s.data() + s.size();
    auto [ptr, ec] = std::from_chars(s.data(), end, v, std::chars_format::fixed);
    return ec == std::errc() && ptr == end && std::isfinite(v);
  }
  int toInteger(std::string_view s) {
    int v = 0;
    const char* end = s.data() + s.size();
    auto [ptr, ec] = std::from_chars(s.data(), end, v);
    if (ec != std::errc() || ptr != end) fail(NmeaParser::kBadField);
    return v;
  }

  const Fields& f_;
  NmeaParser::Result result_ = NmeaParser::kOk;
};

void parseGga(Reader& r, NmeaSentence& s) {
  s.kind = NmeaSentence::kGga;
  s.hasTime = true;
  s.time = r.time(1);
  s.quality = r.integer(6);
  if (s.quality > 0) {
    s.hasPosition = true;
    s.latitude = r.angle(2, 3, 2, "S");
    s.longitude = r.angle(4, 5, 3, "W");
    s.satellitesUsed = r.integer(7);
    s.hdop = r.number(8);
    s.altitudeMsl = r.number(9);
    s.geoidSeparation = r.optionalNumber(11, 0);
  } else {
    s.satellitesUsed = r.optionalInteger(7, 0);
  }
}

void parseRmc(Reader& r, NmeaSentence& s) {
  s.kind = NmeaSentence::kRmc;
  s.hasTime = true;
  s.time = r.time(1);
  s.active = r.letter(2, "AV") == 'A';
  if (s.active) {
    s.hasPosition = true;
    s.latitude = r.angle(3, 4, 2, "S");
    s.longitude = r.angle(5, 6, 3, "W");
  }
  s.hasSpeed = r.present(7);
  s.speedKnots = r.optionalNumber(7, 0);
  s.hasCourse = r.present(8);
  s.course = r.optionalNumber(8, 0);
  const int date = r.integer(9);
  if (r.result() == NmeaParser::kOk) {
    s.day = date / 10000;
    s.month = date / 100 % 100;
    s.year = 2000 + date % 100;
    if (s.day < 1 || s.day > 31 || s.month < 1 || s.month > 12 || date > 999999)
      r.fail(NmeaParser::kBadField);
    s.hasDate = true;
  }
}

void parseGsa(Reader& r, NmeaSentence& s) {
  s.kind = NmeaSentence::kGsa;
  r.letter(1, "AM");
  s.fixType = r.integer(2);
  for (size_t i = 3; i < 15; ++i) {
    int prn = r.optionalInteger(i, 0);
    if (prn > 0) s.usedPrns[s.usedCount++] = prn;
  }
  s.pdop = r.optionalNumber(15, 0);
  s.hdop = r.optionalNumber(16, 0);
  s.vdop = r.optionalNumber(17, 0);
}

void parseGsv(Reader& r, NmeaSentence& s, size_t fieldCount) {
  s.kind = NmeaSentence::kGsv;
  s.messageCount = r.integer(1);
  s.messageNumber = r.integer(2);
  s.inView = r.integer(3);
  if (s.messageCount < 1 || s.messageNumber < 1 || s.messageNumber > s.messageCount || s.inView < 0)
    r.fail(NmeaParser::kBadField);
  // NMEA 4.1 adds a signal identifier after the groups: it is skipped.
  for (size_t base = 4; base + 3 < fieldCount && s.satelliteCount < 4; base += 4) {
    if (!r.present(base)) continue;
    NmeaSentence::Satellite sat;
    sat.prn = r.integer(base);
    sat.elevation = r.optionalInteger(base + 1, -1);
    sat.azimuth = r.optionalInteger(base + 2, -1);
    sat.snr = r.optionalInteger(base + 3, 0);
    if (sat.prn < 1 || sat.elevation > 90 || sat.azimuth > 359 || sat.snr < 0 || sat.snr > 99)
      r.fail(NmeaParser::kBadField);
    s.satellites[s.satelliteCount++] = sat;
  }
}

void parseGst(Reader& r, NmeaSentence& s) {
  s.kind = NmeaSentence::kGst;
  s.hasTime = true;
  s.time = r.time(1);
  s.rms = r.optionalNumber(2, 0);
  s.semiMajor = r.optionalNumber(3, 0);
  s.semiMinor = r.optionalNumber(4, 0);
  s.orientation = r.optionalNumber(5, 0);
  s.latitudeSigma = r.number(6);
  s.longitudeSigma = r.number(7);
  s.altitudeSigma = r.number(8);
}

void parseVtg(Reader& r, NmeaSentence& s) {
  s.kind = NmeaSentence::kVtg;
  s.hasCourse = r.present(1);
  s.course = r.optionalNumber(1, 0);
  s.hasSpeed = r.present(5);
  s.speedKnots = r.optionalNumber(5, 0);
}

}  // namespace

NmeaParser::Result NmeaParser::parse(std::string_view line, NmeaSentence& out) {
  out = NmeaSentence();
  if (line.size() + 2 > kMaxLength) return kTooLong;
  if (line.size() < 7 || line[0] != '$') return kNoise;
  for (char c : line)
    if (c < 0x20 || c > 0x7e) return kNoise;
  const size_t star = line.rfind('*');
  if (star == std::string_view::npos || star + 3 != line.size()) return kBadChecksum;
  const int hi = hexValue(line[star + 1]), lo = hexValue(line[star + 2]);
  if (hi < 0 || lo < 0) return kBadChecksum;
  uint8_t sum = 0;
  for (size_t i = 1; i < star; ++i) sum ^= uint8_t(line[i]);
  if (sum != uint8_t(hi * 16 + lo)) return kBadChecksum;

  const std::string_view body = line.substr(1, star - 1);
  const Fields f(body);
  const std::string_view address = f[0];
  if (address.size() != 5) return address.empty() ? kNoise : kUnknown;
  const std::string_view type = address.substr(2);
  Reader r(f);
  if (type == "GGA") {
    parseGga(r, out);
  } else if (type == "RMC") {
    parseRmc(r, out);
  } else if (type == "GSA") {
    parseGsa(r, out);
  } else if (type == "GSV") {
    parseGsv(r, out, f.size());
  } else if (type == "GST") {
    parseGst(r, out);
  } else if (type == "VTG") {
    parseVtg(r, out);
  } else {
    return kUnknown;
  }
  if (r.result() != kOk) out = NmeaSentence();
  return r.result();
}

const char* NmeaParser::resultName(Result result) {
  switch (result) {
    case kOk: return "ok";
    case kTooLong: return "too long";
    case kNoise: return "noise";
    case kBadChecksum: return "bad checksum";
    case kUnknown: return "unknown";
    case kEmptyField: return "empty field";
    case kBadField: return "bad field";
    case kResultCount: break;
  }
  return "?";
}
