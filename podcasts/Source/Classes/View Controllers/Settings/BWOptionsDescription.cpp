/*
 * Builds the lists behind an option setting and finds a stored value's index by a linear search.
 */
#include "podcasts/Source/Classes/View Controllers/Settings/BWOptionsDescription.h"

#include <algorithm>

std::shared_ptr<BWOptionsDescription> BWOptionsDescription::optionsWithLongTitles(
    std::vector<std::string> longTitles, std::vector<std::string> shortTitles, std::vector<uint64_t> valueList,
    TextCallback footerTextCallback, TextCallback headerTextCallback) {
  auto d = std::make_shared<BWOptionsDescription>();
  d->longTitles_ = std::move(longTitles);
  d->shortTitles_ = std::move(shortTitles);
  d->setValueSet(std::move(valueList));
  d->footer_ = std::move(footerTextCallback);
  d->header_ = std::move(headerTextCallback);
  return d;
}

void BWOptionsDescription::setValueSet(std::vector<uint64_t> values) {
  // An ordered set: a value listed again keeps its first place.
  valueSet_.clear();
  // Dropping repeats moves later values up: {10, 10, 20} is stored as {10, 20}, so 20 has index 1.
  // The titles are not filtered here and must line up with the shortened list.
  for (uint64_t v : values)
    if (std::find(valueSet_.begin(), valueSet_.end(), v) == valueSet_.end()) valueSet_.push_back(v);
}

uint64_t BWOptionsDescription::indexForValue(uint64_t value) const {
  auto at = std::find(valueSet_.begin(), valueSet_.end(), value);
  // An unknown value is a normal result, so callers must test for kNotFound before using the
  // index.
  return at == valueSet_.end() ? kNotFound : uint64_t(at - valueSet_.begin());
}
