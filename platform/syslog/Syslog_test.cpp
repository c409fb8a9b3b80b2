/*
 * Drives the system log through its test observer, which shows what each write passes on. The
 * observers capture locals by reference, so each test removes its own before those locals go away.
 */
#include "platform/syslog/Syslog.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

TEST(SyslogTest, ObserverSeesEachWriteUntilRemoved) {
  std::vector<std::pair<int, std::string>> seen;
  plat::syslog::setObserverForTesting(
      [&](int priority, std::string_view text) { seen.emplace_back(priority, std::string(text)); });
  plat::syslog::write(plat::syslog::kError, "first failure\n");
  // The view covers 11 characters of a longer literal, so the text must be taken by length and not
  // up to the zero byte.
  plat::syslog::write(plat::syslog::kNotice, std::string_view("notice text and more", 11));
  plat::syslog::setObserverForTesting(nullptr);
  plat::syslog::write(plat::syslog::kNotice, "not observed");

  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::make_pair(plat::syslog::kError, std::string("first failure\n")));
  EXPECT_EQ(seen[1], std::make_pair(plat::syslog::kNotice, std::string("notice text")));
}

TEST(SyslogTest, ObserverMayWriteAgain) {
  int calls = 0;
  // Writing from inside the observer would hang if a plain mutex were held around the call.
  // "outer" triggers "inner", which triggers nothing further, hence two calls.
  plat::syslog::setObserverForTesting([&](int, std::string_view text) {
    ++calls;
    if (text == "outer") plat::syslog::write(plat::syslog::kNotice, "inner");
  });
  plat::syslog::write(plat::syslog::kNotice, "outer");
  plat::syslog::setObserverForTesting(nullptr);
  EXPECT_EQ(calls, 2);
}

TEST(SyslogTest, ProgramNamesItselfOnce) {
  // The identity belongs to the whole process, so this holds only while nothing has called
  // setIdentity earlier.
  EXPECT_EQ(plat::syslog::identity(), "geofixd");
  plat::syslog::write(plat::syslog::kNotice, "under the default name");
  plat::syslog::setIdentity("podcasts", plat::syslog::Facility::kUser);
  EXPECT_EQ(plat::syslog::identity(), "podcasts");
  int priority = 0;
  plat::syslog::setObserverForTesting([&](int p, std::string_view) { priority = p; });
  plat::syslog::write(plat::syslog::kWarning, "warning line");
  plat::syslog::setObserverForTesting(nullptr);
  EXPECT_EQ(priority, 4);
}
