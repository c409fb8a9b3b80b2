// BWStationsTableViewCellDetailView: the three lines beside a station row's
// artwork: title, unplayed summary and up-next line, their baselines 15 and
// 20 points apart at the default text size. Clips to its bounds. Main thread.
#pragma once

#include <memory>

#include "platform/ui/Label.h"
#include "platform/ui/View.h"

class BWStationsTableViewCellDetailView : public plat::ui::View {
  PLAT_UI_CLASS(BWStationsTableViewCellDetailView)
 public:
  explicit BWStationsTableViewCellDetailView(plat::image::Rect frame = {});

  const std::shared_ptr<plat::ui::Label>& titleLabel();
  const std::shared_ptr<plat::ui::Label>& unplayedLabel();
  const std::shared_ptr<plat::ui::Label>& upNextLabel();
  void updateFonts();
  double unplayedPadding() const;
  double upNextPadding() const;
  double heightForTitleWidth(double width) const;
  double heightForUnplayedWidth(double width) const;
  double heightForUpnextWidth(double width) const;

  plat::image::Size sizeThatFits(plat::image::Size size) const override;
  void layoutSubviews() override;

 private:
  std::shared_ptr<plat::ui::Label> title_, unplayed_, upNext_;
};
