/*
 * Checks the tile set registry, a set's defaults, folder mode and JSON form, and the named-value
 * lookup of the CSV parser. The registry is static and lasts as long as the process, so the first
 * test must see type 0 before something registers it. The parser tests work on plain string
 * vectors and need no files.
 */
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesSet.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>

#include "geofixd/Daemon/Providers/Location/Tiles/GXCsvParser.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

// The opening lookup relies on an untouched slot 0. The sets are locals, so the pointer left in
// the registry must not be followed once this test has ended.
TEST(TilesSetTest, RegistryFindsTheLatestSetOfAType) {
  EXPECT_EQ(GXTilesSet::getTilesSet(0), nullptr);  // before registration
  EXPECT_EQ(GXTilesSet::getTilesSet(10), nullptr);
  EXPECT_EQ(GXTilesSet::getTilesSet(static_cast<uint32_t>(-1)), nullptr);
  GXTilesSet first(0, GXTilesSet::defaultRootDirectory("tiles"), "https://tiles.invalid/1/v1");
  GXTilesSet second(0, GXTilesSet::defaultRootDirectory("tiles"), "https://tiles.invalid/1/v2");
  GXTilesSet outside(11, GXTilesSet::defaultRootDirectory("transit"), "");
  GXTilesSet::registerTilesSet(&first);
  EXPECT_EQ(GXTilesSet::getTilesSet(0), &first);
  GXTilesSet::registerTilesSet(&second);
  GXTilesSet::registerTilesSet(&outside);
  EXPECT_EQ(GXTilesSet::getTilesSet(0), &second);
  EXPECT_EQ(GXTilesSet::getTilesSet(11), nullptr);
}

TEST(TilesSetTest, DefaultsDirectoryAndJson) {
  GXTilesSet set(2, GXTilesSet::defaultRootDirectory("tiles_cell"), "https://tiles.invalid/3/v1");
  EXPECT_EQ(set.name, "gsm");
  EXPECT_EQ(set.maxTileAge, 604800);
  EXPECT_EQ(set.maxTileDataAge, 8035200);
  EXPECT_EQ(set.maxNumOfTiles, 100);
  EXPECT_EQ(set.subGridWidth, 256u);
  EXPECT_TRUE(set.isProtected);
  EXPECT_EQ(set.knownCache, nullptr);
  struct stat st {};
  ASSERT_EQ(::stat(set.directory.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::ostringstream out;
  {
    // The writers live in an inner scope, so their destructors have run before the text is read.
    GX::Log::JSON::ostream os(out);
    GX::Log::JSON::value_ostream slot(os);
    write_value(slot, set);
  }
  EXPECT_EQ(out.str(), R"({"type":"GSM","isActive":false,"numberOfDownloadedTile":0,"name":"gsm"})");
}

TEST(CsvParserTest, NamedValuesByOffset) {
  const GXCsvParser::StringsVector fields{"mcc", "310", "mnc", "26"};
  std::optional<std::string> text;
  EXPECT_TRUE(GXCsvParser::getValue(fields, "mnc", 1, text));
  EXPECT_EQ(text, "26");
  // "mnc" is at index 2, so offset 2 asks for index 4, one past the last of the four fields. The
  // text output is reset here, while the numeric outputs below keep their value.
  EXPECT_FALSE(GXCsvParser::getValue(fields, "mnc", 2, text));
  EXPECT_FALSE(text.has_value());
  // A value matches as well as a name: "310" at index 1, plus 1, gives "mnc".
  EXPECT_TRUE(GXCsvParser::getValue(fields, "310", 1, text));
  EXPECT_EQ(text, "mnc");
  EXPECT_FALSE(GXCsvParser::getValue(fields, "lac", 1));
  // A negative offset from index 0 points before the first field and is refused.
  EXPECT_FALSE(GXCsvParser::getValue(fields, "mcc", -1));
  int32_t mcc = -1;
  EXPECT_TRUE(GXCsvParser::getValue(fields, "mcc", 1, mcc));
  EXPECT_EQ(mcc, 310);
  int8_t narrow = 0;
  EXPECT_TRUE(GXCsvParser::getValue(fields, "mcc", 1, narrow));
  // 310 does not fit in eight bits: 310 - 256 = 54 is what stays.
  EXPECT_EQ(narrow, static_cast<int8_t>(310));
  double d = 7;
  EXPECT_FALSE(GXCsvParser::getValue(fields, "hUnc", 1, d));
  EXPECT_EQ(d, 7);
  // The first match decides, even when its offset runs past the end.
  const GXCsvParser::StringsVector twice{"a", "1", "b", "a"};
  EXPECT_FALSE(GXCsvParser::getValue(twice, "a", 4));
}

TEST(CsvParserTest, TypedValuesConvertAndTruncateToTheirWidth) {
  const GXCsvParser::StringsVector fields{"f", "2.5", "big", "-4294967298", "u", "18446744073709551615",
                                          "s", "70000"};
  float f = 0;
  double d = 0;
  long l = 0;
  long long ll = 0;
  unsigned long long u = 0;
  int16_t s = 0;
  EXPECT_TRUE(GXCsvParser::getValue(fields, "f", 1, f));
  EXPECT_TRUE(GXCsvParser::getValue(fields, "f", 1, d));
  EXPECT_TRUE(GXCsvParser::getValue(fields, "big", 1, l));
  EXPECT_TRUE(GXCsvParser::getValue(fields, "big", 1, ll));
  EXPECT_TRUE(GXCsvParser::getValue(fields, "u", 1, u));
  EXPECT_TRUE(GXCsvParser::getValue(fields, "s", 1, s));
  EXPECT_EQ(f, 2.5f);
  EXPECT_EQ(d, 2.5);
  // -4294967298 is below the 32-bit range, so this needs a 64-bit long.
  EXPECT_EQ(l, -4294967298L);
  EXPECT_EQ(ll, -4294967298LL);
  EXPECT_EQ(u, 18446744073709551615ULL);
  // 70000 - 65536 = 4464 is the value left in sixteen bits.
  EXPECT_EQ(s, static_cast<int16_t>(70000));
  // A missing name leaves every output as it was.
  EXPECT_FALSE(GXCsvParser::getValue(fields, "hUnc", 1, f));
  EXPECT_FALSE(GXCsvParser::getValue(fields, "hUnc", 1, l));
  EXPECT_FALSE(GXCsvParser::getValue(fields, "hUnc", 1, ll));
  EXPECT_FALSE(GXCsvParser::getValue(fields, "hUnc", 1, u));
  EXPECT_FALSE(GXCsvParser::getValue(fields, "hUnc", 1, s));
  EXPECT_EQ(f, 2.5f);
  EXPECT_EQ(l, -4294967298L);
  EXPECT_EQ(ll, -4294967298LL);
  EXPECT_EQ(u, 18446744073709551615ULL);
  EXPECT_EQ(s, static_cast<int16_t>(70000));
}

}  // namespace
