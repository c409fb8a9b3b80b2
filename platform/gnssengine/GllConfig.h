// GllConfig: the engine's configuration, <root>/etc/gnss/gll.conf.
//
// One setting a line; '#' starts a comment; words are separated by blanks:
//   source serial PATH [BAUD]   a serial device or pty (raw, exclusive), 9600 baud by default
//   source file PATH [RATE]     a recorded log replayed at RATE times its pace (1 by default)
//   source gpsd HOST:PORT       gpsd's NMEA watch
//   journal PATH                every call the engine gets, as JSON lines
//   leapSeconds N               GPS-UTC leap seconds of the UTC model (18)
//   uere METRES                 range error per unit of DOP when no GST comes (5)
//   GX-<key> VALUE              handed to the requestor's config, in order
// A line that is none of these, or whose value is out of range, is dropped
// with an error naming its line; the rest of the file still applies.
//
//   GllConfig config = GllConfig::parse(text);
//   for (const auto& e : config.errors) log(e);
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct GllConfig {
  enum class Source { kNone, kSerial, kFile, kGpsd };

  Source source = Source::kNone;
  std::string path;  // serial device or recording
  unsigned baud = 9600;
  double rate = 1.0;
  std::string host;  // gpsd
  uint16_t port = 0;
  std::string journal;
  int leapSeconds = 18;
  double uere = 5.0;
  std::vector<std::pair<std::string, std::string>> pairs;  // the "GX-" settings
  std::vector<std::string> errors;

  static constexpr size_t kMaxBytes = 64 * 1024;

  // <root>/etc/gnss/gll.conf.
  static std::string defaultPath();
  static GllConfig parse(std::string_view text);
  // Read through GllTrust; a missing or refused file is an error and no source.
  static GllConfig load(const std::string& path);
};
