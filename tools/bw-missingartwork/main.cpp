// bw-missingartwork [--stations] PATH: draws one of the podcasts
// application's placeholder images and writes it to PATH as a PNG. Run by
// the build, which puts them into the bundle: the default artwork (shown
// where a podcast has none) as "missingartwork.png" and, with --stations,
// the stations' artwork as "Stations-Placeholder.png".
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/files/Files.h"
#include "platform/image/Codec.h"

namespace {

constexpr int kSide = 600;

void paintBackground(cairo_t* cr, double top, double bottom) {
  cairo_pattern_t* background = cairo_pattern_create_linear(0, 0, 0, kSide);
  cairo_pattern_add_color_stop_rgb(background, 0, top, top + 0.02, top + 0.06);
  cairo_pattern_add_color_stop_rgb(background, 1, bottom, bottom + 0.01, bottom + 0.04);
  cairo_set_source(cr, background);
  cairo_paint(cr);
  cairo_pattern_destroy(background);
}

// A pair of quavers: two heads, two stems and a beam.
void drawArtwork(cairo_t* cr) {
  paintBackground(cr, 0.36, 0.20);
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
}

// A mast sending waves: a dot on a stand with two arcs on either side.
void drawStations(cairo_t* cr) {
  paintBackground(cr, 0.30, 0.14);
  // Drawn opaque into a group, then laid on at once: overlaps stay even.
  cairo_push_group(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  const double cx = kSide / 2.0, cy = 260;
  cairo_arc(cr, cx, cy, 30, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_move_to(cr, cx - 14, cy + 20);
  cairo_line_to(cr, cx + 14, cy + 20);
  cairo_line_to(cr, cx + 46, 470);
  cairo_line_to(cr, cx - 46, 470);
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_set_line_width(cr, 18);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  for (double r : {80.0, 140.0}) {
    cairo_arc(cr, cx, cy, r, -M_PI / 4, M_PI / 4);
    cairo_stroke(cr);
    cairo_arc(cr, cx, cy, r, 3 * M_PI / 4, 5 * M_PI / 4);
    cairo_stroke(cr);
  }
  cairo_pop_group_to_source(cr);
  cairo_paint_with_alpha(cr, 0.55);
}

}  // namespace

int main(int argc, char** argv) {
  const bool stations = argc == 3 && std::strcmp(argv[1], "--stations") == 0;
  // The option alone is a missing PATH, not a file named "--stations".
  if (argc != (stations ? 3 : 2) || std::strcmp(argv[argc - 1], "--stations") == 0) {
    std::fprintf(stderr, "usage: bw-missingartwork [--stations] PATH\n");
    return 2;
  }
  const char* path = argv[argc - 1];
  plat::image::Bitmap bitmap = *plat::image::Bitmap::make(kSide, kSide);
  cairo_t* cr = cairo_create(bitmap.surface());
  stations ? drawStations(cr) : drawArtwork(cr);
  cairo_destroy(cr);
  bitmap.flush();
  auto png = plat::image::encodePng(bitmap);
  if (!png.ok()) {
    std::fprintf(stderr, "bw-missingartwork: %s\n", png.status().toString().c_str());
    return 1;
  }
  if (plat::Status s = plat::files::writeAtomically(path, png->data(), png->size(), 0644); !s.ok()) {
    std::fprintf(stderr, "bw-missingartwork: %s\n", s.toString().c_str());
    return 1;
  }
  return 0;
}
