/*
 * Checks the values a playback context starts with, then the life of a request: its context is cut
 * off from the caller's, validation supplies a missing one, and the completion fires a single
 * time. Everything runs synchronously in the test bodies, and the completion records its results
 * in a local vector.
 */
#include "podcasts/Source/Classes/Support/BWSetPlaybackQueueRequest.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/testing/ScopedPlatformRoot.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"
#include "podcasts/Source/Classes/Support/BWItemListManifest.h"

namespace {

TEST(BWPlaybackContextTest, DefaultsAndReasons) {
  BWPlaybackContext d = BWPlaybackContext::defaultContext();
  EXPECT_EQ(d.source(), 0u);
  EXPECT_TRUE(d.isInteractive());
  EXPECT_EQ(d.presentationType(), BWPlaybackContext::kPresentVideoOnly);
  for (uint64_t reason = 0; reason <= 9; ++reason) {
    BWPlaybackContext c = BWPlaybackContext::contextWithReason(reason);
    EXPECT_EQ(c.source(), reason);
    EXPECT_TRUE(c.isInteractive());
    EXPECT_EQ(c.presentationType(), 1u);
  }
}

TEST(BWSetPlaybackQueueRequestTest, KeepsItsOwnContextAndFinishesOnce) {
  plat::testing::ScopedPlatformRoot root;
  rw_testing::useBuildTreeMainBundle();
  BWPlaybackContext caller = BWPlaybackContext::contextWithReason(kBWPlayReasonUser);
  caller.setInteractive(false);
  auto request = BWSetPlaybackQueueRequest::requestWithContext(caller);
  // The caller's object changes after the request was made. The request must still show the user
  // reason and presentation type 1, because it holds the context by value.
  caller.setSource(kBWPlayReasonStore);
  caller.setPresentationType(BWPlaybackContext::kPresentAlways);
  EXPECT_EQ(request->context()->source(), kBWPlayReasonUser);
  EXPECT_FALSE(request->context()->isInteractive());
  EXPECT_EQ(request->context()->presentationType(), 1u);

  // No manifest: invalid, context kept.
  EXPECT_FALSE(request->validate());
  EXPECT_EQ(request->context()->source(), kBWPlayReasonUser);

  // A manifest and no context: the default context, valid.
  auto bare = BWSetPlaybackQueueRequest::requestWithContext(std::nullopt);
  bare->setManifest(BWItemListManifest::create({}));
  EXPECT_TRUE(bare->validate());
  ASSERT_TRUE(bare->context());
  EXPECT_EQ(bare->context()->source(), 0u);
  EXPECT_TRUE(bare->context()->isInteractive());

  std::vector<bool> results;
  bare->setCompletion([&](bool ok) {
    results.push_back(ok);
    bare->finish(!ok);  // finishing again from inside calls nothing
  });
  bare->finish(true);
  bare->finish(false);
  // One entry: finish(true) records true, while the nested finish(false) and the later
  // finish(false) both find the completion already taken.
  EXPECT_EQ(results, std::vector<bool>{true});
}

}  // namespace
