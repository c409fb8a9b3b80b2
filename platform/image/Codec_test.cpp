// GCC 12 with profile feedback reports -Wstringop-overflow inside std::copy of
// the Exif header into a buffer sized for it (inlined down to memmove): a false
// positive in the standard library, a known GCC 12 fault, not one here.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif
#include "platform/image/Codec.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <vector>

#include <jpeglib.h>

namespace plat::image {
namespace {

// Four solid quadrants: red, green, blue, white.
Bitmap quadrants(int w, int h) {
  Bitmap b = *Bitmap::make(w, h);
  cairo_t* cr = cairo_create(b.surface());
  auto fill = [&](double x, double y, double r, double g, double bl) {
    cairo_set_source_rgb(cr, r, g, bl);
    cairo_rectangle(cr, x, y, w / 2.0, h / 2.0);
    cairo_fill(cr);
  };
  fill(0, 0, 1, 0, 0);
  fill(w / 2.0, 0, 0, 1, 0);
  fill(0, h / 2.0, 0, 0, 1);
  fill(w / 2.0, h / 2.0, 1, 1, 1);
  cairo_destroy(cr);
  b.flush();
  return b;
}

bool near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift < 32; shift += 8)
    if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > tolerance) return false;
  return true;
}

TEST(Codec, JpegRoundTripKeepsColoursAndSize) {
  Bitmap src = quadrants(64, 48);
  auto bytes = encodeJpeg(src, 90);
  ASSERT_TRUE(bytes.ok()) << bytes.status().toString();
  auto size = measure(bytes->data(), bytes->size());
  ASSERT_TRUE(size.ok());
  EXPECT_EQ(size->width, 64);
  EXPECT_EQ(size->height, 48);
  auto back = decode(bytes->data(), bytes->size());
  ASSERT_TRUE(back.ok()) << back.status().toString();
  ASSERT_EQ(back->width(), 64);
  ASSERT_EQ(back->height(), 48);
  EXPECT_TRUE(near(back->pixelARGB(8, 8), 0xFFFF0000, 12)) << std::hex << back->pixelARGB(8, 8);
  EXPECT_TRUE(near(back->pixelARGB(56, 8), 0xFF00FF00, 12));
  EXPECT_TRUE(near(back->pixelARGB(8, 40), 0xFF0000FF, 12));
  EXPECT_TRUE(near(back->pixelARGB(56, 40), 0xFFFFFFFF, 12));
  // The toolkit's word: red lowest.
  EXPECT_TRUE(near(back->pixelRGBA(8, 8), 0xFF0000FF, 12));
}

TEST(Codec, ScaledJpegDecodeStopsAtTheFirstStepNotBelowTheAsk) {
  auto bytes = *encodeJpeg(quadrants(600, 600), 90);
  struct Case {
    int minSide, expected;
  } cases[] = {{0, 600}, {75, 75}, {100, 150}, {300, 300}, {599, 600}, {5000, 600}};
  for (const Case& c : cases) {
    DecodeOptions o;
    o.minLongerSide = c.minSide;
    auto b = decodeJpeg(bytes.data(), bytes.size(), o);
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(b->width(), c.expected) << c.minSide;
  }
}

TEST(Codec, PngRoundTripIsExactIncludingAlpha) {
  Bitmap src = *Bitmap::make(5, 3);
  cairo_t* cr = cairo_create(src.surface());
  cairo_set_source_rgba(cr, 1, 0.5, 0, 0.5);
  cairo_paint(cr);
  cairo_destroy(cr);
  src.flush();
  auto bytes = encodePng(src);
  ASSERT_TRUE(bytes.ok());
  auto back = decodePng(bytes->data(), bytes->size());
  ASSERT_TRUE(back.ok()) << back.status().toString();
  EXPECT_EQ(back->width(), 5);
  EXPECT_TRUE(near(back->pixelARGB(2, 1), src.pixelARGB(2, 1), 1));
}

