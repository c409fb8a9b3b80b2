// plat::markup::LaunchContext: what an application controller boots: the
// launch options (plain data, shown to the script as App.launchOptions) and
// the boot script's URL.
#pragma once

#include <string>

#include "platform/value/Value.h"

namespace plat::markup {

struct LaunchContext {
  ValueRef launchOptions;  // a dictionary; never null once made by StoreApplicationSetup
  std::string bootURL;
};

}  // namespace plat::markup
