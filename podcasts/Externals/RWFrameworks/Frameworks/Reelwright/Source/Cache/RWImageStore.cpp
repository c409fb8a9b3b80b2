/*
 * Looks images up in memory, then on disk, and copies a disk hit into memory so that the next
 * look-up stops there. A request for a size tries the stored variant first, then scales the
 * full-size image and passes the result through addImage like any other image. The async calls run
 * these same methods on two process-wide queues, hold the store weakly and deliver on the main
 * queue. Both cache pointers stay null until initWithName has run, so it has to come before any
 * look-up, add or removal.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Cache/RWImageStore.h"

#include <cstdio>
#include <limits>
#include <mutex>

#include "platform/app/Application.h"
#include "platform/dispatch/ConcurrentQueue.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/notify/LocalNotificationCenter.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ApplicationRWCompatibility.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ImageRWAdditions.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWDevice.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"

namespace {

// The low-priority queue of adds and the default-priority one of look-ups.
plat::ConcurrentQueue& addQueue() {
  // A function-local static: the queue is made once, on the first call from whichever thread, and
  // every store shares it.
  static const auto q = plat::ConcurrentQueue::create("com.zarvo.reelwright.imagestore.add");
  return *q;
}
plat::ConcurrentQueue& lookUpQueue() {
  static const auto q = plat::ConcurrentQueue::create("com.zarvo.reelwright.imagestore.lookup");
  return *q;
}

std::string sizeText(VQSize s) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "{%g, %g}", s.width, s.height);
  return buffer;
}

}  // namespace

RWImageStore::~RWImageStore() {
  // Only a store that went through initWithName has registered an observer, so a bare constructed
  // one has nothing to remove.
  if (observing_) plat::LocalNotificationCenter::shared().removeObserver(memoryObserver_);
}

std::string RWImageStore::defaultBasePath() const { return ApplicationRWCompatibility::applicationDocumentsDirectory(); }

double RWImageStore::defaultMaxImageSize() const { return std::numeric_limits<double>::max(); }

uint64_t RWImageStore::memorySizeForPhysicalMemory(int64_t bytes) {
  return bytes < 1'000'000'000 ? 33'554'432 : 67'108'864;
}

uint64_t RWImageStore::memorySize() { return memorySizeForPhysicalMemory(physicalMemory()); }

std::string RWImageStore::keyForSize(VQSize size, const std::string& baseKey) {
  char buffer[128];
  // Key "art" at 300 x 300 gives "art-{300.000000,300.000000}". The variant begins with its base
  // key, so removing by the prefix "art" takes the variants along.
  std::snprintf(buffer, sizeof buffer, "-{%f,%f}", size.width, size.height);
  return baseKey + buffer;
}

std::shared_ptr<RWImageStore> RWImageStore::sharedStore(const std::function<std::shared_ptr<RWImageStore>()>& make) {
  static std::once_flag once;
  static std::shared_ptr<RWImageStore> store;
  // The first caller's factory decides the class of the store. Later calls get that same object,
  // even when defaultStore is asked for another T, and callers arriving meanwhile wait until it is
  // made.
  std::call_once(once, [&] { store = make(); });
  return store;
}

void RWImageStore::initWithName(const std::string& name, const std::string& basePath, double maxImageSize) {
  const std::string folder = "RWImageStore-" + name;
  memoryCache_ = std::make_unique<RWMemoryCache>();
  memoryCache_->setName(folder);
  memoryCache_->setTotalCostLimit(memorySize());
  diskCache_ = std::make_unique<RWImageDiskCache>(RWBaseDiskCache::folderIn(basePath, folder), maxImageSize);
  // weak_from_this needs an owning shared_ptr, which does not exist yet inside a constructor;
  // hence this separate step after make_shared. A strong capture would keep the store alive
  // through its own observer, and the destructor that removes the observer would not run.
  std::weak_ptr<RWImageStore> weak = weak_from_this();
  memoryObserver_ = plat::LocalNotificationCenter::shared().addObserver(
      std::string(plat::app::Application::kDidReceiveMemoryWarningNotification),
      [weak](const std::string&, const plat::ValueRef&) {
        if (auto store = weak.lock()) store->memoryWarning();
      });
  observing_ = true;
}

void RWImageStore::addImageToMemoryCache(const ImageRef& image, const std::string& key) {
  // The image must not be null here, as it is dereferenced for its cost; both callers in this
  // class check first.
  memoryCache_->setObject(image, key, image->bitmap().byteCount());
}

void RWImageStore::addImage(const ImageRef& image, const std::string& key) {
  if (!image || key.empty()) return;
  // The disk cache answers true only for an oversized image, which then stays out of memory; its
  // downscaled copy gets there through a later disk look-up. With a limit of 1000, a 1200 x 800
  // image skips memory and a 600 x 600 one is kept. False also covers a key already on disk or
  // refused, so memory still takes the image then.
  if (!diskCache_->addImage(image, key)) addImageToMemoryCache(image, key);
}

void RWImageStore::asyncAddImage(const ImageRef& image, const std::string& key) {
  std::weak_ptr<RWImageStore> weak = weak_from_this();
  addQueue().async([weak, image, key] {
    if (auto store = weak.lock()) store->addImage(image, key);
  });
}

RWImageStore::ImageRef RWImageStore::loadDiskCacheImageForKey(const std::string& key) {
  ImageRef image = diskCache_->imageForKey(key);
  if (image) addImageToMemoryCache(image, key);
  return image;
}

RWImageStore::ImageRef RWImageStore::imageForKey(const std::string& key) {
  if (key.empty()) return nullptr;
  if (ImageRef hit = memoryCache_->objectForKey<const plat::image::Image>(key)) return hit;
  return loadDiskCacheImageForKey(key);
}

RWImageStore::ImageRef RWImageStore::imageForKeySize(const std::string& key, VQSize size, int resizeOptions) {
  if (key.empty()) return nullptr;
  // Written as a negated test so that NaN is refused along with zero and negative sizes.
  if (!(size.width > 0 && size.height > 0)) {
    RW_LOG("size must be non-zero in both dimensions: %@", sizeText(size));
    return nullptr;
  }
  const std::string variantKey = keyForSize(size, key);
  if (ImageRef variant = imageForKey(variantKey)) return variant;
  ImageRef base = imageForKey(key);
  if (!base) return nullptr;
  const VQSize have = base->size();
  // Nothing is scaled up: from a 600 x 600 base, a request for 700 x 300 returns the base itself
  // and stores no variant, while 300 x 300 goes on to be scaled.
  if (size.height > have.height || size.width > have.width) return base;
  ImageRef scaled = ImageRWAdditions::imageWithSizeOptions(base, size, resizeOptions);
  if (!scaled) return nullptr;
  // Goes through the virtual addImage, so a subclass override sees variants too.
  addImage(scaled, variantKey);
  return scaled;
}

RWImageStore::ImageRef RWImageStore::imageInMemoryForKeySize(const std::string& key, VQSize size) {
  // Never touches the disk or scales anything, so null means only that the variant is not in
  // memory now.
  return memoryCache_->objectForKey<const plat::image::Image>(keyForSize(size, key));
}

void RWImageStore::asyncImageForKey(const std::string& key, Handler handler) {
  std::weak_ptr<RWImageStore> weak = weak_from_this();
  lookUpQueue().async([weak, key, handler = std::move(handler)] {
    ImageRef image;
    // If the store is gone by now the image stays null, but the handler is still called, so a
    // caller always gets an answer.
    if (auto store = weak.lock()) image = store->imageForKey(key);
    if (handler) plat::SerialQueue::main()->async([handler, image, key] { handler(image, key); });
  });
}

void RWImageStore::asyncImageForKeySize(const std::string& key, VQSize size, int resizeOptions, Handler handler) {
  std::weak_ptr<RWImageStore> weak = weak_from_this();
  lookUpQueue().async([weak, key, size, resizeOptions, handler = std::move(handler)] {
    ImageRef image;
    if (auto store = weak.lock()) image = store->imageForKeySize(key, size, resizeOptions);
    // The handler receives the key it was asked with, not the variant's key.
    if (handler) plat::SerialQueue::main()->async([handler, image, key] { handler(image, key); });
  });
}

bool RWImageStore::hasItemForKey(const std::string& key) {
  // Memory is asked first, which spares the file check on a hit.
  return memoryCache_->costForObjectWithKey(key) != RWMemoryCache::kMissingCost || diskCache_->hasItemForKey(key);
}

bool RWImageStore::hasItemForKeySize(const std::string& key, VQSize size) {
  return hasItemForKey(keyForSize(size, key));
}

void RWImageStore::removeItemForKey(const std::string& key) {
  // Only this exact key goes; size variants have keys of their own and stay until removed by key
  // or prefix.
  memoryCache_->removeObjectForKey(key);
  diskCache_->removeItemForKey(key);
}

void RWImageStore::removeItemsWithPrefx(const std::string& prefix) {
  memoryCache_->removeObjectsForKeyWithPrefix(prefix);
  diskCache_->removeItemsWithPrefx(prefix);
}

void RWImageStore::clearCache() {
  memoryCache_->removeAllObjects();
  diskCache_->clearCache();
}

// The disk layer alone decides; images held only in memory do not count.
bool RWImageStore::isEmpty() { return diskCache_->isEmpty(); }

void RWImageStore::memoryWarning() { memoryCache_->removeAllObjects(); }
