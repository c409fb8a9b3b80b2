// RWCroppedBackgroundButton: a button whose background images are fitted to
// its width by keeping their left and right caps (Image(RWAdditions)'s
// imageWithWidth:leftCapWidth:rightCapWidth:); the full-size images of the
// normal, highlighted, disabled and selected states are kept, so each
// resize starts from them.
#pragma once

#include "platform/ui/Button.h"

class RWCroppedBackgroundButton : public plat::ui::Button {
 public:
  explicit RWCroppedBackgroundButton(plat::image::Rect frame = {});
  const char* className() const override { return "RWCroppedBackgroundButton"; }

  const plat::image::ImageRef& normalImage() const { return normalImage_; }
  const plat::image::ImageRef& highlightedImage() const { return highlightedImage_; }
  const plat::image::ImageRef& disabledImage() const { return disabledImage_; }
  const plat::image::ImageRef& selectedImage() const { return selectedImage_; }
  const plat::ui::EdgeInsets& capInsets() const { return capInsets_; }
  void setCapInsets(plat::ui::EdgeInsets insets);

  void setBackgroundImage(plat::image::ImageRef image, unsigned state, std::string name = "") override;
  void setBounds(const plat::image::Rect& bounds) override;
  void setFrame(const plat::image::Rect& frame) override;
  void resizeImages();
  plat::image::ImageRef imageForSelfWidth(const plat::image::ImageRef& image) const;

 private:
  void sharedInit();
  plat::image::ImageRef normalImage_, highlightedImage_, disabledImage_, selectedImage_;
  plat::ui::EdgeInsets capInsets_;
};
