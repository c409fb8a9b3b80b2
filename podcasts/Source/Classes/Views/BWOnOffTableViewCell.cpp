/*
 * Shows an on-off value in two ways: as a word in a cell's detail label, and as a switch in a
 * sheet header. In the header a user's change arrives through buttonTapped and a change by code
 * through setOn; both store the state in on_ before they call the action.
 */
#include "podcasts/Source/Classes/Views/BWOnOffTableViewCell.h"

#include <cmath>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/Classes/Extensions/ColorBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/FontBWAdditions.h"

PLAT_UI_REGISTER_CLASS(BWOnOffTableViewCell, "BWSwitchCell");
PLAT_UI_REGISTER_CLASS(BWPodcastPlaylistSheetHeaderView, "View");

void BWOnOffTableViewCell::toggleOn(bool on) {
  // The cell keeps no state here, and without a detail label the call does nothing.
  if (auto detail = detailTextLabel()) detail->setText(RWLocalization::string(on ? "Yes" : "No"));
}

BWPodcastPlaylistSheetHeaderView::BWPodcastPlaylistSheetHeaderView(plat::image::Rect frame) : View(frame) {
  separator_ = View::make<View>();
  separator_->setBackgroundColor(ColorBWAdditions::cellSeparatorColor());
  addSubview(separator_);
  switch_ = View::make<BWSwitch>();
  switch_->addTarget(this, "buttonTapped:", [this](plat::ui::Control&) { buttonTapped(); },
                     plat::ui::controlevent::kValueChanged);
  addSubview(switch_);
  title_ = View::make<plat::ui::Label>();
  title_->setText(RWLocalization::string("All Podcasts Button"));
  title_->setFont(FontBWAdditions::headerTitleFont());
  title_->setBackgroundColor(plat::image::Color{0, 0, 0, 0});
  title_->setTextColor(ColorBWAdditions::cellTextColor());
  addSubview(title_);
}

void BWPodcastPlaylistSheetHeaderView::buttonTapped() {
  on_ = switch_->isOn();
  // on_ is already updated, so an action that reads on() sees the new value.
  if (action_) action_(*this, on_);
}

// The action runs even when the value is unchanged. A caller that wants to set a starting state
// silently has to do so before setAction.
void BWPodcastPlaylistSheetHeaderView::setOn(bool on) {
  on_ = on;
  switch_->setOn(on);
  if (action_) action_(*this, on_);
}

void BWPodcastPlaylistSheetHeaderView::layoutSubviews() {
  // The font is fetched again before the title is measured below, so the frame fits the font in
  // use.
  title_->setFont(FontBWAdditions::headerTitleFont());
  const plat::image::Rect b = bounds();
  const double hairline = 1 / plat::ui::TraitCollection::main().displayScale;
  separator_->setFrame({{0, b.origin.y + b.size.height - hairline}, {b.size.width, hairline}});
  const plat::image::Size s = switch_->sizeThatFits(b.size);
  // The switch ends 10 points from the right edge, at 390 in a header 400 wide, and its centred y
  // is rounded up to a whole point.
  switch_->setFrame({{b.origin.x + b.size.width - s.width - 10,
                      std::ceil(static_cast<float>((b.size.height - s.height) * 0.5))}, s});
  const plat::image::Size t = title_->sizeThatFits({0, 0});
  title_->setFrame({{10, std::ceil(static_cast<float>((b.size.height - t.height) * 0.5))}, t});
}
