// plat::ui::TVImageLoader: what finds the picture of an object for a TV
// image proxy: a key naming the picture, and the picture itself. The
// object is the proxy's (std::any, so a loader reads only the type it
// knows). The completion may run on any thread, once.
#pragma once

#include <any>
#include <functional>
#include <string>

#include "platform/image/Image.h"

namespace plat::ui {

class TVImageLoader {
 public:
  virtual ~TVImageLoader() = default;
  using Completion = std::function<void(image::ImageRef image)>;

  virtual std::string imageKeyForObject(const std::any& object) = 0;
  // Scaled to the size when both sides are above 0.
  virtual void loadImageForObject(const std::any& object, double width, double height, bool cropToFit,
                                  Completion completion) = 0;
  virtual void cancelLoad(const std::any& object) = 0;
  virtual bool isEqual(const TVImageLoader& other) const = 0;
};

}  // namespace plat::ui
