// What the TV screens shown by name share: the optional "dark" or "light"
// after their uuid, and a root view drawn in that style.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/status/StatusOr.h"
#include "platform/ui/View.h"

class BWTVScreenStyle {
 public:
  BWTVScreenStyle() = delete;

  // The interface style (1 dark, 2 light; light unless named) of
  // `args` = UUID [dark|light]; `usage` when they are not that.
  static plat::StatusOr<int64_t> parse(const std::vector<std::string>& args, const char* usage);
  static plat::ui::ViewRef makeRootView(int64_t style);
};
