/*
 * Checks the settings controller against a delegate that writes each report down as a line of
 * text. The fixture holds one group with fixed rows and one whose rows come from a handler, with
 * counters for button presses and for handler runs. The tests compare the list of reports with the
 * state left in the controller and its groups, so a missing, extra or misplaced report fails them.
 */
#include "podcasts/Source/Classes/View Controllers/Settings/BWSettingsController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Turns each report into a short string, so one vector comparison checks kind, index, identifier
// and order together.
struct Recorder : BWSettingsControllerDelegate {
  void settingsControllerReloadedGroupWithIdentifier(BWSettingsController&, const std::string& id) override {
    calls.push_back("reloaded " + id);
  }
  void settingsControllerAddedGroup(BWSettingsController&, const std::shared_ptr<BWSettingsGroup>&,
                                    int64_t index) override {
    calls.push_back("added " + std::to_string(index));
  }
  void settingsControllerRemovedGroupAtIndex(BWSettingsController&, int64_t index) override {
    calls.push_back("removed group " + std::to_string(index));
  }
  void settingsControllerRemovedSettingAtIndex(BWSettingsController&, int64_t index, const std::string& id) override {
    calls.push_back("removed row " + std::to_string(index) + " " + id);
  }
  void settingsControllerUpdatedSettingAtIndex(BWSettingsController&, int64_t index, const std::string& id) override {
    calls.push_back("updated row " + std::to_string(index) + " " + id);
  }
  std::vector<std::string> calls;
};

class BWSettingsControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Row a counts calls of its change handler in handled, which lets a test show that setting a
    // value leaves it at 0.
    fixed = BWSettingsGroup::groupWithTitle("Fixed", "", BWSettingsGroup::Settings{
        BWSetting::buttonSettingWithTitle("A", "detail", "a", [this] { ++handled; }),
        BWSetting::buttonSettingWithTitle("B", "b", {})});
    made = BWSettingsGroup::groupWithTitle("Made", "", [this] {
      // Counts each time the rows are made. It stays 0 until something first reads the group's
      // settings.
      ++built;
      return BWSettingsGroup::Settings{BWSetting::buttonSettingWithTitle("X", "x", {}),
                                       BWSetting::buttonSettingWithTitle("Y", "y", {})};
    });
    controller.setGroups({{"fixed", fixed}, {"made", made}});
    controller.setOrder({"fixed", "made"});
    // The controller keeps only a weak pointer, so the fixture's recorder member is what keeps the
    // delegate alive. The two setters above report nothing, and each test starts with an empty
    // list.
    controller.setDelegate(recorder);
  }
  BWSettingsController controller;
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::shared_ptr<BWSettingsGroup> fixed, made;
  int handled = 0, built = 0;
};

TEST_F(BWSettingsControllerTest, ChangesAreMadeThenToldAndUnknownNamesAreIgnored) {
  controller.setEnabled(false, "made");
  EXPECT_TRUE(controller.isGroupDisabled("made"));
  controller.setEnabled(true, "made");
  EXPECT_FALSE(controller.isGroupDisabled("made"));
  // The set was made by the disabling and is still there, now empty, after the enabling.
  ASSERT_TRUE(controller.disabledGroups());
  auto extra = BWSettingsGroup::groupWithTitle("Extra", "", BWSettingsGroup::Settings{});
  // Index 1 of fixed, made puts the new group between them.
  controller.addGroup(extra, "extra", 1);
  EXPECT_EQ(controller.order(), (std::vector<std::string>{"fixed", "extra", "made"}));
  controller.removeGroupWithIdentifier("extra");
  controller.removeGroupWithIdentifier("nothing");
  controller.reloadGroupWithIdentifier("nothing");
  controller.setValue(plat::Value::string("v"), "nothing", "fixed");
  controller.setValue(plat::Value::string("v"), "a", "nothing");
  // Disabling and enabling each report a reload. The four calls with an unknown name add no line.
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"reloaded made", "reloaded made", "added 1", "removed group 1"}));
  EXPECT_EQ(controller.order(), (std::vector<std::string>{"fixed", "made"}));
}

TEST_F(BWSettingsControllerTest, ASetValueUpdatesTheRowWithoutItsHandler) {
  controller.setValue(plat::Value::string("3 of 4"), "a", "fixed");
  // The row object is shared with the group, so the new value shows through the group's own list.
  EXPECT_EQ(fixed->groupSettings()[0]->stringValue(), "3 of 4");
  EXPECT_EQ(handled, 0);
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"updated row 0 fixed"}));
}

TEST_F(BWSettingsControllerTest, ARowRemovedFromAMadeGroupStaysAwayUntilTheGroupReloads) {
  // This first read runs the handler, taking built from 0 to 1.
  ASSERT_EQ(made->groupSettings().size(), 2u);
  controller.removeSettingAtIndex(0, "made");
  ASSERT_EQ(made->groupSettings().size(), 1u);
  EXPECT_EQ(made->groupSettings()[0]->identifier(), "y");
  // One row is left, so the list is not empty and reading it does not run the handler again.
  EXPECT_EQ(built, 1);
  controller.reloadGroupWithIdentifier("made");
  // The reload emptied the rows, so this read runs the handler a second time and X is back.
  EXPECT_EQ(made->groupSettings().size(), 2u);
  EXPECT_EQ(built, 2);
  // A fixed group keeps its rows over a reload.
  const auto rows = fixed->groupSettings();
  // With no handler the rows are left alone, yet the delegate still hears of the reload.
  controller.reloadGroupWithIdentifier("fixed");
  EXPECT_EQ(fixed->groupSettings(), rows);
  EXPECT_EQ(recorder->calls,
            (std::vector<std::string>{"removed row 0 made", "reloaded made", "reloaded fixed"}));
}

}  // namespace
