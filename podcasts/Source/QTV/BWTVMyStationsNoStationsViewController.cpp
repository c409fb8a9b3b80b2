/*
 * Passes its three keys to showState on construction and hands the button press on to a weakly
 * held delegate.
 */
#include "podcasts/Source/QTV/BWTVMyStationsNoStationsViewController.h"

PLAT_UI_REGISTER_CLASS(BWTVMyStationsNoStationsViewController, "BWTVContentUnavailableViewController");

BWTVMyStationsNoStationsViewController::BWTVMyStationsNoStationsViewController(std::weak_ptr<BWTVMyStationsNoStationsViewControllerDelegate> delegate)
    : delegate_(std::move(delegate)) {
  showState("MY_STATIONS_NO_STATIONS_TITLE", "MY_STATIONS_NO_STATIONS_MESSAGE", "MY_STATIONS_NO_STATIONS_BUTTON");
}

void BWTVMyStationsNoStationsViewController::buttonPressed(plat::ui::Control&) {
  // Does nothing when no delegate was set or it is gone; the lock keeps it alive during the call.
  if (auto d = delegate_.lock()) d->presentCreateNewStationViewController();
}
