#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Cache/RWImageDiskCache.h"

#include <sys/stat.h>

#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/device/Hardware.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/files/Files.h"
#include "platform/image/Codec.h"
#include "platform/image/ImageContext.h"
#include "platform/urlsession/URLSessionTask.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ImageRWAdditions.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWGeometry.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"

namespace {
constexpr int kJpegQuality = 90;  // lossy compression quality 0.9

// A key may be an artwork URL of a private feed: the log keeps its user,
// password and query values out.
std::string logged(const std::string& key) { return plat::URLSessionTask::redactedURL(key); }

// A file error names the file, and its name is the key escaped.
std::string withoutPath(const plat::Status& status, const std::string& path) {
  constexpr std::string_view kNamed = "the file";
  std::string text = status.toString();
  for (size_t at = 0; !path.empty() && (at = text.find(path, at)) != std::string::npos; at += kNamed.size())
    text.replace(at, path.size(), kNamed);
  return text;
}
}  // namespace

RWImageDiskCache::RWImageDiskCache(std::string basePath, double maxImageSize)
    : RWBaseDiskCache(std::move(basePath)),
      workQueue_(plat::SerialQueue::create("RWImageDiskCache-worker")),
      maxImageSize_(maxImageSize) {}

RWImageDiskCache::~RWImageDiskCache() { waitForWritesForTesting(); }

std::optional<std::string> RWImageDiskCache::pathForKey(const std::string& key) const {
  return pathForFileName(fileNameForKey(key, ".jpg"));
}

bool RWImageDiskCache::isProcessingKey(const std::string& key) {
  std::lock_guard lock(processingMutex_);
  return processingKeys_.count(key) != 0;
}

void RWImageDiskCache::startProcessingKey(const std::string& key) {
  std::lock_guard lock(processingMutex_);
  processingKeys_.insert(key);
}

void RWImageDiskCache::finishProcessingKey(const std::string& key) {
  std::lock_guard lock(processingMutex_);
  processingKeys_.erase(key);
}

bool RWImageDiskCache::addImage(const plat::image::ImageRef& image, const std::string& key) {
  if (!image || image->bitmap().empty()) return false;
  const plat::image::Size size = image->size();
  const bool oversized = size.width > maxImageSize_ || size.height > maxImageSize_;
  const std::string fileKey = oversized ? key + "-raw" : key;
  std::optional<std::string> path = pathForKey(fileKey);
  if (!path) {
    RW_LOG("Refusing image key %@: it names no file of the cache", logged(key));
    return false;
  }
  std::error_code ec;
  {
    std::lock_guard lock(processingMutex_);
    // A raw file nothing works on is a run's that ended before its downscale:
    // kept, it would refuse every later add of the key, and the key's own file
    // would never be written.
    if (oversized && !processingKeys_.count(fileKey) && std::filesystem::exists(*path, ec)) {
      RW_LOG("Removing the raw image left for key %@", logged(key));
      std::filesystem::remove(*path, ec);
    }
    if (processingKeys_.count(fileKey) || std::filesystem::exists(*path, ec)) {
      RW_LOG("Skipping adding image for key %@, since it already exists", logged(fileKey));
      return false;
    }
    processingKeys_.insert(fileKey);
  }
  if (oversized)
    RW_LOG("Image for key %@ is larger than max size so downscaling asynchronously ({%f,%f} > max size of %f)",
           logged(key), size.width, size.height, maxImageSize_);
  workQueue_->async([this, image, key, fileKey, path = *path, oversized] {
    bool written = false;
    auto bytes = plat::image::encodeJpeg(image->bitmap(), kJpegQuality);
    if (!bytes.ok()) {
      RW_LOG("Could not encode the image for key %@: %@", logged(fileKey), bytes.status().toString());
    } else if (plat::Status s = plat::files::writeAtomically(path, bytes->data(), bytes->size(), 0644); !s.ok()) {
      RW_LOG("Could not write the image for key %@: %@", logged(fileKey), withoutPath(s, path));
    } else {
      written = true;
    }
    if (written && oversized) {
      // The raw file goes in every case, a failed downscale too (the image
      // is then lost): kept, it would refuse every later add of the key.
      plat::image::ImageRef smaller = resizeImageForKey(fileKey, maxImageSize_);
      if (!smaller) {
        RW_LOG("Could not downscale the image for key %@", logged(key));
      } else if (auto out = plat::image::encodeJpeg(smaller->bitmap(), kJpegQuality); !out.ok()) {
        RW_LOG("Could not encode the image for key %@: %@", logged(key), out.status().toString());
      } else if (std::optional<std::string> target = pathForKey(key);
                 !target || !plat::files::writeAtomically(*target, out->data(), out->size(), 0644).ok()) {
        RW_LOG("Could not write the image for key %@", logged(key));
      }
      std::error_code ec;
      std::filesystem::remove(path, ec);
    }
    finishProcessingKey(fileKey);
  });
  return oversized;
}

