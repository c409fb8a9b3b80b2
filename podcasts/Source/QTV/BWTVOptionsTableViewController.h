// BWTVOptionsTableViewController: the TV's option picker. (What the
// settings screens ask of it so far: the generic picker.)
#pragma once

#include <memory>

#include "podcasts/Source/Classes/View Controllers/Settings/BWOptionsTableViewController.h"

class BWTVOptionsTableViewController : public BWOptionsTableViewController {
  PLAT_UI_CLASS(BWTVOptionsTableViewController)
 public:
  explicit BWTVOptionsTableViewController(std::shared_ptr<BWOptionSetting> option);
};
