/*
 * Chooses its title and message by key once, at construction, and passes null as third argument.
 */
#include "podcasts/Source/QTV/BWTVStoreComingSoonViewController.h"

PLAT_UI_REGISTER_CLASS(BWTVStoreComingSoonViewController, "BWTVContentUnavailableViewController");

BWTVStoreComingSoonViewController::BWTVStoreComingSoonViewController() { showState("PODCAST_STORE_COMING_SOON_TITLE", "PODCAST_STORE_COMING_SOON_MESSAGE", nullptr); }
