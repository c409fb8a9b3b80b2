/*
 * Manages a counted reference to a Cairo image surface and reads pixels out of it. Copying a
 * Bitmap adds a reference to the same pixels, while copy() makes new ones. An empty bitmap has a
 * null surface, and the accessors answer it with 0 or nullptr. Direct pixel access needs flush()
 * before reading and markDirty() after writing, so that Cairo and the caller see the same pixels.
 */
#include "platform/image/Bitmap.h"

#include <cairo.h>

#include <cstring>
#include <string>
#include <utility>

namespace plat::image {

Bitmap::~Bitmap() {
  if (surface_) cairo_surface_destroy(surface_);
}

Bitmap::Bitmap(const Bitmap& other) : surface_(other.surface_ ? cairo_surface_reference(other.surface_) : nullptr) {}

Bitmap& Bitmap::operator=(const Bitmap& other) {
  if (this != &other) {
    // The temporary takes the old surface in the swap and releases it on leaving the block.
    Bitmap copy(other);
    std::swap(surface_, copy.surface_);
  }
  return *this;
}

Bitmap::Bitmap(Bitmap&& other) noexcept : surface_(std::exchange(other.surface_, nullptr)) {}

// The old surface moves to other and lives until other gives it up.
Bitmap& Bitmap::operator=(Bitmap&& other) noexcept {
  std::swap(surface_, other.surface_);
  return *this;
}

StatusOr<Bitmap> Bitmap::make(int width, int height, uint64_t pixelBudget) {
  if (width < 1 || height < 1)
    return invalidArgumentError("bitmap size " + std::to_string(width) + "x" + std::to_string(height));
  // Widened before multiplying: 65536 x 65536 would overflow a 32-bit int.
  if (uint64_t(width) * uint64_t(height) > pixelBudget)
    return resourceExhaustedError("bitmap of " + std::to_string(width) + "x" + std::to_string(height) +
                                  " pixels is over the budget of " + std::to_string(pixelBudget));
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    std::string why = cairo_status_to_string(cairo_surface_status(s));
    cairo_surface_destroy(s);
    return resourceExhaustedError("bitmap: " + why);
  }
  return Bitmap(s);
}

Bitmap Bitmap::adopt(cairo_surface_t* surface) {
  if (!surface) return Bitmap();
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) {
    // The reference was handed over, so a refused surface is released here.
    cairo_surface_destroy(surface);
    return Bitmap();
  }
  return Bitmap(surface);
}

int Bitmap::width() const { return surface_ ? cairo_image_surface_get_width(surface_) : 0; }
int Bitmap::height() const { return surface_ ? cairo_image_surface_get_height(surface_) : 0; }
int Bitmap::stride() const { return surface_ ? cairo_image_surface_get_stride(surface_) : 0; }
uint8_t* Bitmap::data() const { return surface_ ? cairo_image_surface_get_data(surface_) : nullptr; }
void Bitmap::markDirty() const {
  if (surface_) cairo_surface_mark_dirty(surface_);
}
void Bitmap::flush() const {
  if (surface_) cairo_surface_flush(surface_);
}

uint32_t Bitmap::pixelARGB(int x, int y) const {
  if (!surface_ || x < 0 || y < 0 || x >= width() || y >= height()) return 0;
  flush();
  uint32_t word;
  std::memcpy(&word, data() + size_t(y) * size_t(stride()) + size_t(x) * 4, 4);
  return word;
}

// Swaps red and blue: 0x80402010 becomes 0x80102040.
uint32_t Bitmap::pixelRGBA(int x, int y) const {
  uint32_t w = pixelARGB(x, y);
  uint32_t a = w >> 24, r = (w >> 16) & 0xff, g = (w >> 8) & 0xff, b = w & 0xff;
  return r | (g << 8) | (b << 16) | (a << 24);
}

StatusOr<Bitmap> Bitmap::copy() const {
  if (!surface_) return Bitmap();
  // No budget applies, since the source already holds this many pixels.
  StatusOr<Bitmap> out = make(width(), height(), UINT64_MAX);
  if (!out.ok()) return out;
  flush();
  std::memcpy(out->data(), data(), size_t(byteCount()));
  out->markDirty();
  return out;
}

}  // namespace plat::image
