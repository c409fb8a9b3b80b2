// Writing small sensor recordings for tests: a profile naming the sensors
// (and registry entries) and a samples file of the daemon's text lines, both
// under the test's root folder, mode 0644, owned by the test's user.
//
//   plat::hid::testing::RecordingSpec spec;
//   spec.sensors = {plat::hid::testing::kAccelerometer};
//   spec.lines = {plat::hid::testing::accelerometerLine(0.0, 0, 0, -1)};
//   std::string platformPath = plat::hid::testing::writeRecording(root, "/var/rec", spec);
#pragma once

#include <sys/stat.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/paths/Paths.h"

namespace plat::hid::testing {

// The fields end up in the profile as Name, EventType, PrimaryUsagePage and PrimaryUsage. The name
// is a borrowed pointer, so its text must outlive the entry, as a literal does.
struct SensorEntry {
  const char* name;
  int eventType;
  int page;
  int usage;
};
inline constexpr SensorEntry kAccelerometer{"accelerometer", 13, 0xFF00, 3};
inline constexpr SensorEntry kGyro{"gyro", 20, 0xFF00, 9};
inline constexpr SensorEntry kMagnetometer{"magnetometer", 21, 0xFF00, 10};
inline constexpr SensorEntry kPressure{"pressure", 31, 0x20, 0x31};

struct RecordingSpec {
  std::vector<SensorEntry> sensors;
  std::string registry;  // <dict> elements of the "Registry" array, as plist text
  std::vector<std::string> lines;
  bool gzip = false;
};

inline std::string accelerometerLine(double t, double x, double y, double z) {
  char line[200];
  std::snprintf(line, sizeof line, "Type,Accelerometer,x,%.6f,y,%.6f,z,%.6f,timestamp,%.6f", x, y, z, t);
  return line;
}

// The whole of flags is written as subType, and the three fields after it are cut from the same
// word: bits 16 and up modulo 3, bit 8 and bit 9. With 0x40300 the line ends in
// subType,262912,sampleNum%3,1,triggerEnabled,1,triggerOn,1; the %%3 in the format prints a
// literal %3.
inline std::string gyroLine(double t, double x, double y, double z, unsigned flags) {
  char line[240];
  std::snprintf(line, sizeof line,
                "Type,Gyro,x,%.6f,y,%.6f,z,%.6f,timestamp,%.6f,subType,%u,sampleNum%%3,%u,triggerEnabled,%u,triggerOn,%u",
                x, y, z, t, flags, (flags >> 16) % 3, (flags >> 8) & 1, (flags >> 9) & 1);
  return line;
}

inline std::string magnetometerLine(double t, double x, double y, double z) {
  char line[200];
  std::snprintf(line, sizeof line, "Type,Magnetometer,x,%.6f,y,%.6f,z,%.6f,timestamp,%.6f", x, y, z, t);
  return line;
}

inline std::string pressureLine(double t, double kPa, double celsius) {
  char line[200];
  std::snprintf(line, sizeof line, "Type,Pressure,pressure,%.6f,temperature,%.3f,timestamp,%.6f", kPa, celsius, t);
  return line;
}

// The gyro's registry entry: its 200 Hz period in microseconds and its
// temperature (degrees Celsius times 100).
inline std::string gyroRegistry(unsigned periodUs, int temperatureCenti) {
  // The period sits in bytes 4 and 5, low byte first: 5000 is 0x1388 and gives 0x88, 0x13. Two
  // bytes hold at most 65535.
  const unsigned char bytes[8] = {1, 0, 0, 0, static_cast<unsigned char>(periodUs & 0xFF),
                                  static_cast<unsigned char>(periodUs >> 8), 0, 0};
  static const char* const b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string data;
  // Base64 by hand: a round packs three bytes into 24 bits and emits four characters of six bits.
  // Eight bytes take three rounds; the last has two bytes left, so the missing third counts as
  // zero and its character becomes a single '='.
  for (int i = 0; i < 8; i += 3) {
    const unsigned n = (bytes[i] << 16) | ((i + 1 < 8 ? bytes[i + 1] : 0) << 8) | (i + 2 < 8 ? bytes[i + 2] : 0);
    data += b64[(n >> 18) & 63];
    data += b64[(n >> 12) & 63];
    data += i + 1 < 8 ? b64[(n >> 6) & 63] : '=';
    data += i + 2 < 8 ? b64[n & 63] : '=';
  }
  return "<dict><key>name</key><string>gyro</string><key>class</key><string>ZarvoGyro</string>"
         "<key>Properties</key><dict><key>gyro-interrupt-calibration</key><data>" +
         data +
         "</data><key>ZarvoVoltageDictionary</key><dict><key>GYRO_TEMP</key><integer>" +
         std::to_string(temperatureCenti) + "</integer></dict></dict></dict>";
}

// Writes `folder`/profile.plist and its samples file under the root; returns
// the profile's platform path.
inline std::string writeRecording(const std::string& folder, const RecordingSpec& spec) {
  const std::string dir = plat::paths::map(folder);
  // The mode is set in a step of its own because the one given at creation is narrowed by the
  // process's umask.
  std::filesystem::create_directories(dir);
  ::chmod(dir.c_str(), 0755);
  // The same string goes into the profile and names the file below, so the two cannot disagree.
  const std::string samples = spec.gzip ? "samples.txt.gz" : "samples.txt";
  std::string profile =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>Samples</key><string>" +
      samples + "</string><key>Sensors</key><array>";
  for (const SensorEntry& s : spec.sensors)
    profile += "<dict><key>Name</key><string>" + std::string(s.name) + "</string><key>EventType</key><integer>" +
               std::to_string(s.eventType) + "</integer><key>PrimaryUsagePage</key><integer>" +
               std::to_string(s.page) + "</integer><key>PrimaryUsage</key><integer>" + std::to_string(s.usage) +
               "</integer></dict>";
  profile += "</array><key>Registry</key><array>" + spec.registry + "</array></dict></plist>\n";
  // The temporary stream is closed at the end of this statement, which flushes the text before the
  // function goes on.
  std::ofstream(dir + "/profile.plist") << profile;
  std::string text;
  for (const std::string& line : spec.lines) text += line + "\n";
  if (spec.gzip) {
    // The file is complete only after gzclose, which writes out what is still buffered and the
    // gzip trailer.
    gzFile f = ::gzopen((dir + "/" + samples).c_str(), "wb");
    ::gzwrite(f, text.data(), static_cast<unsigned>(text.size()));
    ::gzclose(f);
  } else {
    std::ofstream(dir + "/" + samples) << text;
  }
  ::chmod((dir + "/profile.plist").c_str(), 0644);
  ::chmod((dir + "/" + samples).c_str(), 0644);
  // Built from folder, not dir: callers get the path as it was before mapping.
  return folder + "/profile.plist";
}

}  // namespace plat::hid::testing
