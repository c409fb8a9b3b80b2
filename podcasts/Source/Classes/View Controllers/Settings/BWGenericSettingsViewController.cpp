/*
 * Turns a settings controller's groups and settings into table sections and rows, and carries
 * edits back into the settings. The table callbacks keep no copy of the rows: they resolve a
 * section through the controller's order to a group identifier, then to the group and its setting,
 * anew on each call. A row is dequeued or made in cellForRow(), filled by configureCell() and
 * given its enabled look in willDisplayCell(). An edit stores the new value first and runs the
 * change handler after it. Changes reported by the controller become table updates, which are
 * skipped until the view is loaded.
 */
#include "podcasts/Source/Classes/View Controllers/Settings/BWGenericSettingsViewController.h"

#include <cmath>
#include <map>

#include "platform/app/ClassRegistry.h"
#include "platform/text/Format.h"
#include "platform/ui/ContentSizeCategory.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextLayout.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWDevice.h"
#include "podcasts/Source/Classes/Database/BWSyncController.h"
#include "podcasts/Source/Classes/Extensions/ColorBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/ErrorBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/FontBWAdditions.h"
#include "podcasts/Source/Classes/View Controllers/Settings/BWEditableTextFieldCell.h"
#include "podcasts/Source/Classes/View Controllers/Settings/BWOptionsTableViewController.h"
#include "podcasts/Source/Classes/View Controllers/Settings/BWRadioButtonSetting.h"
#include "podcasts/Source/Classes/View Controllers/Settings/BWRadioGroupDescription.h"
#include "podcasts/Source/Classes/View Controllers/Settings/BWSwitchCell.h"
#include "podcasts/Source/Classes/Views/BWSectionHeaderView.h"
#include "podcasts/Source/Classes/Views/BWTableViewCell.h"

PLAT_UI_REGISTER_CLASS(BWGenericSettingsViewController, "ViewController");

using plat::ui::IndexPath;
using plat::ui::TableViewCellAccessory;
using plat::ui::TableViewCellStyle;
using plat::ui::TableViewRowAnimation;

namespace {

constexpr plat::image::Color kBlack{0, 0, 0, 1};
// The system tint, where the application has none of its own.
constexpr plat::image::Color kSystemTint{0, 0.48, 1, 1};

// Each instantiation has the CellMaker signature. init() is called here because
// newCellForDescriptionType() does not call it, so a maker passed to registerCellClass() has to
// return a cell that is already initialised.
template <typename Cell>
std::shared_ptr<plat::ui::TableViewCell> makeBWCell(TableViewCellStyle style, const std::string& reuseIdentifier) {
  auto cell = plat::ui::View::make<Cell>(style, reuseIdentifier);
  cell->init();
  return cell;
}

// The map is built on first use, so registerCellClass() also works during static initialisation.
// It is never destroyed, so no destructor at exit can leave a late caller with a dead table. All
// screens share it.
std::map<std::string, BWGenericSettingsViewController::CellMaker>& cellMakers() {
  static auto& table = *new std::map<std::string, BWGenericSettingsViewController::CellMaker>{
      {"BWTableViewCell", &makeBWCell<BWTableViewCell>},
      {"BWSwitchCell", &makeBWCell<BWSwitchCell>},
      {"BWEditableTextFieldCell", &makeBWCell<BWEditableTextFieldCell>},
  };
  return table;
}

// The screen's table: its owner hears of each layout pass first.
class SettingsTableView : public plat::ui::TableView {
 public:
  SettingsTableView(plat::image::Rect frame, std::weak_ptr<plat::ui::ViewController> owner)
      : TableView(frame, plat::ui::TableViewStyle::kGrouped), owner_(std::move(owner)) {}
  void layoutSubviews() override {
    // The cast holds because loadView() is the one place that makes this table, and it passes its
    // own screen as the owner. The hook runs before the base layout, so what it changes counts in
    // the same pass.
    if (auto owner = owner_.lock()) static_cast<BWGenericSettingsViewController&>(*owner).viewWillLayoutSubviews();
    TableView::layoutSubviews();
  }

 private:
  // Weak, because the screen holds the table as its view and a strong reference back would keep
  // both alive.
  std::weak_ptr<plat::ui::ViewController> owner_;
};

}  // namespace

