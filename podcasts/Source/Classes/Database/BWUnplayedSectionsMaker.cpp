/*
 * Splits the episodes of the unplayed tab into consecutive publication-date sections, newest
 * first, with one results controller for each. One call stores the two dates, rebuilds the ranges
 * and then builds the controllers, which take their titles by position. The range list and the
 * title list must therefore keep the same order: seven days, three longer spans, the rest of this
 * year, then earlier years.
 */
#include "podcasts/Source/Classes/Database/BWUnplayedSectionsMaker.h"

#include "platform/locale/DateFormatter.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/Classes/Database/BWEpisodePredicate.h"
#include "podcasts/Source/Classes/Database/FRC/BWGraphstoreResultsController.h"
#include "podcasts/Source/Classes/Database/FRC/BWNullResultsController.h"
#include "podcasts/Source/Classes/Extensions/PredicateBWAdditions.h"
#include "podcasts/Source/Classes/Views/BWEpisodeLockup.h"

using P = PredicateBWAdditions;

// The order matters: the ranges are computed from the two stored dates, and the titles from the
// ranges. Dropping the cached titles makes the controllers take names for the new ranges.
BWUnplayedSectionsMaker::Controllers BWUnplayedSectionsMaker::fetchedResultsControllerForOldestEpisodeDate(double oldestEpisodeDate,
                                                                                                     double currentDate) {
  oldestEpisodeDate_ = oldestEpisodeDate;
  currentDate_ = currentDate;
  sectionTitles_.reset();
  makeDateRanges();
  return makeFetchedResultsControllers();
}

double BWUnplayedSectionsMaker::strippedToday() const { return gregorian_.startOfDay(currentDate_).value_or(currentDate_); }

// Counts calendar days, so a boundary stays at the start of a day even when a clock change makes a
// day 23 or 25 hours long. Fixed 86400-second days are only the fallback.
double BWUnplayedSectionsMaker::offsetDate(double date, int days) const {
  return gregorian_.startOfDayAddingDays(date, days).value_or(date + 86400.0 * days);
}

BWDateRange BWUnplayedSectionsMaker::dayRangeForDate(double date) const { return BWDateRange(date, offsetDate(date, 1)); }

int BWUnplayedSectionsMaker::yearFromDate(double date) const {
  auto f = gregorian_.fields(date);
  return f ? f->year : 2001;
}

double BWUnplayedSectionsMaker::startOfYear(int year) const {
  // Era 1: the common era.
  return gregorian_.dateFrom(1, year, 1, 1, 0, 0, 0).value_or(0);
}

std::vector<BWDateRange> BWUnplayedSectionsMaker::pastWeekDateRanges() const {
  double today = strippedToday();
  std::vector<BWDateRange> out;
  for (int k = 0; k <= 6; ++k) out.push_back(dayRangeForDate(offsetDate(today, -k)));
  return out;
}

// These follow the seven single days without a gap. With today at 30 June of a non-leap year, they
// start on 1 June, 2 April and 2 January, and the first ends where 24 June begins.
std::vector<BWDateRange> BWUnplayedSectionsMaker::monthsDateRanges() const {
  double today = strippedToday();
  return {BWDateRange(offsetDate(today, -29), offsetDate(today, -6)), BWDateRange(offsetDate(today, -89), offsetDate(today, -29)),
          BWDateRange(offsetDate(today, -179), offsetDate(today, -89))};
}

BWDateRange BWUnplayedSectionsMaker::thisYearDateRange() const {
  return BWDateRange(startOfYear(yearFromDate(currentDate_)), offsetDate(strippedToday(), -179));
}

std::vector<BWDateRange> BWUnplayedSectionsMaker::unmodifiedPastYearDateRanges() const {
  std::vector<BWDateRange> out;
  int current = yearFromDate(currentDate_);
  // Empty when the oldest episode is from the current year. Episodes from years before the oldest
  // date get no section.
  for (int y = yearFromDate(oldestEpisodeDate_); y < current; ++y) out.emplace_back(startOfYear(y), startOfYear(y + 1));
  return std::vector<BWDateRange>(out.rbegin(), out.rend());
}

