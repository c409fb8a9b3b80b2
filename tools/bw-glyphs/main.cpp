// bw-glyphs FOLDER: draws the podcasts application's named control images
// and writes them into FOLDER as PNG files. Run by the build, which puts
// them into the bundle:
//   TunerSwitchWell.png         the switch's track, 60 x 31, caps of 7 points
//   TunerSwitchKnob.png         its knob, 31 x 31
//   TunerSwitchKnobPressed.png  the knob while touched, darker
//   nowPlayingGlyph.png         three level bars, a mask for tinting
//   Unread-Dot-Full(-Stroke).png, Unread-Dot-Half(-Stroke).png
//                               the played-state dots, 12 x 12 (masks, and blue with a light rim)
//   badge_full_dot(_mask).png, badge_half_dot(_mask).png
//                               the TV's dots, 20 x 20
//   SelectControlMultiCheckedImage.png, SelectControlMultiNotCheckedImage.png
//                               the multi-select marks, 22 x 22 masks
//   goneDark.png                the gone-dark warning triangle, 18 x 16
//   closebox.png                the grid cells' delete box, 30 x 30
//   TVBadge.png                 the grid cells' count badge, 31 x 31, a left cap of 15
//   blue_circle_checkmark.png   the grid cells' selected mark, 29 x 29
//   NowPlayingListItemIcon(_Sel).png
//                               the grid detail cells' playing mark, 13 x 13 (grey, and white)
//   StateExplicit.png           the explicit mark, 10 x 10, grey with a white E
//   badge_explicit_mask.png     the TV rows' explicit badge, 24 x 22, a mask:
//                               a rounded square with the E cut out
//   StateSaved.png, StateCloud.png, StateDocument.png, StateError.png,
//   StateAirplane.png, StateVideo.png
//                               the episode state masks (12 x 12, 14 x 10,
//                               10 x 12, 12 x 12, 12 x 12, 14 x 10)
//   more.png                    three dots, 20 x 6, a mask
//   badge_settings.png          the TV settings row's gear, 28 x 28, a mask
//   emptyview_podcast.png       the empty states' picture, a microphone in a ring, 240 x 240
//   addStationButton_default.png, addStationButton_focused.png
//                               the stations' plus tile, 150 x 150 (and focused)
//   large_station_icon.png      the station settings' icon, 400 x 400, white
//   badge_alert.png             the gone-dark row's alert, 28 x 28, a mask:
//                               a disc with the exclamation mark cut out
#include <cairo.h>

#include <cmath>
#include <functional>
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

// A dot filling the square: whole, or its left half (partly played); the
// stroke variants are the unplayed blue with a light rim, the masks black.
void drawDot(cairo_t* cr, double side, bool half, bool stroke) {
  const double c = side / 2, r = c - (stroke ? 1 : 0.5);
  if (half) {
    cairo_arc(cr, c, c, r, M_PI / 2, 3 * M_PI / 2);
    cairo_close_path(cr);
  } else {
    cairo_arc(cr, c, c, r, 0, 2 * M_PI);
  }
  if (stroke) cairo_set_source_rgb(cr, 41 / 255.0, 162 / 255.0, 1);
  else cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_fill(cr);
  if (!stroke) return;
  cairo_arc(cr, c, c, r, 0, 2 * M_PI);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.8);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
}

void drawNowPlaying(cairo_t* cr) {
  const double heights[] = {10, 16, 7};
  for (int i = 0; i < 3; ++i) cairo_rectangle(cr, 2 + i * 6, 18 - heights[i], 4, heights[i]);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_fill(cr);
}

void drawMultiSelect(cairo_t* cr, bool checked) {
  cairo_arc(cr, 11, 11, 10, 0, 2 * M_PI);
  cairo_set_source_rgb(cr, 0, 0, 0);
  if (!checked) {
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
    return;
  }
  cairo_fill(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_move_to(cr, 6, 11.5);
  cairo_line_to(cr, 9.5, 15);
  cairo_line_to(cr, 16, 7.5);
  cairo_set_line_width(cr, 2);
  cairo_stroke(cr);
}

void drawGoneDark(cairo_t* cr) {
  cairo_move_to(cr, 9, 1);
  cairo_line_to(cr, 17, 15);
  cairo_line_to(cr, 1, 15);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 1, 149 / 255.0, 0);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_rectangle(cr, 8.25, 5, 1.5, 5.5);
  cairo_rectangle(cr, 8.25, 11.75, 1.5, 1.5);
  cairo_fill(cr);
}

