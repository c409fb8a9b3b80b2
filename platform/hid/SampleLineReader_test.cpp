/*
 * Checks the line reader through parseAll(): one text with a good line of each type, and one where
 * bad lines stand between two good ones. Together they pin down what is accepted, what is refused
 * and how line numbers are reported.
 */
#include "platform/hid/SampleLineReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Reader = plat::hid::SampleLineReader;

TEST(SampleLineReaderTest, ReadsTheDaemonsLinesOfEachType) {
  // Also covers a log prefix before "Type,", a CRLF ending, a blank line and a last line without a
  // newline.
  const std::string text =
      "2027-01-04 04:40:00.000 SENSOR Type,Accelerometer,x,0.25000000000000000000,y,-0.5,z,-1,timestamp,0.01\n"
      "Type,Gyro,x,0.1,y,0.2,z,0.3,timestamp,0.02,subType,196608,sampleNum%3,0,triggerEnabled,0,triggerOn,0\r\n"
      "\n"
      "Type,Magnetometer,x,22,y,5,z,-40,timestamp,0.03\n"
      "Type,Pressure,pressure,101.325000,temperature,28.750,timestamp,1.000000";
  std::vector<plat::Status> errors;
  std::vector<Reader::Sample> samples = Reader::parseAll(text, &errors);
  // The blank line is skipped without being reported.
  EXPECT_TRUE(errors.empty());
  ASSERT_EQ(samples.size(), 4u);
  EXPECT_EQ(samples[0].kind, Reader::Kind::kAccelerometer);
  EXPECT_DOUBLE_EQ(samples[0].x, 0.25);
  EXPECT_DOUBLE_EQ(samples[0].z, -1);
  EXPECT_DOUBLE_EQ(samples[0].offset, 0.01);
  EXPECT_EQ(samples[1].kind, Reader::Kind::kGyro);
  EXPECT_EQ(samples[1].flags, 196608u);
  EXPECT_EQ(samples[2].kind, Reader::Kind::kMagnetometer);
  EXPECT_EQ(samples[3].kind, Reader::Kind::kPressure);
  EXPECT_DOUBLE_EQ(samples[3].pressure, 101.325);
  EXPECT_DOUBLE_EQ(samples[3].temperature, 28.75);
}

TEST(SampleLineReaderTest, BadLinesAreReportedWithTheirNumberAndSkipped) {
  // Each line breaks one rule. 4294967296 is one more than 32 bits hold, and the last line has
  // more fields than the reader's array.
  const char* const bad[] = {
      "no type here",
      "Type,Thermometer,t,1,timestamp,0",
      "Type,Accelerometer,x,1,y,2,z,3",                         // a field short
      "Type,Accelerometer,y,1,x,2,z,3,timestamp,0",             // keys out of order
      "Type,Accelerometer,x,nan,y,2,z,3,timestamp,0",
      "Type,Accelerometer,x,inf,y,2,z,3,timestamp,0",
      "Type,Accelerometer,x,1e999,y,2,z,3,timestamp,0",
      "Type,Accelerometer,x,1,y,2,z,3,timestamp,-0.5",
      "Type,Accelerometer,x,1x,y,2,z,3,timestamp,0",
      "Type,Accelerometer,x,,y,2,z,3,timestamp,0",
      "Type,Gyro,x,0,y,0,z,0,timestamp,0,subType,4294967296,sampleNum%3,0,triggerEnabled,0,triggerOn,0",
      "Type,Gyro,x,0,y,0,z,0,timestamp,0,subType,-1,sampleNum%3,0,triggerEnabled,0,triggerOn,0",
      "Type,Pressure,pressure,1,temperature,2,timestamp,3,extra,4",
      "Type,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,",
  };
  // A good line on each side shows that reading goes on after the bad ones.
  std::string text = "Type,Accelerometer,x,0,y,0,z,-1,timestamp,0\n";
  for (const char* line : bad) text += std::string(line) + "\n";
  text += "Type,Accelerometer,x,0,y,0,z,-1,timestamp,0.01\n";
  std::vector<plat::Status> errors;
  std::vector<Reader::Sample> samples = Reader::parseAll(text, &errors);
  ASSERT_EQ(samples.size(), 2u);
  EXPECT_DOUBLE_EQ(samples[1].offset, 0.01);
  // One error per bad line, in order, which lets the loop pair errors[i] with bad[i].
  ASSERT_EQ(errors.size(), std::size(bad));
  for (size_t i = 0; i < errors.size(); ++i) {
    SCOPED_TRACE(bad[i]);
    EXPECT_EQ(errors[i].code(), plat::StatusCode::kInvalidArgument);
    EXPECT_EQ(errors[i].message().rfind("line " + std::to_string(i + 2) + ": ", 0), 0u) << errors[i].message();
  }
}

}  // namespace
