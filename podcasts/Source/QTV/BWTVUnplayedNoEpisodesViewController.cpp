/*
 * The constructor hands the inherited screen a title and a message, with null in the button's
 * place.
 */
#include "podcasts/Source/QTV/BWTVUnplayedNoEpisodesViewController.h"

PLAT_UI_REGISTER_CLASS(BWTVUnplayedNoEpisodesViewController, "BWTVContentUnavailableViewController");

BWTVUnplayedNoEpisodesViewController::BWTVUnplayedNoEpisodesViewController() { showState("UNPLAYED_NO_UNPLAYED_EPISODES_TITLE", "UNPLAYED_NO_UNPLAYED_EPISODES_MESSAGE", nullptr); }
