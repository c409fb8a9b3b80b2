// BWKSDownloadUtil: the store download manager podcasts uses, made afresh
// under "com.zarvo.podcasts" (what an earlier one left there is removed
// first) for podcast and video podcast downloads, those begun elsewhere
// included, with the download and external properties its lists read.
#pragma once

#include <memory>

#include "platform/store/StoreDownloadManager.h"

class BWKSDownloadUtil {
 public:
  static constexpr const char* kPersistenceIdentifier = "com.zarvo.podcasts";

  static std::shared_ptr<plat::StoreDownloadManager> createDownloadManager();
};
