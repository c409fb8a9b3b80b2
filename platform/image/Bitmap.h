// plat::image::Bitmap: a decoded picture as a Cairo image surface.
//
// Pixels are Cairo's ARGB32: one native-endian 32-bit word per pixel with
// premultiplied alpha in the top byte, rows of stride() bytes. pixelRGBA()
// gives a pixel as the word of the toolkit's bitmap contexts (red in the
// lowest byte, then green, blue and alpha, premultiplied).
//
// A Bitmap owns one reference to its surface; copies share the surface, so a
// bitmap reached through a shared Image is read-only by convention. make()
// refuses sizes over a pixel budget before any memory is taken.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/status/StatusOr.h"

typedef struct _cairo_surface cairo_surface_t;  // NOLINT: Cairo's own name

namespace plat::image {

// The most pixels one bitmap may hold (40 megapixels, 160 MB of ARGB32).
inline constexpr uint64_t kDefaultPixelBudget = 40'000'000;

class Bitmap {
 public:
  Bitmap() = default;
  ~Bitmap();
  Bitmap(const Bitmap& other);
  Bitmap& operator=(const Bitmap& other);
  Bitmap(Bitmap&& other) noexcept;
  Bitmap& operator=(Bitmap&& other) noexcept;

  // A transparent bitmap; kInvalidArgument for a size below 1, kResourceExhausted
  // over the budget.
  static StatusOr<Bitmap> make(int width, int height, uint64_t pixelBudget = kDefaultPixelBudget);
  // Takes over one reference to an ARGB32 image surface (nullptr or a failed
  // surface gives an empty bitmap).
  static Bitmap adopt(cairo_surface_t* surface);

  bool empty() const { return surface_ == nullptr; }
  int width() const;
  int height() const;
  int stride() const;
  // The memory cost of the pixels: bytes per row times rows.
  uint64_t byteCount() const { return uint64_t(stride()) * uint64_t(height()); }

  cairo_surface_t* surface() const { return surface_; }
  // Row-major pixel words; call markDirty() after writing through data().
  uint8_t* data() const;
  void markDirty() const;
  // Finishes pending drawing before data() is read.
  void flush() const;

  // The ARGB32 word at (x, y); 0 outside.
  uint32_t pixelARGB(int x, int y) const;
  // The same pixel as red | green << 8 | blue << 16 | alpha << 24.
  uint32_t pixelRGBA(int x, int y) const;

  // A deep copy with its own surface.
  StatusOr<Bitmap> copy() const;

 private:
  explicit Bitmap(cairo_surface_t* surface) : surface_(surface) {}
  cairo_surface_t* surface_ = nullptr;
};

}  // namespace plat::image