BWGenericSettingsViewController::BWGenericSettingsViewController() {
  // The screen ends before its tokens: the observers never outlive it.
  textSizeToken_ = plat::LocalNotificationCenter::shared().addObserver(
      plat::ui::kContentSizeCategoryDidChangeNotification,
      [this](const std::string&, const plat::ValueRef&) { contentSizeCategoryDidChange(); });
  syncToken_ = plat::LocalNotificationCenter::shared().addObserver(
      BWSyncController::kOperationCompletedNotification,
      [this](const std::string&, const plat::ValueRef&) { syncControllerOperationCompleted(); });
}

// Both observer blocks capture a plain this pointer, so they have to be removed here before the
// object goes away.
BWGenericSettingsViewController::~BWGenericSettingsViewController() {
  plat::LocalNotificationCenter::shared().removeObserver(textSizeToken_);
  plat::LocalNotificationCenter::shared().removeObserver(syncToken_);
}

// An empty result is allowed: configureCell() then uses kSystemTint.
std::optional<plat::image::Color> BWGenericSettingsViewController::selectedColor() const {
  return ColorBWAdditions::appTintColor();
}

plat::ui::Font BWGenericSettingsViewController::footerFont() const {
  return FontBWAdditions::bw_preferredFontForTextStyle("subheadline", FontBWAdditions::kTraitTightLeading);
}

plat::ui::Font BWGenericSettingsViewController::settingFont() const {
  return FontBWAdditions::bw_preferredFontForTextStyle("body");
}

// A line height of 20.5 gives 50.5; the sum is not rounded. A subclass that overrides
// settingFont() changes this value too.
double BWGenericSettingsViewController::rowHeight() const { return settingFont().lineHeight() + 30; }

// Static rather than virtual, so it stays the fixed measure against which
// newCellForDescriptionType() checks a subclass's choice of class. An unknown type gives no class,
// and making a cell for it raises the exception there.
std::optional<std::string> BWGenericSettingsViewController::genericCellClassForSettingType(int32_t type) {
  switch (type) {
    case BWSetting::kSwitch: return "BWSwitchCell";
    case BWSetting::kText: return "BWEditableTextFieldCell";
    case BWSetting::kButton:
    case BWSetting::kButtonValue:
    case BWSetting::kDrillDown:
    case BWSetting::kOption:
    case BWSetting::kRadioButton: return "BWTableViewCell";
    default: return std::nullopt;
  }
}

// The group identifier is ignored here; an override can use it to give one group its own cell
// class.
std::optional<std::string> BWGenericSettingsViewController::cellClassForSettingType(int32_t type,
                                                                                    const std::string&) const {
  return genericCellClassForSettingType(type);
}

// Five types share BWTableViewCell but differ in style, accessory or title colour and alignment. A
// separate identifier per type keeps a centred, tinted button cell from being reused as a
// drill-down row, where configureCell() would not reset the colour.
std::optional<std::string> BWGenericSettingsViewController::cellIdentifierForSettingType(int32_t type) {
  switch (type) {
    case BWSetting::kSwitch: return "BWSettingSwitchType";
    case BWSetting::kButton: return "BWSettingButtonType";
    case BWSetting::kButtonValue: return "BWSettingButtonValueType";
    case BWSetting::kDrillDown: return "BWSettingDrillDownType";
    case BWSetting::kOption: return "BWSettingOptionType";
    case BWSetting::kText: return "BWSettingTextType";
    case BWSetting::kRadioButton: return "BWSettingRadioButtonType";
    default: return std::nullopt;
  }
}

// A maker alone is not enough: newCellForDescriptionType() also asks the class registry whether
// the named class derives from the generic one for the type. Replacing one of the built-in names
// affects every screen that uses this map.
void BWGenericSettingsViewController::registerCellClass(const std::string& className, CellMaker maker) {
  cellMakers()[className] = std::move(maker);
}

// The delegate pointer is built with the aliasing constructor: it shares ownership with self() but
// points at the delegate base. The screen must therefore already be owned by a shared pointer when
// a controller is set. A null controller is accepted and leaves the table with no sections.
void BWGenericSettingsViewController::setSettingsController(std::shared_ptr<BWSettingsController> controller) {
  settingsController_ = std::move(controller);
  if (settingsController_)
    settingsController_->setDelegate(std::shared_ptr<BWSettingsControllerDelegate>(self(), this));
  if (isViewLoaded()) tableView().reloadData();
}