// A dark disc in a white ring with a white cross.
void drawCloseBox(cairo_t* cr) {
  cairo_arc(cr, 15, 15, 13, 0, 2 * M_PI);
  cairo_set_source_rgb(cr, 0.15, 0.15, 0.15);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, 2);
  cairo_stroke(cr);
  cairo_set_line_width(cr, 2.5);
  cairo_move_to(cr, 10, 10);
  cairo_line_to(cr, 20, 20);
  cairo_move_to(cr, 20, 10);
  cairo_line_to(cr, 10, 20);
  cairo_stroke(cr);
}

// A red pill with a white rim; its middle column stretches.
void drawBadge(cairo_t* cr) {
  roundedRect(cr, 1.5, 1.5, 28, 28, 14);
  cairo_set_source_rgb(cr, 0.9, 0.1, 0.1);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, 2);
  cairo_stroke(cr);
}

// A blue disc with a white rim and a white check mark.
void drawCheckmark(cairo_t* cr) {
  cairo_arc(cr, 14.5, 14.5, 13, 0, 2 * M_PI);
  cairo_set_source_rgb(cr, 0, 0.48, 1);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, 2);
  cairo_stroke(cr);
  cairo_set_line_width(cr, 2.5);
  cairo_move_to(cr, 8.5, 15);
  cairo_line_to(cr, 12.5, 19);
  cairo_line_to(cr, 20.5, 10);
  cairo_stroke(cr);
}

// A small speaker with one sound wave.
void drawPlayingIcon(cairo_t* cr, bool selected) {
  const double level = selected ? 1 : 0.45;
  cairo_set_source_rgb(cr, level, level, level);
  cairo_move_to(cr, 1, 4.5);
  cairo_line_to(cr, 4, 4.5);
  cairo_line_to(cr, 7.5, 1);
  cairo_line_to(cr, 7.5, 12);
  cairo_line_to(cr, 4, 8.5);
  cairo_line_to(cr, 1, 8.5);
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_set_line_width(cr, 1.2);
  cairo_arc(cr, 7.5, 6.5, 4, -M_PI / 3, M_PI / 3);
  cairo_stroke(cr);
}

// The explicit mark: a grey rounded square with a white E.
void drawExplicit(cairo_t* cr) {
  roundedRect(cr, 0, 0, 10, 10, 1.5);
  cairo_set_source_rgb(cr, 0.55, 0.55, 0.55);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_rectangle(cr, 3, 2, 1.5, 6);
  cairo_rectangle(cr, 3, 2, 4, 1.3);
  cairo_rectangle(cr, 3, 4.35, 3.5, 1.3);
  cairo_rectangle(cr, 3, 6.7, 4, 1.3);
  cairo_fill(cr);
}

// The state masks, black shapes the showing view tints.
void drawStateMask(cairo_t* cr, int kind) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  switch (kind) {
    case 0:  // saved: a bookmark
      cairo_move_to(cr, 2, 0);
      cairo_line_to(cr, 10, 0);
      cairo_line_to(cr, 10, 12);
      cairo_line_to(cr, 6, 8.5);
      cairo_line_to(cr, 2, 12);
      cairo_close_path(cr);
      break;
    case 1:  // cloud
      cairo_arc(cr, 4, 6.5, 3.5, 0, 2 * M_PI);
      cairo_new_sub_path(cr);
      cairo_arc(cr, 8, 4.5, 4, 0, 2 * M_PI);
      cairo_new_sub_path(cr);
      cairo_arc(cr, 11, 7, 3, 0, 2 * M_PI);
      break;
    case 2:  // document: a page with a folded corner
      cairo_move_to(cr, 0, 0);
      cairo_line_to(cr, 7, 0);
      cairo_line_to(cr, 10, 3);
      cairo_line_to(cr, 10, 12);
      cairo_line_to(cr, 0, 12);
      cairo_close_path(cr);
      break;
    case 3:  // error: a disc with a bar cut out
      cairo_arc(cr, 6, 6, 6, 0, 2 * M_PI);
      cairo_fill(cr);
      cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
      cairo_rectangle(cr, 5.25, 2.5, 1.5, 4.5);
      cairo_rectangle(cr, 5.25, 8, 1.5, 1.5);
      break;
    case 4:  // airplane
      cairo_rectangle(cr, 5.25, 0, 1.5, 12);
      cairo_move_to(cr, 0, 7);
      cairo_line_to(cr, 6, 4);
      cairo_line_to(cr, 12, 7);
      cairo_close_path(cr);
      cairo_rectangle(cr, 3.5, 10.5, 5, 1.5);
      break;
    default:  // video: a camera
      roundedRect(cr, 0, 1, 9, 8, 1.5);
      cairo_move_to(cr, 9.5, 5);
      cairo_line_to(cr, 14, 2);
      cairo_line_to(cr, 14, 8);
      cairo_close_path(cr);
      break;
  }
  cairo_fill(cr);
}

