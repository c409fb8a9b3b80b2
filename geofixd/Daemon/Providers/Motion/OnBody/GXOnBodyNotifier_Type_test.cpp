/*
 * Checks the parameter record at two levels: its exact bytes, and the source its values come from.
 * The byte tests compare built-in sets with records packed independently by Python, so a moved or
 * resized field shows up as a mismatch. The dictionary tests start from one complete dictionary,
 * spoil a single aspect at a time, and use both the result and the log to tell which source was
 * chosen.
 */
#include "geofixd/Daemon/Providers/Motion/OnBody/GXOnBodyNotifier_Type.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/testing/ShellQuote.h"
#include "platform/testing/TempPattern.h"
#include "platform/value/Value.h"

namespace {

using GXOnBodyNotifier_Type::Params;
using ::testing::HasSubstr;

// Comparing all the bytes covers the reserved ones as well, which a field-by-field comparison
// could miss.
std::vector<uint8_t> bytesOf(const Params& p) {
  std::vector<uint8_t> b(sizeof p);
  std::memcpy(b.data(), &p, sizeof p);
  return b;
}

// The record Python's struct lays out for `fields` (a tuple expression).
std::vector<uint8_t> pythonRecord(const std::string& fields) {
  const std::string out = plat::testing::scratchFileRemovedAtExit("onbody_record.XXXXXX");
  // The format takes 21 values in record order and packs them little-endian without padding: 36
  // bytes for nine floats, 16 for four integers, 12 for three floats, 4 for the unsigned, 4 for a
  // float, 3 for the single bytes and 2 of zero fill, 77 in all.
  const std::string script = "import struct\nopen(" + plat::testing::pythonQuoted(out) +
                             ", 'wb').write(struct.pack('<9f4i3fIf3B2x', *" + fields + "))\n";
  const std::string command = "python3 -c " + plat::testing::shellQuoted(script);
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(out, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(GXOnBodyParamsRecord, BuiltInSetsByteForByte) {
  EXPECT_EQ(Params::parameterSetForHardware(33), 1);
  EXPECT_EQ(Params::parameterSetForHardware(73), 6);
  EXPECT_EQ(Params::parameterSetForHardware(66), 9);
  const Params set1 = Params::forParameterSet(Params::parameterSetForHardware(33));
  EXPECT_EQ(bytesOf(set1), pythonRecord("(1.3261236, 5.385377, -5.137031, 0, -0.11691429, 0, 0, 0.316, 10,"
                                        " 1, 25, 77, 127, 1.2, 0.35, 0, 3, 0.75, 0, 0, 1)"));
  const Params set8 = Params::forParameterSet(8);
  EXPECT_EQ(bytesOf(set8), pythonRecord("(-1.2106267, 2.2505417, -0.17463207, 0, -0.010418762, 0, 0, 0.05, 10,"
                                        " 1, 25, 26, 127, 1.2, 0.7, 0.51, 12, 0.2, 1, 1, 8)"));
  Params nine = Params::forParameterSet(9);
  // Only the set number is evened out, so the comparison shows that everything else in sets 6 and
  // 9 agrees.
  nine.parameterSet = 6;
  EXPECT_EQ(bytesOf(nine), bytesOf(Params::forParameterSet(6)));  // sets 6 and 9 hold the same values
  // Besides 0 and 24, these are numbers next to supported ones, such as 32 before 33, 47 between
  // 46 and 48, and 74 after 73. Each must give a record of 77 zero bytes, set number included.
  for (int outside : {0, 24, 32, 37, 47, 59, 74}) {
    EXPECT_EQ(Params::parameterSetForHardware(outside), 0) << outside;
    EXPECT_EQ(bytesOf(Params::forParameterSet(Params::parameterSetForHardware(outside))),
              std::vector<uint8_t>(77, 0));
  }
}

// Makes a dictionary that is accepted whenever theta0 is usable. The eighteen listed keys get the
// value 2, the two flags bring the total to twenty, and a few entries are then overwritten to
// exercise conversions.
plat::ValueRef complete(double theta0) {
  const char* keys[] = {"MVOnBodyStatusManagerClassifierTheta0", "MVOnBodyStatusManagerClassifierTheta1",
                        "MVOnBodyStatusManagerClassifierTheta2", "MVOnBodyStatusManagerClassifierTheta3",
                        "MVOnBodyStatusManagerClassifierTheta4", "MVOnBodyStatusManagerClassifierTheta5",
                        "MVOnBodyStatusManagerClassifierMinLowPower", "MVOnBodyStatusManagerClassifierMaxLowPower",
                        "MVOnBodyStatusManagerClassifierMaxHighPower", "MVOnBodyStatusManagerLowBandStart",
                        "MVOnBodyStatusManagerLowBandStop", "MVOnBodyStatusManagerHighBandStart",
                        "MVOnBodyStatusManagerHighBandStop", "MVOnBodyStatusManagerWakeThreshold",
                        "MVOnBodyStatusManagerOddsThreshold", "MVOnBodyStatusManagerAngleMetricThreshold",
                        "MVOnBodyStatusManagerMedianFilterSize", "MVOnBodyStatusManagerConfidenceThreshold"};
  plat::ValueRef d = plat::Value::dictionary();
  for (const char* k : keys) d->setEntry(k, plat::Value::float64(2));
  d->setEntry("MVOnBodyStatusManagerClassifierTheta0", plat::Value::float64(theta0));
  // This and the next value lie outside the bin range on purpose, one above and one below, to
  // reach both ends of the clamp.
  d->setEntry("MVOnBodyStatusManagerHighBandStop", plat::Value::int32(500));
  d->setEntry("MVOnBodyStatusManagerLowBandStart", plat::Value::int32(-3));
  d->setEntry("MVOnBodyStatusManagerUseHysteresis", plat::Value::boolean(true));
  // A number in place of a boolean, which the reader accepts for a flag.
  d->setEntry("MVOnBodyStatusManagerUseAngleOverride", plat::Value::int32(0));
  return d;
}

TEST(GXOnBodyParamsDictionary, SourcesInOrder) {
  // Taken from the device the test runs as, so the fallback checks do not depend on one hardware
  // type.
  const Params builtIn;
  {
    plat::ValueRef d = complete(7);
    // One missing key is enough to reject the whole dictionary; the other nineteen values must not
    // leak into the result.
    d->removeEntry("MVOnBodyStatusManagerOddsThreshold");
    GXLogCapture log;
    EXPECT_EQ(bytesOf(Params::getParams(d, nullptr)), bytesOf(builtIn));
    const std::string text = log.text();
    EXPECT_THAT(text, HasSubstr("Invalid parameters received:"));
    EXPECT_THAT(text, HasSubstr("Using the hardcoded parameters"));
    EXPECT_THAT(text, HasSubstr("WARNING"));
  }
  {
    // Each block captures its own log, so a message from an earlier case cannot satisfy a later
    // check.
    GXLogCapture log;
    const Params p = Params::getParams(complete(7), nullptr);
    EXPECT_THAT(log.text(), HasSubstr("Using the default parameters"));
    EXPECT_EQ(p.theta0, 7.f);
    EXPECT_EQ(p.oddsThreshold, 2.f);
    EXPECT_EQ(p.medianFilterSize, 2u);
    EXPECT_EQ(p.highBandStop, 127);  // bins clamped to 0..127
    EXPECT_EQ(p.lowBandStart, 0);
    EXPECT_EQ(p.useHysteresis, 1);
    EXPECT_EQ(p.useAngleOverride, 0);
    EXPECT_EQ(p.parameterSet, builtIn.parameterSet);
  }
  {
    plat::ValueRef top = complete(7);
    top->removeEntry("MVOnBodyStatusManagerClassifierTheta5");  // the top level incomplete
    plat::ValueRef byMaker = plat::Value::dictionary();
    byMaker->setEntry("Acme", complete(9));
    top->setEntry("MVOnBodyStatusManagerManufacturer", byMaker);
    GXLogCapture log;
    // The nested entry is complete and wins with theta0 of 9, although the top level could not be
    // used by itself.
    EXPECT_EQ(Params::getParams(top, "Acme").theta0, 9.f);
    EXPECT_THAT(log.text(), HasSubstr("Using the manufacturer specific parameters (Acme)"));
    // With no entry for this name the reader turns to the top level, finds it incomplete and ends
    // at the built-in values.
    EXPECT_EQ(bytesOf(Params::getParams(top, "Other")), bytesOf(builtIn));
  }
  // The first two fail the check on the double itself. The last passes it and fails only once
  // narrowed to a float.
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300}) {
    GXLogCapture log;
    EXPECT_EQ(bytesOf(Params::getParams(complete(bad), nullptr)), bytesOf(builtIn)) << bad;
    EXPECT_THAT(log.text(), HasSubstr("Using the hardcoded parameters"));
  }
  plat::ValueRef text = complete(1);
  // The key is present, so the completeness check passes and the rejection comes from reading the
  // value.
  text->setEntry("MVOnBodyStatusManagerOddsThreshold", plat::Value::string("high"));
  EXPECT_EQ(bytesOf(Params::getParams(text, nullptr)), bytesOf(builtIn));
  EXPECT_FALSE(Params::isValid(nullptr));
  GXLogCapture log;
  EXPECT_FALSE(Params::isValid(plat::Value::string("not a dictionary")));
  EXPECT_THAT(log.text(), HasSubstr("Invalid parameters received:"));
}

}  // namespace
