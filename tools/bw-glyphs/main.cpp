// bw-glyphs FOLDER: draws the podcasts application's named control images
// and writes them into FOLDER as PNG files. Run by the build, which puts
// them into the bundle:
//   TunerSwitchWell.png         the switch's track, 60 x 31, caps of 7 points
//   TunerSwitchKnob.png         its knob, 31 x 31
//   TunerSwitchKnobPressed.png  the knob while touched, darker
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "platform/image/Bitmap.h"
#include "platform/image/Codec.h"
#include "platform/files/Files.h"

namespace {

constexpr int kWellWidth = 60, kHeight = 31;

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// A sunken pill: a dark gradient inside a light rim.
void drawWell(cairo_t* cr) {
  roundedRect(cr, 0.5, 0.5, kWellWidth - 1, kHeight - 1, (kHeight - 1) / 2.0);
  cairo_pattern_t* fill = cairo_pattern_create_linear(0, 0, 0, kHeight);
  cairo_pattern_add_color_stop_rgb(fill, 0, 0.16, 0.17, 0.19);
  cairo_pattern_add_color_stop_rgb(fill, 1, 0.30, 0.31, 0.34);
  cairo_set_source(cr, fill);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(fill);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.35);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
}

// A raised disc lit from above; pressed, a shade darker.
void drawKnob(cairo_t* cr, bool pressed) {
  const double c = kHeight / 2.0, r = c - 1.5;
  cairo_arc(cr, c, c, r, 0, 2 * M_PI);
  cairo_pattern_t* fill = cairo_pattern_create_linear(0, 0, 0, kHeight);
  const double top = pressed ? 0.78 : 0.98, bottom = pressed ? 0.58 : 0.82;
  cairo_pattern_add_color_stop_rgb(fill, 0, top, top, top);
  cairo_pattern_add_color_stop_rgb(fill, 1, bottom, bottom, bottom);
  cairo_set_source(cr, fill);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(fill);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
}

bool write(const std::string& path, int width, int height, void (*draw)(cairo_t*, bool), bool variant) {
  auto bitmap = plat::image::Bitmap::make(width, height);
  if (!bitmap.ok()) return false;
  cairo_t* cr = cairo_create(bitmap->surface());
  draw(cr, variant);
  cairo_destroy(cr);
  bitmap->flush();
  auto png = plat::image::encodePng(*bitmap);
  return png.ok() && plat::files::writeAtomically(path, png->data(), png->size(), 0644).ok();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bw-glyphs FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  const bool ok = write(folder + "/TunerSwitchWell.png", kWellWidth, kHeight, [](cairo_t* cr, bool) { drawWell(cr); },
                        false) &&
                  write(folder + "/TunerSwitchKnob.png", kHeight, kHeight, drawKnob, false) &&
                  write(folder + "/TunerSwitchKnobPressed.png", kHeight, kHeight, drawKnob, true);
  if (!ok) {
    std::fprintf(stderr, "bw-glyphs: cannot write the images into %s\n", folder.c_str());
    return 1;
  }
  return 0;
}
