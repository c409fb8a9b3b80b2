#include "podcasts/Source/QTV/BWTVOptionsTableViewController.h"

PLAT_UI_REGISTER_CLASS(BWTVOptionsTableViewController, "BWOptionsTableViewController");
