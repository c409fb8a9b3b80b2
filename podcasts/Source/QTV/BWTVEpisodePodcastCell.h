// BWTVEpisodePodcastCell: a row of the unplayed and station TV lists (114
// points): the mark, the podcast's artwork (100 x 100 at y 7, the whole row
// height at y 0 while focused, growing with the focus animation), the title
// over the podcast's title (a block centred in the row, the podcast line's
// baseline 40 scaled points under the title's), the explicit badge and the
// publication date. Main thread.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Font.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "podcasts/Source/QTV/BWTVEpisodeGenericCell.h"

class BWTVEpisodePodcastCell : public BWTVEpisodeGenericCell {
  PLAT_UI_CLASS(BWTVEpisodePodcastCell)
 public:
  static constexpr double kArtworkX = 68, kArtworkInset = 7, kArtworkSide = 100, kTextGap = 30, kBaselineGap = 40;

  explicit BWTVEpisodePodcastCell(plat::ui::TableViewCellStyle style = plat::ui::TableViewCellStyle::kDefault,
                                  std::string reuseIdentifier = staticClassName())
      : BWTVEpisodeGenericCell(style, std::move(reuseIdentifier)) {}

  static double height() { return 114; }
  static plat::ui::Font primaryTextFont();
  static plat::ui::Font secondaryTextFont();
  static double maxWidthOfPubDate();

  void configureSubviews() override;
  void setEpisode(const BWEpisode& episode) override;
  void updateArtwork();
  // The podcast artwork notice: only one for this row's podcast redraws.
  void artworkDidChange(const plat::ValueRef& userInfo);
  void updateColors();

  const std::shared_ptr<plat::ui::ImageView>& artworkView();
  const std::shared_ptr<plat::ui::Label>& titleLabel();
  const std::shared_ptr<plat::ui::Label>& podcastLabel();
  const std::shared_ptr<plat::ui::ImageView>& explicitIconView();
  const std::shared_ptr<plat::ui::Label>& durationLabel();

  void layoutSubviews() override;
  void didUpdateFocus(const plat::ui::FocusUpdateContext& context,
                      plat::ui::FocusAnimationCoordinator& coordinator) override;
  void interfaceStyleDidChange(int64_t previous) override;

 private:
  bool textLabelMade_ = false;
  std::shared_ptr<plat::ui::ImageView> artwork_, explicit_;
  std::shared_ptr<plat::ui::Label> podcast_, date_;
};
