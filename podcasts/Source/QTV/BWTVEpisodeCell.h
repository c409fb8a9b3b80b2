// BWTVEpisodeCell: a row of one podcast's TV episode list (70 points):
// the play-status mark at x 20, the title from x 68 (the episode's best
// title, plain text), the explicit badge and the publication date ending
// 20 points from the right. Every row reserves the widest date
// (maxWidthOfPubDate, measured once per process), so titles end at one x in
// all rows. Colours follow the row's background: dark on a dark screen
// unless focused. Main thread.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Font.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "podcasts/Source/QTV/BWTVEpisodeGenericCell.h"

class BWTVEpisodeCell : public BWTVEpisodeGenericCell {
  PLAT_UI_CLASS(BWTVEpisodeCell)
 public:
  static constexpr double kMarkX = 20, kGap = 20, kDateGap = 30, kBadgeWidth = 24, kBadgeHeight = 22, kBadgeGap = 10;

  explicit BWTVEpisodeCell(plat::ui::TableViewCellStyle style = plat::ui::TableViewCellStyle::kDefault,
                           std::string reuseIdentifier = staticClassName())
      : BWTVEpisodeGenericCell(style, std::move(reuseIdentifier)) {}

  static double height() { return 70; }
  static plat::ui::Font titleFont();
  static plat::ui::Font pubDateFont();
  // From the row's top to the top of a centred title's capitals.
  static double capHeightToTop();
  static double maxWidthOfPubDate();

  void configureSubviews() override;
  void setEpisode(const BWEpisode& episode) override;
  void updateColors();
  std::string pubDateString() const;

  const std::shared_ptr<plat::ui::Label>& titleLabel();
  const std::shared_ptr<plat::ui::ImageView>& explicitIconView();
  // The publication date, in spite of its name.
  const std::shared_ptr<plat::ui::Label>& durationLabel();

  void layoutSubviews() override;
  void didUpdateFocus(const plat::ui::FocusUpdateContext& context,
                      plat::ui::FocusAnimationCoordinator& coordinator) override;
  void interfaceStyleDidChange(int64_t previous) override;

  // The mark's image for the episode and background, with its resource name.
  static void setMarkImage(BWTVEpisodePlayStatusView& mark, const BWEpisode& episode, bool dark, bool defaultTheme);
  static plat::image::ImageRef explicitBadgeImage();

 private:
  bool textLabelMade_ = false;
  std::shared_ptr<plat::ui::ImageView> explicit_;
  std::shared_ptr<plat::ui::Label> date_;
};
