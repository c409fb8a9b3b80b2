// BWEpisodeCollectionViewCellHeightCache: the collection lists' estimated
// episode-row heights, once per process, keyed "%lu-%lf" by style and width
// (six decimals: 320.5 and 320.25 are apart), emptied when the preferred
// text size changes. Main thread (the lock makes a stray call harmless).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "platform/notify/LocalNotificationCenter.h"
#include "podcasts/Source/Classes/Utility/BWSingleton.h"

class BWEpisodeCollectionViewCellHeightCache : public BWSingletonOf<BWEpisodeCollectionViewCellHeightCache> {
 public:
  static std::string keyForWidth(double width, uint64_t style);
  // 0 when nothing is stored.
  double cachedHeightForWidth(double width, uint64_t style);
  void addCachedHeight(double height, double width, uint64_t style);
  void sizeCategoryChanged();
  size_t count();

 private:
  friend class BWSingleton;
  BWEpisodeCollectionViewCellHeightCache();
  ~BWEpisodeCollectionViewCellHeightCache() override;

  std::mutex mutex_;
  std::map<std::string, double> heights_;
  plat::LocalNotificationCenter::Token token_ = 0;
};
