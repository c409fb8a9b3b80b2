// plat::markup::StoreApplicationSetup: finds the boot URL of a store
// application. There is no store service here to name one, so the URL is
// the default the setup object was made with (none for the TV
// application); the completion still arrives on another thread, as the
// store's answer would.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/markup/LaunchContext.h"

namespace plat::markup {

class StoreApplicationSetup {
 public:
  explicit StoreApplicationSetup(std::optional<std::string> defaultBootURL = std::nullopt);

  void obtainBootURL(std::function<void(const std::optional<std::string>& url)> completion) const;
  // Null options become an empty dictionary.
  static LaunchContext launchContext(const ValueRef& launchOptions, std::string bootURL);

 private:
  std::optional<std::string> defaultBootURL_;
};

}  // namespace plat::markup