// Rewrites the frame header's height and width (SOF0: FFC0 len prec H W).
std::vector<uint8_t> withFrameSize(std::vector<uint8_t> jpeg, uint16_t w, uint16_t h) {
  for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      jpeg[i + 5] = uint8_t(h >> 8), jpeg[i + 6] = uint8_t(h);
      jpeg[i + 7] = uint8_t(w >> 8), jpeg[i + 8] = uint8_t(w);
      return jpeg;
    }
  }
  ADD_FAILURE() << "no frame header";
  return jpeg;
}

TEST(Codec, BadBytesGiveAnErrorAndNoImage) {
  auto jpeg = *encodeJpeg(quadrants(64, 64), 90);
  auto png = *encodePng(quadrants(64, 64));
  std::vector<uint8_t> truncatedJpeg(jpeg.begin(), jpeg.begin() + long(jpeg.size() / 2));
  std::vector<uint8_t> truncatedPng(png.begin(), png.begin() + long(png.size() / 2));
  auto lying = withFrameSize(jpeg, 60000, 60000);
  auto wide = withFrameSize(jpeg, 65000, 1);

  EXPECT_EQ(decode(truncatedJpeg.data(), truncatedJpeg.size()).status().code(), StatusCode::kDataLoss);
  EXPECT_EQ(decode(truncatedPng.data(), truncatedPng.size()).status().code(), StatusCode::kDataLoss);
  // 3.6 gigapixels claimed: refused before any bitmap is made.
  EXPECT_EQ(decode(lying.data(), lying.size()).status().code(), StatusCode::kResourceExhausted);
  // A banner's header is within budget but its data is short: no image.
  EXPECT_FALSE(decode(wide.data(), wide.size()).ok());
  const uint8_t text[] = "hello";
  EXPECT_EQ(decode(text, sizeof text).status().code(), StatusCode::kInvalidArgument);
  EXPECT_FALSE(decode(nullptr, 0).ok());

  DecodeOptions small;
  small.pixelBudget = 64 * 63;
  EXPECT_EQ(decodeJpeg(jpeg.data(), jpeg.size(), small).status().code(), StatusCode::kResourceExhausted);
  EXPECT_EQ(decodePng(png.data(), png.size(), small).status().code(), StatusCode::kResourceExhausted);
  EXPECT_EQ(Bitmap::make(100000, 100000).status().code(), StatusCode::kResourceExhausted);
}

