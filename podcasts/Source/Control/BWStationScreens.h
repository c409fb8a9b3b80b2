// BWStationScreens: the station screens on the control socket, and the host
// that stands where the TV shell will:
//   show stations                       the stations under the new-station
//                                       row; a chosen station's screen is
//                                       pushed over the list (the media-store
//                                       station's and a folder's: its folder
//                                       screen)
//   show station STATION-UUID           the station in its layout container
//   show media-store-folder STATION-UUID
//                                       the media-store stations of the
//                                       media-store station or of a folder
// Main thread.
#pragma once

#include <memory>
#include <string>

#include "platform/status/StatusOr.h"
#include "platform/ui/ViewController.h"
#include "podcasts/Source/Classes/View Controllers/BWSourceListDelegate.h"

class BWStationScreens : public BWSourceListDelegate {
 public:
  static const std::shared_ptr<BWStationScreens>& shared();
  // Registers the three screens with the screen commands.
  static void install();

  static plat::StatusOr<plat::ui::ViewControllerRef> makeStationScreen(const std::string& uuid);
  static plat::StatusOr<plat::ui::ViewControllerRef> makeFolderScreen(const std::string& uuid);

  void sourceListDidSelectItemUuid(BWBasePodcastListViewController& list, const std::string& uuid,
                                   const plat::ui::IndexPath& path) override;
  void sourceListDidUpdateSelectedItemUuid(BWBasePodcastListViewController&, const std::string&) override {}
};
