// BWTVGoneDarkCell: the placard row that leads a gone-dark podcast's list:
// the alert badge (28 points, 20 in from the left, centred on the pixel
// grid) and the title from x 68, both in the row's primary text colour.
// Main thread.
#pragma once

#include "podcasts/Source/QTV/BWTVTableViewCell.h"

class BWTVGoneDarkCell : public BWTVTableViewCell {
  PLAT_UI_CLASS(BWTVGoneDarkCell)
 public:
  static constexpr const char* kReuseIdentifier = "kBWTVGoneDarkCellReuseIdentifier";
  static constexpr const char* kTitleKey = "TV_GONE_DARK_CELL_TITLE";
  static constexpr const char* kBadgeImageName = "badge_alert";
  static constexpr double kBadgeX = 20;
  static constexpr double kBadgeSide = 28;
  static constexpr double kTitleGap = 20;

  BWTVGoneDarkCell() : BWTVTableViewCell(plat::ui::TableViewCellStyle::kDefault, kReuseIdentifier) {}
  // A made and configured row.
  static std::shared_ptr<BWTVGoneDarkCell> create() { return BWTVTableViewCell::create<BWTVGoneDarkCell>(); }

  static double height() { return 75; }
  static const char* reuseIdentifier() { return kReuseIdentifier; }
  using TableViewCell::reuseIdentifier;

  void configureSubviews() override;
  void updateColors() override;
  void layoutSubviews() override;
};