plat::image::ImageRef RWImageDiskCache::imageForKey(const std::string& key) {
  if (isProcessingKey(key)) return nullptr;
  std::optional<std::string> path = pathForKey(key);
  if (!path) return nullptr;
  struct stat before {};
  if (::stat(path->c_str(), &before) != 0) return nullptr;
  auto bytes = plat::files::readAll(*path);
  if (!bytes.ok()) return nullptr;
  auto bitmap = plat::image::decodeJpeg(bytes->data(), bytes->size());
  if (!bitmap.ok()) {
    // Kept, the file would answer every later read with nothing and refuse
    // every add of the key (its file exists), so the artwork never came back.
    // A file written over it since the read (a new inode) stays.
    bool removed = false;
    {
      std::lock_guard lock(processingMutex_);
      struct stat now {};
      if (!processingKeys_.count(key) && ::stat(path->c_str(), &now) == 0 && now.st_ino == before.st_ino &&
          now.st_dev == before.st_dev) {
        std::error_code ec;
        removed = std::filesystem::remove(*path, ec);
      }
    }
    RW_LOG("Unreadable image file for key %@: %@%@", logged(key), bitmap.status().toString(),
           removed ? std::string("; it is removed") : std::string());
    return nullptr;
  }
  return plat::image::Image::make(std::move(*bitmap), 1.0);
}

void RWImageDiskCache::removeItemForKey(const std::string& key) {
  workQueue_->sync([&] { RWBaseDiskCache::removeItemForKey(key); });
}

void RWImageDiskCache::removeItemsWithPrefx(const std::string& prefix) {
  workQueue_->sync([&] { RWBaseDiskCache::removeItemsWithPrefx(prefix); });
}

void RWImageDiskCache::clearCache() {
  workQueue_->sync([&] { RWBaseDiskCache::clearCache(); });
}

plat::image::ImageRef RWImageDiskCache::resizeImageForKey(const std::string& key, double limit) {
  if (!(limit >= 1)) return nullptr;
  std::optional<std::string> path = pathForKey(key);
  if (!path) return nullptr;
  auto bytes = plat::files::readAll(*path);
  if (!bytes.ok()) return nullptr;
  plat::image::DecodeOptions options;
  options.minLongerSide = int(std::min(limit, 1e6));
  auto bitmap = plat::image::decodeJpeg(bytes->data(), bytes->size(), options);
  if (!bitmap.ok()) return nullptr;
  if (std::optional<int> orientation = plat::image::exifOrientation(bytes->data(), bytes->size())) {
    auto upright = plat::image::applyExifOrientation(*bitmap, *orientation);
    if (!upright.ok()) return nullptr;
    bitmap = std::move(upright);
  }
  plat::image::ImageRef decoded = plat::image::Image::make(std::move(*bitmap), 1.0);
  const double longer = std::max(decoded->size().width, decoded->size().height);
  plat::image::ImageRef out = decoded;
  if (longer > limit) {
    const VQSize target = RWSizeFittingLongerSide(decoded->size(), limit);
    // Drawn at scale 1: the limit counts pixels, whatever the screen's scale
    // (a context at the screen's scale would multiply them).
    if (!plat::image::ImageContext::begin(target, false, 1)) return nullptr;
    ImageRWAdditions::drawInCurrentContext(decoded, plat::image::makeRect(0, 0, target.width, target.height));
    out = plat::image::ImageContext::takeImageAndEnd(1);
    if (!out) return nullptr;
  }
  return plat::image::Image::make(out->bitmap(), plat::device::mainScreenScale());
}

void RWImageDiskCache::waitForWritesForTesting() {
  workQueue_->sync([] {});
}
