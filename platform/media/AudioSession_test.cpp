/*
 * Feeds device lists and test hooks to local AudioSession objects and compares the notices that
 * come out, as text and in order. Heard observes the shared notification centre for as long as it
 * lives and turns each notice into one line. The sessions are separate objects but the centre is
 * common to them, so each observer has to be removed before the next case.
 */
#include "platform/media/AudioSession.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/notify/LocalNotificationCenter.h"

namespace plat::media {
namespace {

// Every notice of the session, as "name reason/type/options".
struct Heard {
  std::vector<std::string> lines;
  std::vector<LocalNotificationCenter::Token> tokens;
  // The observers capture this, so a Heard must stay where it was built and must not be copied.
  Heard() {
    for (auto name : {AudioSession::kRouteChangeNotification, AudioSession::kInterruptionNotification,
                      AudioSession::kMediaServicesWereResetNotification}) {
      tokens.push_back(LocalNotificationCenter::shared().addObserver(
          std::string(name), [this](const std::string& n, const ValueRef& info) {
            std::string line = n;
            // The fixed key order makes the text predictable. Keys that are absent add nothing, so
            // the reset notice, posted without a dictionary, is its bare name.
            for (auto key : {"reason", "type", "options"})
              if (info && info->entry(key)) {
                int64_t v = 0;
                info->entry(key)->numberAs(v);
                line += std::string(" ") + key + "=" + std::to_string(v);
              }
            lines.push_back(line);
          }));
    }
  }
  // Without this, a later post on the shared centre would call into a destroyed object.
  ~Heard() {
    for (auto t : tokens) LocalNotificationCenter::shared().removeObserver(t);
  }
};

TEST(AudioSession, RouteChangesFollowTheDeviceInUse) {
  struct Case {
    std::vector<std::vector<std::string>> lists;
    std::vector<std::string> heard;
  };
  const std::string route(AudioSession::kRouteChangeNotification);
  // In the third case "pulse/a" is in use first; the second list drops it, giving reason 2 and
  // "pulse/b"; the empty list drops that as well, giving reason 2 again with nothing left in use.
  const Case cases[] = {
      // The first list only names the device in use.
      {{{"auto", "pulse/a"}}, {}},
      // Another device leaving is no change of route.
      {{{"auto", "pulse/a"}, {"auto"}}, {}},
      // The device in use leaving is reason 2; the next list's first is in use then.
      {{{"pulse/a", "pulse/b"}, {"pulse/b"}, {}}, {route + " reason=2", route + " reason=2"}},
      // A device joining is reason 1.
      {{{"auto"}, {"auto", "pulse/usb"}}, {route + " reason=1"}},
  };
  for (const auto& c : cases) {
    // A new session for each case, so no device in use carries over from the one before.
    AudioSession session;
    Heard heard;
    for (const auto& list : c.lists) session.updateOutputDevices(list);
    EXPECT_EQ(heard.lines, c.heard);
  }
}

TEST(AudioSession, RecordsCategoryAndModeAndPostsTheTestHooks) {
  AudioSession session;
  EXPECT_EQ(session.category(), AudioSession::kCategoryAmbient);
  ASSERT_TRUE(session.setCategory(AudioSession::kCategoryPlayback).ok());
  ASSERT_TRUE(session.setMode(AudioSession::kModeSpokenAudio).ok());
  // The refused empty mode must leave "spoken-audio" in place, which the status check below
  // confirms.
  EXPECT_FALSE(session.setMode("").ok());
  ASSERT_TRUE(session.setActive(true).ok());
  auto status = session.statusValue();
  EXPECT_EQ(status->entry("category")->str(), "playback");
  EXPECT_EQ(status->entry("mode")->str(), "spoken-audio");
  EXPECT_TRUE(status->entry("active")->boolValue());

  Heard heard;
  session.beginInterruption();
  session.endInterruption(true);
  session.endInterruption(false);
  session.resetMediaServices();
  const std::string i(AudioSession::kInterruptionNotification);
  EXPECT_EQ(heard.lines, (std::vector<std::string>{i + " type=1", i + " type=0 options=1", i + " type=0 options=0",
                                                   std::string(AudioSession::kMediaServicesWereResetNotification)}));
}

}  // namespace
}  // namespace plat::media
