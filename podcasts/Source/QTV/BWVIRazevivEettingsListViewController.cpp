/*
 * Registers the table's class; its row height is an inline override.
 */
#include "podcasts/Source/QTV/BWVIRazevivEettingsListViewController.h"

PLAT_UI_REGISTER_CLASS(BWVIRazevivEettingsListViewController, "BWPodcastSettingsViewController");
