/*
 * Tests the hexadecimal conversion and the two digests, first with fixed values and then against
 * md5sum and sha1sum on a sample long enough to need several pieces.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/DataRWAdditions.h"

#include <gtest/gtest.h>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/DataEncodingsTestSupport.h"
#include "platform/testing/ShellQuote.h"

namespace {

using Bytes = DataRWAdditions::Bytes;
namespace t = encodings_testing;

Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(DataRWAdditionsTest, HexBothWays) {
  // Mixed case is accepted, and the fifth digit has no partner and is ignored.
  EXPECT_EQ(DataRWAdditions::rwDataFromHexString("0aFf1"), (Bytes{0x0a, 0xff}));
  EXPECT_EQ(DataRWAdditions::rwDataFromHexString(""), Bytes());
  EXPECT_FALSE(DataRWAdditions::rwDataFromHexString("zz"));
  // The first digit is good and the second is not, so the low half must be checked too.
  EXPECT_FALSE(DataRWAdditions::rwDataFromHexString("0g"));
  EXPECT_FALSE(DataRWAdditions::rwDataFromHexString(std::nullopt));
  EXPECT_EQ(DataRWAdditions::hexString(Bytes{0x00, 0xAB}), "00ab");
  EXPECT_EQ(DataRWAdditions::hexString(Bytes()), "");
}

TEST(DataRWAdditionsTest, DigestsOfKnownTexts) {
  EXPECT_EQ(DataRWAdditions::md5(bytesOf("abc")), "900150983CD24FB0D6963F7D28E17F72");
  // The two digests differ on empty input: md5 refuses it, while sha1 gives the digest of the
  // empty message.
  EXPECT_FALSE(DataRWAdditions::md5(Bytes()));
  EXPECT_EQ(DataRWAdditions::sha1(bytesOf("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(DataRWAdditions::sha1(Bytes()), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(DataRWAdditionsTest, DigestsAgreeWithTheCoreutilsOverManyPieces) {
  // Larger than one 64 KiB piece, and not a multiple of it.
  const Bytes data = t::sampleBytes(3 * 65536 + 17);
  const std::string path = t::writeTemp(data);
  // The tool prints the digest first and the file name after it, so the first 32 characters are
  // the digest.
  std::string md5 = t::run("md5sum " + plat::testing::shellQuoted(path)).substr(0, 32);
  // The tool writes lower-case letters and md5 upper-case ones; sha1 is lower-case already and
  // needs no change.
  for (char& c : md5) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(DataRWAdditions::md5(data), md5);
  EXPECT_EQ(DataRWAdditions::sha1(data), t::run("sha1sum " + plat::testing::shellQuoted(path)).substr(0, 40));
  ::unlink(path.c_str());
}

}  // namespace
