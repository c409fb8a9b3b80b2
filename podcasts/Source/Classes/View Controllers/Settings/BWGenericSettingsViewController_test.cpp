/*
 * Drives a settings screen inside a real window and navigation controller: the tests tap rows
 * through the table, then check what the handlers received, what the settings now hold and how the
 * cells were redrawn. The fixture puts two groups into one settings controller, and the handlers
 * append to vectors the fixture owns, so a test sees the number of calls as well as their values.
 * The last test needs no screen and works on the cells alone.
 */
#include "podcasts/Source/Classes/View Controllers/Settings/BWGenericSettingsViewController.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/UIClock.h"
#include "platform/ui/Window.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Extensions/ErrorBWAdditions.h"
#include "podcasts/Source/Classes/View Controllers/Settings/BWEditableTextFieldCell.h"
#include "podcasts/Source/Classes/View Controllers/Settings/BWOptionsTableViewController.h"
#include "podcasts/Source/Classes/View Controllers/Settings/BWPlaylistSettingsPodcastGroupCell.h"
#include "podcasts/Source/Classes/View Controllers/Settings/BWRadioButtonSetting.h"
#include "podcasts/Source/Classes/View Controllers/Settings/BWRadioGroupDescription.h"
#include "podcasts/Source/Classes/View Controllers/Settings/BWSwitchCell.h"
#include "podcasts/Source/Classes/View Controllers/Settings/BWTextSetting.h"

namespace {

using plat::ui::IndexPath;

// The generic screen with the generic picker.
class PickingScreen : public BWGenericSettingsViewController {
 public:
  // The picker made here is what the option-row test later finds on top of the navigation stack
  // and casts back to its class.
  std::shared_ptr<BWOptionsTableViewController> optionsTableViewControllerWithOption(
      const std::shared_ptr<BWOptionSetting>& option) override {
    return plat::ui::ViewController::make<BWOptionsTableViewController>(option);
  }
};

// A screen naming a cell class that does not derive from the generic one.
class WrongCellScreen : public BWGenericSettingsViewController {
 public:
  // Only the switch type is redirected. Other types fall through to the base class, so the unknown
  // type 42 in the refusal test still gets the base's answer.
  std::optional<std::string> cellClassForSettingType(int32_t type, const std::string& group) const override {
    if (type == BWSetting::kSwitch) return "BWEditableTextFieldCell";
    return BWGenericSettingsViewController::cellClassForSettingType(type, group);
  }
};

class BWGenericSettingsViewControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock setting is static and outlives the fixture, which is why TearDown turns it off
    // again.
    plat::ui::UIClock::setInstant(true);
    // The group starts at 1, the value of row "A", so the check mark begins on row {1, 0}.
    radios = BWRadioGroupDescription::radioGroupWithInitialValue(1, [this](uint64_t v) { radioValues.push_back(v); });
    // Position ties the three lists together: value 20 is at index 1, so the settings row shows
    // "2" and the picker opens with its second row checked.
    auto options = BWOptionsDescription::optionsWithLongTitles(
        {"One", "Two", "Three"}, {"1", "2", "3"}, {10, 20, 30}, [](uint64_t v) { return "Footer " + std::to_string(v); },
        [](uint64_t v) { return "Header " + std::to_string(v); });
    option = BWSetting::optionSettingWithTitle("Count", "Pick a count", 20, options, "count",
                                               [this](uint64_t v) { chosen.push_back(v); });
    controller = std::make_shared<BWSettingsController>();
    controller->setGroups(
        {{"main", BWSettingsGroup::groupWithTitle("Main", "", BWSettingsGroup::Settings{
              BWSetting::switchSettingWithTitle("Toggle", true, "toggle", [this](bool b) { toggles.push_back(b); }),
              option,
              BWSetting::buttonSettingWithTitle("Press", "press", [this] { ++presses; })})},
         {"radio", BWSettingsGroup::groupWithTitle("Radio", "One line of footer", BWSettingsGroup::Settings{
              BWSetting::radioOptionWithTitle("A", radios, 1, "a"),
              BWSetting::radioOptionWithTitle("B", radios, 2, "b")})}});
    // The order fixes the section numbers the tests use in their index paths: "main" is section 0
    // and "radio" is section 1.
    controller->setOrder({"main", "radio"});
    screen = plat::ui::ViewController::make<PickingScreen>();
    nav = std::make_shared<plat::ui::NavigationController>(screen);
    plat::ui::Screen::main().window()->setRootViewController(nav);
    screen->setSettingsController(controller);
    // The footer test measures its text against this width of 1920, so the two numbers must change
    // together.
    screen->view()->setFrame(plat::image::makeRect(0, 0, 1920, 1080));
    screen->sendViewWillAppear(false);
    screen->view()->layoutIfNeeded();
  }
  void TearDown() override {
    // The main window is shared between tests, so the fixture's navigation controller must not
    // stay behind as its root.
    plat::ui::Screen::main().window()->setRootViewController(nullptr);
    plat::ui::UIClock::setInstant(false);
  }
  plat::ui::TableView& table() { return screen->tableView(); }
  std::shared_ptr<plat::ui::TableViewCell> cell(IndexPath p) {
    // Pending changes are laid out before the lookup, so a test gets the row as it stands after
    // its last step.
    table().layoutIfNeeded();
    return table().cellForRow(p);
  }

  bw_testing::LibraryRoot library;
  std::shared_ptr<BWRadioGroupDescription> radios;
  std::shared_ptr<BWOptionSetting> option;
  std::shared_ptr<BWSettingsController> controller;
  std::shared_ptr<PickingScreen> screen;
  std::shared_ptr<plat::ui::NavigationController> nav;
  std::vector<uint64_t> radioValues, chosen;
  std::vector<bool> toggles;
  std::vector<std::string> texts;
  int presses = 0;
};