// The cast relies on loadView() having set a table as the view, so an override of loadView() must
// do the same. Callers that can run before the view exists check isViewLoaded() first.
plat::ui::TableView& BWGenericSettingsViewController::tableView() {
  return static_cast<plat::ui::TableView&>(*view());
}

void BWGenericSettingsViewController::loadView() {
  auto table = std::make_shared<SettingsTableView>(plat::ui::Screen::main().bounds(), self());
  // The screen's bounds are only a starting frame; the flexible width and height let the table
  // follow its container.
  table->setAutoresizingMask(plat::ui::autoresizing::kFlexibleWidth | plat::ui::autoresizing::kFlexibleHeight);
  table->setDataSource(this);
  table->setTableDelegate(this);
  setView(table);
}

void BWGenericSettingsViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  if (isSystemVersion8OrLater()) updateRowHeight();
}

void BWGenericSettingsViewController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  // Settings may have changed while another screen was in front, and rows read their values only
  // when they are configured.
  tableView().reloadData();
}

void BWGenericSettingsViewController::contentSizeCategoryDidChange() {
  if (!isViewLoaded()) return;
  view()->setNeedsLayout();
  updateRowHeight();
}

// The reload is needed besides the new height, because configureCell() is where the labels get the
// current settingFont().
void BWGenericSettingsViewController::updateRowHeight() {
  tableView().setRowHeight(rowHeight());
  tableView().reloadData();
}

// A section is an index into order(): with three groups, 0 to 2 are valid. A missing controller, a
// negative section or one past the end gives an empty identifier instead of reading out of bounds.
std::string BWGenericSettingsViewController::groupIdentifierForSection(int64_t section) const {
  if (!settingsController_ || section < 0 || size_t(section) >= settingsController_->order().size()) return {};
  return settingsController_->order()[size_t(section)];
}

// Gives null for a missing group or a row outside it, so each caller has to test the result before
// use.
std::shared_ptr<BWSetting> BWGenericSettingsViewController::settingAtIndexPath(const IndexPath& path) const {
  auto group = settingsController_ ? settingsController_->groupWithIdentifier(groupIdentifierForSection(path.section))
                                   : nullptr;
  if (!group || path.row < 0) return nullptr;
  const auto& rows = group->groupSettings();
  return size_t(path.row) < rows.size() ? rows[size_t(path.row)] : nullptr;
}

// The reverse of settingAtIndexPath(). The setting is matched by address, so an equal copy is not
// found. The section comes from the controller's order, not from the position in groups(): the
// third setting of the group that is second in the order gives section 1, row 2. A group missing
// from the order has no section, and the result is then empty.
std::optional<IndexPath> BWGenericSettingsViewController::indexPathForSetting(const BWSetting& setting) const {
  auto group = setting.group();
  if (!group || !settingsController_) return std::nullopt;
  for (const auto& [identifier, candidate] : settingsController_->groups()) {
    if (candidate != group) continue;
    auto section = settingsController_->indexOfGroup(identifier);
    if (!section) continue;
    const auto& rows = group->groupSettings();
    for (size_t r = 0; r < rows.size(); ++r)
      if (rows[r].get() == &setting) return IndexPath{int64_t(*section), int64_t(r)};
  }
  return std::nullopt;
}

// Both the drawing in willDisplayCell() and the refusal in willSelectRow() ask this method, so a
// row that looks disabled also cannot be picked.
bool BWGenericSettingsViewController::isSettingSelectable(const IndexPath& path) const {
  auto setting = settingAtIndexPath(path);
  return setting && setting->enabled() && settingsController_ &&
         !settingsController_->isGroupDisabled(groupIdentifierForSection(path.section));
}

int64_t BWGenericSettingsViewController::numberOfSections(plat::ui::TableView&) {
  return settingsController_ ? int64_t(settingsController_->order().size()) : 0;
}

int64_t BWGenericSettingsViewController::numberOfRows(plat::ui::TableView&, int64_t section) {
  auto group = settingsController_ ? settingsController_->groupWithIdentifier(groupIdentifierForSection(section))
                                   : nullptr;
  return group ? int64_t(group->groupSettings().size()) : 0;
}

