#include "platform/ui/ImageView.h"

namespace plat::ui {

PLAT_UI_REGISTER_CLASS(ImageView, "View");

ValueRef describeImage(const image::ImageRef& image, const std::string& name) {
  if (!image) return Value::null();
  const image::Size s = image->size();
  return Value::dictionary({{"name", Value::string(name)},
                            {"size", Value::array({Value::float64(s.width), Value::float64(s.height)})}});
}

ImageView::ImageView(image::Rect frame) : View(frame) { setUserInteractionEnabled(false); }

ImageView::ImageView(image::ImageRef image, std::string name) : ImageView(image::Rect{}) {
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

void ImageView::show() { layer()->setContents(highlighted_ && highlightedImage_ ? highlightedImage_ : image_); }

void ImageView::setContentMode(ContentMode mode) {
  View::setContentMode(mode);
  static const char* const gravity[] = {"resize", "resizeAspect", "resizeAspectFill", "resize", "center",
                                        "top", "bottom", "left", "right", "topLeft", "topRight",
                                        "bottomLeft", "bottomRight"};
  layer()->setContentsGravity(gravity[static_cast<int>(mode)]);
}

image::Size ImageView::sizeThatFits(image::Size) const { return image_ ? image_->size() : image::Size{}; }

void ImageView::describe(Value::Dict& out) const {
  if (image_) out["image"] = describeImage(image_, name_);
  if (highlighted_ && highlightedImage_) out["highlightedImage"] = describeImage(highlightedImage_, highlightedName_);
}

}  // namespace plat::ui
