/*
 * Turns JPEG and PNG bytes into premultiplied ARGB32 bitmaps and back, and reads and applies the
 * EXIF orientation. Input is recognised by its leading bytes, and sizes are checked against the
 * pixel budget before a decoder fills a bitmap. The JPEG work runs in two functions that libjpeg's
 * errors leave by longjmp, so they use plain job structs, and their callers turn the outcome into
 * a status. Decoding does not turn the picture: a caller reads exifOrientation() from the file's
 * bytes and passes the result to applyExifOrientation().
 */
#include "platform/image/Codec.h"

// jpeglib.h needs size_t and FILE declared first.
#include <cstdio>
#include <jpeglib.h>
#include <cairo.h>
#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <string>

namespace plat::image {
namespace {

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// A native ARGB32 word lies in memory as B, G, R, A on a little-endian machine and as A, R, G, B
// on a big-endian one; with the matching order the libraries write rows straight into the surface.
constexpr J_COLOR_SPACE kCairoOrderColorSpace = JCS_EXT_BGRA;
constexpr J_COLOR_SPACE kCairoOrderNoAlpha = JCS_EXT_BGRX;
constexpr png_uint_32 kPngCairoOrder = PNG_FORMAT_BGRA;
#else
constexpr J_COLOR_SPACE kCairoOrderColorSpace = JCS_EXT_ARGB;
constexpr J_COLOR_SPACE kCairoOrderNoAlpha = JCS_EXT_XRGB;
constexpr png_uint_32 kPngCairoOrder = PNG_FORMAT_ARGB;
#endif

bool isJpeg(const uint8_t* d, size_t n) { return n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF; }
bool isPng(const uint8_t* d, size_t n) {
  static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  return n >= 8 && std::memcmp(d, sig, 8) == 0;
}

// libjpeg reports fatal errors through error_exit, which must not return:
// it jumps back to the setjmp of the running call. Warnings (corrupt data,
// a premature end) before the last row is decoded refuse the file.
struct JpegErrors {
  // Must stay the first member: the callbacks take the jpeg_error_mgr pointer from cinfo->err and
  // cast it to JpegErrors.
  jpeg_error_mgr mgr;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  int warnings;
  // Set for the pixel decode: the file is refused anyway, and a run of
  // damaged scans would each walk the whole picture before that.
  bool warningsAreFatal;
};

// More scans than any encoder writes; each one walks every block of the
// picture, so a file of thousands would hold the decode for minutes.
constexpr int kMaxJpegScans = 256;

// Called by libjpeg while it works, also inside jpeg_start_decompress(), which reads all the scans
// of a progressive file before the first row comes out. Leaves through the same jump as a fatal
// error.
void jpegProgress(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number <= kMaxJpegScans) return;
  auto* e = reinterpret_cast<JpegErrors*>(cinfo->err);
  std::snprintf(e->message, sizeof e->message, "more than %d scans", kMaxJpegScans);
  longjmp(e->jump, 1);
}

void jpegErrorExit(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<JpegErrors*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->message);
  longjmp(e->jump, 1);
}

// Negative levels are warnings; the others are trace messages and are dropped. Only the first
// warning's text is kept, the later ones are just counted.
void jpegEmitMessage(j_common_ptr cinfo, int level) {
  auto* e = reinterpret_cast<JpegErrors*>(cinfo->err);
  if (level < 0 && e->warnings++ == 0) (*cinfo->err->format_message)(cinfo, e->message);
  if (level < 0 && e->warningsAreFatal) longjmp(e->jump, 1);
}

void initErrors(JpegErrors& e) {
  jpeg_std_error(&e.mgr);
  e.mgr.error_exit = jpegErrorExit;
  e.mgr.emit_message = jpegEmitMessage;
  e.message[0] = 0;
  e.warnings = 0;
  e.warningsAreFatal = false;
}

enum class JpegOutcome { kOk, kFailed, kOverBudget, kNoSurface };

struct JpegDecode {
  // In
  const uint8_t* data;
  size_t size;
  DecodeOptions options;
  bool headerOnly;
  // Out
  int width = 0, height = 0;
  cairo_surface_t* surface = nullptr;
  JpegErrors errors{};
};

