/*
 * Tests raw deflate both ways: round trips, agreement with Python's zlib, refusal of damaged or
 * wrapped streams, and the limit on expanded size. Where gzipDeflate cannot make the stream a case
 * needs, such as one with a header or with stored blocks, the test calls zlib directly. Every
 * refusal is expected as nullopt, never as partial output.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/DataGzip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/DataEncodingsTestSupport.h"
#include "platform/testing/ShellQuote.h"

namespace {

using Bytes = DataGzip::Bytes;
namespace t = encodings_testing;

TEST(DataGzipTest, RoundTripsAndLeavesEmptyDataAlone) {
  EXPECT_EQ(DataGzip::gzipDeflate(Bytes()), Bytes());
  EXPECT_EQ(DataGzip::gzipInflate(Bytes()), Bytes());
  for (size_t n : {1, 100, 16384, 16385, 300000}) {
    // The length is also the seed, so each size gets bytes of its own.
    const Bytes data = t::sampleBytes(n, static_cast<uint32_t>(n));
    auto packed = DataGzip::gzipDeflate(data);
    ASSERT_TRUE(packed) << n;
    auto back = DataGzip::gzipInflate(*packed);
    ASSERT_TRUE(back) << n;
    EXPECT_EQ(*back, data) << n;
  }
  // Output much larger than the input grows the buffer many times.
  const Bytes zeros(4 << 20, 0);
  auto packed = DataGzip::gzipDeflate(zeros);
  ASSERT_TRUE(packed);
  EXPECT_LT(packed->size(), 10000u);
  // The packed form is under 10,000 bytes, so the output buffer starts below 15,000 and grows by
  // less than 5,000 at a time, over 800 times before it holds 4 MiB.
  EXPECT_EQ(DataGzip::gzipInflate(*packed), zeros);
}

TEST(DataGzipTest, AgreesWithPythonsRawDeflate) {
  const Bytes data = t::sampleBytes(200000);
  auto packed = DataGzip::gzipDeflate(data);
  ASSERT_TRUE(packed);
  const std::string ours = t::writeTemp(*packed);
  // An empty file, made only to reserve a path for Python to write its stream to.
  const std::string theirs = t::writeTemp({});
  const std::string plain = t::writeTemp(data);
  // Python expands ours, and compresses the same data for us to expand.
  const std::string script =
      "import sys,zlib\n"
      "raw=open(sys.argv[1],'rb').read(); plain=open(sys.argv[3],'rb').read()\n"
      "d=zlib.decompressobj(-15); ok=d.decompress(raw)+d.flush()==plain and d.eof\n"
      "c=zlib.compressobj(9, zlib.DEFLATED, -15, 9); open(sys.argv[2],'wb').write(c.compress(plain)+c.flush())\n"
      "print('same' if ok else 'different')\n";
  // The script goes through a file because its own quotes and line breaks would be awkward inside
  // a shell command.
  const std::string scriptPath = t::writeTemp(Bytes(script.begin(), script.end()));
  // The order of the paths matters: the script reads our stream from the first, writes its own to
  // the second and reads the plain data from the third.
  EXPECT_EQ(t::run("python3 " + plat::testing::shellQuoted(scriptPath) + " " + plat::testing::shellQuoted(ours) + " " +
                   plat::testing::shellQuoted(theirs) + " " + plat::testing::shellQuoted(plain)),
            "same\n");
  // Read only now, since the file is filled by the command above.
  const Bytes python = t::readFile(theirs);
  // The same compressor settings give the same stream.
  EXPECT_EQ(python, *packed);
  EXPECT_EQ(DataGzip::gzipInflate(python), data);
  for (const auto& p : {ours, theirs, plain, scriptPath}) ::unlink(p.c_str());
}

TEST(DataGzipTest, RefusesWrappedTruncatedAndDamagedStreams) {
  const Bytes data = t::sampleBytes(5000);
  // zlib (RFC 1950) and gzip (RFC 1952) wrappers of the same data.
  for (int windowBits : {15, 31}) {
    // 15 window bits ask zlib for its own header, and adding 16, which makes 31, asks for a gzip
    // one; gzipInflate passes -15 and expects neither.
    z_stream s{};
    ASSERT_EQ(deflateInit2(&s, 9, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes out(10000);
    s.next_in = const_cast<uint8_t*>(data.data());
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    ASSERT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    deflateEnd(&s);
    EXPECT_FALSE(DataGzip::gzipInflate(out)) << windowBits;
  }
  auto packed = DataGzip::gzipDeflate(data);
  ASSERT_TRUE(packed);
  // With half the stream gone, the input runs out before the end marker is reached, so whatever
  // was expanded is thrown away.
  Bytes cut(packed->begin(), packed->begin() + static_cast<long>(packed->size() / 2));
  EXPECT_FALSE(DataGzip::gzipInflate(cut));
  // The low three bits of 0xff announce a last block of type 3, which deflate reserves, so the
  // first byte already fails.
  EXPECT_FALSE(DataGzip::gzipInflate(Bytes{0xff, 0xff, 0xff, 0xff}));
}

TEST(DataGzipTest, RefusesOutputBeyondTheCap) {
  // One byte over the cap, 16,777,217 in all. Compressing has no such limit, so only the expansion
  // is refused.
  const Bytes big(DataGzip::kMaxInflatedBytes + 1, 'x');
  auto packed = DataGzip::gzipDeflate(big);
  ASSERT_TRUE(packed);
  EXPECT_FALSE(DataGzip::gzipInflate(*packed));
  // The same bytes in stored (uncompressed) blocks: a stream about as long
  // as what it holds.
  {
    z_stream s{};
    // Level 0 stores the bytes as they are, so half as much again as this input would be about 24
    // MiB, room for the whole output. It is refused because the first buffer is cut to the cap.
    ASSERT_EQ(deflateInit2(&s, Z_NO_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes stored(deflateBound(&s, static_cast<uLong>(big.size())));
    s.next_in = const_cast<uint8_t*>(big.data());
    s.avail_in = static_cast<uInt>(big.size());
    s.next_out = stored.data();
    s.avail_out = static_cast<uInt>(stored.size());
    ASSERT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    stored.resize(s.total_out);
    deflateEnd(&s);
    EXPECT_FALSE(DataGzip::gzipInflate(stored));
  }
  // The cap itself is allowed: exactly 16,777,216 bytes must come back.
  const Bytes atCap(DataGzip::kMaxInflatedBytes, 'x');
  auto fits = DataGzip::gzipDeflate(atCap);
  ASSERT_TRUE(fits);
  auto back = DataGzip::gzipInflate(*fits);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->size(), atCap.size());
}

}  // namespace
