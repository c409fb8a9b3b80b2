// BWPodcastListScreens: the podcast lists on the control socket, and the
// host that stands where the TV shell will:
//   show podcasts                       the add-to-station list over every
//                                       podcast (the library's podcast order);
//                                       a chosen podcast's uuid becomes the
//                                       list's navigation prompt (in --dump)
//                                       and its episodes are pushed over it
//   show choose-podcasts [STATION-UUID] the choose-podcasts sheet, presented;
//                                       the host toggles the chosen uuids and,
//                                       as its save delegate, logs the choice
//                                       once the sheet goes away
// Until the TV shell, the window opens on the podcasts list
// (makePodcastsScreen). Main thread.
#pragma once

#include <memory>
#include <string>

#include "platform/status/StatusOr.h"
#include "platform/ui/ViewController.h"
#include "podcasts/Source/Classes/View Controllers/BWPlaylistSelectPodcastListViewControllerSaveDelegate.h"
#include "podcasts/Source/Classes/View Controllers/BWSourceListDelegate.h"

class BWPlaylistSelectPodcastListViewController;

class BWPodcastListScreens : public BWSourceListDelegate,
                             public BWPlaylistSelectPodcastListViewControllerSaveDelegate {
 public:
  static const std::shared_ptr<BWPodcastListScreens>& shared();
  // Registers "podcasts" and "choose-podcasts" with the screen commands.
  static void install();

  plat::ui::ViewControllerRef makePodcastsScreen();
  // The sheet for a station (none: a new one), not yet presented.
  plat::StatusOr<std::shared_ptr<BWPlaylistSelectPodcastListViewController>> makeChooser(const std::string& stationUuid);

  void sourceListDidSelectItemUuid(BWBasePodcastListViewController& list, const std::string& uuid,
                                   const plat::ui::IndexPath& path) override;
  void sourceListDidUpdateSelectedItemUuid(BWBasePodcastListViewController& list, const std::string& uuid) override;
  void saveNewPlaylists() override;

 private:
  std::weak_ptr<BWPlaylistSelectPodcastListViewController> chooser_;
};
