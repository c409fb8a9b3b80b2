// BWImageStore: the application's artwork store (the class every caller asks
// for defaultStore). Its files live in the shared "Cache" folder, its
// largest image side is 3000 points, and every image is made square before
// it is stored: an image over the largest size is first scaled down to fit,
// so a long banner never becomes a huge square bitmap.
#pragma once

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Cache/RWImageStore.h"

class BWImageStore : public RWImageStore {
 public:
  static constexpr double kMaxImageSize = 3000;

  static std::shared_ptr<RWImageStore> defaultStore() { return RWImageStore::defaultStore<BWImageStore>(); }

  std::string defaultBasePath() const override;
  double defaultMaxImageSize() const override { return kMaxImageSize; }
  void addImage(const ImageRef& image, const std::string& key) override;
};
