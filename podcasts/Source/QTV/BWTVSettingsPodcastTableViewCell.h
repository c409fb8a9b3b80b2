// BWTVSettingsPodcastTableViewCell: one podcast in the chooser of a
// station's podcasts: its artwork square on the left (the content's height
// + 1, the left corners rounded 6), the title 24 points after it, the
// on/off text on the right, and a white veil over it all while dimmed
// (the whole library chosen). Always the value-1 style, whatever is asked.
//
// The artwork comes from the image store's memory at once when it is
// there; otherwise the default image shows while the store loads it, and
// an answer for a podcast the row no longer shows (a reused row) is
// dropped. Main thread.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/ImageView.h"
#include "platform/ui/TableViewCell.h"

class BWPodcast;

class BWTVSettingsPodcastTableViewCell : public plat::ui::TableViewCell {
  PLAT_UI_CLASS(BWTVSettingsPodcastTableViewCell)
 public:
  static constexpr double kGap = 24;
  static constexpr double kCornerRadius = 6;
  // The artwork side before the row has a height of its own (a 90-point row).
  static constexpr double kUnlaidArtworkSide = 91;

  explicit BWTVSettingsPodcastTableViewCell(plat::ui::TableViewCellStyle style = plat::ui::TableViewCellStyle::kValue1,
                                            std::string reuseIdentifier = "");
  static std::shared_ptr<BWTVSettingsPodcastTableViewCell> create(const std::string& reuseIdentifier = "");

  bool dim() const { return dim_; }
  void setDim(bool dim);
  bool on() const { return on_; }
  void setOn(bool on);
  void setOnOffLabel(bool on);
  double offSetHeight() const;

  const std::shared_ptr<plat::ui::ImageView>& leftImageView();
  const plat::ui::ViewRef& dimView();
  // The key of the artwork the row asked for last.
  const std::string& podcastKey() const { return key_; }

  void configureSubviews();
  void updateWithPodcast(const BWPodcast& podcast);
  void updateImageForPodcast(const BWPodcast& podcast);
  void updateColors() {}

  void layoutSubviews() override;
  void didUpdateFocus(const plat::ui::FocusUpdateContext& context,
                      plat::ui::FocusAnimationCoordinator& coordinator) override;

 private:
  bool dim_ = false, on_ = false;
  std::shared_ptr<plat::ui::ImageView> leftImageView_;
  plat::ui::ViewRef dimView_;
  std::string key_;
};
