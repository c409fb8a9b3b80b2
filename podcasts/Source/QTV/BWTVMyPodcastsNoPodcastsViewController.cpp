/*
 * Passes its title, message and button keys to the base class's showState on construction, and
 * handles the press through the application-wide controller, whatever control sent it.
 */
#include "podcasts/Source/QTV/BWTVMyPodcastsNoPodcastsViewController.h"

#include "podcasts/Source/QTV/BWApplication.h"
#include "podcasts/Source/QTV/BWTVApplicationController.h"

PLAT_UI_REGISTER_CLASS(BWTVMyPodcastsNoPodcastsViewController, "BWTVContentUnavailableViewController");

BWTVMyPodcastsNoPodcastsViewController::BWTVMyPodcastsNoPodcastsViewController() { showState("MY_PODCASTS_NO_PODCASTS_TITLE", "MY_PODCASTS_NO_PODCASTS_MESSAGE", "MY_PODCASTS_NO_PODCASTS_BUTTON"); }

void BWTVMyPodcastsNoPodcastsViewController::buttonPressed(plat::ui::Control&) { BWApplication::appController().selectFeaturedTab(); }
