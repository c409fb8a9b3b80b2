// BWUnplayedSectionsMaker: the Unplayed list's episodes in sections by
// publication date: today, yesterday, the five days before by weekday, the
// rest of the last 30 days, the last 3 and 6 months, the rest of this year,
// then one section per earlier year down to the oldest episode's. Each
// section is a results controller over the unplayed episodes of its date
// range, titled; a placeholder controller with a fixed number of empty rows
// comes first.
//
// Days are Gregorian calendar days in the current time zone (a day across a
// change of daylight-saving time stays one day); a range holds d when
// start <= d < end. Weekday and year titles follow the current locale.
// Nothing watches the clock: a new day needs a new call. Main thread (the
// controllers live on the main-queue context).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/locale/Calendar.h"
#include "platform/objectgraph/Predicate.h"
#include "podcasts/Source/Classes/Database/BWDateRange.h"
#include "podcasts/Source/Classes/Database/FRC/BWResultsController.h"

class BWUnplayedSectionsMaker {
 public:
  explicit BWUnplayedSectionsMaker(uint64_t numberOfNullEntries) : numberOfNullEntries_(numberOfNullEntries) {}

  using Controllers = std::vector<std::shared_ptr<BWResultsController>>;
  // Stores the dates, builds the ranges and returns new controllers.
  Controllers fetchedResultsControllerForOldestEpisodeDate(double oldestEpisodeDate, double currentDate);
  void makeDateRanges();
  Controllers makeFetchedResultsControllers();
  static plat::objectgraph::PredicateRef predicateForDateRange(const BWDateRange& range);
  // Built once per pair of dates.
  const std::vector<std::string>& sectionTitles();

  double oldestEpisodeDate() const { return oldestEpisodeDate_; }
  double currentDate() const { return currentDate_; }
  const std::vector<BWDateRange>& dateRanges() const { return dateRanges_; }
  uint64_t numberOfNullEntries() const { return numberOfNullEntries_; }
  const Controllers& fetchedResultsControllers() const { return fetchedResultsControllers_; }
  void setFetchedResultsControllers(Controllers c) { fetchedResultsControllers_ = std::move(c); }

  const plat::locale::Calendar& gregorian() const { return gregorian_; }
  double strippedToday() const;
  // The start of the day `days` calendar days from the day of `date`.
  double offsetDate(double date, int days) const;
  BWDateRange dayRangeForDate(double date) const;
  int yearFromDate(double date) const;
  static bool dateIsEarlierThanDate(double a, double b) { return a < b; }
  std::vector<BWDateRange> pastWeekDateRanges() const;
  std::vector<BWDateRange> monthsDateRanges() const;
  BWDateRange thisYearDateRange() const;
  std::vector<BWDateRange> unmodifiedPastYearDateRanges() const;
  std::vector<BWDateRange> pastYearDateRanges() const;

 private:
  double startOfYear(int year) const;

  double oldestEpisodeDate_ = 0;
  double currentDate_ = 0;
  std::vector<BWDateRange> dateRanges_;
  std::optional<std::vector<std::string>> sectionTitles_;
  Controllers fetchedResultsControllers_;
  plat::locale::Calendar gregorian_ = plat::locale::Calendar::gregorian();
  uint64_t numberOfNullEntries_;
};
