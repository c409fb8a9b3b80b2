// NmeaParser: one NMEA 0183 sentence from outside bytes, checked and decoded.
//
// Only the sentences the engine relays are taken, from any talker: GGA, RMC,
// GSA, GSV, GST and VTG. A sentence must carry its checksum ("*hh", either
// case), be at most 82 characters with its line end (80 without), hold
// printable ASCII only and have every field its kind needs, numeric where a
// number belongs. Anything else is refused with the reason, which callers
// count; nothing is thrown and nothing is read past the text.
//
//   NmeaSentence s;
//   if (NmeaParser::parse("$GPGGA,...*47", s) == NmeaParser::kOk && s.kind == NmeaSentence::kGga) ...
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

struct NmeaSentence {
  enum Kind { kNone, kGga, kRmc, kGsa, kGsv, kGst, kVtg };
  struct Satellite {
    int prn = 0;
    int elevation = -1;  // degrees, -1 unknown
    int azimuth = -1;    // degrees, -1 unknown
    int snr = 0;         // dB-Hz, 0 not tracked
  };

  Kind kind = kNone;
  bool hasTime = false;
  double time = 0;  // seconds of the UTC day
  // GGA, RMC
  bool hasPosition = false;
  double latitude = 0, longitude = 0;
  // GGA
  int quality = 0;
  int satellitesUsed = 0;
  double hdop = 0;
  double altitudeMsl = 0;
  double geoidSeparation = 0;
  // RMC
  bool active = false;
  bool hasDate = false;
  int day = 0, month = 0, year = 0;
  // RMC, VTG
  bool hasSpeed = false, hasCourse = false;
  double speedKnots = 0, course = 0;
  // GSA
  int fixType = 0;
  std::array<int, 12> usedPrns{};
  int usedCount = 0;
  double pdop = 0, vdop = 0;
  // GSV
  int messageCount = 0, messageNumber = 0, inView = 0;
  std::array<Satellite, 4> satellites{};
  int satelliteCount = 0;
  // GST
  double rms = 0, semiMajor = 0, semiMinor = 0, orientation = 0;
  double latitudeSigma = 0, longitudeSigma = 0, altitudeSigma = 0;
};

class NmeaParser {
 public:
  enum Result {
    kOk,
    kTooLong,      // over 82 characters with the line end
    kNoise,        // no '$', unprintable bytes, no address
    kBadChecksum,  // missing, malformed or wrong
    kUnknown,      // a well-formed sentence the engine does not relay
    kEmptyField,   // a field the sentence needs is empty
    kBadField,     // a field is not the number or letter it must be
    kResultCount,
  };
  static constexpr size_t kMaxLength = 82;

  // `line` without its CR/LF.
  static Result parse(std::string_view line, NmeaSentence& out);
  static const char* resultName(Result result);
};
