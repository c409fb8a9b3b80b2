/*
 * Tests the archive from both sides: one activity must survive a round trip unchanged, and a table
 * of malformed inputs must each be refused with a status.
 */
#include "platform/activity/UserActivityArchive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/plist/Plist.h"

namespace plat::activity {
namespace {

TEST(UserActivityArchive, ReadsBackWhatItWrote) {
  UserActivity a("com.zarvo.test.playback.podcast");
  a.setTitle("Morning");
  a.setContentAction(UserActivity::kPlayAction);
  // A float, a string and a boolean, so the equals() below shows that each of these kinds keeps
  // its type and value.
  a.addUserInfoEntry("currentTime", Value::float64(12.5));
  a.addUserInfoEntry("itemIdentifier", Value::string("guid-1"));
  a.addUserInfoEntry("BWCompositeManifestIsPlayingFromUpNext", Value::boolean(true));
  auto bytes = UserActivityArchive::write(a);
  ASSERT_TRUE(bytes.ok()) << bytes.status().toString();
  auto back = UserActivityArchive::read(bytes->data(), bytes->size());
  ASSERT_TRUE(back.ok()) << back.status().toString();
  EXPECT_EQ((*back)->activityType(), a.activityType());
  EXPECT_EQ((*back)->title(), std::optional<std::string>("Morning"));
  // Never set on the source, so it has to come back as absent and not as an empty string.
  EXPECT_EQ((*back)->subtitle(), std::nullopt);
  EXPECT_EQ((*back)->contentAction(), "play");
  EXPECT_TRUE((*back)->userInfo()->equals(*a.userInfo()));
  // The source is marked, because addUserInfoEntry() was called on it; the activity read back must
  // not be.
  EXPECT_FALSE((*back)->needsSave());
}

TEST(UserActivityArchive, RefusesWhatIsNotAnActivity) {
  // The check inside matters: a failed encoding could leave no bytes, which read() refuses as
  // well, and the case would then pass for the wrong reason.
  auto plist = [](const ValueRef& v) {
    std::vector<uint8_t> out;
    EXPECT_TRUE(plist::encode(*v, plist::Format::Binary, out));
    return out;
  };
  auto dict = [](std::vector<std::pair<std::string, ValueRef>> entries) {
    ValueRef d = Value::dictionary();
    for (auto& [k, v] : entries) d->setEntry(k, v);
    return d;
  };
  // The last two cases carry a valid type, so only the wrong title or user information can cause
  // the refusal.
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
      {"no bytes", {}},
      {"not a plist", {'h', 'e', 'l', 'l', 'o'}},
      {"an array", plist(Value::array())},
      {"no type", plist(dict({{"title", Value::string("x")}}))},
      {"an empty type", plist(dict({{"activityType", Value::string("")}}))},
      {"a number as type", plist(dict({{"activityType", Value::int64(3)}}))},
      {"a number as title", plist(dict({{"activityType", Value::string("t")}, {"title", Value::int64(3)}}))},
      {"user info not a dictionary",
       plist(dict({{"activityType", Value::string("t")}, {"userInfo", Value::string("x")}}))},
  };
  for (const auto& [name, bytes] : cases) {
    auto r = UserActivityArchive::read(bytes.data(), bytes.size());
    EXPECT_FALSE(r.ok()) << name;
  }
}

}  // namespace
}  // namespace plat::activity
