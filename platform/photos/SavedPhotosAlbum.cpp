/*
 * Keeps saved images in one process-wide list, in the order saved, with each access under a mutex.
 * Readers get a copy of the list, so they can walk it while others save.
 */
#include "platform/photos/SavedPhotosAlbum.h"

namespace plat::photos {

SavedPhotosAlbum& SavedPhotosAlbum::shared() {
  static SavedPhotosAlbum& album = *new SavedPhotosAlbum;
  return album;
}

void SavedPhotosAlbum::save(image::ImageRef image) {
  if (!image) return;
  std::lock_guard<std::mutex> lock(mutex_);
  images_.push_back(std::move(image));
}

std::vector<image::ImageRef> SavedPhotosAlbum::images() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return images_;
}

void SavedPhotosAlbum::removeAllForTesting() {
  std::lock_guard<std::mutex> lock(mutex_);
  images_.clear();
}

}  // namespace plat::photos
