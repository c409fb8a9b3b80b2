/*
 * Shows the choices of one option setting as a table whose check mark, header and footer are
 * worked out from the setting's current value each time they are asked for. A tap restyles the two
 * affected rows directly, calls the block and only then reads the header again, so the block has
 * to store the value before it returns. Changes of text size or view size end in a reload, which
 * builds the cells and the footer afresh.
 */
#include "podcasts/Source/Classes/View Controllers/Settings/BWOptionsTableViewController.h"

#include "platform/text/Format.h"
#include "platform/ui/ContentSizeCategory.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextLayout.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWDevice.h"
#include "podcasts/Source/Classes/Extensions/ColorBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/FontBWAdditions.h"
#include "podcasts/Source/Classes/Views/BWTableViewCell.h"

PLAT_UI_REGISTER_CLASS(BWOptionsTableViewController, "ViewController");

using plat::ui::IndexPath;

namespace {

constexpr plat::image::Color kBlack{0, 0, 0, 1};
constexpr plat::image::Color kSystemTint{0, 0.48, 1, 1};

}  // namespace

BWOptionsTableViewController::BWOptionsTableViewController(std::shared_ptr<BWOptionSetting> option)
    : option_(std::move(option)) {
  if (isSystemVersion8OrLater()) {
    // Held weakly: the token ends with the picker.
    textSizeToken_ = plat::LocalNotificationCenter::shared().addObserver(
        plat::ui::kContentSizeCategoryDidChangeNotification, [this](const std::string&, const plat::ValueRef&) {
          contentSizeCategoryDidChange();
        });
  }
}

BWOptionsTableViewController::~BWOptionsTableViewController() {
  // The observer captured a bare this, so it has to go before the object does. A token of 0 means
  // that none was added.
  if (textSizeToken_) plat::LocalNotificationCenter::shared().removeObserver(textSizeToken_);
}

// Worked out from the current font at each call, so a new text size is picked up: a line height of
// 20 gives rows of 50 points.
double BWOptionsTableViewController::rowHeight() const { return optionFont().lineHeight() + 30; }

plat::ui::Font BWOptionsTableViewController::optionFont() const {
  return FontBWAdditions::bw_preferredFontForTextStyle("body");
}

plat::ui::Font BWOptionsTableViewController::footerFont() const {
  return FontBWAdditions::bw_preferredFontForTextStyle("subheadline", FontBWAdditions::kTraitTightLeading);
}

std::optional<plat::image::Color> BWOptionsTableViewController::selectedColor() const {
  return ColorBWAdditions::appTintColor();
}

std::string BWOptionsTableViewController::metricsName() const {
  // Without an option the name is just the prefix; with the header title "Pick" it is "Settings:
  // Pick".
  return plat::text::format("Settings: %@", option_ ? option_->headerTitle() : std::string());
}

uint64_t BWOptionsTableViewController::selectedIndex() const {
  // The same answer as for a value outside the set, so a missing option simply leaves no row
  // checked.
  if (!option_ || !option_->options()) return BWOptionsDescription::kNotFound;
  return option_->options()->indexForValue(option_->unsignedValue());
}

std::optional<std::string> BWOptionsTableViewController::headerText() const {
  if (!option_ || !option_->options() || !option_->options()->headerCallback()) return std::nullopt;
  return option_->options()->headerCallback()(option_->unsignedValue());
}

std::optional<std::string> BWOptionsTableViewController::footerText() const {
  // No callback and an empty text are kept apart: the first gives no footer view, the second a
  // view with an empty label.
  if (!option_ || !option_->options() || !option_->options()->footerCallback()) return std::nullopt;
  return option_->options()->footerCallback()(option_->unsignedValue());
}

// The cast holds because loadView installs a TableView as the view; a subclass that overrides
// loadView must do the same.
plat::ui::TableView& BWOptionsTableViewController::tableView() { return static_cast<plat::ui::TableView&>(*view()); }

void BWOptionsTableViewController::loadView() {
  auto table = plat::ui::View::make<plat::ui::TableView>(plat::ui::Screen::main().bounds(),
                                                         plat::ui::TableViewStyle::kGrouped);
  table->setAutoresizingMask(plat::ui::autoresizing::kFlexibleWidth | plat::ui::autoresizing::kFlexibleHeight);
  // Both are set before the table becomes the view, so it has its rows and heights from its first
  // layout on.
  table->setDataSource(this);
  table->setTableDelegate(this);
  setView(table);
}

void BWOptionsTableViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  tableView().setRowHeight(rowHeight());
}

void BWOptionsTableViewController::contentSizeCategoryDidChange() {
  // The notification can arrive before the view exists. Nothing is lost by returning, since
  // viewDidLoad reads the row height then current.
  if (!isViewLoaded()) return;
  view()->setNeedsLayout();
  updateRowHeight();
}

void BWOptionsTableViewController::updateRowHeight() {
  tableView().setRowHeight(rowHeight());
  // The row height alone is not enough: each cell gets its font in cellForRow, so the rows must be
  // made again.
  tableView().reloadData();
}

int64_t BWOptionsTableViewController::numberOfRows(plat::ui::TableView&, int64_t) {
  // The rows are counted by long titles, not by values. Without options there are no rows, which
  // is why cellForRow uses options() unchecked.
  return option_ && option_->options() ? int64_t(option_->options()->longTitles().size()) : 0;
}

