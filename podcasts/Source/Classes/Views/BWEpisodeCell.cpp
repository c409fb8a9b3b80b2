/*
 * Wraps one episode lockup in a table cell, passing style, episode, theme and editing state down
 * to it. Events travel the other way: the cell is the lockup's delegate and forwards button taps
 * and size changes to its own delegate, if it has one. Row height comes from the lockup, so
 * updateCurrentRowHeight has to be called for the table to pick up a changed height.
 */
#include "podcasts/Source/Classes/Views/BWEpisodeCell.h"

#include <limits>

#include "platform/ui/TableView.h"
#include "podcasts/Source/Classes/Views/Color Analysis/ColorBWColorTheme.h"

PLAT_UI_REGISTER_CLASS(BWEpisodeCell, "TableViewCell");

BWEpisodeCell::BWEpisodeCell(plat::ui::TableViewCellStyle style, std::string reuseIdentifier)
    : plat::ui::TableViewCell(style, std::move(reuseIdentifier)) {
  setupCell();
}

BWEpisodeCell::~BWEpisodeCell() {
  // The lockup is shared and may outlive the cell, so its link back is cleared, unless another
  // delegate has taken over.
  if (lockup_ && lockup_->delegate() == this) lockup_->setDelegate(nullptr);
}

void BWEpisodeCell::setupCell() {
  setClipsToBounds(true);
  setBackgroundColor(plat::image::Color{0, 0, 0, 0});
  contentView()->addSubview(episodeLockup());
}

const std::shared_ptr<BWEpisodeLockup>& BWEpisodeCell::episodeLockup() {
  if (!lockup_) {
    lockup_ = plat::ui::View::make<BWEpisodeLockup>();
    lockup_->setDelegate(this);
  }
  return lockup_;
}

void BWEpisodeCell::setStyle(uint64_t style) {
  if (style == episodeLockup()->style()) return;
  episodeLockup()->setStyle(style);
  setNeedsLayout();
}

void BWEpisodeCell::setEpisode(const BWEpisode& episode) {
  episodeLockup()->setEpisode(episode);
  updateOverlayForIsNew();
}

void BWEpisodeCell::setExpanded(bool expanded) {
  episodeLockup()->setExpanded(expanded);
  setNeedsLayout();
}

void BWEpisodeCell::setColorTheme(const std::optional<BWColorTheme>& theme) {
  // No theme means no change: a cell keeps the colours it already has.
  if (!theme) return;
  episodeLockup()->setColorTheme(theme);
  setBackgroundColor(ColorBWColorTheme::backgroundColorForTheme(&*theme));
  multipleSelectionBackground_ = plat::ui::View::make<plat::ui::View>();
  multipleSelectionBackground_->setBackgroundColor(ColorBWColorTheme::selectedBackgroundColorForTheme(&*theme));
}

void BWEpisodeCell::setEditing(bool editing, bool animated) {
  // A repeated call would otherwise redo the lockup, the base cell and the overlay for nothing.
  if (editing == isEditing()) return;
  episodeLockup()->setEditing(editing);
  plat::ui::TableViewCell::setEditing(editing, animated);
  updateOverlayForIsNew();
}

void BWEpisodeCell::prepareForReuse() {
  plat::ui::TableViewCell::prepareForReuse();
  episodeLockup()->prepareForReuse();
  // Set again after the lockup's reset, so its events reach this cell whatever the reset did to
  // the delegate.
  episodeLockup()->setDelegate(this);
}

void BWEpisodeCell::layoutSubviews() {
  plat::ui::TableViewCell::layoutSubviews();
  episodeLockup()->setFrame(contentView()->bounds());
}

plat::image::Size BWEpisodeCell::sizeThatFits(plat::image::Size size) const {
  // The content view's width at this row width: the edit control takes its share while editing.
  const double content = std::max(0.0, size.width - (isEditing() ? kEditControlWidth : 0));
  const double h = lockup_ ? lockup_->sizeThatFits({content, std::numeric_limits<double>::max()}).height : 0;
  return {size.width, h + kExtraHeight};
}

// The toolkit's tables ask their delegate for row heights: an empty batch
// asks them again.
void BWEpisodeCell::updateCurrentRowHeight() {
  const plat::image::Size fits = sizeThatFits({bounds().size.width, std::numeric_limits<double>::max()});
  // Skips the table update when the cell already has the right size.
  if (fits.height == bounds().size.height && fits.width == bounds().size.width) return;
  // A cell outside a table, or without a row in it, only gets the new layout below.
  if (plat::ui::TableView* table = tableView(); table && table->indexPathForCell(*this)) {
    table->beginUpdates();
    table->endUpdates();
  }
  setNeedsLayout();
}

void BWEpisodeCell::lockupMoreButtonTapped(BWEpisodeLockup&, plat::ui::Button& button) {
  if (delegate_) delegate_->cellMoreButtonTapped(*this, button);
}

void BWEpisodeCell::lockupDidChangeSize(BWEpisodeLockup&) {
  if (delegate_) delegate_->cellDidChangeSize(*this);
}

void BWEpisodeCell::describe(plat::Value::Dict& out) const {
  plat::ui::TableViewCell::describe(out);
  if (!lockup_) return;
  // A lockup without an episode leaves this key out but still reports the other three.
  if (const BWEpisode& e = lockup_->episode()) out["episode"] = plat::Value::string(e.uuid());
  out["playing"] = plat::Value::boolean(lockup_->isPlaying());
  out["expanded"] = plat::Value::boolean(lockup_->isExpanded());
  out["style"] = plat::Value::int64(int64_t(lockup_->style()));
}
