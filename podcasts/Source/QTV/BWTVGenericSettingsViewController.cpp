/*
 * Adapts the base settings screen for switch and text settings and leaves other types to the base
 * class. Cells for these two types are made here and restyled after the base has configured them.
 * Pressing a switch row flips the setting at once, while pressing a text row opens the cell's
 * editor. The edited text comes back through a block installed in configureCell, which hands it on
 * and then reloads the row.
 */
#include "podcasts/Source/QTV/BWTVGenericSettingsViewController.h"

#include "platform/text/Format.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/Classes/Extensions/FontBWAdditions.h"
#include "podcasts/Source/Classes/Views/BWOnOffTableViewCell.h"
#include "podcasts/Source/Classes/Views/BWSectionHeaderView.h"
#include "podcasts/Source/QTV/BWTVOptionsTableViewController.h"
#include "podcasts/Source/QTV/BWTVTextCell.h"

PLAT_UI_REGISTER_CLASS(BWTVGenericSettingsViewController, "BWGenericSettingsViewController");

BWTVGenericSettingsViewController::BWTVGenericSettingsViewController() {
  // The names registered here must match those returned by cellClassForSettingType, which also
  // begin the reuse identifiers.
  registerCellClass("BWOnOffTableViewCell", [](plat::ui::TableViewCellStyle, const std::string& reuseIdentifier) {
    return plat::ui::View::make<BWOnOffTableViewCell>(reuseIdentifier);
  });
  registerCellClass("BWTVTextCell", [](plat::ui::TableViewCellStyle, const std::string& reuseIdentifier) {
    // The requested style is ignored: a text cell is kValue1 here and in
    // newCellForDescriptionType. Both places also call init as a separate step after make, so
    // change them together.
    auto cell = plat::ui::View::make<BWTVTextCell>(plat::ui::TableViewCellStyle::kValue1, reuseIdentifier);
    cell->init();
    return cell;
  });
}

plat::ui::Font BWTVGenericSettingsViewController::footerFont() const {
  return FontBWAdditions::bw_preferredFontForTextStyle("caption2");
}

void BWTVGenericSettingsViewController::viewDidLoad() {
  BWGenericSettingsViewController::viewDidLoad();
  tableView().setRemembersLastFocusedIndexPath(true);
}

// Narrows the table by kSideInset on each side of its superview and clears the bottom content
// inset, keeping the other three. Both are written only when they differ, so a pass that finds
// them right changes nothing.
void BWTVGenericSettingsViewController::viewWillLayoutSubviews() {
  auto& table = tableView();
  if (table.superview()) {
    const plat::image::Rect b = table.superview()->bounds();
    const plat::image::Rect inset{{b.origin.x + kSideInset, b.origin.y}, {b.size.width - 2 * kSideInset, b.size.height}};
    if (table.frame() != inset) table.setFrame(inset);
  }
  plat::ui::EdgeInsets content = table.contentInset();
  if (content.bottom != 0) {
    content.bottom = 0;
    table.setContentInset(content);
  }
}

std::optional<std::string> BWTVGenericSettingsViewController::cellClassForSettingType(
    int32_t type, const std::string& groupIdentifier) const {
  if (type == BWSetting::kSwitch) return "BWOnOffTableViewCell";
  if (type == BWSetting::kText) return "BWTVTextCell";
  return BWGenericSettingsViewController::cellClassForSettingType(type, groupIdentifier);
}

std::shared_ptr<plat::ui::TableViewCell> BWTVGenericSettingsViewController::newCellForDescriptionType(
    int32_t type, const std::string& groupIdentifier) {
  if (type != BWSetting::kSwitch && type != BWSetting::kText)
    return BWGenericSettingsViewController::newCellForDescriptionType(type, groupIdentifier);
  // The identifier is the cell class name followed by the type's own identifier, or the class name
  // alone when the type has none.
  const std::string reuseIdentifier =
      plat::text::format("%@%@", cellClassForSettingType(type, groupIdentifier).value_or(""),
                         cellIdentifierForSettingType(type).value_or(""));
  if (type == BWSetting::kSwitch) return plat::ui::View::make<BWOnOffTableViewCell>(reuseIdentifier);
  auto cell = plat::ui::View::make<BWTVTextCell>(plat::ui::TableViewCellStyle::kValue1, reuseIdentifier);
  cell->init();
  return cell;
}

