/*
 * Builds small property lists in memory, hands them to SensorProfile::parse and checks what comes
 * back. plist() supplies the document around a body and sensor() one complete entry of the sensors
 * array, so a test spells out just the part it is about. The first test pins the lenient side,
 * where a bad entry is dropped and counted as a problem; the second pins the strict side, where
 * the whole parse fails.
 */
#include "platform/hid/SensorProfile.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using plat::hid::SensorProfile;

std::string plist(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body + "</dict></plist>";
}

// The numbers go out in decimal, so 0xFF00 appears as 65280; the name is inserted unescaped and
// must hold no markup.
std::string sensor(const std::string& name, int type, int page, int usage) {
  return "<dict><key>Name</key><string>" + name + "</string><key>EventType</key><integer>" + std::to_string(type) +
         "</integer><key>PrimaryUsagePage</key><integer>" + std::to_string(page) +
         "</integer><key>PrimaryUsage</key><integer>" + std::to_string(usage) + "</integer></dict>";
}

plat::StatusOr<SensorProfile> parse(const std::string& text) { return SensorProfile::parse(text.data(), text.size()); }

TEST(SensorProfileTest, ReadsSensorsRegistryAndSamplesSkippingBadEntries) {
  const std::string text = plist(
      "<key>Samples</key><string>samples.txt.gz</string>"
      "<key>Sensors</key><array>" +
      sensor("accelerometer", 13, 0xFF00, 3) + sensor("gyro", 20, 0xFF00, 9) + sensor("thermometer", 99, 1, 1) +
      sensor("gyro", 20, 0xFF00, 9) + "<string>not a sensor</string>" +
      "<dict><key>Name</key><string>pressure</string><key>EventType</key><real>31.5</real>"
      "<key>PrimaryUsagePage</key><integer>32</integer><key>PrimaryUsage</key><integer>49</integer></dict>"
      "</array><key>Registry</key><array>"
      "<dict><key>name</key><string>gyro</string><key>class</key><string>EVHIDEventService</string>"
      "<key>Properties</key><dict><key>gyro-interrupt-calibration</key><data>AQAAAIgTAAA=</data></dict></dict>"
      "<dict><key>name</key><string>pressure</string></dict>"
      "</array>");
  auto profile = parse(text);
  ASSERT_TRUE(profile.ok()) << profile.status().toString();
  // Six array members go in and two come out, in document order. The size is asserted, not merely
  // expected, because the indexing below would run past a shorter vector.
  ASSERT_EQ(profile->sensors.size(), 2u);
  EXPECT_EQ(profile->sensors[0].name, "accelerometer");
  EXPECT_EQ(profile->sensors[0].eventType, 13);
  EXPECT_EQ(profile->sensors[0].usagePage, 0xFF00);
  EXPECT_EQ(profile->sensors[1].usage, 9);
  ASSERT_EQ(profile->registry.size(), 1u);
  EXPECT_EQ(profile->registry[0].className, "EVHIDEventService");
  ASSERT_TRUE(profile->registry[0].properties->entry("gyro-interrupt-calibration"));
  EXPECT_EQ(profile->samplesFile, "samples.txt.gz");
  // The unknown sensor, the second gyro, the string, the fractional type, the registry entry.
  EXPECT_EQ(profile->problems.size(), 5u);
}

TEST(SensorProfileTest, RefusesAProfileWhoseSamplesAreNotBesideIt) {
  // A separator, a dot name and an empty name must each fail the parse, even though the plist
  // around them is well formed.
  const char* const names[] = {"../samples.txt", "..", ".", "", "sub/samples.txt", "/etc/passwd"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    auto profile = parse(plist(std::string("<key>Samples</key><string>") + name + "</string>"));
    EXPECT_FALSE(profile.ok());
  }
  EXPECT_FALSE(parse(plist("")).ok()) << "no samples file";
  EXPECT_FALSE(parse("<plist><array/></plist>").ok());
  EXPECT_FALSE(parse("not a plist").ok());
  // Samples alone is enough for a profile; Sensors and Registry may be absent.
  auto empty = parse(plist("<key>Samples</key><string>s.txt</string>"));
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->sensors.empty()) << "no sensor is invented";
}

}  // namespace
