#include "podcasts/Source/Classes/Utility/BWImageStore.h"

#include <algorithm>
#include <cmath>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ImageRWAdditions.h"
#include "podcasts/Source/BWConstants.h"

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
    // Fit first (at least one pixel a side), then square.
    // Multiplied before dividing, so the longer side is the largest size
    // itself (side * (3000 / longer) can floor to 2999).
    const double longer = std::max(size.width, size.height);
    VQSize target{std::max(1.0, std::floor(size.width * kMaxImageSize / longer)),
                  std::max(1.0, std::floor(size.height * kMaxImageSize / longer))};
    fitted = ImageRWAdditions::imageWithSizeOptions(image, target, 0);
    if (!fitted) return;
  }
  ImageRef square = ImageRWAdditions::squareImage(fitted);
  if (!square) return;
  RWImageStore::addImage(square, key);
}
