/*
 * Decides which image the layer shows. Changes to the images, the highlight or the tint all end in
 * show, which picks the plain or highlighted image and first fills a template with the tint
 * colour. The last filled copy is kept with the image and colour it came from.
 */
#include "platform/ui/ImageView.h"

#include <cairo.h>

namespace plat::ui {

PLAT_UI_REGISTER_CLASS(ImageView, "View");

ValueRef describeImage(const image::ImageRef& image, const std::string& name) {
  if (!image) return Value::null();
  const image::Size s = image->size();
  return Value::dictionary({{"name", Value::string(name)},
                            {"size", Value::array({Value::float64(s.width), Value::float64(s.height)})}});
}

image::ImageRef fillTemplate(const image::ImageRef& image, const image::Color& color) {
  if (!image || image->bitmap().empty()) return nullptr;
  auto made = image::Bitmap::make(image->pixelWidth(), image->pixelHeight());
  if (!made.ok()) return nullptr;
  image->bitmap().flush();
  cairo_t* cr = cairo_create(made->surface());
  cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
  // Only the image's alpha counts here: a half-clear red pixel filled with opaque blue comes out
  // as half-clear blue.
  cairo_mask_surface(cr, image->bitmap().surface(), 0, 0);
  cairo_destroy(cr);
  made->flush();
  return image::Image::make(std::move(*made), image->scale(), image->orientation(),
                            image::RenderingMode::kAlwaysOriginal);
}

ImageView::ImageView(image::Rect frame) : View(frame) { setUserInteractionEnabled(false); }

ImageView::ImageView(image::ImageRef image, std::string name) : ImageView(image::Rect{}) {
  // The size must be read before the next line moves the image away.
  if (image) setFrame(image::Rect{{0, 0}, image->size()});
  setImage(std::move(image), std::move(name));
}

void ImageView::setImage(image::ImageRef image, std::string name) {
  image_ = std::move(image);
  name_ = std::move(name);
  show();
}

void ImageView::setHighlightedImage(image::ImageRef image, std::string name) {
  highlightedImage_ = std::move(image);
  highlightedName_ = std::move(name);
  show();
}

void ImageView::setHighlighted(bool h) {
  highlighted_ = h;
  show();
}

void ImageView::show() {
  // A highlight without its own image falls back to the plain one.
  const image::ImageRef& shown = highlighted_ && highlightedImage_ ? highlightedImage_ : image_;
  if (!shown || shown->renderingMode() != image::RenderingMode::kAlwaysTemplate) {
    layer()->setContents(shown);
    return;
  }
  const image::Color tint = tintColor();
  // There is one slot, so switching between two template images fills again each time, while
  // repeated calls for the same one do not.
  if (shown != filledFrom_ || !(tint == filledIn_)) {
    filledFrom_ = shown;
    filledIn_ = tint;
    filled_ = fillTemplate(shown, tint);
  }
  layer()->setContents(filled_);
}

void ImageView::tintColorDidChange() { show(); }

void ImageView::setContentMode(ContentMode mode) {
  View::setContentMode(mode);
  // Indexed by the mode's numeric value, so the order must follow ContentMode, and a mode added
  // there needs an entry here.
  static const char* const gravity[] = {"resize", "resizeAspect", "resizeAspectFill", "resize", "center",
                                        "top", "bottom", "left", "right", "topLeft", "topRight",
                                        "bottomLeft", "bottomRight"};
  layer()->setContentsGravity(gravity[static_cast<int>(mode)]);
}

// Goes by the plain image even while highlighted, so highlighting does not change the size asked
// for.
image::Size ImageView::sizeThatFits(image::Size) const { return image_ ? image_->size() : image::Size{}; }

void ImageView::describe(Value::Dict& out) const {
  if (image_) out["image"] = describeImage(image_, name_);
  if (highlighted_ && highlightedImage_) out["highlightedImage"] = describeImage(highlightedImage_, highlightedName_);
}

}  // namespace plat::ui
