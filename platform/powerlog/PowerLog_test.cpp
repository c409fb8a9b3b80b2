#include "platform/powerlog/PowerLog.h"

#include <gtest/gtest.h>

TEST(PowerLogTest, KeepsEventsInOrderWithACopyOfThePayload) {
  plat::powerlog::clearForTesting();
  auto payload = plat::Value::dictionary();
  payload->setEntry("count", plat::Value::int32(3));
  plat::powerlog::logRegisteredEvent(4, "First", payload);
  payload->setEntry("count", plat::Value::int32(9));
  plat::powerlog::logRegisteredEvent(4, "Second", nullptr);

  auto events = plat::powerlog::registeredEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].type, 4);
  EXPECT_EQ(events[0].name, "First");
  int32_t count = 0;
  ASSERT_TRUE(events[0].payload->entry("count")->numberAs(count));
  EXPECT_EQ(count, 3);
  EXPECT_EQ(events[1].name, "Second");
  EXPECT_EQ(events[1].payload, nullptr);

  plat::powerlog::clearForTesting();
  EXPECT_TRUE(plat::powerlog::registeredEvents().empty());
}
