#include "podcasts/Source/Classes/Support/BWAVAssetCache.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/media/AssetCache.h"
#include "platform/testing/MainBundle.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

TEST(BWAVAssetCache, OneCacheInTheApplicationsOwnTemporaryFolder) {
  plat::testing::ScopedPlatformRoot root;
  plat::testing::makeMainBundle("bwavcache");

  auto& cache = BWAVAssetCache::sharedInstance();
  const auto& assets = cache.assetCache();
  ASSERT_TRUE(assets);
  EXPECT_TRUE(assets->usable()) << assets->status().toString();
  EXPECT_EQ(std::filesystem::path(assets->directory()).filename(), "PodcastsAVAssetCache");
  EXPECT_EQ(std::filesystem::path(assets->directory()).parent_path().filename(), "tmp");
  EXPECT_EQ(assets->directory().rfind(root.path("/"), 0), 0u) << assets->directory();
  EXPECT_EQ(assets->limits().maxEntryBytes, 50331648u);
  EXPECT_EQ(assets->limits().totalBytes, 134217728u);
  struct stat st;
  ASSERT_EQ(lstat(assets->directory().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // The same object on a second use; the folder is not made again.
  std::filesystem::remove(assets->directory());
  EXPECT_EQ(BWAVAssetCache::sharedInstance().assetCache().get(), assets.get());
  EXPECT_FALSE(std::filesystem::exists(assets->directory()));
}

}  // namespace
