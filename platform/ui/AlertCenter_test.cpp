/*
 * Exercises presenting, listing and answering on a local AlertCenter in each test, so ids start at
 * 1 and nothing is shared through AlertCenter::shared(). Handlers arrive through the main queue,
 * so the tests run the main loop until the result shows up.
 */
#include "platform/ui/AlertCenter.h"

#include <gtest/gtest.h>

#include "platform/testing/RunMainUntil.h"

namespace plat::ui {
namespace {

// A field opened with a text answers with it where the answer brings none;
// the list never shows it.
TEST(AlertCenterTest, AFieldsOwnTextStandsForAMissingAnswer) {
  AlertCenter center;
  std::vector<std::string> got;
  Alert a{"Add", "", {{"Cancel", AlertAction::Style::kCancel}, {"Add"}},
          {{"URL", false, "http://127.0.0.1/feed.xml"}, {"Name", false, "given"}}};
  uint64_t id = center.present(a, [&](size_t, const std::vector<std::string>& texts) { got = texts; });
  const ValueRef listed = center.list();
  // A null entry means the key is absent, which is stricter than finding it empty.
  EXPECT_EQ(listed->elements()[0]->entry("fields")->elements()[0]->entry("text"), nullptr);
  // Action 1 is "Add". One text for two fields fills the first, and the second falls back to
  // "given".
  ASSERT_TRUE(center.answer(id, 1, {"typed"}).ok());
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return !got.empty(); }));
  EXPECT_EQ(got, (std::vector<std::string>{"typed", "given"}));
}

TEST(AlertCenterTest, ListsPendingAlertsAndAnswersOnceOnTheMainQueue) {
  AlertCenter center;
  std::vector<std::pair<size_t, std::vector<std::string>>> answers;
  Alert a{"Sign In", "Your account", {{"Cancel", AlertAction::Style::kCancel}, {"Sign In"}},
          {{"Account", false}, {"Password", true}}};
  uint64_t id = center.present(a, [&](size_t action, const std::vector<std::string>& texts) {
    answers.emplace_back(action, texts);
  });
  // Covers two edge cases at once: no actions, which must be listed as a single "OK", and no
  // handler.
  uint64_t plain = center.present(Alert{"Note", "", {}, {}}, nullptr);
  ValueRef listed = center.list();
  ASSERT_EQ(listed->size(), 2u);
  const ValueRef& first = listed->elements()[0];
  int64_t listedId = 0;
  first->entry("id")->numberAs(listedId);
  EXPECT_EQ(static_cast<uint64_t>(listedId), id);
  EXPECT_EQ(first->entry("title")->str(), "Sign In");
  EXPECT_EQ(first->entry("actions")->elements()[0]->entry("style")->str(), "cancel");
  EXPECT_TRUE(first->entry("fields")->elements()[1]->entry("secure")->boolValue());
  EXPECT_EQ(listed->elements()[1]->entry("actions")->elements()[0]->entry("title")->str(), "OK");

  // The alert has two actions and two fields, so index 2 and a third text are each the first value
  // out of range. Both refusals must leave it pending, or the valid answer below would fail.
  EXPECT_EQ(center.answer(id, 2).code(), StatusCode::kOutOfRange);
  EXPECT_EQ(center.answer(id, 1, {"a", "b", "c"}).code(), StatusCode::kOutOfRange);
  // Only ids 1 and 2 have been handed out by this center.
  EXPECT_EQ(center.answer(99, 0).code(), StatusCode::kNotFound);
  ASSERT_TRUE(center.answer(id, 1, {"me"}).ok());
  EXPECT_EQ(center.answer(id, 1).code(), StatusCode::kNotFound);  // answered once
  EXPECT_TRUE(answers.empty());  // the handler runs on the main queue
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return !answers.empty(); }));
  EXPECT_EQ(answers[0].first, 1u);
  // Only the account was answered. The password field has no text of its own, so it comes back
  // empty rather than missing.
  EXPECT_EQ(answers[0].second, (std::vector<std::string>{"me", ""}));
  // Answering without a handler still has to remove the alert, as the count shows.
  EXPECT_TRUE(center.answer(plain, 0).ok());
  EXPECT_EQ(center.pendingCount(), 0u);
}

}  // namespace
}  // namespace plat::ui
