/*
 * Checks process and task assertions against the platform's own records: the held process
 * assertions and the shared application's background tasks. Expiry is triggered by hand through
 * expireBackgroundTasks(), and delayed steps are awaited by running the main queue until a
 * condition holds.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWTaskAssertion.h"

#include <errno.h>
#include <gtest/gtest.h>

#include "platform/app/Application.h"
#include "platform/apps/AppLauncher.h"
#include "platform/testing/RunMainUntil.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/HBSProcessAssertion_RW.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWProcessAssertion.h"

namespace {

const std::string kProcess = program_invocation_short_name;

TEST(RWProcessAssertionTest, IdentifiersAndNamesAndTheHeldRecord) {
  auto first = RWProcessAssertion::create(nullptr, "D");
  auto second = RWProcessAssertion::create(nullptr, "");
  // Holds only if no other assertion is created between the two.
  EXPECT_EQ(second->identifier(), first->identifier() + 1);
  EXPECT_EQ(first->name(), "com.zarvo.ledgerly-" + kProcess + "-D");
  EXPECT_EQ(second->name(), "com.zarvo.ledgerly-" + kProcess);
  EXPECT_NE(first->description().find(", assertionID = " + std::to_string(first->identifier())), std::string::npos);
  auto held = plat::apps::processAssertions();
  // An exact count, so an assertion still held from elsewhere would fail it; ASSERT stops the test
  // before the indexing below.
  ASSERT_EQ(held.size(), 2u);
  EXPECT_EQ(held[0].name, first->name());
  EXPECT_EQ(held[0].flags, 1u);
  EXPECT_EQ(held[0].reason, 4u);
  // Replaced: the old record stays half a second longer, so the process is never without one.
  auto replacement = std::make_shared<HBSProcessAssertion_RW>(getpid(), 1, 4, "replacement", nullptr);
  // Taken before the replacement, since afterwards the getter gives the new one and the old could
  // no longer be watched.
  auto old = first->bkProcessAssertion();
  first->setBkProcessAssertion(replacement);
  EXPECT_TRUE(old->isValid());
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return !old->isValid(); }, std::chrono::seconds(60)));
  first.reset();
  second.reset();
  // Awaited rather than read at once, because a platform assertion that is given up is kept half a
  // second longer.
  EXPECT_TRUE(plat::testing::runMainUntil([] { return plat::apps::processAssertions().empty(); },
                                          std::chrono::seconds(60)));
}

TEST(RWTaskAssertionTest, ExpiryFromTheApplicationRunsTheHandlerOnce) {
  plat::app::Application app;
  plat::app::Application::setShared(&app);
  int expired = 0;
  auto task = RWTaskAssertion::newBackgroundTaskWithExpirationHandler([&] { ++expired; }, "sync");
  EXPECT_NE(task->description().find("held=YES; info='sync'"), std::string::npos) << task->description();
  // Nothing expires by itself: only the control socket's expiry of the application's tasks.
  EXPECT_EQ(app.backgroundTaskNames(), std::vector<std::string>{"com.zarvo.ledgerly-" + kProcess + "-sync"});
  // Gives the number of tasks expired; the handler has to run before this returns, as the next
  // check does not wait.
  EXPECT_EQ(app.expireBackgroundTasks(), 1u);
  EXPECT_EQ(expired, 1);
  // The task gives itself up 0.1 s later; a later expiry signal finds nothing held.
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return !task->isHeld(); }, std::chrono::seconds(60)));
  // The description pads "NO" with a space to the width of "YES", hence the blank before the
  // semicolon.
  EXPECT_NE(task->description().find("held=NO ;"), std::string::npos) << task->description();
  // invalidate() has cleared the handler and the process assertion, so this returns early and the
  // count stays at 1.
  task->performExpirationHandler();
  EXPECT_EQ(expired, 1);
  EXPECT_TRUE(app.backgroundTaskNames().empty());
  // The application lives on this test's stack, so the shared pointer is cleared before it goes.
  plat::app::Application::setShared(nullptr);
}

TEST(RWTaskAssertionTest, InvalidatedBeforeExpiryNeverCallsTheHandler) {
  plat::app::Application app;
  plat::app::Application::setShared(&app);
  int expired = 0;
  auto task = RWTaskAssertion::newBackgroundTaskWithExpirationHandler([&] { ++expired; }, "");
  // Gives up the application's background task too, which leaves 0 to expire.
  task->invalidate();
  EXPECT_EQ(app.expireBackgroundTasks(), 0u);
  EXPECT_EQ(expired, 0);
  plat::app::Application::setShared(nullptr);
  EXPECT_TRUE(plat::testing::runMainUntil([] { return plat::apps::processAssertions().empty(); },
                                          std::chrono::seconds(60)));
}

}  // namespace
