/*
 * Checks the application's phases, notices, background tasks and creation by class name without
 * running a main loop. The tests call the Application methods directly and compare what a delegate
 * or an observer heard, in order, with an expected list. Refused calls matter as much as accepted
 * ones: they must return an error and leave no entry in that list.
 */
#include "platform/app/Application.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/app/ApplicationDelegate.h"
#include "platform/app/ClassRegistry.h"
#include "platform/notify/LocalNotificationCenter.h"

namespace {

using plat::app::Application;

// Writes down each call as a line of text, so that one vector comparison checks both which calls
// came and their order. Two of the entries add the phase seen during the call, which shows whether
// the phase changes before or after the delegate is told.
class Recorder : public plat::app::ApplicationDelegate {
 public:
  std::vector<std::string> heard;
  bool willFinishLaunching(Application&, const plat::ValueRef&) override {
    heard.push_back("will-finish-launching");
    return true;
  }
  bool didFinishLaunching(Application&, const plat::ValueRef&) override {
    heard.push_back("did-finish-launching");
    return true;
  }
  void didBecomeActive(Application& app) override {
    heard.push_back(std::string("did-become-active:") + std::string(Application::phaseName(app.phase())));
  }
  void willResignActive(Application&) override { heard.push_back("will-resign-active"); }
  void didEnterBackground(Application& app) override {
    heard.push_back(std::string("did-enter-background:") + std::string(Application::phaseName(app.phase())));
  }
  void willEnterForeground(Application&) override { heard.push_back("will-enter-foreground"); }
  void willTerminate(Application&) override { heard.push_back("will-terminate"); }
  bool openURL(Application&, const std::string& url, const plat::ValueRef&) override {
    heard.push_back("open-url " + url);
    return url.rfind("feed:", 0) == 0;
  }
};

TEST(ApplicationTest, TheDelegateHearsEachPhaseInOrder) {
  Application app;
  auto recorder = std::make_shared<Recorder>();
  app.setDelegate(recorder, "Recorder");
  EXPECT_EQ(app.phase(), Application::Phase::kNotRunning);
  EXPECT_FALSE(app.openURL("feed://x", nullptr).ok());
  ASSERT_TRUE(app.launch(nullptr).ok());
  // Neither a second launch nor a return to the foreground is valid while the application is
  // active.
  EXPECT_FALSE(app.launch(nullptr).ok());
  EXPECT_FALSE(app.enterForeground().ok());
  ASSERT_TRUE(app.enterBackground().ok());
  EXPECT_EQ(app.phase(), Application::Phase::kBackground);
  EXPECT_FALSE(app.enterBackground().ok());
  ASSERT_TRUE(app.enterForeground().ok());
  auto opened = app.openURL("feed://example/rss", nullptr);
  ASSERT_TRUE(opened.ok());
  EXPECT_TRUE(*opened);
  // The call succeeds although the delegate declines the URL; the false is the value inside the
  // result.
  EXPECT_FALSE(*app.openURL("https://example/", nullptr));
  app.terminate();
  // A second terminate() must change nothing, so the expected list holds a single
  // "will-terminate".
  app.terminate();
  EXPECT_EQ(app.phase(), Application::Phase::kTerminating);
  EXPECT_EQ(recorder->heard,
            (std::vector<std::string>{"will-finish-launching", "did-finish-launching", "did-become-active:active",
                                      "will-resign-active", "did-enter-background:background",
                                      "will-enter-foreground", "did-become-active:active",
                                      "open-url feed://example/rss", "open-url https://example/", "will-terminate"}));
}

// Observes three notices and records the phase at the moment each one is posted, with no delegate
// set.
TEST(ApplicationTest, ActivityNoticesComeInTheirPhases) {
  Application app;
  std::vector<std::string> heard;
  auto& centre = plat::LocalNotificationCenter::shared();
  std::vector<plat::LocalNotificationCenter::Token> tokens;
  for (std::string_view name : {Application::kDidBecomeActiveNotification, Application::kWillResignActiveNotification,
                                Application::kWillEnterForegroundNotification})
    tokens.push_back(centre.addObserver(std::string(name), [&](const std::string& n, const plat::ValueRef&) {
      // Captures app and heard by reference, so the observers must be removed before these locals
      // go away.
      heard.push_back(n + ":" + std::string(Application::phaseName(app.phase())));
    }));
  ASSERT_TRUE(app.launch(nullptr).ok());
  ASSERT_TRUE(app.enterBackground().ok());
  ASSERT_TRUE(app.enterForeground().ok());
  for (auto t : tokens) centre.removeObserver(t);
  const std::string active(Application::kDidBecomeActiveNotification);
  // Going to the background and coming back both pass through the inactive phase: the resign and
  // foreground notices are heard there, while both activation notices, from the launch and from
  // the return, are heard once the phase is active.
  EXPECT_EQ(heard, (std::vector<std::string>{active + ":active",
                                             std::string(Application::kWillResignActiveNotification) + ":inactive",
                                             std::string(Application::kWillEnterForegroundNotification) + ":inactive",
                                             active + ":active"}));
  app.terminate();
}

// Tasks stay listed, in the order they were begun, until expireBackgroundTasks() is called or they
// are ended.
TEST(ApplicationTest, BackgroundTasksExpireOnlyWhenAsked) {
  Application app;
  int expired = 0;
  // Declared ahead of the call so the handler can capture it by reference; the handler runs later,
  // when the id has been assigned.
  Application::TaskId first = 0;
  first = app.beginBackgroundTask("migration", [&] {
    ++expired;
    app.endBackgroundTask(first);
  });
  const auto second = app.beginBackgroundTask("no handler", nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(app.backgroundTaskNames(), (std::vector<std::string>{"migration", "no handler"}));
  // Counts both tasks, including the one without a handler, while expired reaches 1 because one
  // handler exists. The handler ends its own task from inside the expiry, which must be allowed.
  EXPECT_EQ(app.expireBackgroundTasks(), 2u);
  EXPECT_EQ(expired, 1);
  EXPECT_TRUE(app.backgroundTaskNames().empty());
  EXPECT_EQ(app.expireBackgroundTasks(), 0u);
  app.terminate();
  // Once terminated, the application refuses new tasks by returning the invalid id.
  EXPECT_EQ(app.beginBackgroundTask("late", nullptr), Application::kInvalidTask);
}

TEST(ApplicationTest, ClassesAreMadeByRegisteredName) {
  plat::app::ClassRegistry::registerDelegateClass("Recorder", [] { return std::make_shared<Recorder>(); });
  plat::app::ClassRegistry::registerApplicationClass("Application", [] { return std::make_unique<Application>(); });
  auto delegate = plat::app::ClassRegistry::makeDelegate("Recorder");
  ASSERT_TRUE(delegate.ok());
  // The registry returns the base type, so the cast proves that the registered factory made the
  // object.
  EXPECT_NE(dynamic_cast<Recorder*>(delegate->get()), nullptr);
  auto app = plat::app::ClassRegistry::makeApplication("Application");
  ASSERT_TRUE(app.ok());
  // The factory takes no name; makeApplication sets it on the new object.
  EXPECT_EQ((*app)->principalClassName(), "Application");
  EXPECT_EQ(plat::app::ClassRegistry::makeDelegate("Nobody").status().code(), plat::StatusCode::kNotFound);
}

}  // namespace
