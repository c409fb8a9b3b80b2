// NmeaEpoch: gathers the sentences of one receiver epoch into a fix.
//
// An epoch is the run of sentences between two UTC times: a timed sentence
// (GGA, RMC, GST) with another time than the epoch's closes it, and the
// untimed ones (GSA, GSV, VTG) join the epoch under way. The fix takes the
// position and height from GGA (else RMC), the date from RMC (else the last
// date seen), speed and course from RMC (else VTG), DOPs from GSA, satellites
// with their C/N0 from GSV (marked used from GSA), and accuracies from GST,
// else DOP × uere. GPS time is UTC plus the configured leap seconds.
//
//   NmeaEpoch epoch({18, 5.0});
//   GL_FIX_STATUS fix;
//   if (epoch.add(sentence, fix)) relay(fix);   // the previous epoch ended
//   if (epoch.flush(fix)) relay(fix);           // at the end of a recording
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/gnssengine/Gll.h"
#include "platform/gnssengine/NmeaParser.h"

class NmeaEpoch {
 public:
  struct Options {
    int leapSeconds = 18;
    double uere = 5.0;  // metres per unit of DOP
  };
  explicit NmeaEpoch(Options options) : options_(options) {}

  // True when `sentence` began a new epoch and the finished one is in `fix`.
  bool add(const NmeaSentence& sentence, GL_FIX_STATUS& fix);
  // The epoch under way, if it holds anything; the builder is then empty.
  bool flush(GL_FIX_STATUS& fix);
  // The UTC time of the epoch under way (seconds of day), if any.
  std::optional<double> time() const { return time_; }

  // Unix time of a UTC date and second of the day.
  static double unixTime(int year, int month, int day, double secondOfDay);

 private:
  void build(GL_FIX_STATUS& fix) const;
  void clear();

  Options options_;
  std::optional<double> time_;
  bool any_ = false;
  std::optional<NmeaSentence> gga_, rmc_, gsa_, gst_, vtg_;
  std::vector<int> used_;
  std::vector<NmeaSentence::Satellite> satellites_;
  // The last date seen, carried into epochs without RMC.
  int year_ = 0, month_ = 0, day_ = 0;
};
