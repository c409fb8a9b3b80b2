/*
 * Draws the application's bitmaps and hands out its glyphs. Scaling and tiling open an
 * ImageContext, draw through Cairo and close it by taking the image, while the glyph getters load
 * by name on first use and keep the result for the process. The device idiom picks between two
 * names at that first load, so a later change of idiom has no effect on a dot already loaded.
 * Back-catalogue dots go through a TintCache, which holds one mask and a tinted copy for each
 * colour asked for.
 */
#include "podcasts/Source/Classes/Extensions/ImageBWAdditions.h"

#include <cairo.h>

#include <map>
#include <mutex>
#include <string>

#include "platform/device/Hardware.h"
#include "platform/image/ImageContext.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ImageRWAdditions.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWImage.h"
#include "podcasts/Source/Classes/Views/Color Analysis/ColorBWColorTheme.h"

using plat::image::ImageContext;

ImageBWAdditions::ImageRef ImageBWAdditions::scaleToSize(const ImageRef& image, VQSize size, bool addBorder) {
  if (!image || !ImageContext::begin(size, false, 0)) return nullptr;
  ImageRWAdditions::drawInCurrentContext(image, VQRect{{0, 0}, size});
  if (addBorder) {
    // The ring between the edge and one pixel in, filled even-odd.
    cairo_t* cr = ImageContext::current();
    const double pixel = 1 / ImageContext::currentScale();
    cairo_save(cr);
    // Both rectangles run the same way round, so the default winding rule would darken the whole
    // image instead of the ring. At scale 2 a pixel is 0.5, and a 100-point square keeps its
    // inside from 0.5 to 99.5 untouched.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_rectangle(cr, 0, 0, size.width, size.height);
    cairo_rectangle(cr, pixel, pixel, size.width - 2 * pixel, size.height - 2 * pixel);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.18);
    cairo_fill(cr);
    cairo_restore(cr);
  }
  return ImageContext::takeImageAndEnd(ImageContext::currentScale());
}

namespace {

using ImageRef = plat::image::ImageRef;

bool tvIdiom() { return plat::device::interfaceIdiom() == 2; }

ImageRef named(const char* name) {
  auto rw = RWImage::imageNamed(name);
  return rw ? rw->image() : nullptr;
}

// A mask loaded once and its tints by colour (the colour's text as the key),
// under the cache's lock.
class TintCache {
 public:
  TintCache(const char* tv, const char* other) : tv_(tv), other_(other) {}
  ImageRef tinted(const plat::image::Color& color) {
    // The once flag guards the mask, apart from the mutex that guards the map. A name that finds
    // no image is not tried again.
    std::call_once(loaded_, [this] { mask_ = named(tvIdiom() ? tv_ : other_); });
    std::lock_guard lock(mutex_);
    const std::string key = BWColorTheme::describe(color);
    auto it = tints_.find(key);
    if (it != tints_.end()) return it->second;
    // Made while the lock is held, so two threads asking for one colour get the same image.
    // Without a mask the null is stored too, and later calls for that colour return it from the
    // map.
    ImageRef made = mask_ ? ImageRWAdditions::rwFlatImageWithColor(mask_, color) : nullptr;
    tints_.emplace(key, made);
    return made;
  }

 private:
  const char *tv_, *other_;
  std::once_flag loaded_;
  ImageRef mask_;
  std::mutex mutex_;
  std::map<std::string, ImageRef> tints_;
};

// Full and half dots have separate caches, so one colour can have a tint in each without the keys
// clashing.
TintCache& fullDots() {
  static TintCache cache("badge_full_dot_mask", "Unread-Dot-Full");
  return cache;
}
TintCache& halfDots() {
  static TintCache cache("badge_half_dot_mask", "Unread-Dot-Half");
  return cache;
}

// A glyph the showing view draws in its tint.
ImageRef namedTemplate(const char* name) {
  ImageRef image = named(name);
  return image ? image->imageWithRenderingMode(plat::image::RenderingMode::kAlwaysTemplate) : nullptr;
}

// The flag describes the background, so true gives white at half alpha and false gives black.
plat::image::Color halfBlack(bool dark) { return {dark ? 1.0 : 0.0, dark ? 1.0 : 0.0, dark ? 1.0 : 0.0, 0.5}; }

}  // namespace

ImageRef ImageBWAdditions::nowPlayingIcon() {
  // Set once, on the first call; a glyph that failed to load stays null from then on, as in the
  // other getters built this way.
  static const ImageRef image = namedTemplate("nowPlayingGlyph");
  return image;
}

ImageRef ImageBWAdditions::unplayedIconForTheme(const BWColorTheme* theme) {
  return unplayedIconForDarkBackground(theme && theme->isBackgroundDark());
}

ImageRef ImageBWAdditions::unplayedIconForDarkBackground(bool) {
  static const ImageRef image = named(tvIdiom() ? "badge_full_dot" : "Unread-Dot-Full-Stroke");
  return image;
}