// Holds no object with a destructor between setjmp and the jumps into it.
JpegOutcome runJpegDecode(JpegDecode& job) {
  jpeg_decompress_struct cinfo;
  jpeg_progress_mgr progress{};
  progress.progress_monitor = jpegProgress;
  initErrors(job.errors);
  cinfo.err = &job.errors.mgr;
  JSAMPROW row = nullptr;
  // Armed before the first library call, since any of them may end in jpegErrorExit().
  if (setjmp(job.errors.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return JpegOutcome::kFailed;
  }
  jpeg_create_decompress(&cinfo);
  // Set after jpeg_create_decompress(), which zeroes the struct but keeps err.
  cinfo.progress = &progress;
  jpeg_mem_src(&cinfo, job.data, static_cast<unsigned long>(job.size));
  jpeg_read_header(&cinfo, TRUE);
  job.width = int(cinfo.image_width);
  job.height = int(cinfo.image_height);
  if (job.headerOnly) {
    jpeg_destroy_decompress(&cinfo);
    return JpegOutcome::kOk;
  }
  // The whole picture passes through the decoder's buffers (all of it for a
  // progressive file), so the stored size is held to the budget as well.
  if (uint64_t(cinfo.image_width) * cinfo.image_height > job.options.pixelBudget) {
    jpeg_destroy_decompress(&cinfo);
    return JpegOutcome::kOverBudget;
  }
  // Set after jpeg_read_header(), which puts its own defaults here and in the scale. The alpha
  // byte, absent from the file, is filled with 255.
  cinfo.out_color_space = kCairoOrderColorSpace;
  if (job.options.minLongerSide > 0) {
    unsigned longer = cinfo.image_width > cinfo.image_height ? cinfo.image_width : cinfo.image_height;
    // Finds the smallest num from 8 down to 1 whose longer side, rounded up as libjpeg does, still
    // reaches minLongerSide. For 4000 and a minimum of 1000, num 2 gives 1000 and is kept, since
    // num 1 would give 500. A picture already smaller than the minimum stays at 8/8.
    unsigned num = 8;
    while (num > 1 && (longer * (num - 1) + 7) / 8 >= unsigned(job.options.minLongerSide)) --num;
    cinfo.scale_num = num;
    cinfo.scale_denom = 8;
  }
  jpeg_calc_output_dimensions(&cinfo);
  if (uint64_t(cinfo.output_width) * cinfo.output_height > job.options.pixelBudget) {
    jpeg_destroy_decompress(&cinfo);
    return JpegOutcome::kOverBudget;
  }
  // Stored in the job before its status is looked at: decodeJpeg() adopts it whatever the outcome,
  // so the error paths here and the jump need not release it.
  job.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(cinfo.output_width), int(cinfo.output_height));
  if (cairo_surface_status(job.surface) != CAIRO_STATUS_SUCCESS) {
    jpeg_destroy_decompress(&cinfo);
    return JpegOutcome::kNoSurface;
  }
  // A warning of the header already refuses the file: the pixel decode
  // (all the scans of a progressive file) is not begun.
  if (job.errors.warnings > 0) {
    jpeg_destroy_decompress(&cinfo);
    return JpegOutcome::kFailed;
  }
  job.errors.warningsAreFatal = true;
  jpeg_start_decompress(&cinfo);
  {
    unsigned char* base = cairo_image_surface_get_data(job.surface);
    int stride = cairo_image_surface_get_stride(job.surface);
    while (cinfo.output_scanline < cinfo.output_height) {
      row = base + size_t(cinfo.output_scanline) * size_t(stride);
      jpeg_read_scanlines(&cinfo, &row, 1);
      if (job.errors.warnings > 0) break;
    }
  }
  // Every row is out: the picture is whole, and what follows its last scan
  // (bytes before the end marker, a missing end marker) is not read.
  jpeg_destroy_decompress(&cinfo);
  job.width = int(cinfo.output_width);
  job.height = int(cinfo.output_height);
  return job.errors.warnings > 0 ? JpegOutcome::kFailed : JpegOutcome::kOk;
}

std::string sizeText(uint64_t w, uint64_t h) { return std::to_string(w) + "x" + std::to_string(h); }

}  // namespace

