// bw-missingartwork PATH: draws the podcasts application's default artwork
// (shown where a podcast has none) and writes it to PATH as a PNG. Run by the
// build, which puts the image into the bundle as "missingartwork.png".
#include <cairo.h>

#include <cmath>
#include <cstdio>

#include "platform/files/Files.h"
#include "platform/image/Codec.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bw-missingartwork PATH\n");
    return 2;
  }
  constexpr int kSide = 600;
  plat::image::Bitmap bitmap = *plat::image::Bitmap::make(kSide, kSide);
  cairo_t* cr = cairo_create(bitmap.surface());
  cairo_pattern_t* background = cairo_pattern_create_linear(0, 0, 0, kSide);
  cairo_pattern_add_color_stop_rgb(background, 0, 0.36, 0.38, 0.42);
  cairo_pattern_add_color_stop_rgb(background, 1, 0.20, 0.21, 0.24);
  cairo_set_source(cr, background);
  cairo_paint(cr);
  cairo_pattern_destroy(background);
  // A pair of quavers: two heads, two stems and a beam.
  cairo_set_source_rgba(cr, 1, 1, 1, 0.55);
  for (double x : {220.0, 380.0}) {
    cairo_save(cr);
    cairo_translate(cr, x, x == 220.0 ? 400 : 370);
    cairo_scale(cr, 1.3, 1.0);
    cairo_arc(cr, 0, 0, 42, 0, 2 * M_PI);
    cairo_restore(cr);
    cairo_fill(cr);
  }
  cairo_rectangle(cr, 262, 170, 16, 232);
  cairo_rectangle(cr, 422, 140, 16, 232);
  cairo_fill(cr);
  cairo_move_to(cr, 262, 170);
  cairo_line_to(cr, 438, 140);
  cairo_line_to(cr, 438, 190);
  cairo_line_to(cr, 262, 220);
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_destroy(cr);
  bitmap.flush();
  auto png = plat::image::encodePng(bitmap);
  if (!png.ok()) {
    std::fprintf(stderr, "bw-missingartwork: %s\n", png.status().toString().c_str());
    return 1;
  }
  if (plat::Status s = plat::files::writeAtomically(argv[1], png->data(), png->size(), 0644); !s.ok()) {
    std::fprintf(stderr, "bw-missingartwork: %s\n", s.toString().c_str());
    return 1;
  }
  return 0;
}
