/*
 * Checks that making a manager replaces the persisted state under its identifier, and that the
 * options it was given can be read back.
 */
#include "podcasts/Source/Classes/Utility/BWKSDownloadUtil.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using M = plat::StoreDownloadManager;

TEST(BWKSDownloadUtilTest, AFreshManagerForPodcastDownloadsWithItsPropertiesReadInAdvance) {
  // What an earlier manager left under the identifier is removed first.
  auto earlier = std::make_shared<M>(plat::StoreDownloadManagerOptions{{}, true, "com.zarvo.podcasts", {}, {}});
  // Confirms that making a manager does persist something; without this the counts of 1 below
  // would not show a removal.
  ASSERT_EQ(M::persistedManagerCount("com.zarvo.podcasts"), 1u);
  auto manager = BWKSDownloadUtil::createDownloadManager();
  ASSERT_TRUE(manager);
  EXPECT_EQ(M::persistedManagerCount("com.zarvo.podcasts"), 1u);
  auto again = BWKSDownloadUtil::createDownloadManager();
  // Both managers are still held, so different pointers mean two objects, and the count of 1 that
  // follows shows that the second replaced the state of the first.
  EXPECT_NE(again, manager);
  EXPECT_EQ(M::persistedManagerCount("com.zarvo.podcasts"), 1u);

  const auto& o = manager->options();
  EXPECT_EQ(o.persistenceIdentifier, "com.zarvo.podcasts");
  EXPECT_EQ(o.downloadKinds, (std::vector<std::string>{M::kKindPodcast, M::kKindVideoPodcast}));
  EXPECT_FALSE(o.shouldFilterExternalOriginatedDownloads);
  EXPECT_EQ(o.prefetchedDownloadProperties.size(), 19u);
  // A set drops duplicates, so an equal size proves that no property is listed twice.
  EXPECT_EQ(std::set<std::string>(o.prefetchedDownloadProperties.begin(), o.prefetchedDownloadProperties.end()).size(),
            19u);
  EXPECT_EQ(o.prefetchedDownloadProperties.front(), M::kPropertyDownloadPhase);
  EXPECT_EQ(o.prefetchedDownloadProperties.back(), M::kPropertySuppressErrorDialogs);
  EXPECT_EQ(o.prefetchedDownloadExternalProperties.size(), 10u);
  EXPECT_EQ(std::set<std::string>(o.prefetchedDownloadExternalProperties.begin(),
                                  o.prefetchedDownloadExternalProperties.end())
                .size(),
            10u);
  EXPECT_EQ(o.prefetchedDownloadExternalProperties.front(), M::kExternalBytesDownloaded);
  EXPECT_EQ(o.prefetchedDownloadExternalProperties.back(), M::kExternalStatusDescription);

  // Another identifier's state is not touched.
  M other(plat::StoreDownloadManagerOptions{{M::kKindPodcast}, true, "com.zarvo.other", {}, {}});
  // The returned manager is dropped at once; only the removal done on the way matters here.
  BWKSDownloadUtil::createDownloadManager();
  EXPECT_EQ(M::persistedManagerCount("com.zarvo.other"), 1u);
}

}  // namespace