ImageRef ImageBWAdditions::halfPlayedIconForTheme(const BWColorTheme* theme) {
  return halfPlayedIconForDarkBackground(theme && theme->isBackgroundDark());
}

ImageRef ImageBWAdditions::halfPlayedIconForDarkBackground(bool) {
  static const ImageRef image = named(tvIdiom() ? "badge_half_dot" : "Unread-Dot-Half-Stroke");
  return image;
}

ImageRef ImageBWAdditions::backCatalogIconForTheme(const BWColorTheme* theme) {
  return backCatalogIconForTintColor(ColorBWColorTheme::secondaryTextColorForTheme(theme));
}
ImageRef ImageBWAdditions::backCatalogIconForDarkBackground(bool dark) { return backCatalogIconForTintColor(halfBlack(dark)); }
ImageRef ImageBWAdditions::backCatalogIconForTintColor(const plat::image::Color& color) { return fullDots().tinted(color); }

ImageRef ImageBWAdditions::backCatalogPartiallyPlayedIconForTheme(const BWColorTheme* theme) {
  return backCatalogPartiallyPlayedIconForTintColor(ColorBWColorTheme::secondaryTextColorForTheme(theme));
}
ImageRef ImageBWAdditions::backCatalogPartiallyPlayedIconForDarkBackground(bool dark) {
  return backCatalogPartiallyPlayedIconForTintColor(halfBlack(dark));
}
ImageRef ImageBWAdditions::backCatalogPartiallyPlayedIconForTintColor(const plat::image::Color& color) {
  return halfDots().tinted(color);
}

ImageRef ImageBWAdditions::multiCheckIcon() {
  static const ImageRef image = namedTemplate("SelectControlMultiCheckedImage");
  return image;
}

ImageRef ImageBWAdditions::multiUncheckIcon() {
  static const ImageRef image = namedTemplate("SelectControlMultiNotCheckedImage");
  return image;
}

// The table's info-button image, as a template (the platform has none).
ImageRef ImageBWAdditions::infoIcon() {
  static const ImageRef image = namedTemplate("infoIcon");
  return image;
}

void ImageBWAdditions::drawBorder(VQRect r, cairo_t* cr) {
  // The pixel size comes from the current ImageContext, not from `cr`, so a context must be open
  // at the scale `cr` draws in.
  const double px = 1 / ImageContext::currentScale();
  cairo_save(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.18);
  const double x = r.origin.x, y = r.origin.y, w = r.size.width, h = r.size.height;
  cairo_rectangle(cr, x, y, w, px);
  cairo_rectangle(cr, x, y + h - px, w, px);
  // The side strips start one pixel down and are two pixels shorter, so no corner is covered twice
  // and the fill comes out the same under either fill rule.
  cairo_rectangle(cr, x, y + px, px, h - 2 * px);
  cairo_rectangle(cr, x + w - px, y + px, px, h - 2 * px);
  cairo_fill(cr);
  cairo_restore(cr);
}

ImageRef ImageBWAdditions::combineImages(const std::vector<ImageRef>& images, unsigned rowCount, VQSize size, bool) {
  // A row count of 0 is refused first, as it divides both the height and the tile indices below.
  if (rowCount == 0 || !ImageContext::begin(size, false, 0)) return nullptr;
  cairo_t* cr = ImageContext::current();
  // Measured from the bottom-left corner, y growing upwards.
  cairo_translate(cr, 0, size.height);
  cairo_scale(cr, 1, -1);
  // Only the height sets the side: 100 with 2 to a row gives 100 / 2 - 2 = 48. The gap of 4 added
  // below then puts the second column at 48 + 4 = 52, ending at 100.
  const double t = static_cast<float>(size.height / rowCount - 2);
  for (size_t i = 0; i < images.size(); ++i) {
    const double r = static_cast<double>(i / rowCount), c = static_cast<double>(i % rowCount);
    double x = t * c, y = t * r;
    if (x > 0) x += 4 * c;
    if (y > 0) y += 4 * r;
    const VQRect tile{{x, y}, {t, t}};
    // The bitmap stands upright in the flipped space.
    cairo_save(cr);
    // Mirrors the tile about its own middle, sending a height v to 2 * y + t - v. With y 52 and t
    // 48 the edges 52 and 100 change places, so the picture turns over and the tile stays where it
    // was.
    cairo_translate(cr, 0, 2 * y + t);
    cairo_scale(cr, 1, -1);
    // A null image still takes up its place and gets a frame, so the tiles after it do not move.
    if (images[i]) ImageRWAdditions::drawInCurrentContext(images[i], tile);
    cairo_restore(cr);
    drawBorder(tile, cr);
  }
  return ImageContext::takeImageAndEnd(ImageContext::currentScale());
}
