/*
 * Prepares artwork for the base store: an image that is too large is scaled down, then made
 * square, then handed to RWImageStore.
 */
#include "podcasts/Source/Classes/Utility/BWImageStore.h"

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ImageRWAdditions.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWGeometry.h"
#include "podcasts/Source/BWConstants.h"

// Trailing slashes are cut but a lone "/" is kept; with no cache directory the result is empty.
std::string BWImageStore::defaultBasePath() const {
  std::string path = BWConstants::sharedCacheDirectory().value_or("");
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

void BWImageStore::addImage(const ImageRef& image, const std::string& key) {
  if (!image) return;
  ImageRef fitted = image;
  const VQSize size = image->size();
  if (size.width > kMaxImageSize || size.height > kMaxImageSize) {
    // Fit first (the longer side the largest size itself), then square.
    fitted = ImageRWAdditions::imageWithSizeOptions(image, RWSizeFittingLongerSide(size, kMaxImageSize), 0);
    // When scaling or squaring fails, nothing is stored under the key.
    if (!fitted) return;
  }
  ImageRef square = ImageRWAdditions::squareImage(fitted);
  if (!square) return;
  RWImageStore::addImage(square, key);
}
