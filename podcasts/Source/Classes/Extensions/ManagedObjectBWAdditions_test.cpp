/*
 * Checks the dictionary forms of a managed object on a mock episode, which has attributes both
 * with and without values.
 */
#include "podcasts/Source/Classes/Extensions/ManagedObjectBWAdditions.h"

#include <gtest/gtest.h>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"
#include "podcasts/Source/Classes/Views/BWEpisodeLockup.h"

namespace {

TEST(ManagedObjectAdditions, AttributesWithValuesAndTheId) {
  rw_testing::useBuildTreeMainBundle();
  BWEpisode e = BWEpisodeLockup::mockEpisode();
  ASSERT_TRUE(e);
  const plat::ValueRef d = ManagedObjectBWAdditions::dictionaryRepresentation(e.object());
  EXPECT_EQ(d->entry("uuid")->str(), "mockEpisodeUuid");
  EXPECT_TRUE(d->entry("explicit")->boolValue());
  EXPECT_FALSE(d->entry("guid"));  // no value, no entry
  EXPECT_FALSE(d->entry("objectID"));
  const plat::ValueRef withId = ManagedObjectBWAdditions::dictionaryRepresentationWithObjectId(e.object());
  // Searching back from position 0 makes this a prefix test, so the rest of the temporary id may
  // vary.
  EXPECT_EQ(withId->entry("objectID")->str().rfind("x-objectgraph-temp://BWEpisode/", 0), 0u);
  // The id is the one entry added; the attributes stay the same in number.
  EXPECT_EQ(withId->size(), d->size() + 1);
}

}  // namespace
