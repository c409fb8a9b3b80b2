/*
 * Checks that compression round-trips, that empty input stays empty, that zlib-framed input is
 * refused, and that digest texts have the expected form.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/QZDataAdditions.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace {

using Bytes = QZDataAdditions::Bytes;

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(QZDataAdditionsTest, DeflateRoundTripsAndRefusesFramedStreams) {
  // The samples cover a single byte, a long run that compresses well, and binary data. The
  // explicit length 4 keeps the leading zero byte, which would otherwise end the string at once.
  for (const std::string& text : {std::string("a"), std::string(100000, 'x'), std::string("\0\1\2\xff", 4)}) {
    auto packed = QZDataAdditions::QZDataByDeflatingWithGZip(bytesOf(text));
    ASSERT_TRUE(packed);
    auto back = QZDataAdditions::QZDataByInflatingWithGZip(*packed);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, bytesOf(text));
  }
  EXPECT_EQ(QZDataAdditions::QZDataByDeflatingWithGZip({}), Bytes{});
  EXPECT_EQ(QZDataAdditions::QZDataByInflatingWithGZip({}), Bytes{});

  // A zlib-framed stream is not raw DEFLATE.
  Bytes src = bytesOf("hello hello hello");
  // compressBound gives the worst-case size. compress2 then stores the real length in n, and the
  // resize cuts the unused tail, so the input is a complete zlib stream and its framing is what
  // gets refused.
  Bytes zframed(compressBound(src.size()));
  uLongf n = zframed.size();
  ASSERT_EQ(compress2(zframed.data(), &n, src.data(), src.size(), 9), Z_OK);
  zframed.resize(n);
  EXPECT_FALSE(QZDataAdditions::QZDataByInflatingWithGZip(zframed));
}

TEST(QZDataAdditionsTest, DigestTexts) {
  // The zero byte must give two digits, "00".
  EXPECT_EQ(QZDataAdditions::QZStringFromDigestData({0x00, 0xff}), "00ff");
  EXPECT_EQ(QZDataAdditions::QZStringFromDigestData({}), "");
  // RFC 1321's test vectors.
  EXPECT_EQ(QZDataAdditions::QZStringByMD5HashingString("a"), "0cc175b9c0f1b6a831c399e269772661");
  EXPECT_EQ(QZDataAdditions::QZStringByMD5HashingString("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
  EXPECT_EQ(QZDataAdditions::QZStringByMD5HashingString(""), std::nullopt);
}

}  // namespace
