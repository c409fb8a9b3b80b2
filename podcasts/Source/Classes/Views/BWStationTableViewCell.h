// BWStationTableViewCell: one row of the stations list: artwork, the
// station's title, its unplayed summary and its next episode's podcast. A
// folder, or the station of the desktop media store's stations
// ("PlaylistVEndoro"), shows its count of stations and a disclosure
// indicator instead. Each update recomputes the whole row. Main thread.
#pragma once

#include <memory>
#include <string>

#include "platform/objectgraph/ManagedObject.h"
#include "podcasts/Source/Classes/Views/BWPodcastBaseTableViewCell.h"
#include "podcasts/Source/Classes/Views/BWStationsTableViewCellDetailView.h"

class BWEpisode;
class BWStationTableViewCell;

class BWStationTableViewCellDelegate {
 public:
  virtual ~BWStationTableViewCellDelegate() = default;
  virtual void stationCellPlayPressed(BWStationTableViewCell& cell) = 0;
};

class BWStationTableViewCell : public BWPodcastBaseTableViewCell {
  PLAT_UI_CLASS(BWStationTableViewCell)
 public:
  using BWPodcastBaseTableViewCell::BWPodcastBaseTableViewCell;

  plat::ui::ViewRef detailContentView() override;
  const std::shared_ptr<BWStationsTableViewCellDetailView>& stationDetailView();
  std::shared_ptr<BWStationTableViewCellDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<BWStationTableViewCellDelegate> d) { delegate_ = std::move(d); }

  // Any object with a title; a station fills the rest. On its context's queue.
  void updateWithObject(const plat::objectgraph::ObjectRef& object);
  static std::string VendoraStationsText(int64_t count);
  static std::string textForNext(const BWEpisode& episode);
  void playTapped();
  void setPlayButtonHidden(bool) {}

  void prepareForReuse() override;

 private:
  std::shared_ptr<BWStationsTableViewCellDetailView> detail_;
  std::weak_ptr<BWStationTableViewCellDelegate> delegate_;
};
