// BWTVEpisodeGenericCell: the base of the TV episode rows (70 points high):
// the play-status mark and the episode it shows. Setting the episode sets
// the mark playing only while the shared player plays that very episode.
// Its focus-lift container, when the toolkit makes it, gets the row's
// selected colour for the selected state unless it has one. The lists
// register rows for the podcast artwork notice; a row removes its
// observation as it goes. Main thread.
#pragma once

#include <memory>
#include <string>

#include "platform/notify/LocalNotificationCenter.h"
#include "platform/ui/TableViewCell.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Views/BWEpisodeCell.h"
#include "podcasts/Source/QTV/BWTVEpisodePlayStatusView.h"

class BWTVEpisodeGenericCell : public plat::ui::TableViewCell, public BWEpisodeCellProtocol {
  PLAT_UI_CLASS(BWTVEpisodeGenericCell)
 public:
  explicit BWTVEpisodeGenericCell(plat::ui::TableViewCellStyle style = plat::ui::TableViewCellStyle::kDefault,
                                  std::string reuseIdentifier = staticClassName());
  ~BWTVEpisodeGenericCell() override;

  // A row made and configured.
  template <typename T = BWTVEpisodeGenericCell, typename... A>
  static std::shared_ptr<T> create(A&&... args) {
    auto cell = std::make_shared<T>(std::forward<A>(args)...);
    cell->configureSubviews();
    return cell;
  }

  static double height() { return 70; }

  // Shows the mark (the toolkit draws no selection highlight); subclasses
  // add their views after this.
  virtual void configureSubviews();

  const BWEpisode& episode() override { return episode_; }
  void setEpisode(const BWEpisode& episode) override;
  bool isPlaying() override { return playStatusView()->playing(); }
  void setPlaying(bool playing) override { playStatusView()->setPlaying(playing); }
  // Made on first use.
  const std::shared_ptr<BWTVEpisodePlayStatusView>& playStatusView();

  // The lists' artwork observation, removed when the row goes (or replaced).
  void setArtworkObservation(plat::LocalNotificationCenter::Token token);

  void prepareForReuse() override;
  // The mark at x 20, centred on pixels.
  void layoutSubviews() override;
  void ensureFocusedFloatingContentView() override;
  // Adds "episode" (uuid).
  void describe(plat::Value::Dict& out) const override;

 private:
  BWEpisode episode_;
  std::shared_ptr<BWTVEpisodePlayStatusView> playStatus_;
  plat::LocalNotificationCenter::Token artworkToken_ = 0;
};
