#include "podcasts/Source/Classes/Extensions/ImageBWAdditions.h"

#include <cairo.h>

#include "platform/image/ImageContext.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ImageRWAdditions.h"

using plat::image::ImageContext;

ImageBWAdditions::ImageRef ImageBWAdditions::scaleToSize(const ImageRef& image, VQSize size, bool addBorder) {
  if (!image || !ImageContext::begin(size, false, 0)) return nullptr;
  ImageRWAdditions::drawInCurrentContext(image, VQRect{{0, 0}, size});
  if (addBorder) {
    // The ring between the edge and one pixel in, filled even-odd.
    cairo_t* cr = ImageContext::current();
    const double pixel = 1 / ImageContext::currentScale();
    cairo_save(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_rectangle(cr, 0, 0, size.width, size.height);
    cairo_rectangle(cr, pixel, pixel, size.width - 2 * pixel, size.height - 2 * pixel);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.18);
    cairo_fill(cr);
    cairo_restore(cr);
  }
  return ImageContext::takeImageAndEnd(ImageContext::currentScale());
}