// Once every row is decoded the picture stands: bytes after its last scan
// (before the end marker, or no end marker at all) do not refuse it, while a
// file cut inside its scan still gives no image.
TEST(Codec, AJpegIsWholeOnceItsLastRowIsDecoded) {
  auto jpeg = *encodeJpeg(quadrants(64, 64), 90);
  auto clean = *decodeJpeg(jpeg.data(), jpeg.size());
  const std::vector<uint8_t> body(jpeg.begin(), jpeg.end() - 2);  // without the end marker
  struct Case {
    const char* what;
    std::vector<uint8_t> tail;
    size_t cut;  // bytes taken off the body
    bool whole;
  } cases[] = {
      {"junk before the end marker", {0x00, 0x00, 0xFF, 0xD9}, 0, true},
      {"no end marker", {}, 0, true},
      {"cut inside the scan", {0xFF, 0xD9}, 40, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes(body.begin(), body.end() - long(c.cut));
    bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
    auto decoded = decodeJpeg(bytes.data(), bytes.size());
    ASSERT_EQ(decoded.ok(), c.whole) << c.what << ": " << decoded.status().toString();
    if (!c.whole) continue;
    for (int y = 0; y < 64; y += 9)
      for (int x = 0; x < 64; x += 9) EXPECT_EQ(decoded->pixelARGB(x, y), clean.pixelARGB(x, y)) << c.what;
  }
}

// A sound grey progressive JPEG of 316 scans: the DC scan, then each AC
// coefficient alone in a first scan and four refinements.
std::vector<uint8_t> manyScanJpeg() {
  constexpr int kSide = 64;
  std::vector<jpeg_scan_info> scans;
  scans.push_back({1, {0, 0, 0, 0}, 0, 0, 0, 0});
  for (int k = 1; k < 64; ++k) {
    scans.push_back({1, {0, 0, 0, 0}, k, k, 0, 4});
    for (int al = 3; al >= 0; --al) scans.push_back({1, {0, 0, 0, 0}, k, k, al + 1, al});
  }
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&cinfo, &out, &outSize);
  cinfo.image_width = kSide;
  cinfo.image_height = kSide;
  cinfo.input_components = 1;
  cinfo.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  cinfo.scan_info = scans.data();
  cinfo.num_scans = int(scans.size());
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<unsigned char> row(kSide);
  while (cinfo.next_scanline < cinfo.image_height) {
    for (int x = 0; x < kSide; ++x) row[size_t(x)] = static_cast<unsigned char>(x * 3 + int(cinfo.next_scanline));
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<uint8_t> bytes(out, out + outSize);
  std::free(out);
  return bytes;
}

// A large progressive grey JPEG whose scans hold no data at all: each one is
// damaged, and each would walk every block of the picture.
std::vector<uint8_t> emptyScanJpeg(int scans) {
  const int w = 6000, h = 6000;
  std::vector<uint8_t> j = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
  for (int i = 0; i < 64; ++i) j.push_back(1);
  const uint8_t sof[] = {0xFF, 0xC2, 0x00, 0x0B, 0x08, uint8_t(h >> 8), uint8_t(h), uint8_t(w >> 8), uint8_t(w),
                         0x01, 0x01, 0x11, 0x00};
  j.insert(j.end(), std::begin(sof), std::end(sof));
  const uint8_t dht[] = {0xFF, 0xC4, 0x00, 0x14, 0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00};
  j.insert(j.end(), std::begin(dht), std::end(dht));
  const uint8_t sos[] = {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  for (int s = 0; s < scans; ++s) j.insert(j.end(), std::begin(sos), std::end(sos));
  j.push_back(0xFF);
  j.push_back(0xD9);
  return j;
}

// Each scan walks the whole picture, so a file of more scans than any
// encoder writes is refused, however sound.
TEST(Codec, AJpegOfTooManyScansIsRefused) {
  auto jpeg = manyScanJpeg();
  auto decoded = decodeJpeg(jpeg.data(), jpeg.size());
  EXPECT_EQ(decoded.status().code(), StatusCode::kDataLoss) << "decoded a JPEG of 316 scans";
}

// A damaged file is refused anyway: the first damaged scan ends the decode,
// so a run of them costs no more than one.
TEST(Codec, AJpegOfDamagedScansIsRefusedAtTheFirst) {
  // The thread's own CPU time: a busy machine that preempts the test adds none.
  auto cpu = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
  };
  auto seconds = [&](const std::vector<uint8_t>& jpeg) {
    const double start = cpu();
    EXPECT_EQ(decodeJpeg(jpeg.data(), jpeg.size()).status().code(), StatusCode::kDataLoss);
    return cpu() - start;
  };
  double one = seconds(emptyScanJpeg(2));
  double many = seconds(emptyScanJpeg(250));
  EXPECT_LT(many, 4 * one + 0.1) << "2 damaged scans took " << one << " s, 250 took " << many << " s";
}

// A JPEG with an APP1 Exif segment holding one orientation entry.
std::vector<uint8_t> withExif(const std::vector<uint8_t>& jpeg, int orientation, bool bigEndian) {
  std::vector<uint8_t> tiff;
  auto put16 = [&](uint32_t v) {
    if (bigEndian) tiff.insert(tiff.end(), {uint8_t(v >> 8), uint8_t(v)});
    else tiff.insert(tiff.end(), {uint8_t(v), uint8_t(v >> 8)});
  };
  auto put32 = [&](uint32_t v) {
    if (bigEndian) { put16(v >> 16); put16(v & 0xffff); }
    else { put16(v & 0xffff); put16(v >> 16); }
  };
  tiff.push_back(bigEndian ? 'M' : 'I');
  tiff.push_back(bigEndian ? 'M' : 'I');
  put16(42);
  put32(8);
  put16(2);  // two entries: an unrelated one first
  put16(0x010F), put16(2), put32(1), put32(0);
  put16(0x0112), put16(3), put32(1), put16(uint32_t(orientation)), put16(0);
  put32(0);
  // Laid out in a buffer of its final size: GCC 12 misreads inserts into the
  // short literal vectors at -O3 (-Warray-bounds inside std::vector).
  static constexpr uint8_t kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};
  const size_t len = sizeof(kExifHeader) + tiff.size() + 2;
  std::vector<uint8_t> out(4 + len + (jpeg.size() - 2));
  uint8_t* p = out.data();
  for (uint8_t b : {uint8_t{0xFF}, uint8_t{0xD8}, uint8_t{0xFF}, uint8_t{0xE1}, uint8_t(len >> 8), uint8_t(len)})
    *p++ = b;
  p = std::copy(std::begin(kExifHeader), std::end(kExifHeader), p);
  p = std::copy(tiff.begin(), tiff.end(), p);
  std::copy(jpeg.begin() + 2, jpeg.end(), p);
  return out;
}