// The identifier is the cell class name followed by the setting type name, as in "BWSwitchCell" +
// "BWSettingSwitchType". Option, button and radio rows share one class, so the class name alone
// would not keep their reusable cells apart. The two radio rows share an identifier and differ
// only in their accessory.
TEST_F(BWGenericSettingsViewControllerTest, RowsAreMadeByTypeUnderOneCompoundIdentifier) {
  ASSERT_EQ(table().numberOfSections(), 2);
  struct Case {
    IndexPath path;
    const char* cls;
    const char* identifier;
    plat::ui::TableViewCellAccessory accessory;
  } cases[] = {
      {{0, 0}, "BWSwitchCell", "BWSwitchCellBWSettingSwitchType", plat::ui::TableViewCellAccessory::kNone},
      {{0, 1}, "BWTableViewCell", "BWTableViewCellBWSettingOptionType",
       plat::ui::TableViewCellAccessory::kDisclosureIndicator},
      {{0, 2}, "BWTableViewCell", "BWTableViewCellBWSettingButtonType", plat::ui::TableViewCellAccessory::kNone},
      {{1, 0}, "BWTableViewCell", "BWTableViewCellBWSettingRadioButtonType",
       plat::ui::TableViewCellAccessory::kCheckmark},
      {{1, 1}, "BWTableViewCell", "BWTableViewCellBWSettingRadioButtonType", plat::ui::TableViewCellAccessory::kNone},
  };
  for (const auto& c : cases) {
    auto made = cell(c.path);
    ASSERT_TRUE(made) << c.identifier;
    EXPECT_STREQ(made->className(), c.cls);
    EXPECT_EQ(made->reuseIdentifier(), c.identifier);
    EXPECT_EQ(made->accessoryType(), c.accessory) << c.identifier;
  }
  // The stored value 20 is at index 1, and the short title there is "2".
  EXPECT_EQ(cell({0, 1})->detailTextLabel()->text(), "2");
  // A reload reuses the cells: each row gets one of its own class back.
  auto before = cell({0, 1});
  table().reloadData();
  // This compares pointers, not contents. Row {0, 1} is the one option row in the table, so the
  // cell under its identifier can only come back to the same row.
  EXPECT_EQ(cell({0, 1}), before);
}

TEST_F(BWGenericSettingsViewControllerTest, FootersTakeSixteenPointsOrTheirLineHeightPlusThirtyTwo) {
  EXPECT_EQ(screen->heightForFooter(table(), 0), 16.0);
  EXPECT_FALSE(screen->viewForFooter(table(), 0));
  // The expected height is measured here with the screen's own font and the same width, 1920 - 40
  // = 1880, so the exact comparison holds whatever the font's metrics are. The line height is
  // rounded up before 32 is added: 20.3 would give 21 + 32 = 53.
  plat::ui::TextLayoutOptions options;
  options.width = 1920 - 40;
  options.font = screen->footerFont();
  plat::ui::TextLayout line(plat::text::AttributedString(plat::text::toUTF16("One line of footer")), options);
  EXPECT_EQ(screen->heightForFooter(table(), 1), std::ceil(line.size().height) + 32);
  EXPECT_TRUE(screen->viewForFooter(table(), 1));
  EXPECT_EQ(screen->heightForHeader(table(), 0), 30.0);
}

