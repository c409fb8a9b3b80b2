// BWDateRange: a half-open interval of dates [startDate, endDate), in
// seconds since 2001-01-01 UTC; empty when the start is not before the end.
// Each access to a date is atomic.
#pragma once

#include <atomic>

class BWDateRange {
 public:
  BWDateRange(double startDate, double endDate) : start_(startDate), end_(endDate) {}
  BWDateRange(const BWDateRange& other) : start_(other.startDate()), end_(other.endDate()) {}
  BWDateRange& operator=(const BWDateRange& other) {
    setStartDate(other.startDate());
    setEndDate(other.endDate());
    return *this;
  }

  double startDate() const { return start_.load(); }
  double endDate() const { return end_.load(); }
  void setStartDate(double d) { start_.store(d); }
  void setEndDate(double d) { end_.store(d); }
  bool containsDate(double d) const { return startDate() <= d && d < endDate(); }
  bool isEmpty() const { return !(startDate() < endDate()); }

 private:
  std::atomic<double> start_, end_;
};
