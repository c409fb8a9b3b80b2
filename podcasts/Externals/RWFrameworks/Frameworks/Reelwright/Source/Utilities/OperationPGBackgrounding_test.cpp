#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/OperationPGBackgrounding.h"

#include <gtest/gtest.h>

#include "platform/app/Application.h"

namespace {

TEST(OperationPGBackgrounding, ATaskIsHeldWhileTheOperationRunsAndItsExpiryCancelsIt) {
  plat::Operation orphan;
  OperationPGBackgrounding::startBackgroundTask(orphan);  // no application: nothing
  EXPECT_EQ(OperationPGBackgrounding::backgroundTaskFor(orphan), 0u);
  OperationPGBackgrounding::endBackgroundTask(orphan);    // never started: nothing

  plat::app::Application app;
  plat::app::Application::setShared(&app);
  plat::Operation finishes, expires;
  OperationPGBackgrounding::startBackgroundTask(finishes);
  OperationPGBackgrounding::startBackgroundTask(expires);
  EXPECT_NE(OperationPGBackgrounding::backgroundTaskFor(finishes), 0u);
  EXPECT_EQ(app.backgroundTaskNames().size(), 2u);
  OperationPGBackgrounding::endBackgroundTask(finishes);
  EXPECT_EQ(app.backgroundTaskNames().size(), 1u);
  EXPECT_EQ(app.expireBackgroundTasks(), 1u);
  EXPECT_TRUE(expires.isCancelled());
  EXPECT_FALSE(finishes.isCancelled());
  EXPECT_EQ(OperationPGBackgrounding::backgroundTaskFor(expires), 0u);
  EXPECT_TRUE(app.backgroundTaskNames().empty());
  plat::app::Application::setShared(nullptr);
}

}  // namespace
