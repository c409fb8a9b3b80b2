// BWOTGAddPodcastViewController: the podcast list from which the person
// picks podcasts whose episodes go into one station (playlistUuid). Each
// picked podcast goes to the source-list delegate, which adds the episodes
// and hands their uuids back (addedEpisodeUuids); the row is left
// deselected and nothing is stored in the user defaults. Main thread only.
#pragma once

#include <set>
#include <string>

#include "podcasts/Source/Classes/View Controllers/BWBasePodcastListViewController.h"

class BWOTGAddPodcastViewController : public BWBasePodcastListViewController {
  PLAT_UI_CLASS(BWOTGAddPodcastViewController)
 public:
  using BWBasePodcastListViewController::BWBasePodcastListViewController;

  const std::string& playlistUuid() const { return playlistUuid_; }
  void setPlaylistUuid(std::string uuid) { playlistUuid_ = std::move(uuid); }
  const std::set<std::string>& addedEpisodeUuids() const { return addedEpisodeUuids_; }
  void setAddedEpisodeUuids(std::set<std::string> uuids) { addedEpisodeUuids_ = std::move(uuids); }
  std::string metricsName() const { return "AddToOTG"; }

  void restoreSelection() override {}
  void configureCell(plat::ui::TableViewCell& cell, const ObjectRef& object, const IndexPath& path) override;
  void didSelectRow(plat::ui::TableView& table, const IndexPath& path) override;

 private:
  std::string playlistUuid_;
  std::set<std::string> addedEpisodeUuids_;
};
