#include "platform/gnssengine/NmeaEpoch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double kKnot = 1852.0 / 3600.0;
constexpr double kGpsEpochUnix = 315964800.0;
constexpr double kWeek = 604800.0;

}  // namespace

double NmeaEpoch::unixTime(int year, int month, int day, double secondOfDay) {
  // Days from 1970-01-01 of a proleptic Gregorian date (Hinnant's algorithm).
  const int y = year - (month <= 2);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = unsigned((153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1);
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const long days = long(era) * 146097 + long(doe) - 719468;
  return double(days) * 86400.0 + secondOfDay;
}

bool NmeaEpoch::add(const NmeaSentence& s, GL_FIX_STATUS& fix) {
  bool finished = false;
  if (s.hasTime && time_ && std::fabs(*time_ - s.time) > 1e-6) {
    if (any_) {
      build(fix);
      finished = true;
    }
    clear();
  }
  if (s.hasTime) time_ = s.time;
  any_ = true;
  switch (s.kind) {
    case NmeaSentence::kGga: gga_ = s; break;
    case NmeaSentence::kRmc:
      rmc_ = s;
      if (s.hasDate) year_ = s.year, month_ = s.month, day_ = s.day;
      break;
    case NmeaSentence::kGsa:
      if (!gsa_) gsa_ = s;
      used_.insert(used_.end(), s.usedPrns.begin(), s.usedPrns.begin() + s.usedCount);
      break;
    case NmeaSentence::kGst: gst_ = s; break;
    case NmeaSentence::kVtg: vtg_ = s; break;
    case NmeaSentence::kGsv:
      for (int i = 0; i < s.satelliteCount; ++i) {
        const auto& sat = s.satellites[i];
        auto same = std::find_if(satellites_.begin(), satellites_.end(),
                                 [&](const auto& o) { return o.prn == sat.prn; });
        if (same == satellites_.end()) {
          if (satellites_.size() < GL_FIX_MAX_SVS) satellites_.push_back(sat);
        } else if (sat.snr > same->snr) {
          *same = sat;
        }
      }
      break;
    case NmeaSentence::kNone: any_ = false; break;
  }
  return finished;
}

bool NmeaEpoch::flush(GL_FIX_STATUS& fix) {
  const bool had = any_;
  if (had) build(fix);
  clear();
  time_.reset();
  return had;
}

void NmeaEpoch::clear() {
  any_ = false;
  gga_.reset();
  rmc_.reset();
  gsa_.reset();
  gst_.reset();
  vtg_.reset();
  used_.clear();
  satellites_.clear();
}

void NmeaEpoch::build(GL_FIX_STATUS& fix) const {
  std::memset(&fix, 0, sizeof fix);
  fix.source = 1;
  fix.leapSeconds = options_.leapSeconds;
  const double t = time_.value_or(0);
  if (year_ != 0) {
    const double unix = unixTime(year_, month_, day_, t);
    const double gps = unix - kGpsEpochUnix + options_.leapSeconds;
    if (gps >= 0) {
      const double week = std::floor(gps / kWeek);
      fix.gpsWeek = uint16_t(week);
      fix.gpsTowMs = uint64_t(std::llround((gps - week * kWeek) * 1000.0));
    }
    fix.utcYear = uint16_t(year_);
    fix.utcMonth = uint16_t(month_);
    fix.utcDay = uint16_t(day_);
  }
  const long ms = std::lround(t * 1000.0);
  fix.utcHour = uint16_t(ms / 3600000);
  fix.utcMinute = uint16_t(ms / 60000 % 60);
  fix.utcSecond = uint16_t(ms / 1000 % 60);
  fix.utcMs = uint16_t(ms % 1000);

  bool valid = false;
  if (gga_ && gga_->hasPosition) {
    valid = true;
    fix.latitude = gga_->latitude;
    fix.longitude = gga_->longitude;
    fix.altitudeMsl = gga_->altitudeMsl;
    fix.altitude = gga_->altitudeMsl + gga_->geoidSeparation;
    fix.hdop = gga_->hdop;
    fix.svsUsed = gga_->satellitesUsed;
  } else if (!gga_ && rmc_ && rmc_->hasPosition) {
    valid = true;
    fix.latitude = rmc_->latitude;
    fix.longitude = rmc_->longitude;
  }
  if (rmc_ && !rmc_->active) valid = false;
  fix.valid = valid ? 1 : 0;

  if (gsa_) {
    if (gsa_->hdop > 0) fix.hdop = gsa_->hdop;
    fix.vdop = gsa_->vdop;
    fix.pdop = gsa_->pdop;
    if (fix.svsUsed == 0) fix.svsUsed = int32_t(used_.size());
  }
  const NmeaSentence* motion = rmc_ && rmc_->hasSpeed ? &*rmc_ : vtg_ && vtg_->hasSpeed ? &*vtg_ : nullptr;
  if (motion) {
    fix.speedValid = 1;
    fix.speed = motion->speedKnots * kKnot;
  }
  if (rmc_ && rmc_->hasCourse) {
    fix.course = rmc_->course;
  } else if (vtg_ && vtg_->hasCourse) {
    fix.course = vtg_->course;
  }
  if (gst_) {
    fix.horizontalAcc = std::hypot(gst_->latitudeSigma, gst_->longitudeSigma);
    fix.verticalAcc = gst_->altitudeSigma;
    fix.semiMajor = gst_->semiMajor;
    fix.semiMinor = gst_->semiMinor;
  } else {
    fix.horizontalAcc = fix.hdop * options_.uere;
    fix.verticalAcc = fix.vdop * options_.uere;
  }
  fix.svCount = uint32_t(satellites_.size());
  for (size_t i = 0; i < satellites_.size(); ++i) {
    const auto& sat = satellites_[i];
    GL_FIX_SV& sv = fix.svs[i];
    sv.svid = int16_t(sat.prn);
    sv.cn0 = int16_t(sat.snr);
    sv.elevation = int16_t(sat.elevation);
    sv.azimuth = int16_t(sat.azimuth);
    sv.flags = std::find(used_.begin(), used_.end(), sat.prn) != used_.end() ? 1 : 0;
  }
}