void BWOptionsTableViewController::styleRow(plat::ui::TableViewCell& cell, bool chosen) const {
  // Both looks are set in full, because a reused cell still carries the accessory and colour of
  // its former row.
  cell.setAccessoryType(chosen ? plat::ui::TableViewCellAccessory::kCheckmark : plat::ui::TableViewCellAccessory::kNone);
  cell.textLabel()->setTextColor(chosen ? selectedColor().value_or(kSystemTint) : kBlack);
}

std::shared_ptr<plat::ui::TableViewCell> BWOptionsTableViewController::cellForRow(plat::ui::TableView& table,
                                                                                  const IndexPath& path) {
  auto cell = table.dequeueReusableCell(kCellIdentifier);
  if (!cell) {
    auto made = plat::ui::View::make<BWTableViewCell>(plat::ui::TableViewCellStyle::kDefault, kCellIdentifier);
    made->init();
    cell = made;
  }
  // When the value is not in the set, selectedIndex is kNotFound, which equals no row, so nothing
  // is checked.
  styleRow(*cell, uint64_t(path.row) == selectedIndex());
  cell->textLabel()->setFont(optionFont());
  const auto& titles = option_->options()->longTitles();
  cell->textLabel()->setText(uint64_t(path.row) < titles.size() ? titles[size_t(path.row)] : std::string());
  return cell;
}

std::string BWOptionsTableViewController::titleForHeader(plat::ui::TableView&, int64_t) {
  return headerText().value_or(std::string());
}

// The 4 point height is only a start: the label's flexible height lets it grow with the footer. At
// a width of 1920 the label is 1920 - 2 * 20 = 1880 wide.
plat::ui::ViewRef BWOptionsTableViewController::newFooterView() {
  const double width = view()->bounds().size.width;
  auto footer = plat::ui::View::make<plat::ui::View>(plat::image::makeRect(0, 0, width, 4));
  footer->setBackgroundColor(plat::image::Color{0, 0, 0, 0});
  footer->setAutoresizingMask(plat::ui::autoresizing::kNone);
  auto label = plat::ui::View::make<plat::ui::Label>(
      plat::image::makeRect(kFooterLabelInset, 0, width - 2 * kFooterLabelInset, 4));
  label->setFont(footerFont());
  label->setTextColor({0.3, 0.3, 0.3, 1});
  label->setTextAlignment(plat::ui::TextAlignment::kNatural);
  // Zero means no limit on the number of lines, so a long footer wraps instead of being cut.
  label->setNumberOfLines(0);
  label->setAutoresizingMask(plat::ui::autoresizing::kFlexibleHeight);
  label->setBackgroundColor(plat::image::Color{0, 0, 0, 0});
  footer->addSubview(label);
  return footer;
}

plat::ui::ViewRef BWOptionsTableViewController::viewForFooter(plat::ui::TableView&, int64_t) {
  auto text = footerText();
  if (!text) return nullptr;
  auto footer = newFooterView();
  // Relies on newFooterView adding the label as the first subview; another view put before it
  // would break this cast.
  static_cast<plat::ui::Label&>(*footer->subviews().front()).setText(*text);
  return footer;
}

std::optional<double> BWOptionsTableViewController::heightForFooter(plat::ui::TableView&, int64_t) {
  auto text = footerText();
  if (!text || text->empty()) return 16.0;
  plat::ui::TextLayoutOptions options;
  // At a width of 1920 the text is measured at 1856, which is 24 less than the label gets, so the
  // estimate leans towards more lines.
  options.width = view()->bounds().size.width - 64;
  options.font = footerFont();
  plat::ui::TextLayout layout(plat::text::AttributedString(plat::text::toUTF16(*text)), options);
  return layout.size().height + 16;
}

void BWOptionsTableViewController::didSelectRow(plat::ui::TableView& table, const IndexPath& path) {
  // Read before the block runs: once the owner has stored the new value, the old row could no
  // longer be found.
  const uint64_t before = selectedIndex();
  if (before != BWOptionsDescription::kNotFound)
    if (auto old = table.cellForRow(IndexPath{path.section, int64_t(before)})) styleRow(*old, false);
  // The new row is marked after the old one is cleared, so tapping the row already checked leaves
  // it checked. A row without a cell is skipped and gets its look from cellForRow.
  if (auto chosen = table.cellForRow(path)) styleRow(*chosen, true);
  table.deselectRow(path, true);
  // The block runs even when the choice is unchanged. It must come before the header update below,
  // whose text is computed from the stored value.
  if (selectedBlock_) selectedBlock_(uint64_t(path.row));
  if (auto header = std::dynamic_pointer_cast<plat::ui::TableViewHeaderFooterView>(table.headerViewForSection(path.section)))
    header->textLabel()->setText(headerText().value_or(std::string()));
}

void BWOptionsTableViewController::viewWillTransitionToSize(plat::image::Size size,
                                                            plat::ui::TransitionCoordinator& coordinator) {
  ViewController::viewWillTransitionToSize(size, coordinator);
  // The animation block may run after the picker is gone, so it holds a weak reference and checks
  // that the view is loaded. The reload is needed because the footer's height depends on the
  // width.
  std::weak_ptr<ViewController> weak = self();
  coordinator.animateAlongside([weak](plat::ui::TransitionCoordinator&) {
    if (auto screen = weak.lock())
      if (screen->isViewLoaded()) static_cast<BWOptionsTableViewController&>(*screen).tableView().reloadData();
  });
}
