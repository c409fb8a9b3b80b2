// RWImageStore: artwork by key, looked up in memory first, then on disk, and
// scaled on demand into size variants stored beside the full-size image
// under "<key>-{<width>,<height>}" (six decimals each).
//
// The memory layer is an RWMemoryCache named "RWImageStore-<name>" whose
// total-cost limit is the memory budget (32 MiB below 10^9 bytes of physical
// memory, else 64 MiB), each image costing its bitmap's bytes; the disk layer
// is an RWImageDiskCache in <base path>/RWImageStore-<name>, none (memory
// only) for an empty base path. A memory warning
// (plat::app's notification) empties the memory layer; the files stay.
//
// Subclasses give their own defaults (defaultName, defaultBasePath,
// defaultMaxImageSize) and may override addImage, through which every store
// write passes. Stores are made with create<T>(), which asks the made
// object's own class for the missing arguments.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/image/Image.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Cache/RWCache.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Cache/RWImageDiskCache.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Cache/RWMemoryCache.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWGeometry.h"

class RWImageStore : public RWCache, public std::enable_shared_from_this<RWImageStore> {
 public:
  using ImageRef = plat::image::ImageRef;
  using Handler = std::function<void(ImageRef image, std::string key)>;

  RWImageStore() = default;
  ~RWImageStore() override;

  // A store of class T with the missing arguments taken from T's defaults.
  template <typename T = RWImageStore>
  static std::shared_ptr<T> create(std::optional<std::string> name = std::nullopt,
                                   std::optional<std::string> basePath = std::nullopt,
                                   std::optional<double> maxImageSize = std::nullopt) {
    auto store = std::make_shared<T>();
    store->initWithName(name ? *name : store->defaultName(), basePath ? *basePath : store->defaultBasePath(),
                        maxImageSize ? *maxImageSize : store->defaultMaxImageSize());
    return store;
  }
  // The one shared store, made on the first call as a T.
  template <typename T = RWImageStore>
  static std::shared_ptr<RWImageStore> defaultStore() {
    return sharedStore([] { return std::static_pointer_cast<RWImageStore>(create<T>()); });
  }

  virtual std::string defaultName() const { return "Default"; }
  virtual std::string defaultBasePath() const;
  virtual double defaultMaxImageSize() const;

  static uint64_t memorySize();
  static uint64_t memorySizeForPhysicalMemory(int64_t bytes);
  static std::string keyForSize(VQSize size, const std::string& baseKey);

  virtual void addImage(const ImageRef& image, const std::string& key);
  void asyncAddImage(const ImageRef& image, const std::string& key);
  ImageRef imageForKey(const std::string& key);
  ImageRef imageForKeySize(const std::string& key, VQSize size, int resizeOptions = 1);
  ImageRef imageInMemoryForKeySize(const std::string& key, VQSize size);
  void asyncImageForKey(const std::string& key, Handler handler);
  void asyncImageForKeySize(const std::string& key, VQSize size, int resizeOptions, Handler handler);
  bool hasItemForKeySize(const std::string& key, VQSize size);
  void memoryWarning();

  bool hasItemForKey(const std::string& key) override;
  void removeItemForKey(const std::string& key) override;
  void removeItemsWithPrefx(const std::string& prefix) override;
  void clearCache() override;
  bool isEmpty() override;

  RWMemoryCache& memoryCache() const { return *memoryCache_; }
  RWImageDiskCache& diskCache() const { return *diskCache_; }

 protected:
  void initWithName(const std::string& name, const std::string& basePath, double maxImageSize);
  void addImageToMemoryCache(const ImageRef& image, const std::string& key);

 private:
  static std::shared_ptr<RWImageStore> sharedStore(const std::function<std::shared_ptr<RWImageStore>()>& make);
  ImageRef loadDiskCacheImageForKey(const std::string& key);

  std::unique_ptr<RWMemoryCache> memoryCache_;
  std::unique_ptr<RWImageDiskCache> diskCache_;
  uint64_t memoryObserver_ = 0;
  bool observing_ = false;
};
