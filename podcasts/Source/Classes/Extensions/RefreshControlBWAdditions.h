// RefreshControl(BWAdditions): the pull-to-refresh title naming the last
// refresh: "LAST_REFRESH_FORMAT" filled with the friendly date and its
// short time, in the colour given or the refresh-control text colour.
#pragma once

#include <optional>
#include <string>

#include "platform/image/Color.h"
#include "platform/text/AttributedString.h"

namespace plat::ui {
class RefreshControl;
}

class RefreshControlBWAdditions {
 public:
  // No date clears the title. Dates are reference seconds; `now` for tests.
  static void setLastRefreshDate(plat::ui::RefreshControl& control, std::optional<double> date,
                                 std::optional<plat::image::Color> textColor = std::nullopt,
                                 std::optional<double> now = std::nullopt);
  // A refresh title of `text` in the colour given or the refresh-control
  // text colour.
  static plat::text::AttributedString attributedTitle(const std::string& text,
                                                      std::optional<plat::image::Color> textColor = std::nullopt);
};
