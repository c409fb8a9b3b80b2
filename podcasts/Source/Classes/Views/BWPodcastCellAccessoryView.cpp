/*
 * Registers the accessory view with the toolkit as a View.
 */
#include "podcasts/Source/Classes/Views/BWPodcastCellAccessoryView.h"

PLAT_UI_REGISTER_CLASS(BWPodcastCellAccessoryView, "View");
