/*
 * Runs the real applicationMain with a delegate that quits as soon as it has launched, while a
 * thread still holds a background task. The two promises in Job fix the order: task begun, loop
 * ended, task ended.
 */
#include "platform/app/ApplicationMain.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

#include "platform/app/Application.h"
#include "platform/app/ApplicationDelegate.h"
#include "platform/app/ClassRegistry.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/testing/MainBundle.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

// A background job that took the application while it ran, as an operation
// does when it begins its task, and ends the task once the main loop is over.
struct Job {
  // Set by the thread once it holds the application and its task; the launch waits for it, so the
  // quit cannot come first.
  std::promise<void> began;
  // Set by the test after applicationMain has returned, which puts endBackgroundTask after the
  // loop's end.
  std::promise<void> mayEnd;
  std::thread thread;
};
Job* gJob = nullptr;

class QuitAtLaunch : public plat::app::ApplicationDelegate {
 public:
  bool didFinishLaunching(plat::app::Application& app, const plat::ValueRef&) override {
    gJob->thread = std::thread([] {
      plat::app::Application* app = plat::app::Application::shared();
      const auto task = app->beginBackgroundTask("import", nullptr);
      gJob->began.set_value();
      gJob->mayEnd.get_future().wait();
      app->endBackgroundTask(task);
    });
    gJob->began.get_future().wait();
    // Queued, so terminate() runs after didFinishLaunching has returned and not in the middle of
    // the launch.
    plat::SerialQueue::main()->async([&app] { app.terminate(); });
    return true;
  }
};

TEST(ApplicationMainTest, WorkEndingAfterTheMainLoopReturnedStillFindsTheApplication) {
  plat::testing::ScopedPlatformRoot root;
  plat::testing::makeMainBundle("appmain");
  plat::app::ClassRegistry::registerApplicationClass("Application",
                                                     [] { return std::make_unique<plat::app::Application>(); });
  plat::app::ClassRegistry::registerDelegateClass("QuitAtLaunch", [] { return std::make_shared<QuitAtLaunch>(); });
  Job job;
  gJob = &job;
  char program[] = "appmain";
  char* argv[] = {program, nullptr};
  EXPECT_EQ(plat::app::applicationMain(1, argv, "Application", "QuitAtLaunch"), 0);
  EXPECT_EQ(plat::app::Application::shared(), nullptr);
  // By now shared() is null, so the thread ends its task through the pointer it took earlier. The
  // join comes before job leaves scope, because the thread uses its promises.
  job.mayEnd.set_value();
  job.thread.join();
}

}  // namespace