TEST(Codec, ExifOrientationIsReadInBothByteOrders) {
  auto jpeg = *encodeJpeg(quadrants(16, 8), 90);
  EXPECT_EQ(exifOrientation(jpeg.data(), jpeg.size()), std::nullopt);
  for (int o = 1; o <= 8; ++o) {
    for (bool be : {false, true}) {
      auto tagged = withExif(jpeg, o, be);
      EXPECT_EQ(exifOrientation(tagged.data(), tagged.size()), o) << o << be;
      EXPECT_TRUE(decodeJpeg(tagged.data(), tagged.size()).ok());
    }
  }
  auto bad = withExif(jpeg, 9, false);
  EXPECT_EQ(exifOrientation(bad.data(), bad.size()), std::nullopt);
  // Cut inside the segment.
  auto cut = withExif(jpeg, 6, true);
  cut.resize(20);
  EXPECT_EQ(exifOrientation(cut.data(), cut.size()), std::nullopt);
}

TEST(Codec, ExifOrientationTurnsTheBitmapUpright) {
  // 2 x 1: left pixel red, right pixel blue.
  Bitmap src = *Bitmap::make(2, 1);
  auto* px = reinterpret_cast<uint32_t*>(src.data());
  px[0] = 0xFFFF0000, px[1] = 0xFF0000FF;
  src.markDirty();
  struct Case {
    int orientation, w, h;
    uint32_t first;  // pixel (0, 0) afterwards
  } cases[] = {{1, 2, 1, 0xFFFF0000}, {2, 2, 1, 0xFF0000FF}, {3, 2, 1, 0xFF0000FF}, {4, 2, 1, 0xFFFF0000},
               {5, 1, 2, 0xFFFF0000}, {6, 1, 2, 0xFFFF0000}, {7, 1, 2, 0xFF0000FF}, {8, 1, 2, 0xFF0000FF}};
  for (const Case& c : cases) {
    auto out = applyExifOrientation(src, c.orientation);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out->width(), c.w) << c.orientation;
    EXPECT_EQ(out->height(), c.h) << c.orientation;
    EXPECT_EQ(out->pixelARGB(0, 0), c.first) << c.orientation;
  }
  EXPECT_FALSE(applyExifOrientation(src, 0).ok());
}

}  // namespace
}  // namespace plat::image