TEST_F(BWGenericSettingsViewControllerTest, ADisabledGroupOrSettingCannotBeSelectedUntilEnabledAgain) {
  // Disabling the group has to reach each kind of row: the button's label goes grey and its tap is
  // dropped, and the switch control inside its cell is disabled too.
  controller->setEnabled(false, "main");
  auto row = cell({0, 2});
  EXPECT_FALSE(row->textLabel()->isEnabled());
  table().userSelectedRow({0, 2});
  EXPECT_EQ(presses, 0);
  auto toggle = std::dynamic_pointer_cast<BWSwitchCell>(cell({0, 0}));
  ASSERT_TRUE(toggle);
  EXPECT_FALSE(toggle->toggle()->isEnabled());
  controller->setEnabled(true, "main");
  // The cell is fetched again instead of reusing the earlier pointer, since the row may have been
  // given another cell in between.
  EXPECT_TRUE(cell({0, 2})->textLabel()->isEnabled());
  table().userSelectedRow({0, 2});
  EXPECT_EQ(presses, 1);
  // A disabled setting in an enabled group.
  controller->groupWithIdentifier("main")->groupSettings()[2]->setEnabled(false);
  // The setting was changed directly and not through the controller, so the table is reloaded by
  // hand before the tap.
  table().reloadData();
  table().userSelectedRow({0, 2});
  // The count stays at the 1 left by the earlier tap, which shows that an enabled group does not
  // override its disabled setting.
  EXPECT_EQ(presses, 1);
}

TEST_F(BWGenericSettingsViewControllerTest, ARadioButtonMovesTheCheckMarkAndTellsItsGroupOnce) {
  table().userSelectedRow({1, 1});
  // Two rows change their check mark, but the group's handler runs once, with the new value 2.
  EXPECT_EQ(radioValues, (std::vector<uint64_t>{2}));
  EXPECT_EQ(radios->value(), 2u);
  EXPECT_EQ(cell({1, 0})->accessoryType(), plat::ui::TableViewCellAccessory::kNone);
  EXPECT_EQ(cell({1, 1})->accessoryType(), plat::ui::TableViewCellAccessory::kCheckmark);
  // The tap must not leave the row selected; the check mark alone shows the choice.
  EXPECT_FALSE(table().indexPathForSelectedRow());
}

TEST_F(BWGenericSettingsViewControllerTest, AnOptionRowPushesThePickerAndAChoiceIsStoredAndRedrawnAtOnce) {
  table().userSelectedRow({0, 1});
  // The raw pointer is good only while the navigation controller keeps the picker on its stack, as
  // it does to the end of this test.
  auto* picker = dynamic_cast<BWOptionsTableViewController*>(nav->topViewController());
  ASSERT_TRUE(picker);
  EXPECT_EQ(picker->title(), "Pick a count");
  EXPECT_EQ(picker->selectedIndex(), 1u);
  // The picker has a view of its own, so it needs a frame and a layout before its rows can be
  // tapped.
  picker->view()->setFrame(plat::image::makeRect(0, 0, 1920, 1080));
  picker->tableView().layoutIfNeeded();
  EXPECT_EQ(picker->titleForHeader(picker->tableView(), 0), "Header 20");
  picker->tableView().userSelectedRow({0, 2});
  // The picker reports row 2 and the screen turns it into the value at that index, 30, before the
  // setting's handler hears of it.
  EXPECT_EQ(chosen, (std::vector<uint64_t>{30}));
  EXPECT_EQ(option->unsignedValue(), 30u);
  // The value 30 is at index 2, so the row behind the picker now reads "3", although the picker is
  // still on top.
  EXPECT_EQ(cell({0, 1})->detailTextLabel()->text(), "3");
  const auto batch = table().lastBatchDescription();
  ASSERT_TRUE(batch);
  // The last batch holds a single change, so the choice redraws its own row and leaves the others
  // alone.
  EXPECT_EQ(batch->entry("changes")->elements().size(), 1u);
  // The picker's header follows the stored value; the check mark moved.
  EXPECT_EQ(picker->headerText(), "Header 30");
  EXPECT_EQ(picker->tableView().cellForRow({0, 2})->accessoryType(), plat::ui::TableViewCellAccessory::kCheckmark);
  EXPECT_EQ(picker->tableView().cellForRow({0, 1})->accessoryType(), plat::ui::TableViewCellAccessory::kNone);
}

