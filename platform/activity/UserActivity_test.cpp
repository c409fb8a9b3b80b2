/*
 * Takes one activity from its initial state through replaced entries, an edited copy and a refused
 * dictionary; the steps share the object, so their order matters.
 */
#include "platform/activity/UserActivity.h"

#include <gtest/gtest.h>

namespace plat::activity {
namespace {

TEST(UserActivity, UserInformationAndMarks) {
  UserActivity a("com.zarvo.test.playback.podcast");
  EXPECT_EQ(a.activityType(), "com.zarvo.test.playback.podcast");
  EXPECT_EQ(a.userInfo()->size(), 0u);
  EXPECT_FALSE(a.needsSave());
  EXPECT_FALSE(a.isEligibleForHandoff());
  EXPECT_FALSE(a.isEligibleForSearch());

  a.addUserInfoEntry("itemTitle", Value::string("One"));
  a.addUserInfoEntry("itemTitle", Value::string("Two"));  // replaces
  EXPECT_TRUE(a.needsSave());
  EXPECT_EQ(a.userInfoEntry("itemTitle")->str(), "Two");
  auto copy = a.userInfo();
  copy->setEntry("other", Value::string("x"));  // a copy: the activity is unchanged
  EXPECT_FALSE(a.userInfoEntry("other"));

  // Cleared first, so that the mark seen after setUserInfo() can only come from that call, which
  // raises it even for a value it refuses.
  a.setNeedsSave(false);
  a.setUserInfo(Value::string("not a dictionary"));
  EXPECT_EQ(a.userInfo()->size(), 0u);
  EXPECT_TRUE(a.needsSave());
  a.setEligibleForHandoff(true);
  a.setEligibleForSearch(true);
  EXPECT_TRUE(a.isEligibleForHandoff());
  EXPECT_TRUE(a.isEligibleForSearch());
}

}  // namespace
}  // namespace plat::activity