std::string BWGenericSettingsViewController::titleForHeader(plat::ui::TableView&, int64_t section) {
  auto group = settingsController_ ? settingsController_->groupWithIdentifier(groupIdentifierForSection(section))
                                   : nullptr;
  return group ? group->groupTitle() : std::string();
}

// The text is measured with the same footerFont() that viewForFooter() gives the label, and in the
// view's width less the label's inset on both sides; if these drift apart, the text no longer fits
// its footer. The height is rounded up so that no fraction of a line is lost, then 32 is added: a
// measured 35.2 becomes 36 and the result is 68.
double BWGenericSettingsViewController::footerHeightForText(const std::string& text) const {
  plat::ui::TextLayoutOptions options;
  options.width = const_cast<BWGenericSettingsViewController*>(this)->view()->bounds().size.width -
                  2 * BWGenericSettingsFooterLabelView::labelInset();
  options.font = footerFont();
  plat::ui::TextLayout layout(plat::text::AttributedString(plat::text::toUTF16(text)), options);
  return std::ceil(layout.size().height) + 32;
}

std::optional<double> BWGenericSettingsViewController::heightForFooter(plat::ui::TableView&, int64_t section) {
  auto group = settingsController_ ? settingsController_->groupWithIdentifier(groupIdentifierForSection(section))
                                   : nullptr;
  // The same test decides in viewForFooter() that there is no footer view, so keep the two in
  // step.
  if (!group || group->groupFooter().empty()) return kEmptyFooterHeight;
  return footerHeightForText(group->groupFooter());
}

plat::ui::ViewRef BWGenericSettingsViewController::viewForFooter(plat::ui::TableView&, int64_t section) {
  auto group = settingsController_ ? settingsController_->groupWithIdentifier(groupIdentifierForSection(section))
                                   : nullptr;
  if (!group || group->groupFooter().empty()) return nullptr;
  auto footer = plat::ui::View::make<BWGenericSettingsFooterLabelView>(footerFont());
  footer->label()->setText(group->groupFooter());
  return footer;
}

std::shared_ptr<plat::ui::TableViewCell> BWGenericSettingsViewController::newCellForDescriptionType(
    int32_t type, const std::string& groupIdentifier) {
  const auto cellClass = cellClassForSettingType(type, groupIdentifier);
  const auto baseClass = genericCellClassForSettingType(type);
  // The lookup runs ahead of the checks so that one condition covers four cases: no class named,
  // no generic class for the type, a class that does not derive from it, and no registered maker.
  // The message has the same wording for all of them. The test of cellClass comes first because
  // the registry call dereferences it.
  auto maker = cellClass ? cellMakers().find(*cellClass) : cellMakers().end();
  if (!cellClass || !baseClass || !plat::app::ClassRegistry::isKindOf(*cellClass, *baseClass) ||
      maker == cellMakers().end()) {
    throw BWLibraryException(kInvalidCellClass,
                             plat::text::format("%@ is not a subclass of %@", cellClass.value_or("(null)"),
                                                baseClass.value_or("(null)")),
                             nullptr);
  }
  // cellForRow() builds the same string to dequeue, for example BWSwitchCellBWSettingSwitchType.
  // If the two formats differ, made cells are not found again.
  const std::string reuseIdentifier =
      plat::text::format("%@%@", *cellClass, cellIdentifierForSettingType(type).value_or(""));
  // Button-value, drill-down and option rows show a value in the detail label, so they take this
  // style. Radio rows share it but fill only the title.
  TableViewCellStyle style = TableViewCellStyle::kValue1;
  if (type == BWSetting::kSwitch || type == BWSetting::kButton || type == BWSetting::kText)
    style = TableViewCellStyle::kDefault;
  auto cell = maker->second(style, reuseIdentifier);
  // The disclosure indicator is set once here and stays for the life of the cell. The radio check
  // mark is only a starting state, since configureCell() sets it again on each use.
  if (type == BWSetting::kDrillDown || type == BWSetting::kOption)
    cell->setAccessoryType(TableViewCellAccessory::kDisclosureIndicator);
  else if (type == BWSetting::kRadioButton)
    cell->setAccessoryType(TableViewCellAccessory::kCheckmark);
  return cell;
}

