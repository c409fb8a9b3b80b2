// GXIntegrityMonitor: judges each fix against the most recent fixes of the
// other kinds of source (GNSS, Wi-Fi, cell).
//
// Two fixes are consistent when they lie closer than the distance the device
// could plausibly have travelled between them (from the recent motion
// activity) plus three times their combined accuracies. From the outcome the
// monitor classifies a Wi-Fi fix's reliability, raises the integrity of well
// corroborated Wi-Fi fixes, widens the accuracy of doubtful fixes and rejects
// fixes that contradict the reference grossly. References older than 900 s
// are not used; histories hold at most 4 fixes per source and 299 motion
// records. A fix without a finite accuracy >= 0 or a finite time is passed
// without being judged or kept.
//
// Contract: pure computation, owned and called in the location controller's
// silo; no lock.
//
//   GXIntegrityMonitor monitor;
//   monitor.updateMotion(now, GXMotionActivity::kTypeWalking, GXMotionActivity::kConfidenceHigh);
//   if (monitor.updateIM(fix)) return;   // rejected; fix may have been widened
#pragma once

#include <cstdint>
#include <deque>

#include "geofixd/Daemon/Providers/Location/GXClientLocation.h"
#include "geofixd/Shared/GXDistanceCalc.h"

class GXIntegrityMonitor {
 public:
  struct MotionRecord {
    double time = 0;
    int32_t type = 0;
    int32_t confidence = 0;
  };

  // Reliability classes.
  enum Reliability : int32_t {
    kReliabilityUndetermined = 0,
    kReliabilityHigh = 1,
    kReliabilityMedium = 2,
    kReliabilityLow = 3,
    kReliabilityVeryLow = 4,
    kReliabilityNotReliable = 5,
  };

  // Cross-check outcome of one update.
  class AllSources {
   public:
    struct Source {
      bool isOther = true;  // false for the source of the fix being judged
      bool compared = false;
      bool highConfidence = false;
      bool consistent = false;
      double threshold = 0;  // m
      double margin = 0;     // m
    };
    void reset() { *this = AllSources(); }

    Source cell;
    Source wifi;
    Source gps;
    int32_t reliability = 0;
  };

  GXIntegrityMonitor() = default;
  virtual ~GXIntegrityMonitor() = default;

  // True: reject the fix. May raise the fix's integrity and widen its
  // horizontal accuracy. A fix whose accuracy is not finite and >= 0 is
  // neither judged nor kept as a reference (false, fix untouched).
  bool updateIM(GXClientLocation& fix);
  void updateMotion(double time, int32_t type, int32_t confidence);
  // Empties the location histories and the cross-check outcome; the motion
  // history stays.
  void reset();
  // a newer than b. False (outputs untouched, histories cleared) when b is
  // not older than a.
  bool crossCheck(const GXClientLocation& a, const GXClientLocation& b, double& threshold, bool& consistent,
                  double& margin);
  double maxTravelDistance(double interval, double endTime);
  void determineWiFiIntegrity(AllSources& sources);
  void determineReliability(AllSources& sources);
  void setHighReliability(AllSources& sources);

  const AllSources& sources() const { return fSources; }
  const MotionRecord& currentMotion() const { return fCurrentMotion; }
  const std::deque<MotionRecord>& motionHistory() const { return fMotionHistory; }
  const std::deque<GXClientLocation>& gpsHistory() const { return fGpsHistory; }
  const std::deque<GXClientLocation>& wifiHistory() const { return fWifiHistory; }
  const std::deque<GXClientLocation>& cellHistory() const { return fCellHistory; }

 private:
  // Percent of time per motion class (static, walking, running, driving,
  // other); false when the history cannot cover the request.
  struct ActivityFractions {
    double percent[5] = {0, 0, 0, 0, 0};
  };
  ActivityFractions computeActivityFractions(size_t count, double endTime, double window, bool useWindow) const;
  double weightedSpeed(const ActivityFractions& fractions) const;
  void checkAgainst(const GXClientLocation& fix, const std::deque<GXClientLocation>& history,
                    AllSources::Source& source, bool takeConfidence);

  GXDistanceCalc fDistanceCalc;
  MotionRecord fCurrentMotion;
  std::deque<MotionRecord> fMotionHistory;       // newest first
  std::deque<GXClientLocation> fGpsHistory;      // newest first
  std::deque<GXClientLocation> fWifiHistory;     // newest first
  std::deque<GXClientLocation> fCellHistory;     // newest first
  AllSources fSources;
};
