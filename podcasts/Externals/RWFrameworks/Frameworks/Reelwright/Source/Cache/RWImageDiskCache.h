// RWImageDiskCache: one JPEG (quality 0.9) per key, written on a serial
// worker queue ("RWImageDiskCache-worker") through a temporary file renamed
// into place, so a reader never sees half a file.
//
// An image wider or taller than maxImageSize (points) first goes to the
// key's "-raw" file; then, on the worker, it is decoded again at a reduced
// size, turned upright by the file's EXIF orientation, scaled so its longer
// side is at most the limit, and written under the key. The raw file goes
// then, after a failed downscale too (the image is then lost). Removals wait
// for the writes queued before them.
#pragma once

#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/image/Image.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Cache/RWBaseDiskCache.h"

namespace plat {
class SerialQueue;
}

class RWImageDiskCache : public RWBaseDiskCache {
 public:
  explicit RWImageDiskCache(std::string basePath,
                            double maxImageSize = std::numeric_limits<double>::max());
  ~RWImageDiskCache() override;

  // The file of the key + ".jpg" (see fileNameForKey).
  std::optional<std::string> pathForKey(const std::string& key) const override;
  // Yes only for an oversized image, whose downscaled copy comes later.
  bool addImage(const plat::image::ImageRef& image, const std::string& key);
  // nullptr while the key is being written or without a readable file.
  plat::image::ImageRef imageForKey(const std::string& key);
  // Run after the writes queued so far, so no add asked for before a
  // removal puts its file back after it.
  void removeItemForKey(const std::string& key) override;
  void removeItemsWithPrefx(const std::string& prefix) override;
  void clearCache() override;

  double maxImageSize() const { return maxImageSize_; }
  // Runs after every write queued so far.
  void waitForWritesForTesting();

  bool isProcessingKey(const std::string& key);
  void startProcessingKey(const std::string& key);
  void finishProcessingKey(const std::string& key);
  // The file of the key read upright with its longer side at most `limit`
  // pixels; nullptr for a limit below 1, a missing or unreadable file.
  plat::image::ImageRef resizeImageForKey(const std::string& key, double limit);

 private:
  std::shared_ptr<plat::SerialQueue> workQueue_;
  double maxImageSize_;
  std::mutex processingMutex_;
  std::set<std::string> processingKeys_;
};
