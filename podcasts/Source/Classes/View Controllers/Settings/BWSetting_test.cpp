/*
 * Checks settings, radio groups and settings groups as plain data, with no screen involved.
 * Handlers are run by hand with raw values, the way a screen hands them over, and captured locals
 * show what came out of the typed side. The later tests cover lifetime: who keeps radio members
 * alive, and how long a group keeps the rows it asked for.
 */
#include "podcasts/Source/Classes/View Controllers/Settings/BWSetting.h"

#include <gtest/gtest.h>

#include "podcasts/Source/Classes/View Controllers/Settings/BWOptionSetting.h"
#include "podcasts/Source/Classes/View Controllers/Settings/BWRadioButtonSetting.h"
#include "podcasts/Source/Classes/View Controllers/Settings/BWRadioGroupDescription.h"
#include "podcasts/Source/Classes/View Controllers/Settings/BWSettingsGroup.h"
#include "podcasts/Source/Classes/View Controllers/Settings/BWTextSetting.h"

namespace {

// The values skip from 2 to 5 so that value and index differ: 5 sits at index 2. A mix-up of the
// two would show.
std::shared_ptr<BWOptionsDescription> threeChoices() {
  return BWOptionsDescription::optionsWithLongTitles({"One long", "Two long", "Five long"}, {"1", "2", "5"}, {1, 2, 5});
}

TEST(BWSettingTest, FactoriesWrapTheTypedHandlersAndSetTheirTypes) {
  bool switched = false;
  uint64_t chosen = 0;
  int pressed = 0;
  auto on = BWSetting::switchSettingWithTitle("Wi-Fi", true, "wifi", [&](bool b) { switched = b; });
  auto button = BWSetting::buttonSettingWithTitle("Go", "go", [&] { ++pressed; });
  auto valued = BWSetting::buttonSettingWithTitle("Add", "2 of 3", "add", [&] { ++pressed; });
  auto drill = BWSetting::drilldownSettingWithTitle("More", "Label", "more", {});
  auto option = BWSetting::optionSettingWithTitle("Count", 2, threeChoices(), "count", [&](uint64_t v) { chosen = v; });
  auto text = BWSetting::textSettingWithInitialValue("Name", "Hint", "name", {});
  struct Case {
    std::shared_ptr<BWSetting> setting;
    int32_t type;
  } cases[] = {{on, BWSetting::kSwitch},     {button, BWSetting::kButton}, {valued, BWSetting::kButtonValue},
               {drill, BWSetting::kDrillDown}, {option, BWSetting::kOption}, {text, BWSetting::kText}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.setting->type(), c.type) << c.setting->identifier();
    EXPECT_TRUE(c.setting->enabled()) << c.setting->identifier();
  }
  EXPECT_TRUE(on->boolValue());
  // Running the handler only passes the value on to the creator; the setting's own value stays
  // true until setValue is called.
  on->changeHandler()(plat::Value::boolean(false));
  EXPECT_FALSE(switched);
  on->changeHandler()(plat::Value::boolean(true));
  EXPECT_TRUE(switched);
  // A button's wrapper ignores its argument, so both null and a string count as a press, which
  // makes 2.
  button->changeHandler()(nullptr);
  valued->changeHandler()(plat::Value::string("ignored"));
  EXPECT_EQ(pressed, 2);
  EXPECT_EQ(valued->stringValue(), "2 of 3");
  EXPECT_EQ(drill->stringValue(), "Label");
  // A drill-down row carries a generator for the next screen instead of a change handler, so this
  // one stays empty.
  EXPECT_FALSE(drill->changeHandler());
  option->changeHandler()(BWSetting::number(5));
  EXPECT_EQ(chosen, 5u);
  // Without a header title the picker is titled with the title; a text setting has none.
  EXPECT_EQ(option->headerTitle(), "Count");
  EXPECT_EQ(text->title(), "");
  EXPECT_EQ(text->placeholder(), "Hint");
  // Without a handler the stored one does nothing.
  text->changeHandler()(plat::Value::string("x"));
}

TEST(BWSettingTest, AnOptionShowsTheShortTitleOfItsValueAndTheFirstOutsideTheSet) {
  auto option = BWSetting::optionSettingWithTitle("Count", "Header", 5, threeChoices(), "count", {});
  EXPECT_EQ(option->headerTitle(), "Header");
  EXPECT_EQ(option->currentShortTitle(), "5");
  option->setValue(BWSetting::number(7));
  // 7 is not among 1, 2 and 5, so the row falls back to the first short title, while indexForValue
  // still reports the value as not found.
  EXPECT_EQ(option->currentShortTitle(), "1");
  const auto& d = *option->options();
  EXPECT_EQ(d.indexForValue(7), BWOptionsDescription::kNotFound);
  // Each value must survive the trip through its index, for example 5 to index 2 and back to 5.
  for (uint64_t v : d.valueSet()) EXPECT_EQ(d.valueForIndex(d.indexForValue(v)), v);
}

TEST(BWSettingTest, ARadioGroupListsItsMembersInOrderWithoutKeepingThemAlive) {
  auto group = BWRadioGroupDescription::radioGroupWithInitialValue(2, {});
  auto a = BWSetting::radioOptionWithTitle("A", group, 1, "a");
  auto b = BWSetting::radioOptionWithTitle("B", group, 2, "b");
  EXPECT_EQ(a->type(), BWSetting::kRadioButton);
  EXPECT_EQ(a->radioGroup(), group);
  // Radio rows have no handler of their own; a choice is reported through the group.
  EXPECT_FALSE(a->changeHandler());
  auto first = group->settings(), second = group->settings();
  EXPECT_EQ(first, (std::vector<std::shared_ptr<BWRadioButtonSetting>>{a, b}));
  EXPECT_NE(&first, &second);
  // Both lists hold strong references to the members. Unless they are emptied, b.reset() would not
  // destroy the row and it would still be listed.
  first.clear();
  second.clear();
  b.reset();
  EXPECT_EQ(group->settings(), (std::vector<std::shared_ptr<BWRadioButtonSetting>>{a}));
}

TEST(BWSettingTest, AGroupWithAHandlerKeepsItsRowsUntilClearedThenAsksAgain) {
  int calls = 0;
  auto group = BWSettingsGroup::groupWithTitle("T", "", [&] {
    ++calls;
    return BWSettingsGroup::Settings{BWSetting::buttonSettingWithTitle("Row", "row", {})};
  });
  // Creating the group does not run the handler; the first read of the rows does.
  EXPECT_EQ(calls, 0);
  const auto rows = group->groupSettings();
  // The second read returns the same row objects without asking again, so the count stays at 1.
  EXPECT_EQ(group->groupSettings(), rows);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(rows[0]->group(), group);
  // Setting an empty list drops the kept rows, so the next read runs the handler a second time.
  group->setGroupSettings({});
  const auto again = group->groupSettings();
  EXPECT_EQ(calls, 2);
  // The old row is still held by the local list, so its address cannot be reused and the
  // comparison truly shows a new object.
  EXPECT_NE(again[0], rows[0]);
  // Fixed rows know their group at once.
  auto fixed = BWSettingsGroup::groupWithTitle("F", "", BWSettingsGroup::Settings{rows[0]});
  // The row was made for the first group; putting it in a fixed group replaces that link, as a row
  // points to one group at a time.
  EXPECT_EQ(rows[0]->group(), fixed);
}

}  // namespace