void drawMore(cairo_t* cr) {
  for (int i = 0; i < 3; ++i) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, 3 + i * 7, 3, 2.5, 0, 2 * M_PI);
  }
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_fill(cr);
}

// A microphone head on its stand inside a ring, white on clear (the
// screens dim it).
void drawEmptyView(cairo_t* cr) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, 12);
  cairo_arc(cr, 120, 120, 112, 0, 2 * M_PI);
  cairo_stroke(cr);
  roundedRect(cr, 90, 44, 60, 100, 30);
  cairo_fill(cr);
  cairo_set_line_width(cr, 10);
  cairo_arc(cr, 120, 110, 48, 0, M_PI);
  cairo_stroke(cr);
  cairo_move_to(cr, 120, 158);
  cairo_line_to(cr, 120, 192);
  cairo_move_to(cr, 92, 192);
  cairo_line_to(cr, 148, 192);
  cairo_stroke(cr);
}

// A plus inside a circle, 150 points across: grey on clear, or dark on a
// white disc while focused.
void drawPlus(cairo_t* cr, bool focused) {
  cairo_arc(cr, 75, 75, 73, 0, 2 * M_PI);
  if (focused) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
  } else {
    cairo_set_source_rgb(cr, 0.55, 0.55, 0.55);
    cairo_set_line_width(cr, 4);
    cairo_stroke(cr);
  }
  cairo_set_line_width(cr, 10);
  cairo_move_to(cr, 75, 40);
  cairo_line_to(cr, 75, 110);
  cairo_move_to(cr, 40, 75);
  cairo_line_to(cr, 110, 75);
  cairo_stroke(cr);
}

// A station: a mast sending waves to both sides, white on clear (the
// settings screen fades it), 400 points square.
void drawLargeStation(cairo_t* cr) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_arc(cr, 200, 170, 28, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_set_line_width(cr, 16);
  cairo_move_to(cr, 200, 200);
  cairo_line_to(cr, 150, 380);
  cairo_move_to(cr, 200, 200);
  cairo_line_to(cr, 250, 380);
  cairo_stroke(cr);
  for (double r : {70.0, 120.0, 170.0}) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, 200, 170, r, -M_PI / 4, M_PI / 4);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 200, 170, r, 3 * M_PI / 4, 5 * M_PI / 4);
  }
  cairo_stroke(cr);
}

