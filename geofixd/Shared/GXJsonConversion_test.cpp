/*
 * Checks both conversion directions: JSON text into a dictionary with typed entries, a value into
 * compact text, a round trip through both, and the empty results for input that has no conversion.
 */
#include "geofixd/Shared/GXJsonConversion.h"

#include <gtest/gtest.h>

namespace {

TEST(GXJsonConversionTest, DictionaryFromJsonString) {
  plat::ValueRef d = dictionaryFromJsonString(R"({"tile":"a","n":2,"list":[1,2.5,null],"ok":true})");
  ASSERT_TRUE(d);
  ASSERT_TRUE(d->is(plat::Kind::Dictionary));
  EXPECT_EQ(d->entry("tile")->str(), "a");
  int64_t n = 0;
  EXPECT_TRUE(d->entry("n")->numberAs(n));
  EXPECT_EQ(n, 2);
  EXPECT_EQ(d->entry("list")->size(), 3u);
  EXPECT_TRUE(d->entry("ok")->boolValue());

  // The last text is a well-formed object but for the stray 0xff byte, which the UTF-8 check turns
  // away before the parser runs.
  for (const char* text : {"[1,2]", "5", "\"x\"", "null", "{\"a\":", "", "{\"a\":\"\xff\"}"})
    EXPECT_EQ(dictionaryFromJsonString(text), nullptr) << text;
}

TEST(GXJsonConversionTest, JsonStringFromObjectIsCompactUtf8) {
  plat::ValueRef inner = plat::Value::array({plat::Value::int32(1), plat::Value::float64(2.5), plat::Value::null()});
  plat::ValueRef d = plat::Value::dictionary();
  d->setEntry("name", plat::Value::string("Z\xc3\xbcrich"));
  d->setEntry("values", inner);
  d->setEntry("on", plat::Value::boolean(false));
  // The entries were set as name, values, on but are expected in key order, and the two bytes of
  // the umlaut stay raw.
  EXPECT_EQ(jsonStringFromObject(d), "{\"name\":\"Z\xc3\xbcrich\",\"on\":false,\"values\":[1,2.5,null]}");
  EXPECT_EQ(jsonStringFromObject(plat::Value::string("s")), "\"s\"");

  // Round trip.
  plat::ValueRef back = dictionaryFromJsonString(jsonStringFromObject(d));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->equals(*d));

  // No JSON form.
  EXPECT_EQ(jsonStringFromObject(plat::Value::data({1, 2})), "");
  EXPECT_EQ(jsonStringFromObject(nullptr), "");
}

}  // namespace
