// Test support of the motion library: accelerometer streams written by
// tools/gx-sensorgen from its stated models, windows filled from them, and
// sums of sines whose spectra the tests compute from the sines themselves.
//
//   auto walk = mvtest::generatedAccelerometer("walking", 30, 7);
//   MVAccelWindow window;
//   mvtest::fill(window, walk, 0);
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "geofixd/Quillet/MVFFTProcessor.h"
#include "platform/testing/ShellQuote.h"
#include "platform/testing/TempPattern.h"

namespace mvtest {

struct AccelSample {
  double t;
  float x, y, z;
};

struct PressureSample {
  double t;
  float kPa;
};

// A generated recording: its accelerometer samples (100 per second), its
// pressure samples and the step count the generator states (-1: none).
struct Recording {
  std::vector<AccelSample> accel;
  std::vector<PressureSample> pressure;
  long steps = -1;
};

inline Recording generatedRecording(const std::string& model, int seconds, int seed, const std::string& sensors,
                                    double pressureRate = 1.0) {
  const char* source = std::getenv("GX_SOURCE_DIR");
  const std::string tool = std::string(source != nullptr ? source : ".") + "/tools/gx-sensorgen/gx-sensorgen";
  const std::string out = plat::testing::scratchFolderRemovedAtExit("mv_sensorgen.XXXXXX");
  const std::string command = "python3 " + plat::testing::shellQuoted(tool) + " --model " + model + " --seconds " +
                              std::to_string(seconds) + " --seed " + std::to_string(seed) + " --pressure-rate " +
                              std::to_string(pressureRate) + " --sensors " + sensors + " --out " +
                              plat::testing::shellQuoted(out) + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("gx-sensorgen failed: " + command);
  Recording r;
  std::ifstream in(out + "/samples.txt");
  std::string line;
  while (std::getline(in, line)) {
    AccelSample s{};
    PressureSample p{};
    float temperature = 0;
    if (std::sscanf(line.c_str(), "Type,Accelerometer,x,%f,y,%f,z,%f,timestamp,%lf", &s.x, &s.y, &s.z, &s.t) == 4)
      r.accel.push_back(s);
    else if (std::sscanf(line.c_str(), "Type,Pressure,pressure,%f,temperature,%f,timestamp,%lf", &p.kPa, &temperature,
                         &p.t) == 3)
      r.pressure.push_back(p);
  }
  std::ifstream truth(out + "/truth.json");
  while (std::getline(truth, line))
    if (std::sscanf(line.c_str(), " \"steps\": %ld", &r.steps) == 1) break;
  return r;
}

// The accelerometer samples (100 per second) of a generated recording.
inline std::vector<AccelSample> generatedAccelerometer(const std::string& model, int seconds, int seed) {
  return generatedRecording(model, seconds, seed, "accelerometer").accel;
}

// Pushes samples first .. first + 255 into the window (100 per second).
inline void fill(MVAccelWindow& window, const std::vector<AccelSample>& samples, size_t first) {
  for (size_t i = first; i < first + kFFTWindowSize && i < samples.size(); ++i) {
    window.x.push(samples[i].x);
    window.y.push(samples[i].y);
    window.z.push(samples[i].z);
    window.timestamp = static_cast<uint64_t>(samples[i].t * 1e6);
  }
}

struct Sine {
  double frequency;  // Hz
  double amplitude;
  double phase = 0;
};

inline double sines(const std::vector<Sine>& parts, double t) {
  double v = 0;
  for (const Sine& s : parts) v += s.amplitude * std::sin(2 * M_PI * s.frequency * t + s.phase);
  return v;
}

// The magnitude a sine of whole bin k brings to bin k of a 256-point window:
// sqrt((128 a)^2 / 256) = 8 a.
inline double binMagnitude(double amplitude) { return 8.0 * amplitude; }

}  // namespace mvtest
