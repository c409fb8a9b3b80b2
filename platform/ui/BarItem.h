// plat::ui::BarItem: what a bar shows for an entry: a title, an image, an
// enabled flag, a tag and an accessibility label (the title unless set).
// The base of bar button items and tab bar items. Main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/image/Image.h"

namespace plat::ui {

class BarItem {
 public:
  virtual ~BarItem() = default;

  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  const image::ImageRef& image() const { return image_; }
  void setImage(image::ImageRef image) { image_ = std::move(image); }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  int64_t tag() const { return tag_; }
  void setTag(int64_t tag) { tag_ = tag; }
  std::string accessibilityLabel() const { return label_.value_or(title_); }
  void setAccessibilityLabel(std::string label) { label_ = std::move(label); }

 private:
  std::string title_;
  image::ImageRef image_;
  bool enabled_ = true;
  int64_t tag_ = 0;
  std::optional<std::string> label_;
};

}  // namespace plat::ui
