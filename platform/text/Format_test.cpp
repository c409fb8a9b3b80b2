#include "platform/text/Format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

using plat::text::format;

TEST(FormatTest, EachConversionPrintsItsType) {
  struct Case {
    std::string got;
    std::string want;
  };
  const std::string file = "RWLogger.cpp";
  const Case cases[] = {
      {format("[%@:%d] %@", file, 42, "text"), "[RWLogger.cpp:42] text"},
      {format("%ld|%lld|%lu", int64_t{-5}, int64_t{1} << 40, uint64_t{18446744073709551615u}),
       "-5|1099511627776|18446744073709551615"},
      {format("%x %X %02x %08x", 255u, 255u, 10, 0x1a2b), "ff FF 0a 00001a2b"},
      {format("%s and %f, %.2f", "c text", 1.5, 2.0), "c text and 1.500000, 2.00"},
      {format("100%% of %@", nullptr), "100% of (null)"},
      {format("%5d|%-5d|%05d", 42, 42, 42), "   42|42   |00042"},
      {format("%@", plat::Value::int32(7)), "7"},
      {format("%@", plat::Value::string("from a value")), "from a value"},
      {format("%lu-%lf", 3ul, 2.5), "3-2.500000"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(FormatTest, MissingAndMistypedArgumentsPrintMarkers) {
  EXPECT_EQ(format("%@ and %@", "one"), "one and <missing>");
  EXPECT_EQ(format("%d %s %f"), "<missing> <missing> <missing>");
  EXPECT_EQ(format("%d", "text"), "<%d: C text>");
  EXPECT_EQ(format("%s", 5), "<%s: int32>");
  EXPECT_EQ(format("%@", 1.0), "<%@: double>");
  EXPECT_EQ(format("%f", 1), "<%f: int32>");
  // An integer prints when its value fits the conversion, never truncated.
  EXPECT_EQ(format("%d", int64_t{5}), "5");
  EXPECT_EQ(format("%d", int64_t{1} << 40), "<%d: int64>");
  EXPECT_EQ(format("%lld", uint64_t{1} << 63), "<%lld: uint64>");
  EXPECT_EQ(format("%x", -1), "ffffffff");
  // Later arguments stay in step after a marker.
  EXPECT_EQ(format("%d %@", "x", "y"), "<%d: C text> y");
}

TEST(FormatTest, UnknownConversionsAndExtraArgumentsAreHarmless) {
  EXPECT_EQ(format("%n %y %", 1), "%n %y %");
  EXPECT_EQ(format("trailing %l"), "trailing %l");
  EXPECT_EQ(format("plain", 1, "two"), "plain");
  // Outside text as an argument is never read as a format.
  EXPECT_EQ(format("%@", "%s%s%n%@"), "%s%s%n%@");
}

// A date a file holds may be NaN or beyond any calendar; it still prints a
// real date rather than one out of a conversion that overflowed.
TEST(FormatTest, DatesPastTheCalendarPrintItsEdges) {
  struct Case {
    double reference;
    std::string want;
  };
  const Case cases[] = {
      {0, "2001-01-01 00:00:00 +0000"},
      {std::nan(""), "2001-01-01 00:00:00 +0000"},
      {1e300, "9999-12-31 23:59:59 +0000"},
      {9.3e18, "9999-12-31 23:59:59 +0000"},
      {std::numeric_limits<double>::infinity(), "9999-12-31 23:59:59 +0000"},
      {-1e300, "1-01-01 00:00:00 +0000"},
  };
  for (const auto& c : cases) EXPECT_EQ(format("%@", plat::Value::date(c.reference)), c.want) << c.reference;
}

// Before 1970 a date with a fraction lies in the second below it.
TEST(FormatTest, DatesBefore1970ShowTheSecondTheyLieIn) {
  struct Case {
    double reference;
    std::string want;
  };
  const Case cases[] = {
      {-978307200.5, "1969-12-31 23:59:59 +0000"},
      {-978307200.0, "1970-01-01 00:00:00 +0000"},
      {-978307260.25, "1969-12-31 23:58:59 +0000"},
      {-0.5, "2000-12-31 23:59:59 +0000"},
  };
  for (const auto& c : cases) EXPECT_EQ(format("%@", plat::Value::date(c.reference)), c.want) << c.reference;
}

TEST(FormatTest, PlaceholdersListWhatAFormatAsksFor) {
  EXPECT_EQ(plat::text::placeholders("[%@:%d] %@ %% %lu %02x %s %.1f"),
            (std::vector<char>{'@', 'd', '@', 'u', 'u', 's', 'f'}));
}

}  // namespace
