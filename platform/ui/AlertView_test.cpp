/*
 * Drives alerts through the shared AlertCenter the way a user's answer would: show an alert, look
 * at how the centre lists it, answer it by id, then run the main queue until the delegate has
 * heard. The second test covers button numbering alone.
 */
#include "platform/ui/AlertView.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/testing/RunMainUntil.h"
#include "platform/value/Value.h"

namespace plat::ui {
namespace {

// Both callbacks append to one list, so a test can check their order as well as their indexes.
class Heard : public AlertViewDelegate {
 public:
  void alertViewClickedButtonAtIndex(AlertView&, int64_t i) override { calls.push_back("clicked " + std::to_string(i)); }
  void alertViewDidDismissWithButtonIndex(AlertView&, int64_t i) override {
    calls.push_back("dismissed " + std::to_string(i));
  }
  std::vector<std::string> calls;
};

// Takes the id of the last listed alert, the one just shown here, or 0 when the list is empty.
uint64_t lastId() {
  ValueRef list = AlertCenter::shared().list();
  int64_t id = 0;
  if (!list->elements().empty()) list->elements().back()->entry("id")->numberAs(id);
  return uint64_t(id);
}

TEST(AlertViewTest, ButtonsNumberFromTheCancelOneAndTheDelegateHearsTheAnswer) {
  Heard heard;
  auto alert = std::make_shared<AlertView>("Sign In", "", &heard, "Cancel", std::vector<std::string>{"OK", "Help"});
  alert->setAlertViewStyle(AlertView::Style::kLoginAndPasswordInput);
  EXPECT_EQ(alert->cancelButtonIndex(), 0);
  EXPECT_EQ(alert->numberOfButtons(), 3);
  alert->show();
  EXPECT_TRUE(alert->isVisible());
  ValueRef listed = AlertCenter::shared().list()->elements().back();
  ASSERT_EQ(listed->entry("actions")->size(), 3u);
  EXPECT_EQ(listed->entry("actions")->elements()[0]->entry("style")->str(), "cancel");
  ASSERT_EQ(listed->entry("fields")->size(), 2u);
  EXPECT_TRUE(listed->entry("fields")->elements()[1]->entry("secure")->boolValue());
  alert.reset();  // kept until answered
  // Index 1 is "OK", since "Cancel" takes 0; the two texts fill the login and password fields in
  // order.
  ASSERT_TRUE(AlertCenter::shared().answer(lastId(), 1, {"me", "pw"}).ok());
  // The delegate is called from the main queue, so the calls arrive only while that queue runs.
  EXPECT_TRUE(testing::runMainUntil([&] { return heard.calls.size() == 2; }));
  EXPECT_EQ(heard.calls, (std::vector<std::string>{"clicked 1", "dismissed 1"}));
}

TEST(AlertViewTest, WithoutACancelButtonTheOthersStartAtZero) {
  AlertView alert("Done", "", nullptr, "", {"OK"});
  EXPECT_EQ(alert.cancelButtonIndex(), -1);
  EXPECT_EQ(alert.numberOfButtons(), 1);
}

}  // namespace
}  // namespace plat::ui
