/*
 * Puts a switch in the cell's accessory place and passes its changes to a stored callback. The
 * switch is made in setupCell, so the state setters do nothing to it before then.
 */
#include "podcasts/Source/Classes/View Controllers/Settings/BWSwitchCell.h"

#include "podcasts/Source/Classes/Extensions/FontBWAdditions.h"

PLAT_UI_REGISTER_CLASS(BWSwitchCell, "BWTableViewCell");

void BWSwitchCell::setupCell() {
  BWTableViewCell::setupCell();
  switch_ = plat::ui::View::make<BWSwitch>();
  switch_->addTarget(this, "toggleChanged:", [this](plat::ui::Control&) {
    // The callback is looked up at each change, so it may be set or replaced after setup, and
    // having none is allowed.
    if (toggleChanged_) toggleChanged_(switch_->isOn());
  }, plat::ui::controlevent::kValueChanged);
  setAccessoryView(switch_);
  textLabel()->setTextColor({0.21, 0.21, 0.21, 1});
  textLabel()->setFont(FontBWAdditions::bw_preferredFontForTextStyle("body"));
}

void BWSwitchCell::toggleOn(bool on) {
  if (switch_) switch_->setOn(on);
}

void BWSwitchCell::setEnabled(bool enabled) {
  BWTableViewCell::setEnabled(enabled);
  if (switch_) switch_->setEnabled(enabled);
}
