// plat::ui::ImageView: a view showing an image fitted by its content mode,
// or its highlighted image while highlighted. A template image
// (RenderingMode::kAlwaysTemplate) shows as its alpha filled with the view's
// tint colour, and follows the tint. Images are named for the tree dump by
// whoever sets them (the name of the resource, "" for a drawn one).
#pragma once

#include <string>

#include "platform/image/Image.h"
#include "platform/ui/View.h"

namespace plat::ui {

class ImageView : public View {
  PLAT_UI_CLASS(ImageView)
 public:
  explicit ImageView(image::Rect frame = {});
  // A view at the image's size.
  explicit ImageView(image::ImageRef image, std::string name = "");

  const image::ImageRef& image() const { return image_; }
  const std::string& imageName() const { return name_; }
  void setImage(image::ImageRef image, std::string name = "");
  void setHighlightedImage(image::ImageRef image, std::string name = "");
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool highlighted);
  void setContentMode(ContentMode mode) override;
  void tintColorDidChange() override;

  image::Size sizeThatFits(image::Size size) const override;
  uint64_t builtinAccessibilityTraits() override { return axTraits_.value_or(traits::kImage); }
  void describe(Value::Dict& out) const override;

 private:
  void show();
  image::ImageRef image_, highlightedImage_;
  // The last template filled, its tint and the result.
  image::ImageRef filledFrom_, filled_;
  image::Color filledIn_;
  std::string name_, highlightedName_;
  bool highlighted_ = false;
};

// The tree dump's form of an image: its name and size in points.
ValueRef describeImage(const image::ImageRef& image, const std::string& name);

// The image's alpha filled with the colour, at its pixel size, scale and
// orientation (nullptr for no image or no pixels).
image::ImageRef fillTemplate(const image::ImageRef& image, const image::Color& color);

}  // namespace plat::ui
