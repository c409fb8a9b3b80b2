// BWSwitchCell: a settings row with a switch as its accessory; a change of
// the switch calls toggleChanged with the new state. (What the settings
// screens ask of it so far.)
#pragma once

#include <functional>
#include <memory>

#include "podcasts/Source/Classes/Views/BWSwitch.h"
#include "podcasts/Source/Classes/Views/BWTableViewCell.h"

class BWSwitchCell : public BWTableViewCell {
  PLAT_UI_CLASS(BWSwitchCell)
 public:
  using BWTableViewCell::BWTableViewCell;

  void setupCell() override;
  virtual void toggleOn(bool on);
  void setEnabled(bool enabled);
  const std::shared_ptr<BWSwitch>& toggle() const { return switch_; }
  void setToggleChanged(std::function<void(bool)> block) { toggleChanged_ = std::move(block); }

 private:
  std::shared_ptr<BWSwitch> switch_;
  std::function<void(bool)> toggleChanged_;
};
