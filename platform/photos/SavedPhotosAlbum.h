// plat::photos::SavedPhotosAlbum: the device's saved-photos album
// (simulated: an in-process list of the images saved, in order, which tests
// read). Saving takes no completion target. Thread-safe.
//
//   plat::photos::SavedPhotosAlbum::shared().save(image);
#pragma once

#include <mutex>
#include <vector>

#include "platform/image/Image.h"

namespace plat::photos {

class SavedPhotosAlbum {
 public:
  // Never destroyed: any thread may save at exit.
  static SavedPhotosAlbum& shared();

  // A null image is not saved.
  void save(image::ImageRef image);
  std::vector<image::ImageRef> images() const;
  void removeAllForTesting();

 private:
  mutable std::mutex mutex_;
  std::vector<image::ImageRef> images_;
};

}  // namespace plat::photos