std::shared_ptr<plat::ui::TableViewCell> BWGenericSettingsViewController::cellForRow(plat::ui::TableView& table,
                                                                                    const IndexPath& path) {
  auto setting = settingAtIndexPath(path);
  // The table still gets a cell when the path no longer matches a setting; this one is plain and
  // has no reuse identifier.
  if (!setting) return plat::ui::View::make<plat::ui::TableViewCell>();
  const std::string group = groupIdentifierForSection(path.section);
  std::shared_ptr<plat::ui::TableViewCell> cell;
  // The identifier the cells are made under, so rows reuse them.
  if (auto cellClass = cellClassForSettingType(setting->type(), group))
    cell = table.dequeueReusableCell(
        plat::text::format("%@%@", *cellClass, cellIdentifierForSettingType(setting->type()).value_or("")));
  if (!cell) cell = newCellForDescriptionType(setting->type(), group);
  // New and reused cells both pass through here, so whatever differs between rows of one type has
  // to be set in configureCell(), or a reused cell keeps the look of its former row.
  configureCell(*cell, path, setting, group);
  return cell;
}

// Also called by didSelectRow() on cells already on screen, so it has to be repeatable. It leaves
// the enabled state alone; that belongs to willDisplayCell().
void BWGenericSettingsViewController::configureCell(plat::ui::TableViewCell& cell, const IndexPath&,
                                                    const std::shared_ptr<BWSetting>& setting, const std::string&) {
  auto title = cell.textLabel();
  title->setText(setting->title());
  title->setAdjustsFontSizeToFitWidth(true);
  title->setMinimumScaleFactor(0.9);
  title->setFont(settingFont());
  title->setTextAlignment(plat::ui::TextAlignment::kNatural);
  auto detail = cell.detailTextLabel();
  if (detail) detail->setFont(settingFont());
  switch (setting->type()) {
    case BWSetting::kSwitch:
      if (auto* switchCell = dynamic_cast<BWSwitchCell*>(&cell)) {
        switchCell->toggleOn(setting->boolValue());
        // The cell keeps this block, and the screen's table keeps the cell, so strong references
        // would form a cycle. The block holds the setting itself rather than an index path, which
        // would go stale when rows move.
        std::weak_ptr<ViewController> weak = self();
        std::weak_ptr<BWSetting> weakSetting = setting;
        switchCell->setToggleChanged([weak, weakSetting](bool on) {
          auto screen = weak.lock();
          auto s = weakSetting.lock();
          if (screen && s) static_cast<BWGenericSettingsViewController&>(*screen).switchSettingChanged(s, on);
        });
      }
      break;
    case BWSetting::kButton:
      title->setTextColor(selectedColor().value_or(kSystemTint));
      title->setTextAlignment(plat::ui::TextAlignment::kCenter);
      break;
    case BWSetting::kButtonValue:
    case BWSetting::kDrillDown:
      if (detail) detail->setText(setting->stringValue());
      break;
    case BWSetting::kOption:
      if (detail)
        if (auto* option = dynamic_cast<BWOptionSetting*>(setting.get())) detail->setText(option->currentShortTitle());
      break;
    case BWSetting::kRadioButton: {
      auto* radio = dynamic_cast<BWRadioButtonSetting*>(setting.get());
      // The choice is not stored per row but derived from the group's value: with a value of 2, of
      // the rows standing for 0, 1 and 2 only the last is checked. A radio setting without a group
      // is never shown as chosen.
      const bool chosen = radio && radio->radioGroup() && radio->radioGroup()->value() == setting->unsignedValue();
      cell.setAccessoryType(chosen ? TableViewCellAccessory::kCheckmark : TableViewCellAccessory::kNone);
      // Black is set explicitly because the same cell may have carried the tint while its row was
      // chosen.
      title->setTextColor(chosen ? selectedColor().value_or(kSystemTint) : kBlack);
      break;
    }
    default: break;
  }
}