// Reads only the header and gives the stored size, before any scaling or EXIF turn. Warnings in a
// JPEG header are counted but do not fail the measurement, whereas decodeJpeg() refuses them.
StatusOr<PixelSize> measure(const uint8_t* data, size_t size) {
  if (isPng(data, size)) {
    // IHDR is the first chunk: length, "IHDR", width, height (big-endian).
    if (size < 24 || std::memcmp(data + 12, "IHDR", 4) != 0) return dataLossError("PNG without a header chunk");
    auto be32 = [&](size_t at) {
      return (uint32_t(data[at]) << 24) | (uint32_t(data[at + 1]) << 16) | (uint32_t(data[at + 2]) << 8) | data[at + 3];
    };
    // Width and height follow the 8-byte signature, the 4-byte length and the 4-byte type, hence
    // offsets 16 and 20 and the 24 bytes asked for above.
    uint32_t w = be32(16), h = be32(20);
    if (w == 0 || h == 0 || w > 0x7fffffff || h > 0x7fffffff) return dataLossError("PNG header size " + sizeText(w, h));
    return PixelSize{int(w), int(h)};
  }
  if (!isJpeg(data, size)) return invalidArgumentError("neither JPEG nor PNG bytes");
  JpegDecode job{data, size, {}, true};
  if (runJpegDecode(job) != JpegOutcome::kOk) return dataLossError(std::string("JPEG header: ") + job.errors.message);
  return PixelSize{job.width, job.height};
}

StatusOr<Bitmap> decodeJpeg(const uint8_t* data, size_t size, const DecodeOptions& options) {
  if (!isJpeg(data, size)) return invalidArgumentError("not JPEG bytes");
  JpegDecode job{data, size, options, false};
  JpegOutcome outcome = runJpegDecode(job);
  Bitmap bitmap = Bitmap::adopt(job.surface);
  switch (outcome) {
    case JpegOutcome::kOk:
      bitmap.markDirty();
      return bitmap;
    case JpegOutcome::kOverBudget:
      return resourceExhaustedError("JPEG of " + sizeText(job.width, job.height) + " pixels is over the budget of " +
                                    std::to_string(options.pixelBudget));
    case JpegOutcome::kNoSurface:
      return resourceExhaustedError("JPEG: no bitmap of " + sizeText(job.width, job.height));
    case JpegOutcome::kFailed:
      break;
  }
  return dataLossError(std::string("JPEG: ") + job.errors.message);
}

