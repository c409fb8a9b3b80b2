/*
 * Checks the event log's order, payload copying and size limit. The log is shared by the whole
 * process, so each test clears it before logging and again at the end.
 */
#include "platform/powerlog/PowerLog.h"

#include <gtest/gtest.h>

#include <string>

TEST(PowerLogTest, KeepsEventsInOrderWithACopyOfThePayload) {
  plat::powerlog::clearForTesting();
  auto payload = plat::Value::dictionary();
  payload->setEntry("count", plat::Value::int32(3));
  plat::powerlog::logRegisteredEvent(4, "First", payload);
  // Changes the caller's dictionary after logging; the first event must still read 3, which a
  // shared payload would not.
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

// Only the latest events stay, so a process logging for a long time keeps a
// bounded registry.
TEST(PowerLogTest, KeepsOnlyTheLatestEvents) {
  plat::powerlog::clearForTesting();
  // With a limit of 1024 this logs 1029 events named 0 to 1028. The five oldest, 0 to 4, drop out,
  // so 5 comes first and 1028 last.
  const size_t logged = plat::powerlog::kKeptEvents + 5;
  for (size_t i = 0; i < logged; ++i) plat::powerlog::logRegisteredEvent(1, std::to_string(i), nullptr);
  auto events = plat::powerlog::registeredEvents();
  ASSERT_EQ(events.size(), plat::powerlog::kKeptEvents);
  EXPECT_EQ(events.front().name, "5");
  EXPECT_EQ(events.back().name, std::to_string(logged - 1));
  plat::powerlog::clearForTesting();
}