// The else-if belongs to the inner test: a switch setting drawn by a cell that is not a
// BWSwitchCell falls back to the BWTableViewCell state. For the other types only the labels
// change.
void BWGenericSettingsViewController::setCell(plat::ui::TableViewCell& cell, bool enabled, const BWSetting& setting) {
  auto* bwCell = dynamic_cast<BWTableViewCell*>(&cell);
  if (setting.type() == BWSetting::kSwitch) {
    // A switch row is never highlighted; its switch follows the row's state.
    if (auto* switchCell = dynamic_cast<BWSwitchCell*>(&cell)) switchCell->setEnabled(enabled);
    else if (bwCell) bwCell->setEnabled(enabled);
  } else {
    cell.textLabel()->setEnabled(enabled);
    if (auto detail = cell.detailTextLabel()) detail->setEnabled(enabled);
  }
}

void BWGenericSettingsViewController::willDisplayCell(plat::ui::TableView&, plat::ui::TableViewCell& cell,
                                                      const IndexPath& path) {
  if (auto setting = settingAtIndexPath(path)) setCell(cell, isSettingSelectable(path), *setting);
}

std::optional<std::optional<IndexPath>> BWGenericSettingsViewController::willSelectRow(plat::ui::TableView&,
                                                                                     const IndexPath& path) {
  // The two levels of optional mean different things: an outer value holding an empty path refuses
  // the selection, while an empty outer value leaves the table to go on with the row. Returning a
  // bare nullopt here would let a disabled row be picked.
  if (!isSettingSelectable(path))
    return std::optional<std::optional<IndexPath>>(std::optional<IndexPath>());
  return std::nullopt;
}

void BWGenericSettingsViewController::didSelectRow(plat::ui::TableView& table, const IndexPath& path) {
  auto setting = settingAtIndexPath(path);
  if (!setting) return;
  switch (setting->type()) {
    case BWSetting::kButton:
    case BWSetting::kButtonValue:
      // A button has no value to report, so its handler gets null; handlers of the other types get
      // the value just stored.
      if (setting->changeHandler()) setting->changeHandler()(nullptr);
      break;
    case BWSetting::kDrillDown:
      // The generator runs before the navigation controller is looked up, so it is called even
      // when there is nothing to push onto. A null screen is ignored.
      if (setting->generator())
        if (auto screen = setting->generator()())
          if (auto* nav = navigationController()) nav->pushViewController(screen, true);
      break;
    case BWSetting::kOption: {
      auto option = std::dynamic_pointer_cast<BWOptionSetting>(setting);
      auto picker = option ? optionsTableViewControllerWithOption(option) : nullptr;
      if (!picker) break;
      picker->setTitle(option->headerTitle());
      // The picker can outlive this screen or the option, so its block holds both weakly and does
      // nothing once either is gone.
      std::weak_ptr<ViewController> weak = self();
      std::weak_ptr<BWOptionSetting> weakOption = option;
      picker->setOptionSelectedBlock([weak, weakOption](uint64_t index) {
        auto screen = weak.lock();
        auto o = weakOption.lock();
        // The index comes from the picker and is checked against the current values: with four
        // values, 0 to 3 are accepted.
        if (!screen || !o || !o->options() || index >= o->options()->valueSet().size()) return;
        auto& me = static_cast<BWGenericSettingsViewController&>(*screen);
        me.optionSettingChanged(o, o->options()->valueForIndex(index));
        // The row is looked up only now, because groups may have been added or removed while the
        // picker was open. Reloading it shows the new short title.
        if (auto at = me.indexPathForSetting(*o); at && me.isViewLoaded())
          me.tableView().reloadRows({*at}, TableViewRowAnimation::kNone);
      });
      picker->setMetricDataSource(metricDataSource());
      if (auto* nav = navigationController()) nav->pushViewController(picker, true);
      break;
    }
    case BWSetting::kRadioButton: {
      auto radio = std::dynamic_pointer_cast<BWRadioButtonSetting>(setting);
      if (!radio || !radio->radioGroup()) break;
      auto group = radio->radioGroup();
      // The group's value has to change before the loop below, since configureCell() compares each
      // member with it. The handler runs even when the chosen row is tapped again.
      group->setValue(radio->unsignedValue());
      if (group->changeHandler()) group->changeHandler()(group->value());
      // All members are refreshed, so the old check mark goes as the new one appears. Each path is
      // looked up separately, as members need not be neighbours, and a member without a row or a
      // current cell is skipped; its mark is set when its cell is next configured.
      for (const auto& member : group->settings()) {
        auto at = indexPathForSetting(*member);
        if (!at) continue;
        if (auto cell = table.cellForRow(*at)) configureCell(*cell, *at, member, groupIdentifierForSection(at->section));
      }
      break;
    }
    default: break;
  }
  // The breaks above leave only the switch, so a row whose action could not run is deselected as
  // well.
  table.deselectRow(path, true);
}