// Decodes at full size: minLongerSide has no effect on PNG.
StatusOr<Bitmap> decodePng(const uint8_t* data, size_t size, const DecodeOptions& options) {
  if (!isPng(data, size)) return invalidArgumentError("not PNG bytes");
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) {
    std::string why = image.message;
    png_image_free(&image);
    return dataLossError("PNG: " + why);
  }
  if (uint64_t(image.width) * image.height > options.pixelBudget) {
    std::string text = sizeText(image.width, image.height);
    png_image_free(&image);
    return resourceExhaustedError("PNG of " + text + " pixels is over the budget of " +
                                  std::to_string(options.pixelBudget));
  }
  image.format = kPngCairoOrder;
  StatusOr<Bitmap> bitmap = Bitmap::make(int(image.width), int(image.height), options.pixelBudget);
  if (!bitmap.ok()) {
    png_image_free(&image);
    return bitmap.status();
  }
  // The row stride is counted in components, which equals bytes for this 8-bit format. No
  // background is needed because the output format keeps alpha.
  if (!png_image_finish_read(&image, nullptr, bitmap->data(), bitmap->stride(), nullptr)) {
    std::string why = image.message;
    png_image_free(&image);
    return dataLossError("PNG: " + why);
  }
  // Cairo keeps colours premultiplied by alpha.
  uint8_t* base = bitmap->data();
  for (int y = 0; y < bitmap->height(); ++y) {
    auto* px = reinterpret_cast<uint32_t*>(base + size_t(y) * size_t(bitmap->stride()));
    for (int x = 0; x < bitmap->width(); ++x) {
      uint32_t w = px[x], a = w >> 24;
      // Opaque pixels would come out unchanged. For the others the division truncates: 200 at
      // alpha 128 becomes 25600 / 255 = 100.
      if (a == 255) continue;
      uint32_t r = ((w >> 16) & 0xff) * a / 255, g = ((w >> 8) & 0xff) * a / 255, b = (w & 0xff) * a / 255;
      px[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  bitmap->markDirty();
  return bitmap;
}

StatusOr<Bitmap> decode(const uint8_t* data, size_t size, const DecodeOptions& options) {
  if (isJpeg(data, size)) return decodeJpeg(data, size, options);
  if (isPng(data, size)) return decodePng(data, size, options);
  return invalidArgumentError("neither JPEG nor PNG bytes");
}

namespace {

struct JpegEncode {
  const Bitmap* bitmap;
  int quality;
  // Starts null so that jpeg_mem_dest() allocates the buffer. It comes from malloc, so
  // encodeJpeg() copies the bytes out and calls free().
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  JpegErrors errors{};
};

bool runJpegEncode(JpegEncode& job) {
  jpeg_compress_struct cinfo;
  initErrors(job.errors);
  cinfo.err = &job.errors.mgr;
  JSAMPROW row = nullptr;
  if (setjmp(job.errors.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &job.out, &job.outSize);
  cinfo.image_width = JDIMENSION(job.bitmap->width());
  cinfo.image_height = JDIMENSION(job.bitmap->height());
  cinfo.input_components = 4;
  // The alpha byte is skipped. As the colours are premultiplied, a translucent pixel is saved as
  // it would look over black. jpeg_set_defaults() reads this field, so it is set first.
  cinfo.in_color_space = kCairoOrderNoAlpha;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, job.quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  {
    unsigned char* base = job.bitmap->data();
    int stride = job.bitmap->stride();
    while (cinfo.next_scanline < cinfo.image_height) {
      row = base + size_t(cinfo.next_scanline) * size_t(stride);
      jpeg_write_scanlines(&cinfo, &row, 1);
    }
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

StatusOr<std::vector<uint8_t>> encodeJpeg(const Bitmap& bitmap, int quality) {
  if (bitmap.empty()) return invalidArgumentError("JPEG of an empty bitmap");
  if (quality < 1 || quality > 100) return invalidArgumentError("JPEG quality " + std::to_string(quality));
  bitmap.flush();
  JpegEncode job{&bitmap, quality};
  bool ok = runJpegEncode(job);
  std::vector<uint8_t> bytes;
  if (ok) bytes.assign(job.out, job.out + job.outSize);
  std::free(job.out);
  if (!ok) return internalError(std::string("JPEG encoder: ") + job.errors.message);
  return bytes;
}

StatusOr<std::vector<uint8_t>> encodePng(const Bitmap& bitmap) {
  if (bitmap.empty()) return invalidArgumentError("PNG of an empty bitmap");
  bitmap.flush();
  // libpng wants straight (not premultiplied) alpha.
  const int w = bitmap.width(), h = bitmap.height();
  std::vector<uint32_t> straight(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y) {
    const auto* px = reinterpret_cast<const uint32_t*>(bitmap.data() + size_t(y) * size_t(bitmap.stride()));
    for (int x = 0; x < w; ++x) {
      uint32_t v = px[x], a = v >> 24;
      if (a != 0 && a != 255) {
        // Undoes the premultiplying with rounding: 100 at alpha 128 gives (25500 + 64) / 128 =
        // 199, so a 200 that decodePng() stored as 100 does not quite come back. A colour above
        // its alpha is held at 255. Alpha 0 is kept out by the test above, as it would divide by
        // zero.
        auto un = [a](uint32_t c) { return (c * 255 + a / 2) / a > 255 ? 255u : (c * 255 + a / 2) / a; };
        v = (a << 24) | (un((v >> 16) & 0xff) << 16) | (un((v >> 8) & 0xff) << 8) | un(v & 0xff);
      }
      straight[size_t(y) * size_t(w) + size_t(x)] = v;
    }
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(w);
  image.height = png_uint_32(h);
  image.format = kPngCairoOrder;
  png_alloc_size_t length = 0;
  // With no buffer the call only reports the size it needs; the second call writes, and length
  // then holds the bytes used.
  if (!png_image_write_to_memory(&image, nullptr, &length, 0, straight.data(), w * 4, nullptr))
    return internalError(std::string("PNG encoder: ") + image.message);
  std::vector<uint8_t> bytes(length);
  if (!png_image_write_to_memory(&image, bytes.data(), &length, 0, straight.data(), w * 4, nullptr))
    return internalError(std::string("PNG encoder: ") + image.message);
  bytes.resize(length);
  return bytes;
}

// Walks the JPEG segments up to the first scan and reads the tag from the first Exif segment.
// Damaged data, an absent tag and a value outside 1 to 8 all give nullopt.
std::optional<int> exifOrientation(const uint8_t* data, size_t size) {
  if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return std::nullopt;
  size_t at = 2;
  while (at + 4 <= size) {
    if (data[at] != 0xFF) return std::nullopt;
    uint8_t marker = data[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // end of image, start of scan
    // The length counts its own two bytes but not the marker. A segment at 2 with length 16 has 14
    // bytes of content from 6, and the next marker is at 20.
    size_t length = (size_t(data[at + 2]) << 8) | data[at + 3];
    if (length < 2 || at + 2 + length > size) return std::nullopt;
    const uint8_t* seg = data + at + 4;
    size_t segSize = length - 2;
    if (marker == 0xE1 && segSize >= 6 && std::memcmp(seg, "Exif\0\0", 6) == 0) {
      // Offsets inside the Exif data count from this point, not from the segment.
      const uint8_t* tiff = seg + 6;
      size_t n = segSize - 6;
      if (n < 8) return std::nullopt;
      bool little;
      if (tiff[0] == 'I' && tiff[1] == 'I') little = true;
      else if (tiff[0] == 'M' && tiff[1] == 'M') little = false;
      else return std::nullopt;
      // Neither reader checks bounds; each use is covered by an earlier check against n.
      auto u16 = [&](size_t p) -> uint32_t {
        return little ? uint32_t(tiff[p]) | uint32_t(tiff[p + 1]) << 8 : uint32_t(tiff[p]) << 8 | tiff[p + 1];
      };
      auto u32 = [&](size_t p) -> uint32_t {
        return little ? u16(p) | u16(p + 2) << 16 : u16(p) << 16 | u16(p + 2);
      };
      if (u16(2) != 42) return std::nullopt;
      uint32_t ifd = u32(4);
      // Compared before subtracting, as n - ifd would wrap for an offset past the end.
      if (ifd > n || n - ifd < 2) return std::nullopt;
      uint32_t count = u16(ifd);
      for (uint32_t i = 0; i < count; ++i) {
        // Entries of 12 bytes follow the 2-byte count: tag, type, count, value. With the directory
        // at 8, entry 1 starts at 22.
        size_t entry = size_t(ifd) + 2 + size_t(i) * 12;
        if (entry + 12 > n) return std::nullopt;
        if (u16(entry) != 0x0112) continue;
        // SHORT, one value, held in the first two bytes of the value field.
        if (u16(entry + 2) != 3 || u32(entry + 4) != 1) return std::nullopt;
        uint32_t value = u16(entry + 8);
        if (value < 1 || value > 8) return std::nullopt;
        return int(value);
      }
      return std::nullopt;
    }
    at += 2 + length;
  }
  return std::nullopt;
}

// Orientation 1 and an empty bitmap give back the argument, sharing its surface; the others give a
// new one.
StatusOr<Bitmap> applyExifOrientation(const Bitmap& bitmap, int orientation) {
  if (orientation < 1 || orientation > 8) return invalidArgumentError("EXIF orientation " + std::to_string(orientation));
  if (bitmap.empty() || orientation == 1) return bitmap;
  const int w = bitmap.width(), h = bitmap.height();
  // Orientations 5 to 8 exchange rows and columns, so a 4 x 3 picture becomes 3 x 4.
  const bool swap = orientation >= 5;
  StatusOr<Bitmap> out = Bitmap::make(swap ? h : w, swap ? w : h, UINT64_MAX);
  if (!out.ok()) return out;
  bitmap.flush();
  const int outStride = out->stride() / 4;
  auto* dst = reinterpret_cast<uint32_t*>(out->data());
  for (int y = 0; y < h; ++y) {
    const auto* src = reinterpret_cast<const uint32_t*>(bitmap.data() + size_t(y) * size_t(bitmap.stride()));
    for (int x = 0; x < w; ++x) {
      int dx = x, dy = y;
      // Maps each stored pixel to its upright place. In a 4 x 3 picture with orientation 6, the
      // top left pixel (0, 0) goes to (2, 0), the top right corner: a quarter turn clockwise. With
      // 8 it goes to (0, 3), the bottom left.
      switch (orientation) {
        case 2: dx = w - 1 - x; break;
        case 3: dx = w - 1 - x; dy = h - 1 - y; break;
        case 4: dy = h - 1 - y; break;
        case 5: dx = y; dy = x; break;
        case 6: dx = h - 1 - y; dy = x; break;
        case 7: dx = h - 1 - y; dy = w - 1 - x; break;
        case 8: dx = y; dy = w - 1 - x; break;
        default: break;
      }
      dst[size_t(dy) * size_t(outStride) + size_t(dx)] = src[x];
    }
  }
  out->markDirty();
  return out;
}

}  // namespace plat::image
