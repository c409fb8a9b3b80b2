// MVStrideCalibrationBins: the process-wide stride calibration table, a
// k-value per speed that scales the step counter's raw stride. Until the
// stride calibrator fills it, every speed answers 1.0 (raw distance kept).
//
//   double k = MVStrideCalibrationBins::sharedInstance().kValueForSpeed(1.4);
#pragma once

class MVStrideCalibrationBins {
 public:
  static MVStrideCalibrationBins& sharedInstance() {
    static MVStrideCalibrationBins bins;
    return bins;
  }
  // `speed` in m/s.
  double kValueForSpeed(double /*speed*/) const { return 1.0; }
};