TEST_F(BWGenericSettingsViewControllerTest, SwitchesAndTextsWriteBackAndAnEmptyTextIsRefused) {
  auto toggle = std::dynamic_pointer_cast<BWSwitchCell>(cell({0, 0}));
  ASSERT_TRUE(toggle);
  toggle->toggle()->setOn(false);
  // The action is sent by hand to stand for the user's flip, because setting the switch in code
  // does not send it.
  toggle->toggle()->sendActions(plat::ui::controlevent::kValueChanged);
  EXPECT_EQ(toggles, (std::vector<bool>{false}));
  // This setting belongs to no group; the screen is handed it directly, so the write-back is
  // tested without a text row.
  auto name = BWSetting::textSettingWithInitialValue("Old", "", "name", [this](const plat::ValueRef& v) {
    texts.push_back(v->str());
  });
  screen->textSettingChanged(name, "");
  screen->textSettingChanged(name, "New");
  // The empty text came first and left no entry, so neither the handler nor the stored value was
  // touched by it.
  EXPECT_EQ(texts, (std::vector<std::string>{"New"}));
  EXPECT_EQ(name->stringValue(), "New");
  // setValue shows a value without the handler.
  controller->setValue(plat::Value::boolean(false), "toggle", "main");
  // The one entry is from the user's flip above; the controller's call added none.
  EXPECT_EQ(toggles.size(), 1u);
}

TEST_F(BWGenericSettingsViewControllerTest, ACellClassOutsideTheGenericOnesHierarchyIsRefused) {
  auto wrong = plat::ui::ViewController::make<WrongCellScreen>();
  try {
    wrong->newCellForDescriptionType(BWSetting::kSwitch, "main");
    // Reached only when nothing was thrown. FAIL also returns from the test, so the type 42 check
    // below is then skipped.
    FAIL() << "made a cell";
  } catch (const BWLibraryException& e) {
    // The name and reason are compared word for word, so a change to either text in the screen
    // must be made here too.
    EXPECT_EQ(e.name(), "BWInvalidCellClass");
    EXPECT_EQ(e.reason(), "BWEditableTextFieldCell is not a subclass of BWSwitchCell");
  }
  EXPECT_THROW(wrong->newCellForDescriptionType(42, "main"), BWLibraryException);
}

TEST(BWSettingsCellsTest, CellsReportTheirEditsAndSwitchesOnlyByTheUser) {
  // A switch without a callback only flips; toggleOn never calls it; disabled, the switch is too.
  auto toggle = plat::ui::View::make<BWSwitchCell>();
  toggle->init();
  toggle->toggle()->setOn(true);
  toggle->toggle()->sendActions(plat::ui::controlevent::kValueChanged);
  int calls = 0;
  // From here on a callback is set, so the count of 0 after toggleOn shows that it was passed
  // over, not that it was absent.
  toggle->setToggleChanged([&](bool) { ++calls; });
  toggle->toggleOn(false);
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(toggle->toggle()->isOn());
  toggle->setEnabled(false);
  EXPECT_FALSE(toggle->toggle()->isEnabled());
  // The image is dimmed along with the control, so a disabled row also looks disabled.
  EXPECT_EQ(toggle->imageView()->alpha(), 0.4);

  // The text reaches textChanged before the delegate hears the edit end; without one every question is yes.
  struct Delegate : plat::ui::TextFieldDelegate {
    void textFieldDidEndEditing(plat::ui::TextField&) override { order.push_back("delegate"); }
    // A reference to the test's own vector: the delegate and the textChanged callback write to one
    // list, which makes their order comparable.
    std::vector<std::string>& order;
    explicit Delegate(std::vector<std::string>& o) : order(o) {}
  };
  std::vector<std::string> order;
  auto text = plat::ui::View::make<BWEditableTextFieldCell>();
  text->init();
  // No delegate is set yet, so these three answers are the cell's own defaults.
  EXPECT_TRUE(text->textFieldShouldBeginEditing(*text->textField()));
  EXPECT_TRUE(text->textFieldShouldChangeText(*text->textField(), "x"));
  EXPECT_TRUE(text->textFieldShouldReturn(*text->textField()));
  Delegate delegate(order);
  text->setDelegate(&delegate);
  text->setTextChanged([&](const std::string& t) { order.push_back("changed " + t); });
  text->textField()->setText("Kitchen");
  // The end of editing is called directly, so the test needs no keyboard focus. The cell must read
  // "Kitchen" from its field at this moment, since setText above did not report it.
  text->textFieldDidEndEditing(*text->textField());
  EXPECT_EQ(order, (std::vector<std::string>{"changed Kitchen", "delegate"}));
  EXPECT_FALSE(text->selectedBackgroundView());

  // The podcast row has no detail, whatever style it is asked for.
  auto row = plat::ui::View::make<BWPlaylistSettingsPodcastGroupCell>(plat::ui::TableViewCellStyle::kValue1, "id");
  EXPECT_EQ(row->style(), plat::ui::TableViewCellStyle::kDefault);
  EXPECT_FALSE(row->detailTextLabel());
}

}  // namespace
