/*
 * Exercises the streaming JSON writer from single strings and numbers up to whole records in a log
 * file. The in-memory tests render into a string stream and compare the exact text, since spacing,
 * key order and digit counts are part of the format. Generated strings are also handed to strict
 * parsers, so that expected text which is itself bad JSON would be noticed. The file tests write
 * through the logger, read the lines back and pick out those that start with an opening brace.
 */
#include "geofixd/Shared/GXJsonLogWriter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "geofixd/Daemon/Utilities/GXSettings.h"
#include "geofixd/Shared/GXLog.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/testing/GXJsonTestSupport.h"
#include "geofixd/Shared/testing/GXTestLogFile.h"
#include "platform/json/Json.h"

namespace {

using GX::Log::JSON::array_ostream;
using GX::Log::JSON::object_ostream;
using GX::Log::JSON::reference_time;
using GX::Log::JSON::value_ostream;

// Goes through the string_view form, so a NUL inside the text is escaped like any other control
// byte; the pointer form would stop there.
std::string escaped(std::string_view text) {
  std::ostringstream out;
  GX::Log::JSON::write_escaped_str(out, text);
  return out.str();
}

TEST(GXJsonLogWriterTest, EscapesTextAsValidJson) {
  struct Case {
    std::string in, out;
  } cases[] = {
      // Quote, lone backslash, tab; a ready-made escape passes through.
      {"a\"b\\c\td\\u0041", R"("a\"b\\c\td\u0041")"},
      {"\b\n\f\r", R"("\b\n\f\r")"},
      // Other control bytes have no raw form in a JSON string.
      {"x\x01y\x0bz\x1f", R"("x\u0001y\u000bz\u001f")"},
      {std::string("n\0n", 3), R"("n\u0000n")"},
      {"\x7f", "\"\x7f\""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      // Bytes that are not UTF-8 (stray continuation, overlong, encoded
      // surrogate, truncated sequence).
      {"a\xff" "b", R"("a\ufffdb")"},
      {"\x80", R"("\ufffd")"},
      {"\xc0\xaf", R"("\ufffd\ufffd")"},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"\xe2\x82", R"("\ufffd\ufffd")"},
      // Escapes: a surrogate pair passes, a lone surrogate or a short escape
      // gets its backslash doubled.
      {"\\ud83d\\ude00", R"("\ud83d\ude00")"},
      {"\\ud800x", R"("\\ud800x")"},
      {"\\udc00", R"("\\udc00")"},
      {"\\u12", R"("\\u12")"},
      {"\\uABCDe", R"("\uABCDe")"},
      {"end\\", R"("end\\")"},
      {"", R"("")"},
  };
  // Outputs are gathered so that the strict parser checks them all in one call after the loop.
  std::vector<std::string> all;
  for (const Case& c : cases) {
    EXPECT_EQ(escaped(c.in), c.out) << c.out;
    all.push_back(escaped(c.in));
  }
  EXPECT_EQ(pythonRejects(all), "");
  // Control for the check above: if the checker let a raw 0x01 byte through, its empty answer for
  // the real outputs would prove nothing.
  EXPECT_NE(pythonRejects({"\"\x01\""}), "") << "the checker itself accepts raw control bytes";

  std::ostringstream out;
  // The cast picks the pointer overload, the one that turns null into a bare token without quotes.
  GX::Log::JSON::write_escaped_str(out, static_cast<const char*>(nullptr));
  EXPECT_EQ(out.str(), "null");
}

TEST(GXJsonLogWriterTest, ArbitraryBytesStayReadable) {
  // Every byte string gives a string that strict parsers read; text that is
  // UTF-8 and holds no backslash reads back unchanged.
  std::mt19937 random(7);
  // The fixed seed repeats the same texts on each run, so a failure can be reproduced.
  std::vector<std::string> documents;
  for (int n = 0; n < 400; ++n) {
    std::string text(random() % 24, '\0');
    for (char& c : text) {
      // Three of the eight picks favour a backslash, a "u" or one of five hex digits; the others
      // take any byte value. Uniform bytes would rarely line up into an escape or a surrogate,
      // which are the paths with the most cases.
      const unsigned pick = random() % 8;
      c = static_cast<char>(pick == 0 ? '\\' : pick == 1 ? 'u' : pick == 2 ? "0dD8f"[random() % 5] : random() % 256);
    }
    const std::string json = escaped(text);
    documents.push_back(json);
    plat::StatusOr<plat::ValueRef> result = plat::json::parse(json);
    ASSERT_TRUE(result.ok()) << result.status().toString() << " for " << json;
    const plat::ValueRef parsed = *result;
    if (plat::Value::isValidUtf8(text) && text.find('\\') == std::string::npos) {
      EXPECT_EQ(parsed->str(), text);
    }
  }
  EXPECT_EQ(pythonRejects(documents), "");
}

TEST(GXJsonLogWriterTest, FormatsNumbersAndScalars) {
  // Doubles keep six significant digits, so 1234567.0 becomes 1.23457e+06 while the integer
  // 1234567 keeps every digit. Reference times have three decimals and a minimum width of 13:
  // 0.500 is five characters and gets eight blanks, 480000000.123 is exactly 13 and gets none, and
  // longer numbers are not cut.
  struct Case {
    std::string out, want;
  } cases[] = {
      {renderJson([](value_ostream& s) { s.write(std::nan("")); }), "NaN"},
      {renderJson([](value_ostream& s) { s.write(std::numeric_limits<double>::infinity()); }), "Infinity"},
      {renderJson([](value_ostream& s) { s.write(-std::numeric_limits<double>::infinity()); }), "-Infinity"},
      {renderJson([](value_ostream& s) { s.write(1234567.0); }), "1.23457e+06"},
      {renderJson([](value_ostream& s) { s.write(0.1); }), "0.1"},
      {renderJson([](value_ostream& s) { s.write(37.33182); }), "37.3318"},
      {renderJson([](value_ostream& s) { s.write(-122.03118); }), "-122.031"},
      {renderJson([](value_ostream& s) { s.write(4.8e8); }), "4.8e+08"},
      {renderJson([](value_ostream& s) { s.write(1e-05); }), "1e-05"},
      {renderJson([](value_ostream& s) { s.write(0.5f); }), "0.5"},
      {renderJson([](value_ostream& s) { s.write(1234567); }), "1234567"},
      {renderJson([](value_ostream& s) { s.write(std::numeric_limits<int64_t>::min()); }), "-9223372036854775808"},
      {renderJson([](value_ostream& s) { s.write(std::numeric_limits<uint64_t>::max()); }), "18446744073709551615"},
      {renderJson([](value_ostream& s) { s.write(static_cast<uint32_t>(-1)); }), "4294967295"},
      {renderJson([](value_ostream& s) { s.write(true); }), "true"},
      {renderJson([](value_ostream& s) { s.write(false); }), "false"},
      {renderJson([](value_ostream& s) { s.write(nullptr); }), "null"},
      {renderJson([](value_ostream& s) { s.write(static_cast<const char*>(nullptr)); }), "null"},
      {renderJson([](value_ostream& s) { s.write(std::string("s")); }), "\"s\""},
      {renderJson([](value_ostream& s) { s.write(reference_time{0.5}); }), "        0.500"},
      {renderJson([](value_ostream& s) { s.write(reference_time{480000000.1234}); }), "480000000.123"},
      {renderJson([](value_ostream& s) { s.write(reference_time{-3.25}); }), "       -3.250"},
      // Far beyond any clock, still the whole number.
      {renderJson([](value_ostream& s) { s.write(reference_time{1e20}); }), "100000000000000000000.000"},
      {renderJson([](value_ostream& s) { s.write(reference_time{std::nan("")}); }), "NaN"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.out, c.want);
}

TEST(GXJsonLogWriterTest, EachSlotTakesExactlyOneValue) {
  std::ostringstream out;
  GX::Log::JSON::ostream os(out);
  try {
    value_ostream slot(os);
    slot.write(1);
    // The claim fails before any digit is put out. The slot already counts as written, so its
    // destructor stays quiet and this exception is the one that arrives.
    slot.write(2);
    FAIL() << "second value accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Attempt to write value multiple times");
  }
  try {
    value_ostream slot(os);
    slot.write("x");
    // Opening a container claims the slot first, so the failure comes before an opening brace
    // reaches the stream.
    object_ostream o = slot.object();
    FAIL() << "object opened on a full slot";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Attempt to write value multiple times");
  }
  bool raised = false;
  try {
    object_ostream o(os);
    // The error comes from the slot's destructor at the closing brace of the try block, not from
    // this statement. The object is then destroyed during unwinding and still writes its own
    // closing brace.
    value_ostream unused = o.member("k");
  } catch (const std::runtime_error& e) {
    raised = true;
    EXPECT_STREQ(e.what(), "No value written for object");
  }
  // The exception leaves from the end of the scope, so the flag is what shows that the handler
  // ran.
  EXPECT_TRUE(raised);
  // A slot left empty while another error unwinds does not end the process.
  EXPECT_THROW(
      {
        value_ostream slot(os);
        throw std::logic_error("elsewhere");
      },
      std::logic_error);
  std::ostringstream unused;
  GX::Log::JSON::ostream os2(unused);
  object_ostream o(os2);
  // The null key is refused before a separator or quote is written. The object outlives the check
  // and closes into a stream declared before it, which therefore still exists.
  EXPECT_THROW(o.member(static_cast<const char*>(nullptr)), std::runtime_error);
}

TEST(GXJsonLogWriterTest, WritesMembersElementsAndHeaderInOrder) {
  std::ostringstream out;
  GX::Log::JSON::ostream os(out);
  {
    // The closing brace is written by the destructor, so the text may be compared only after this
    // scope has ended.
    object_ostream record(os);
    // A qa of 0 leaves out the "_qa" member, and the fixed time makes the whole text comparable.
    GX::Log::writeRecordHeader(record, kGXLogStatus, "TILES", "void GXTilesMap::lockedTileSyncClearAll()", 0,
                               "Erasing all locked tile sync maps.", 480000000.123);
  }
  EXPECT_EQ(out.str(),
            R"({"_lvl":"STATUS","_ts":480000000.123,"_cat":"TILES",)"
            R"x("_fn":"void GXTilesMap::lockedTileSyncClearAll()","_msg":"Erasing all locked tile sync maps."})x");

  // Empties the same string stream; the root writer still points at it and needs no renewal.
  out.str("");
  {
    object_ostream record(os);
    // The opposite cases of the header: a null function name gives null, and a qa of 3 adds "_qa"
    // before "_msg".
    GX::Log::writeRecordHeader(record, kGXLogError, "C", nullptr, 3, "m", 0.5);
    record.write("n", 1, "d", 2.5, "b", false, "t", reference_time{1.0}, "v", std::vector<int>{}.size());
    {
      value_ostream v = record.member("nested");
      object_ostream nested = v.object();
      value_ostream w = nested.member("list");
      array_ostream list = w.array();
      list.write(1, "two", 3.0);
      value_ostream inner = list.element();
      // The returned array is a temporary that dies at the end of this statement, which writes
      // "[]" at once. The other containers close in reverse order of declaration when the block
      // ends.
      inner.array();
    }
    // The nested block must have ended by now. All writers share one stream, so a member written
    // earlier would land inside the open list or object.
    value_ostream r = record.member("records");
    GXJsonWriteRecordArray(r, std::vector<int32_t>{4, 5});
  }
  const std::string text = out.str();
  EXPECT_EQ(text,
            R"({"_lvl":"ERROR","_ts":        0.500,"_cat":"C","_fn":null,"_qa":3,"_msg":"m",)"
            R"("n":1,"d":2.5,"b":false,"t":        1.000,"v":0,"nested":{"list":[1,"two",3,[]]},"records":[4,5]})");
  // The padding blanks in front of the times lie outside any string, where JSON allows whitespace.
  EXPECT_TRUE(plat::json::parse(text).ok());
}

class GXJsonLogWriterFileTest : public ::testing::Test {
 protected:
  std::vector<std::string> lines() { return logFile_.lines(); }
  GXTestLogFile logFile_{kGXLogStatus, "logs/test.log"};
  // Initialized from the log file member, so it has to stay declared after it.
  const std::string root_ = logFile_.root();
};

TEST_F(GXJsonLogWriterFileTest, RecordIsOneLineOfTheLogFileOnlyWhenAdmitted) {
  const double before = GX::Log::currentReferenceTime();
  // The quote, line feed and tab in these texts must be escaped, or the record would break into
  // several lines or stop being JSON.
  GX::Log::writeRecord("TILES", kGXLogStatus, "void Tiles::load()", 0, "loaded \"x\"\n",
                       [](object_ostream& r) { r.write("tile", "a\tb", "n", 7); });
  GX::Log::writeRecord("TILES", kGXLogInfo, "void Tiles::load()", 0, "not admitted",
                       [](object_ostream&) { ADD_FAILURE() << "built although not admitted"; });
  std::vector<std::string> records;
  for (const std::string& line : lines())
    if (!line.empty() && line[0] == '{') records.push_back(line);
  // Ends the test here on a wrong count, since the checks below index the first record.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(pythonRejects(records), "");
  const plat::ValueRef r = plat::json::parse(records[0]).valueOr(nullptr);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->entry("_lvl")->str(), "STATUS");
  EXPECT_EQ(r->entry("_cat")->str(), "TILES");
  EXPECT_EQ(r->entry("_fn")->str(), "void Tiles::load()");
  EXPECT_EQ(r->entry("_msg")->str(), "loaded \"x\"\n");
  EXPECT_EQ(r->entry("tile")->str(), "a\tb");
  EXPECT_FALSE(r->entry("_qa"));
  double ts = 0;
  r->entry("_ts")->numberAs(ts);
  // The record holds milliseconds, so the bound is rounded down to match: a start of 10.1234 is
  // written as 10.123, which is less than the start itself but not less than its floor.
  EXPECT_GE(ts, std::floor(before * 1000) / 1000);
  EXPECT_LT(ts, before + 60);
  // Member order is checked on the raw text because lookups by key in the parsed dictionary cannot
  // show it.
  const std::string start = "{\"_lvl\":\"STATUS\",\"_ts\":";
  EXPECT_EQ(records[0].compare(0, start.size(), start), 0) << records[0];
}

TEST_F(GXJsonLogWriterFileTest, RecordCutShortByAnErrorEndsItsLine) {
  EXPECT_THROW(GX::Log::writeRecord("C", kGXLogStatus, "f", 0, "first",
                                    [](object_ostream& r) {
                                      value_ostream v = r.member("x");
                                      v.write(1);
                                      // Raises inside the callback. Unwinding closes the object,
                                      // then the log stream adds a line feed and passes the
                                      // exception on to the caller.
                                      v.write(2);
                                    }),
               std::runtime_error);
  GX::Log::writeRecord("C", kGXLogStatus, "f", 0, "second", [](object_ostream&) {});
  std::vector<std::string> records;
  for (const std::string& line : lines())
    if (!line.empty() && line[0] == '{') records.push_back(line);
  ASSERT_EQ(records.size(), 2u);
  // Without that line feed the second record would continue the first line, leaving one line that
  // starts with a brace instead of two.
  EXPECT_EQ(records[0].find("second"), std::string::npos);
  EXPECT_TRUE(plat::json::parse(records[1]).ok()) << records[1];
}

}  // namespace