std::vector<BWDateRange> BWUnplayedSectionsMaker::pastYearDateRanges() const {
  std::vector<BWDateRange> out = unmodifiedPastYearDateRanges();
  // On 1 March 2024 the limit is 4 September 2023, so the 2023 section covers 1 January to 3
  // September.
  double limit = offsetDate(strippedToday(), -179);
  // The last six months may reach into the previous year: that year ends there.
  if (!out.empty() && dateIsEarlierThanDate(limit, out.front().endDate())) out.front().setEndDate(limit);
  return out;
}

void BWUnplayedSectionsMaker::makeDateRanges() {
  std::vector<BWDateRange> ranges = pastWeekDateRanges();
  for (const auto& r : monthsDateRanges()) ranges.push_back(r);
  ranges.push_back(thisYearDateRange());
  for (const auto& r : pastYearDateRanges()) ranges.push_back(r);
  dateRanges_ = std::move(ranges);
}

// The start is included and the end is not, so an episode published exactly on a boundary falls
// only in the later section.
plat::objectgraph::PredicateRef BWUnplayedSectionsMaker::predicateForDateRange(const BWDateRange& range) {
  return P::AND(BWEpisodePredicate::predicateForEpisodesOnUnplayedTab(),
                P::format("%K >= %@ AND  %K < %@", {"pubDate", range.startDate(), "pubDate", range.endDate()}));
}

const std::vector<std::string>& BWUnplayedSectionsMaker::sectionTitles() {
  if (sectionTitles_) return *sectionTitles_;
  std::vector<std::string> titles = {RWLocalization::string("Today", ""), RWLocalization::string("Yesterday", "")};
  auto pattern = plat::locale::DateFormatter::patternForTemplate("EEEE");
  auto formatter = plat::locale::DateFormatter::withPattern(pattern.ok() ? *pattern : "EEEE");
  if (formatter.ok()) (*formatter)->setListItemCapitalization();
  // Without a formatter the title is empty but still added, which keeps later titles at their
  // range's index.
  auto text = [&](double date) { return formatter.ok() ? (*formatter)->format(date) : std::string(); };
  for (size_t i = 2; i <= 6 && i < dateRanges_.size(); ++i) titles.push_back(text(dateRanges_[i].startDate()));
  for (const char* key : {"This Month", "Last 3 Months", "Last 6 Months", "This Year"}) titles.push_back(RWLocalization::string(key, ""));
  auto yearPattern = plat::locale::DateFormatter::patternForTemplate("yyyy");
  if (formatter.ok()) (*formatter)->setPattern(yearPattern.ok() ? *yearPattern : "yyyy");
  // Indexes 7 to 10 have the four fixed titles above, so the earlier years start at 11.
  for (size_t i = 11; i < dateRanges_.size(); ++i) titles.push_back(text(dateRanges_[i].startDate()));
  sectionTitles_ = std::move(titles);
  return *sectionTitles_;
}

BWUnplayedSectionsMaker::Controllers BWUnplayedSectionsMaker::makeFetchedResultsControllers() {
  Controllers out;
  auto placeholder = std::make_shared<BWNullResultsController>();
  placeholder->setNumberOfObjects(numberOfNullEntries_);
  // The placeholder comes first, so the controller for range i is at index i + 1.
  out.push_back(placeholder);
  const auto& titles = sectionTitles();
  for (size_t i = 0; i < dateRanges_.size(); ++i) {
    auto c = BWGraphstoreResultsController::create(
        "BWEpisode", predicateForDateRange(dateRanges_[i]),
        std::vector<plat::objectgraph::SortDescriptor>{{"pubDate", false}, {"episodeLevel", true}, {"title", true}},
        BWEpisodeLockup::dependentPropertyKeys());
    if (i < titles.size()) c->setTitle(titles[i]);
    out.push_back(c);
  }
  return out;
}
