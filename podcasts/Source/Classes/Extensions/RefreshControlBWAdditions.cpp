/*
 * Builds the pull-to-refresh title from one date: a localised format takes its friendly day and
 * short time, and the result becomes a string in a single colour. setLastRefreshDate changes the
 * control, while attributedTitle only builds the string and can serve other titles.
 */
#include "podcasts/Source/Classes/Extensions/RefreshControlBWAdditions.h"

#include "platform/text/AttributedString.h"
#include "platform/text/Format.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/TextLayout.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/DateRWAdditions.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/Classes/Extensions/ColorBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/DateBWAdditions.h"

void RefreshControlBWAdditions::setLastRefreshDate(plat::ui::RefreshControl& control, std::optional<double> date,
                                                   std::optional<plat::image::Color> textColor,
                                                   std::optional<double> now) {
  // Returning here also keeps the dereferences below off an empty optional.
  if (!date) {
    control.setAttributedTitle({});
    return;
  }
  // The arguments follow the built-in format's order, date then time. `now` affects only the
  // friendly date.
  const std::string title = plat::text::format(RWLocalization::format("LAST_REFRESH_FORMAT", "Last updated %@ at %@"),
                                               DateBWAdditions::friendlyDisplayString(*date, now),
                                               DateRWAdditions::shortTimeStringFromDate(*date));
  control.setAttributedTitle(attributedTitle(title, textColor));
}

plat::text::AttributedString RefreshControlBWAdditions::attributedTitle(const std::string& text,
                                                                        std::optional<plat::image::Color> textColor) {
  const plat::image::Color c = textColor.value_or(ColorBWAdditions::refreshControlTextColor());
  // The attribute holds the colour as four doubles in the order red, green, blue, alpha: opaque
  // red is 1, 0, 0, 1.
  auto color = plat::Value::array();
  for (double v : {c.red, c.green, c.blue, c.alpha}) color->append(plat::Value::float64(v));
  return plat::text::AttributedString::fromUTF8(text, {{plat::ui::kColorAttribute, color}});
}
