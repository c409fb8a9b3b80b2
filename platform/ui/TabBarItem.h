// plat::ui::TabBarItem: a controller's entry in a tab bar: a title (the tab
// bar controller shows the controller's title when it is empty), an image,
// a selected image and a badge. Main thread.
#pragma once

#include <string>

#include "platform/ui/BarItem.h"

namespace plat::ui {

class TabBarItem : public BarItem {
 public:
  const image::ImageRef& selectedImage() const { return selectedImage_; }
  void setSelectedImage(image::ImageRef image) { selectedImage_ = std::move(image); }
  const std::string& badgeValue() const { return badge_; }
  void setBadgeValue(std::string badge) { badge_ = std::move(badge); }

 private:
  image::ImageRef selectedImage_;
  std::string badge_;
};

}  // namespace plat::ui
