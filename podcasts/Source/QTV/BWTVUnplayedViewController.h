// BWTVUnplayedViewController: the Unplayed tab. So far only what the
// application controller asks of it: a screen with its title; the unplayed
// list and its detail pane fill it in.
#pragma once

#include "platform/ui/ViewController.h"

class BWTVUnplayedViewController : public plat::ui::ViewController {
  PLAT_UI_CLASS(BWTVUnplayedViewController)
 public:
  BWTVUnplayedViewController() = default;
};
