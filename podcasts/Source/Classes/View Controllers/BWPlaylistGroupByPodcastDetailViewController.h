// BWPlaylistGroupByPodcastDetailViewController: the episodes one podcast
// gives a station, in the station's order (the rows of its per-podcast
// settings object), inside the station podcast screen.
//
// Each appearance regenerates the station on the private context (saved
// when it has changes) and then reads the rows again; the one section is
// "Upcoming Episodes"; rows never move. Its title (the selection count while
// editing) and right bar item go to the hosting screen. Deleting, playing
// and marking act on the whole station.
// Restorable by class: a saved one comes back as a plain, empty screen
// (its hosting screen rebuilds the configured list from its settings uuid).
// Main thread only.
#pragma once

#include <optional>
#include <string>

#include "podcasts/Source/Classes/View Controllers/BWBasePlaylistEpisodeListViewController.h"

class BWPlaylistGroupByPodcastDetailViewController : public BWBasePlaylistEpisodeListViewController {
  PLAT_UI_CLASS(BWPlaylistGroupByPodcastDetailViewController)
 public:
  static constexpr const char* kRestorationIdentifier = "BWPlaylistGroupByPodcastDetailViewController";

  explicit BWPlaylistGroupByPodcastDetailViewController(plat::objectgraph::PredicateRef predicate);
  // The class side of restoration: a new screen from the plain initialiser.
  static std::shared_ptr<BWPlaylistGroupByPodcastDetailViewController> restore(const plat::ValueRef& coder);

  static std::string emptyGroupMessage();
  std::optional<std::string> titleForSection(int64_t section) override;
  bool canMoveRow(plat::ui::TableView&, const IndexPath&) override { return false; }
  void updateMarkButtonsAndTitle() override;
  std::string metricsName() const { return "PlaylistPodcastDetails"; }
  // How many regenerations the appearances asked for.
  uint64_t regenerations() const { return regenerations_; }

 protected:
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;

 private:
  uint64_t regenerations_ = 0;
};
