/*
 * Passes its title, message and button keys to the base class's showState on construction, and
 * handles the press through the application-wide controller, whatever control sent it.
 */
#include "podcasts/Source/QTV/BWTVMyStationsNoPodcastsViewController.h"

#include "podcasts/Source/QTV/BWApplication.h"
#include "podcasts/Source/QTV/BWTVApplicationController.h"

PLAT_UI_REGISTER_CLASS(BWTVMyStationsNoPodcastsViewController, "BWTVContentUnavailableViewController");

BWTVMyStationsNoPodcastsViewController::BWTVMyStationsNoPodcastsViewController() { showState("MY_STATIONS_NO_PODCASTS_TITLE", "MY_STATIONS_NO_PODCASTS_MESSAGE", "MY_STATIONS_NO_PODCASTS_BUTTON"); }

void BWTVMyStationsNoPodcastsViewController::buttonPressed(plat::ui::Control&) { BWApplication::appController().selectFeaturedTab(); }
