#include "podcasts/Source/QTV/BWTVOptionsTableViewController.h"

PLAT_UI_REGISTER_CLASS(BWTVOptionsTableViewController, "BWOptionsTableViewController");

BWTVOptionsTableViewController::BWTVOptionsTableViewController(std::shared_ptr<BWOptionSetting> option)
    : BWOptionsTableViewController(std::move(option)) {}
