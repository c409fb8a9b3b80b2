// BWStationLightTableViewCell: a text-only station row: the title, the
// up-next line and an "and more" suffix counting the further episodes, the
// block centred vertically. A folder row shows its count of stations. No
// list of the application makes it yet. Main thread.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Label.h"
#include "podcasts/Source/Classes/Views/BWTableViewCell.h"

class BWEpisode;
class BWPlaylist;
class BWStationLightTableViewCell;

class BWStationLightTableViewCellDelegate {
 public:
  virtual ~BWStationLightTableViewCellDelegate() = default;
  virtual void stationLightCellPlayPressed(BWStationLightTableViewCell& cell) = 0;
};

class BWStationLightTableViewCell : public BWTableViewCell {
  PLAT_UI_CLASS(BWStationLightTableViewCell)
 public:
  using BWTableViewCell::BWTableViewCell;

  static plat::ui::Font titleFont();
  static plat::ui::Font detailFont();
  static double titlePadding();
  static double detailPadding();
  static double classUpNextPadding();
  static double sizeThatFitsWithLayoutMargins(double width);
  static std::string textForUpNext(const BWEpisode& next);
  // C: the station's episode count.
  static std::string textForAndMore(const BWEpisode& next, int64_t count);
  static std::string VendoraStationsText(int64_t count);

  void setupCell() override;
  const std::shared_ptr<plat::ui::Label>& titleLabel() const { return title_; }
  const std::shared_ptr<plat::ui::Label>& upNextLabel() const { return upNext_; }
  const std::shared_ptr<plat::ui::Label>& andMoreLabel() const { return andMore_; }
  std::shared_ptr<BWStationLightTableViewCellDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<BWStationLightTableViewCellDelegate> d) { delegate_ = std::move(d); }
  plat::ui::EdgeInsets adjustLayoutMargins() const;
  double upNextPadding() const;

  // A station (other objects are ignored), on its context's queue.
  void updateWithObject(const BWPlaylist& station);
  bool playButtonEnabled() const { return playEnabled_; }
  bool playButtonHidden() const { return playHidden_; }
  void playTapped();

  void setHighlighted(bool highlighted, bool animated) override;
  void prepareForReuse() override;
  void layoutSubviews() override;
  plat::image::Size sizeThatFits(plat::image::Size size) const override;

 private:
  std::shared_ptr<plat::ui::Label> title_, upNext_, andMore_;
  std::weak_ptr<BWStationLightTableViewCellDelegate> delegate_;
  bool playEnabled_ = true, playHidden_ = false;
};
