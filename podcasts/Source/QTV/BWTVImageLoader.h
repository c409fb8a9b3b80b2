// BWTVImageLoader: the artwork loader the TV playback interface's image
// proxies use for player items (a BWPlayerItem as the proxy's object).
//
// The key: the podcast's uuid when the image store holds an image under it,
// else the library's default image key; without a uuid, the artwork URL as
// text; without either, the default key. Loading picks the key the same way,
// except that an artwork URL not in the store yet is first downloaded (user
// initiated) into the store under that URL; the completion then gets the
// store's image for the key (scaled when both sides are above 0; the
// default image when the store has none). The downloader calls nothing
// back on a failed download, so such a load completes with nothing. Any
// object other than a BWPlayerItem answers the default key and image. A
// loader has no state: two are equal when they are of the same class.
#pragma once

#include "platform/ui/TVImageLoader.h"

class BWTVImageLoader : public plat::ui::TVImageLoader {
 public:
  BWTVImageLoader() = default;

  std::string imageKeyForObject(const std::any& object) override;
  void loadImageForObject(const std::any& object, double width, double height, bool cropToFit,
                          Completion completion) override;
  void cancelLoad(const std::any&) override {}
  bool isEqual(const plat::ui::TVImageLoader& other) const override {
    return dynamic_cast<const BWTVImageLoader*>(&other) != nullptr;
  }
};
