/*
 * Registers the class under its name, with ViewController as base.
 */
#include "podcasts/Source/QTV/BWTVUnplayedViewController.h"

PLAT_UI_REGISTER_CLASS(BWTVUnplayedViewController, "ViewController");