// The base class offers no picker, so tapping an option row only deselects it unless a subclass
// overrides this.
std::shared_ptr<BWOptionsTableViewController> BWGenericSettingsViewController::optionsTableViewControllerWithOption(
    const std::shared_ptr<BWOptionSetting>&) {
  return nullptr;
}

// The value is stored before the handler runs, so a handler that reads the setting already sees
// the new one. switchSettingChanged() and textSettingChanged() keep the same order.
void BWGenericSettingsViewController::optionSettingChanged(const std::shared_ptr<BWSetting>& setting, uint64_t value) {
  setting->setValue(BWSetting::number(value));
  if (setting->changeHandler()) setting->changeHandler()(setting->value());
}

void BWGenericSettingsViewController::switchSettingChanged(const std::shared_ptr<BWSetting>& setting, bool value) {
  setting->setValue(plat::Value::boolean(value));
  if (setting->changeHandler()) setting->changeHandler()(setting->value());
}

void BWGenericSettingsViewController::textSettingChanged(const std::shared_ptr<BWSetting>& setting,
                                                         const std::string& value) {
  // An empty string reaches neither the setting nor its handler. Nothing is trimmed, so a single
  // space counts as a value.
  if (value.empty()) {
    // Refused: the row shows the previous value again.
    if (auto at = indexPathForSetting(*setting); at && isViewLoaded())
      tableView().reloadRows({*at}, TableViewRowAnimation::kNone);
    return;
  }
  setting->setValue(plat::Value::string(value));
  if (setting->changeHandler()) setting->changeHandler()(setting->value());
}

void BWGenericSettingsViewController::settingsControllerReloadedGroupWithIdentifier(BWSettingsController& controller,
                                                                                    const std::string& identifier) {
  auto index = controller.indexOfGroup(identifier);
  // The controller may already know a group that the table has not counted yet: index 3 in a table
  // of three sections is skipped, since there is no such section to reload.
  if (!index || !isViewLoaded() || int64_t(*index) >= tableView().numberOfSections()) return;
  tableView().reloadSections({int64_t(*index)}, TableViewRowAnimation::kAutomatic);
}

// numberOfSections() reads the controller's order directly, so the group has to be in that order
// by the time the table asks for its counts again. Before the view is loaded nothing is lost, as
// the first load reads everything.
void BWGenericSettingsViewController::settingsControllerAddedGroup(BWSettingsController&,
                                                                   const std::shared_ptr<BWSettingsGroup>&,
                                                                   int64_t index) {
  if (isViewLoaded()) tableView().insertSections({index}, TableViewRowAnimation::kAutomatic);
}

// Uses the index as given; no identifier is looked up for a group that is being removed.
void BWGenericSettingsViewController::settingsControllerRemovedGroupAtIndex(BWSettingsController&, int64_t index) {
  if (isViewLoaded()) tableView().deleteSections({index}, TableViewRowAnimation::kAutomatic);
}

// The whole section is reloaded instead of one row being deleted, so the index of the removed
// setting is not needed.
void BWGenericSettingsViewController::settingsControllerRemovedSettingAtIndex(BWSettingsController& controller,
                                                                              int64_t,
                                                                              const std::string& groupIdentifier) {
  auto section = controller.indexOfGroup(groupIdentifier);
  if (section && isViewLoaded()) tableView().reloadSections({int64_t(*section)}, TableViewRowAnimation::kAutomatic);
}

// The index counts within the group: index 2 of the group in section 1 reloads row 2 there. The
// reloaded row is configured again from the setting's current state.
void BWGenericSettingsViewController::settingsControllerUpdatedSettingAtIndex(BWSettingsController& controller,
                                                                              int64_t index,
                                                                              const std::string& groupIdentifier) {
  auto section = controller.indexOfGroup(groupIdentifier);
  if (section && isViewLoaded())
    tableView().reloadRows({IndexPath{int64_t(*section), index}}, TableViewRowAnimation::kAutomatic);
}