// A rounded square, the letter E left clear, for drawing tinted.
void drawExplicitMask(cairo_t* cr) {
  roundedRect(cr, 1, 0, 22, 22, 3);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_fill(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_set_line_width(cr, 2.5);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
  cairo_move_to(cr, 15.5, 5.5);
  cairo_line_to(cr, 8.5, 5.5);
  cairo_line_to(cr, 8.5, 16.5);
  cairo_line_to(cr, 15.5, 16.5);
  cairo_move_to(cr, 8.5, 11);
  cairo_line_to(cr, 14, 11);
  cairo_stroke(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

// Eight teeth round a ring with a hole.
void drawSettingsGear(cairo_t* cr) {
  const double c = 14;
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  for (int i = 0; i < 8; ++i) {
    cairo_save(cr);
    cairo_translate(cr, c, c);
    cairo_rotate(cr, i * M_PI / 4);
    cairo_rectangle(cr, -2.5, -13.5, 5, 6);
    cairo_restore(cr);
  }
  cairo_fill(cr);
  cairo_arc(cr, c, c, 9.5, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_arc(cr, c, c, 4, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

// A disc with an exclamation mark cut out, for tinting.
void drawAlertBadge(cairo_t* cr) {
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_arc(cr, 14, 14, 13.5, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  roundedRect(cr, 12.5, 6, 3, 11, 1.5);
  cairo_fill(cr);
  cairo_arc(cr, 14, 21, 1.75, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

bool write(const std::string& path, int width, int height, const std::function<void(cairo_t*, bool)>& draw,
           bool variant) {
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
  struct Dot {
    const char* name;
    double side;
    bool half, stroke;
  } dots[] = {
      {"Unread-Dot-Full-Stroke", 12, false, true}, {"Unread-Dot-Half-Stroke", 12, true, true},
      {"Unread-Dot-Full", 12, false, false},       {"Unread-Dot-Half", 12, true, false},
      {"badge_full_dot", 20, false, true},         {"badge_half_dot", 20, true, true},
      {"badge_full_dot_mask", 20, false, false},   {"badge_half_dot_mask", 20, true, false},
  };
  bool glyphs = write(folder + "/nowPlayingGlyph.png", 20, 20, [](cairo_t* cr, bool) { drawNowPlaying(cr); }, false) &&
                write(folder + "/SelectControlMultiCheckedImage.png", 22, 22, drawMultiSelect, true) &&
                write(folder + "/SelectControlMultiNotCheckedImage.png", 22, 22, drawMultiSelect, false) &&
                write(folder + "/goneDark.png", 18, 16, [](cairo_t* cr, bool) { drawGoneDark(cr); }, false) &&
                write(folder + "/closebox.png", 30, 30, [](cairo_t* cr, bool) { drawCloseBox(cr); }, false) &&
                write(folder + "/TVBadge.png", 31, 31, [](cairo_t* cr, bool) { drawBadge(cr); }, false) &&
                write(folder + "/blue_circle_checkmark.png", 29, 29, [](cairo_t* cr, bool) { drawCheckmark(cr); },
                      false) &&
                write(folder + "/NowPlayingListItemIcon.png", 13, 13, drawPlayingIcon, false) &&
                write(folder + "/NowPlayingListItemIcon_Sel.png", 13, 13, drawPlayingIcon, true);
  struct Mask {
    const char* name;
    int width, height, kind;
  } masks[] = {{"StateSaved", 12, 12, 0}, {"StateCloud", 14, 10, 1}, {"StateDocument", 10, 12, 2},
               {"StateError", 12, 12, 3}, {"StateAirplane", 12, 12, 4}, {"StateVideo", 14, 10, 5}};
  glyphs = glyphs && write(folder + "/StateExplicit.png", 10, 10, [](cairo_t* cr, bool) { drawExplicit(cr); }, false) &&
           write(folder + "/badge_explicit_mask.png", 24, 22, [](cairo_t* cr, bool) { drawExplicitMask(cr); }, false) &&
           write(folder + "/more.png", 20, 6, [](cairo_t* cr, bool) { drawMore(cr); }, false) &&
           write(folder + "/badge_settings.png", 28, 28, [](cairo_t* cr, bool) { drawSettingsGear(cr); }, false) &&
           write(folder + "/badge_alert.png", 28, 28, [](cairo_t* cr, bool) { drawAlertBadge(cr); }, false) &&
           write(folder + "/emptyview_podcast.png", 240, 240, [](cairo_t* cr, bool) { drawEmptyView(cr); }, false) &&
           write(folder + "/addStationButton_default.png", 150, 150, drawPlus, false) &&
           write(folder + "/addStationButton_focused.png", 150, 150, drawPlus, true) &&
           write(folder + "/large_station_icon.png", 400, 400, [](cairo_t* cr, bool) { drawLargeStation(cr); }, false);
  for (const Mask& m : masks)
    glyphs = glyphs && write(folder + "/" + m.name + ".png", m.width, m.height,
                             [&m](cairo_t* cr, bool) { drawStateMask(cr, m.kind); }, false);
  for (const Dot& d : dots)
    glyphs = glyphs && write(folder + "/" + d.name + ".png", int(d.side), int(d.side),
                             [&d](cairo_t* cr, bool) { drawDot(cr, d.side, d.half, d.stroke); }, false);
  if (!ok || !glyphs) {
    std::fprintf(stderr, "bw-glyphs: cannot write the images into %s\n", folder.c_str());
    return 1;
  }
  return 0;
}
