// BWPodcastTableViewCellDetailView: the two labels beside a podcast row's
// artwork: the title (two lines at most) and one detail line (truncated at
// the tail), their baselines 15 points apart at the default text size. The
// view ends at the detail line's baseline. Main thread.
#pragma once

#include <memory>

#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

class BWPodcastTableViewCellDetailView : public plat::ui::View {
  PLAT_UI_CLASS(BWPodcastTableViewCellDetailView)
 public:
  using Size = plat::image::Size;
  static constexpr double kBaselineDistance = 15;

  explicit BWPodcastTableViewCellDetailView(plat::image::Rect frame = {});

  static plat::ui::Font titleFont();
  static plat::ui::Font detailFont();
  // The estimate without content: two title lines and one detail line.
  static Size estimatedSize(Size size);

  const std::shared_ptr<plat::ui::Label>& sourceTitleLabel();
  const std::shared_ptr<plat::ui::Label>& sourceDetailLabel();
  void updateFonts();
  double labelPadding() const;
  double heightForTitleWidth(double width) const;
  double heightForDetailWidth(double width) const;

  Size sizeThatFits(Size size) const override;
  void layoutSubviews() override;

 private:
  std::shared_ptr<plat::ui::Label> title_, detail_;
};
