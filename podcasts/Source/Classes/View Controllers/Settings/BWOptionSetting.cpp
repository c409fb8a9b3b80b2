/*
 * Finds the short title that a settings row shows for the stored option value.
 */
#include "podcasts/Source/Classes/View Controllers/Settings/BWOptionSetting.h"

std::string BWOptionSetting::currentShortTitle() const {
  if (!options_ || options_->shortTitles().empty()) return {};
  const uint64_t at = options_->indexForValue(unsignedValue());
  const auto& titles = options_->shortTitles();
  // kNotFound exceeds any list size, so an unknown value takes the first title.
  return at < titles.size() ? titles[at] : titles.front();
}