void BWTVGenericSettingsViewController::configureCell(plat::ui::TableViewCell& cell, const plat::ui::IndexPath& path,
                                                      const std::shared_ptr<BWSetting>& setting,
                                                      const std::string& groupIdentifier) {
  // The base goes first, because the separator, background, fonts and texts set below replace what
  // it may have set. The setting must not be null; it is read without a check.
  BWGenericSettingsViewController::configureCell(cell, path, setting, groupIdentifier);
  if (auto* bw = dynamic_cast<BWTableViewCell*>(&cell)) {
    bw->setShowsSeparator(false);
    if (const auto& background = bw->selectedBackgroundView()) background->removeFromSuperview();
  }
  const auto headline = FontBWAdditions::bw_preferredFontForTextStyle("headline");
  cell.textLabel()->setFont(headline);
  if (auto detail = cell.detailTextLabel()) detail->setFont(headline);
  if (setting->type() != BWSetting::kText) return;
  cell.textLabel()->setText(RWLocalization::string("Station Name"));
  if (auto detail = cell.detailTextLabel()) detail->setText(setting->stringValue());
  if (auto* text = dynamic_cast<BWTVTextCell*>(&cell)) {
    // The cell keeps this block, and the cell belongs to the screen's table. Strong pointers would
    // let the screen and its cell keep each other alive, so both are weak and a late edit does
    // nothing once either is gone.
    std::weak_ptr<ViewController> weak = self();
    std::weak_ptr<BWSetting> weakSetting = setting;
    text->setTextChangedBlock([weak, weakSetting](const std::string& value) {
      auto screen = weak.lock();
      auto s = weakSetting.lock();
      if (!screen || !s) return;
      auto& me = static_cast<BWTVGenericSettingsViewController&>(*screen);
      // Runs before the reload, so that the row is configured again from the setting as it now
      // stands. The setting's path is looked up afresh, since the row may have moved or gone since
      // the block was made.
      me.textSettingChanged(s, value);
      // The alert edited the text: the row shows what was kept.
      if (auto at = me.indexPathForSetting(*s); at && me.isViewLoaded())
        me.tableView().reloadRows({*at}, plat::ui::TableViewRowAnimation::kNone);
    });
  }
}

std::shared_ptr<BWOptionsTableViewController> BWTVGenericSettingsViewController::optionsTableViewControllerWithOption(
    const std::shared_ptr<BWOptionSetting>& option) {
  return plat::ui::ViewController::make<BWTVOptionsTableViewController>(option);
}

void BWTVGenericSettingsViewController::didSelectRow(plat::ui::TableView& table, const plat::ui::IndexPath& path) {
  auto setting = settingAtIndexPath(path);
  if (setting && setting->type() == BWSetting::kText) {
    // Without a cell for the row the cast gives null and no editor opens, but the row is still
    // deselected.
    if (auto* cell = dynamic_cast<BWTVTextCell*>(table.cellForRow(path).get())) cell->showEditTitleUI();
    table.deselectRow(path, true);
    return;
  }
  if (setting && setting->type() == BWSetting::kSwitch) {
    const bool on = !setting->boolValue();
    setting->setValue(plat::Value::boolean(on));
    // Called after the value is stored, so the handler receives the new state and sees the same
    // one if it reads the setting.
    if (setting->changeHandler()) setting->changeHandler()(setting->value());
    table.reloadData();
    return;
  }
  // Rows without a setting come here too, as both branches above test for null first.
  BWGenericSettingsViewController::didSelectRow(table, path);
}

plat::ui::ViewRef BWTVGenericSettingsViewController::viewForFooter(plat::ui::TableView& table, int64_t section) {
  auto footer = BWGenericSettingsViewController::viewForFooter(table, section);
  // The base may return no footer or another kind of view; the cast then gives null and the footer
  // passes through unchanged.
  if (auto* label = dynamic_cast<BWGenericSettingsFooterLabelView*>(footer.get())) label->setTopAlignLabel(true);
  return footer;
}
