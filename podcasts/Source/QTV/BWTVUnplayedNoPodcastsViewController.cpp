/*
 * Fills the inherited unavailable-content screen with a title, a message and a button caption as
 * soon as it is constructed, and overrides the button's press to switch tabs through the
 * application controller.
 */
#include "podcasts/Source/QTV/BWTVUnplayedNoPodcastsViewController.h"

#include "podcasts/Source/QTV/BWApplication.h"
#include "podcasts/Source/QTV/BWTVApplicationController.h"

PLAT_UI_REGISTER_CLASS(BWTVUnplayedNoPodcastsViewController, "BWTVContentUnavailableViewController");

BWTVUnplayedNoPodcastsViewController::BWTVUnplayedNoPodcastsViewController() { showState("UNPLAYED_NO_PODCASTS_TITLE", "UNPLAYED_NO_PODCASTS_MESSAGE", "UNPLAYED_NO_PODCASTS_BUTTON"); }

// The sender is not consulted: this screen gives showState a single button caption.
void BWTVUnplayedNoPodcastsViewController::buttonPressed(plat::ui::Control&) { BWApplication::appController().selectFeaturedTab(); }
