// BWTVStoreComingSoonViewController: a store tab's screen when the boot script is the bundle's own.
// No button. Main thread.
#pragma once

#include "podcasts/Source/QTV/BWTVContentUnavailableViewController.h"

class BWTVStoreComingSoonViewController : public BWTVContentUnavailableViewController {
  PLAT_UI_CLASS(BWTVStoreComingSoonViewController)
 public:
  BWTVStoreComingSoonViewController();
};
