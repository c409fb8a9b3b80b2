#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/OperationPGBackgrounding.h"

#include <gtest/gtest.h>

#include <memory>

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

// An expiry handler may already be on its way when the operation ends and
// goes (here: an earlier task's handler ends and drops it): the handler holds
// the operation, so its cancel never reaches a freed one.
TEST(OperationPGBackgrounding, AnExpiryOnItsWayKeepsTheOperation) {
  plat::app::Application app;
  plat::app::Application::setShared(&app);
  auto operation = std::make_shared<plat::Operation>();
  std::weak_ptr<plat::Operation> weak = operation;
  const auto first = app.beginBackgroundTask("first", [&] {
    OperationPGBackgrounding::endBackgroundTask(*operation);
    operation.reset();
  });
  OperationPGBackgrounding::startBackgroundTask(*operation);
  EXPECT_EQ(app.expireBackgroundTasks(), 2u);
  EXPECT_TRUE(weak.expired()) << "let go once its expiry ran";
  app.endBackgroundTask(first);
  EXPECT_TRUE(app.backgroundTaskNames().empty());
  plat::app::Application::setShared(nullptr);
}

}  // namespace
