#include "geofixd/Shared/GXJsonLogging.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>

#include "platform/json/Json.h"

namespace {

using GX::Log::JSON::object_ostream;
using GX::Log::JSON::value_ostream;
using plat::Value;

std::string serialize(const plat::ValueRef& value) {
  std::ostringstream out;
  GX::Log::JSON::ostream os(out);
  {
    value_ostream slot(os);
    slot.write(value);
  }
  return out.str();
}

template <class F>
std::string inObject(F&& fill) {
  std::ostringstream out;
  GX::Log::JSON::ostream os(out);
  {
    object_ostream object(os);
    fill(object);
  }
  return out.str();
}

TEST(GXJsonLoggingTest, WritesEachKind) {
  Value::Dict entries;
  entries["b"] = Value::int32(2);
  entries["a\"q"] = Value::string("x");
  entries["list"] = Value::array({Value::null(), Value::boolean(true), Value::string("s")});

  struct Case {
    plat::ValueRef value;
    std::string json;
  } cases[] = {
      {nullptr, "null"},
      {Value::null(), "null"},
      {Value::int16(7), "7"},
      {Value::int64(1234567), "1.23457e+06"},
      {Value::float64(0.1), "0.1"},
      {Value::boolean(true), "1"},
      {Value::boolean(false), "0"},
      {Value::string("a\"b\n\xc3\xa9"), "\"a\\\"b\\n\xc3\xa9\""},
      {Value::array(), "[]"},
      {Value::set({Value::int32(1), Value::string("two")}), "[1,\"two\"]"},
      {Value::dictionary(entries), R"({"a\"q":"x","b":2,"list":[null,1,"s"]})"},
      {Value::error("com.zarvo.test", -1, "broken"), R"({"code":-1,"domain":"com.zarvo.test","userInfo":null})"},
      {Value::error("", 9223372036854775807LL, "x"), R"({"code":9223372036854775807,"domain":null,"userInfo":null})"},
      {Value::object("<Tile 3>"), R"({"class":"object","description":"<Tile 3>"})"},
      {Value::data({0x01, 0xab}), R"({"class":"data","description":"<01ab>"})"},
      {Value::date(0), R"({"class":"date","description":"2001-01-01 00:00:00 +0000"})"},
      // Half a second before 1970 lies in 1969's last second.
      {Value::date(-978307200.5), R"({"class":"date","description":"1969-12-31 23:59:59 +0000"})"},
  };
  for (const Case& c : cases) {
    const std::string json = serialize(c.value);
    EXPECT_EQ(json, c.json);
    EXPECT_TRUE(plat::json::parse(json).ok()) << json;
  }
  EXPECT_EQ(serialize(Value::float64(std::nan(""))), "NaN");
  EXPECT_EQ(serialize(Value::array({Value::float64(-INFINITY)})), "[-Infinity]");
}

TEST(GXJsonLoggingTest, KeysStandForTheirValues) {
  EXPECT_EQ(inObject([](object_ostream& o) { GXJsonWriteDictionaryEntry(o, Value::int32(7), Value::string("a")); }),
            R"({"7":"a"})");
  EXPECT_EQ(inObject([](object_ostream& o) {
              GXJsonWriteDictionaryEntry(o, Value::null(), Value::float64(0.1));
              GXJsonWriteDictionaryEntry(o, Value::float64(0.1), nullptr);
              GXJsonWriteDictionaryEntry(o, Value::string("k\t"), Value::boolean(false));
            }),
            R"({"null":0.1,"0.1":null,"k\t":0})");

  const plat::ValueRef object = Value::object("thing");
  const std::string key = gx_json_serializeKey(*object);
  char expected[80];
  std::snprintf(expected, sizeof expected, "<object: %p>", static_cast<const void*>(object.get()));
  EXPECT_EQ(key, expected);
  EXPECT_EQ(gx_json_serializeKey(*Value::boolean(true)), "1");
  EXPECT_EQ(gx_json_serializeKey(*Value::int64(-12)), "-12");
}

TEST(GXJsonLoggingTest, MisuseRaisesTheWritersErrors) {
  // A dictionary key without UTF-8 text.
  Value::Dict entries;
  entries["bad\xff"] = Value::int32(1);
  try {
    serialize(Value::dictionary(entries));
    FAIL() << "key accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "nullptr key not allowed");
  }
  EXPECT_THROW(inObject([](object_ostream& o) { GXJsonWriteDictionaryEntry(o, nullptr, Value::null()); }),
               std::runtime_error);

  // A slot that already holds a value.
  std::ostringstream out;
  GX::Log::JSON::ostream os(out);
  value_ostream slot(os);
  slot.write(1);
  for (const plat::ValueRef& v : {Value::string("s"), Value::array(), Value::error("d", 1, "e"), Value::null()}) {
    try {
      gx_json_serializeValue(*v, slot);
      ADD_FAILURE() << "second value accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Attempt to write value multiple times");
    }
  }
}

TEST(GXJsonLoggingTest, DictionaryEntriesBecomeRecordMembers) {
  Value::Dict entries;
  entries["count"] = Value::int32(3);
  entries["name"] = Value::string("x");
  const std::string json = inObject([&](object_ostream& o) {
    o.write("_msg", "m");
    GXJsonWriteDictionaryEntries(o, *Value::dictionary(entries));
    GXJsonWriteDictionaryEntries(o, *Value::string("not a dictionary"));
  });
  EXPECT_EQ(json, R"({"_msg":"m","count":3,"name":"x"})");
}

}  // namespace
