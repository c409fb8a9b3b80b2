// plat::image codecs: JPEG (libjpeg-turbo) and PNG (libpng) bytes to and from
// bitmaps, and the EXIF orientation of a JPEG file.
//
// Every decoder measures the picture before it makes a bitmap: a picture
// whose decoded pixel count is over the budget is refused with
// kResourceExhausted, so a lying or huge header never turns into a huge
// allocation. Damaged, truncated or unsupported files are kDataLoss (or
// kInvalidArgument when the bytes are not of the format at all); a decoder
// never answers a partly decoded picture.
//
//   auto bitmap = plat::image::decodeJpeg(bytes.data(), bytes.size());
//   if (!bitmap.ok()) log(bitmap.status().toString());
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/image/Bitmap.h"
#include "platform/status/StatusOr.h"

namespace plat::image {

struct DecodeOptions {
  uint64_t pixelBudget = kDefaultPixelBudget;
  // When above 0, a JPEG is decoded at the smallest of libjpeg's scale steps
  // (n/8) whose longer side is still at least this many pixels, so thumbnails
  // never pay for the full picture. The answer is not yet at that size.
  int minLongerSide = 0;
};

struct PixelSize {
  int width = 0;
  int height = 0;
};

// The stored width and height of a JPEG or PNG (from its header only).
StatusOr<PixelSize> measure(const uint8_t* data, size_t size);

StatusOr<Bitmap> decodeJpeg(const uint8_t* data, size_t size, const DecodeOptions& options = {});
StatusOr<Bitmap> decodePng(const uint8_t* data, size_t size, const DecodeOptions& options = {});
// JPEG or PNG, by the file's signature.
StatusOr<Bitmap> decode(const uint8_t* data, size_t size, const DecodeOptions& options = {});

// Baseline JPEG of the colour channels (alpha dropped; premultiplied colours
// read as over black). quality is 1...100.
StatusOr<std::vector<uint8_t>> encodeJpeg(const Bitmap& bitmap, int quality);
// 8-bit RGBA PNG.
StatusOr<std::vector<uint8_t>> encodePng(const Bitmap& bitmap);

// The EXIF orientation (1...8) of a JPEG's first APP1 "Exif" segment; nullopt
// when the file has none or it cannot be read.
std::optional<int> exifOrientation(const uint8_t* data, size_t size);

// The bitmap turned upright for an EXIF orientation (1 is a shared copy).
StatusOr<Bitmap> applyExifOrientation(const Bitmap& bitmap, int orientation);

}  // namespace plat::image
