// plat::ui::TVImageProxy: a picture the TV playback interface shows, named
// by its object and found by its loader when asked for.
//
//   auto proxy = std::make_shared<TVImageProxy>(item, loader, 0);
//   proxy->load(300, 300, [](plat::image::ImageRef image) { view->setImage(image); });
#pragma once

#include <any>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/TVImageLoader.h"

namespace plat::ui {

class TVImageProxy {
 public:
  TVImageProxy(std::any object, std::shared_ptr<TVImageLoader> loader, int64_t groupType);

  const std::any& object() const { return object_; }
  const std::shared_ptr<TVImageLoader>& loader() const { return loader_; }
  int64_t groupType() const { return groupType_; }
  std::string imageKey() const;
  void load(double width, double height, TVImageLoader::Completion completion) const;
  void cancel() const;

 private:
  std::any object_;
  std::shared_ptr<TVImageLoader> loader_;
  int64_t groupType_;
};

}  // namespace plat::ui
