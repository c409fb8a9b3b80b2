/*
 * Checks the defaults of a new request and how setUrl rewrites, keeps or refuses a URL, using a
 * table of given and expected texts.
 */
#include "podcasts/Source/Classes/Utility/BWAddPodcastParams.h"

#include <gtest/gtest.h>

namespace {

TEST(BWAddPodcastParamsTest, ANewRequestIsThePersonsWithNothingElse) {
  BWAddPodcastParams params;
  EXPECT_TRUE(params.userInitiated());
  EXPECT_EQ(params.url(), "");
  EXPECT_FALSE(params.location());
  EXPECT_EQ(params.storeCollectionId(), 0);
  EXPECT_FALSE(params.completion());
}

TEST(BWAddPodcastParamsTest, PodcastSchemesBecomeWebSchemes) {
  struct Case {
    const char* given;
    const char* url;
  } cases[] = {
      {"pcast://host/feed.xml", "http://host/feed.xml"},
      {"feed://host:8080/a/feed.xml?x=1#top", "http://host:8080/a/feed.xml?x=1#top"},
      {"FEED://Host/Feed.xml", "http://Host/Feed.xml"},
      {"PCast://host/feed.xml", "http://host/feed.xml"},
      {"pcasts://host/feed.xml", "https://host/feed.xml"},
      {"feeds://host/feed.xml", "https://host/feed.xml"},
      {"http://host/feed.xml", "http://host/feed.xml"},
      {"https://Host/A.xml?b=c", "https://Host/A.xml?b=c"},
      // Kept as written: the parser would write it again with a "/".
      {"http://host", "http://host"},
      {"podcast://host/feed.xml", "podcast://host/feed.xml"},
      // A web URL after "feed:" or "pcast:" is kept as it is.
      {"feed:https://host/x", "https://host/x"},
      {"pcast:http://host/y.xml?z=1", "http://host/y.xml?z=1"},
      {"feed:ftp://host/x", ""},
      {"feed://", ""},
      {"not a url", ""},
      {"host/feed.xml", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    BWAddPodcastParams params;
    // An earlier good URL is set first, so an expected empty result proves that a refused text
    // clears the old value instead of leaving it.
    params.setUrl("http://earlier/feed.xml");
    params.setUrl(c.given);
    EXPECT_EQ(params.url(), c.url) << c.given;
  }
}

}  // namespace
