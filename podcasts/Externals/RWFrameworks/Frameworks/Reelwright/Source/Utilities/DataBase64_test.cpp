/*
 * Tests the base64 encoder and decoder against fixed pairs, then against each other, and finally
 * against Python's base64 module. The outside reference matters because a mistake made the same
 * way in both directions would still survive a round trip.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/DataBase64.h"

#include <gtest/gtest.h>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/DataEncodingsTestSupport.h"
#include "platform/testing/ShellQuote.h"

namespace {

using Bytes = DataBase64::Bytes;

Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(DataBase64Test, EncodesGroupsWithPadding) {
  EXPECT_EQ(DataBase64::base64Encoding(bytesOf("abc")), "YWJj");
  EXPECT_EQ(DataBase64::base64Encoding(bytesOf("ab")), "YWI=");
  EXPECT_EQ(DataBase64::base64Encoding(bytesOf("a")), "YQ==");
  EXPECT_EQ(DataBase64::base64Encoding(Bytes()), "");
  // The bits split into 62, 63 and 60, so this pair reaches the last two characters of the
  // alphabet, "+" and "/".
  EXPECT_EQ(DataBase64::base64Encoding(Bytes{0xfb, 0xff}), "+/8=");
}

TEST(DataBase64Test, DecodingSkipsSpaceAndPaddingAndRefusesTheRest) {
  struct Case {
    std::optional<std::string_view> text;
    std::optional<std::string> want;
  };
  // "Y=Q" decodes like "YQ" because padding is skipped even in the middle, and "====" gives empty
  // bytes, which is not the same as the nullopt of a missing text.
  const Case cases[] = {
      {"YW Jj\n", "abc"},     {"YQ", "a"},       {"Y", std::nullopt},    {"YW*j", std::nullopt},
      {"Y=Q", "a"},           {"", ""},          {std::nullopt, std::nullopt}, {"YWI", "ab"},
      {"\tY\rW\vJ\fj==", "abc"}, {"YWJj\xc3\xa9", std::nullopt}, {"====", ""},
  };
  for (const auto& c : cases) {
    auto got = DataBase64::dataWithBase64EncodedString(c.text);
    // Must be an ASSERT: the comparison below reads c.want, which holds a value only if this
    // agreed.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << (c.text ? *c.text : "(none)");
    if (got) {
      EXPECT_EQ(std::string(got->begin(), got->end()), *c.want);
    }
  }
}

TEST(DataBase64Test, RoundTripsAndAgreesWithPython) {
  const Bytes sample = encodings_testing::sampleBytes(1000);
  // The lengths leave remainders of 0, 1 and 2 after division by three, so each form of padding is
  // met.
  for (size_t n : {0, 1, 2, 3, 4, 5, 999, 1000}) {
    Bytes part(sample.begin(), sample.begin() + static_cast<long>(n));
    const std::string text = DataBase64::base64Encoding(part);
    // Each started group of three bytes takes four characters: 4 bytes give 8.
    EXPECT_EQ(text.size(), 4 * ((n + 2) / 3));
    auto back = DataBase64::dataWithBase64EncodedString(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, part);
  }
  const std::string path = encodings_testing::writeTemp(sample);
  const std::string python = encodings_testing::run(
      "python3 -c 'import base64,sys; sys.stdout.write(base64.b64encode(open(sys.argv[1],\"rb\").read()).decode())' " +
      plat::testing::shellQuoted(path));
  ::unlink(path.c_str());
  EXPECT_EQ(DataBase64::base64Encoding(sample), python);
}

}  // namespace
