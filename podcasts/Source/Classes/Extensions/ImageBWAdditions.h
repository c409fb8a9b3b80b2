// Image(BWAdditions): the application's own image tools.
#pragma once

typedef struct _cairo cairo_t;  // NOLINT: Cairo's own name

#include <optional>
#include <vector>

#include "platform/image/Color.h"
#include "platform/image/Image.h"
#include "podcasts/Source/Classes/Utility/BWColorTheme.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWGeometry.h"

class ImageBWAdditions {
 public:
  using ImageRef = plat::image::ImageRef;

  // The image stretched over a new bitmap of the size (points) at the main
  // screen's scale; with `addBorder`, framed by a line one device pixel wide
  // in black at 0.18 alpha along its edges. nullptr without an image or when
  // no bitmap can be made.
  static ImageRef scaleToSize(const ImageRef& image, VQSize size, bool addBorder);

  // The named glyphs of the bundle, each loaded once. The dots are the TV's
  // ("badge_...") when the device answers the TV idiom, else the others';
  // the background flags do not change them. Now playing, the multi-select
  // marks and info are template images: the showing view draws them in its
  // tint colour.
  static ImageRef nowPlayingIcon();
  static ImageRef unplayedIcon() { return unplayedIconForDarkBackground(false); }
  static ImageRef unplayedIconForTheme(const BWColorTheme* theme);
  static ImageRef unplayedIconForDarkBackground(bool dark);
  static ImageRef halfPlayedIcon() { return halfPlayedIconForDarkBackground(false); }
  static ImageRef halfPlayedIconForTheme(const BWColorTheme* theme);
  static ImageRef halfPlayedIconForDarkBackground(bool dark);
  // The back-catalogue masks tinted, one image per colour.
  static ImageRef backCatalogIconForTheme(const BWColorTheme* theme);
  static ImageRef backCatalogIconForDarkBackground(bool dark);
  static ImageRef backCatalogIconForTintColor(const plat::image::Color& color);
  static ImageRef backCatalogPartiallyPlayedIconForTheme(const BWColorTheme* theme);
  static ImageRef backCatalogPartiallyPlayedIconForDarkBackground(bool dark);
  static ImageRef backCatalogPartiallyPlayedIconForTintColor(const plat::image::Color& color);
  static ImageRef playedIcon() { return nullptr; }
  static ImageRef multiCheckIcon();
  static ImageRef multiUncheckIcon();
  static ImageRef infoIcon();

  // A one-pixel frame of black at 0.18 inside the rectangle.
  static void drawBorder(VQRect rect, cairo_t* cr);
  // Tiles of side height / rowCount - 2, rowCount to a row from the bottom
  // left, each framed (the border flag is not consulted).
  static ImageRef combineImages(const std::vector<ImageRef>& images, unsigned rowCount, VQSize size, bool border);
};
