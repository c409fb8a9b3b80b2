// BWTVSettingsTableViewCell: the row of the TV episode lists that opens a
// podcast's or a station's settings: the gear badge (28 points, 20 in from
// the left, centred) and the title from 20 points after it, keeping the
// title's right edge. Text and tint follow the row's primary text colour,
// after each focus change and style change. Main thread.
#pragma once

#include "platform/ui/TableViewCell.h"

class BWTVSettingsTableViewCell : public plat::ui::TableViewCell {
  PLAT_UI_CLASS(BWTVSettingsTableViewCell)
 public:
  static constexpr double kBadgeX = 20;
  static constexpr double kBadgeSide = 28;
  static constexpr double kTitleGap = 20;

  static double height() { return 70; }
  static const char* reuseIdentifier() { return "kBWTVSettingsCellReuseIdentifier"; }
  using TableViewCell::reuseIdentifier;

  BWTVSettingsTableViewCell();
  // A made and configured row.
  static std::shared_ptr<BWTVSettingsTableViewCell> create();

  void configureSubviews();
  void updateColors();
  void prepareForReuse() override;
  void layoutSubviews() override;
  void didUpdateFocus(const plat::ui::FocusUpdateContext& context,
                      plat::ui::FocusAnimationCoordinator& coordinator) override;
  void interfaceStyleDidChange(int64_t previous) override;
};
