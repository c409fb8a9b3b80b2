// gx-motion-model: trains the compiled-in model of the motion library's
// tiered classifier from the project's own generated, labelled streams.
//
// For each class it runs tools/gx-sensorgen's model of that class with the
// stated seeds, feeds the 100-per-second accelerometer samples through the
// library's accelerometer processor and companion feature set as the
// coprocessor emulation does (a processing step every 32 samples, a window
// every 128 samples at 50 per second), keeps each window's 25 features, fits
// an 8-dimensional discriminant transform (Fisher's criterion, with Eigen) and
// one Gaussian per class in it, and writes geofixd/Quillet/
// MVTieredClassifierModel.cpp. The labels, priors and class order are the
// library's; the command and seeds go into the file's header, and the same
// command writes the same bytes.
//
//   gx-motion-model --source . --out geofixd/Quillet/MVTieredClassifierModel.cpp
//   gx-motion-model --source . --check geofixd/Quillet/MVTieredClassifierModel.cpp
#include <Eigen/Dense>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionActivity.h"
#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionCalc.h"
#include "geofixd/Quillet/MVAccelerometerProcessor.h"
#include "geofixd/Quillet/MVMotionFeaturesCompanion.h"
#include "geofixd/Quillet/MVRunningBuffer3d.h"

namespace {

constexpr int kClasses = 9;
constexpr int kDim = 8;
constexpr int kQuery = MVMotionFeaturesCompanion::kFeatureCount;

struct ClassSpec {
  const char* model;  // gx-sensorgen model
  const char* label;  // the library's label, as source text
};
// The library's class order (MVTieredClassifier's index).
constexpr ClassSpec kSpecs[kClasses] = {
    {"cycling-chassis", "MVMotionContext::kTypeCyclingChassis"},
    {"cycling-leg", "MVMotionContext::kTypeCyclingLeg"},
    {"cycling-torso", "MVMotionContext::kTypeCyclingTorso"},
    {"driving-arm", "MVMotionContext::kTypeDrivingArm"},
    {"driving-stowed", "MVMotionContext::kTypeDrivingStowed"},
    {"running", "MVMotionContext::kTypeRunning"},
    {"walking", "MVMotionContext::kTypeWalking"},
    {"walking-slow", "MVMotionContext::kTypeWalkingSlow"},
    {"semi-stationary", "MVMotionContext::kTypeSemiStationary"},
};

struct Options {
  std::string source = ".";
  std::string out;
  std::string check;
  int seconds = 120;
  std::vector<int> seeds = {1, 2, 3};
};

struct Sample {
  double t;
  float x, y, z;
};

std::vector<Sample> generate(const Options& o, const char* model, int seed) {
  char dir[] = "/tmp/gx-motion-model.XXXXXX";
  if (mkdtemp(dir) == nullptr) throw std::runtime_error("mkdtemp failed");
  const std::string command = "python3 '" + o.source + "/tools/gx-sensorgen/gx-sensorgen' --model " + model +
                              " --seconds " + std::to_string(o.seconds) + " --seed " + std::to_string(seed) +
                              " --sensors accelerometer --out '" + dir + "' >/dev/null";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("gx-sensorgen failed: " + command);
  std::vector<Sample> samples;
  std::ifstream in(std::string(dir) + "/samples.txt");
  std::string line;
  while (std::getline(in, line)) {
    Sample s{};
    if (std::sscanf(line.c_str(), "Type,Accelerometer,x,%f,y,%f,z,%f,timestamp,%lf", &s.x, &s.y, &s.z, &s.t) == 4)
      samples.push_back(s);
  }
  std::system(("rm -rf '" + std::string(dir) + "'").c_str());
  return samples;
}

// The feature vectors of one stream's classification windows (finite ones).
std::vector<Eigen::VectorXd> windows(const std::vector<Sample>& samples) {
  MVAccelWindow window;
  MVAccelerometerProcessor processor(&window);
  MVMotionFeaturesCompanion features;
  processor.addConsumer(&features);
  std::vector<Eigen::VectorXd> out;
  int seen = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    window.x.push(samples[i].x);
    window.y.push(samples[i].y);
    window.z.push(samples[i].z);
    window.timestamp = static_cast<uint64_t>(std::llround(samples[i].t * 1e6));
    if ((i + 1) % 32 != 0) continue;
    processor.computeAccelerationStatistics();
    if (processor.isReady(128)) {
      processor.computeRotationStatistics();
      processor.computeFrequencyFeatures();
      // The first windows pair with no earlier spectrum.
      if (features.hasFeatures() && ++seen > 2) {
        const float* f = features.getFeatures();
        Eigen::VectorXd v(kQuery);
        bool finite = true;
        for (int k = 0; k < kQuery; ++k) {
          v[k] = f[k];
          finite = finite && std::isfinite(f[k]);
        }
        if (finite) out.push_back(v);
      }
    }
    if (processor.isReady(256)) processor.clearSampleCounter();
  }
  return out;
}

std::string number(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.7g", static_cast<double>(static_cast<float>(v)));
  std::string s = text;
  if (s.find_first_of(".en") == std::string::npos) s += ".0";
  if (s == "-0.0" || s == "-0") s = "0.0";
  return s + "f";
}

void row(std::ostringstream& o, const std::vector<double>& values, int perLine) {
  for (size_t i = 0; i < values.size(); ++i) {
    o << (i % static_cast<size_t>(perLine) == 0 ? "\n     " : "") << " " << number(values[i]) << ",";
  }
}

// A discriminant transform and one Gaussian per class in its space.
struct Fit {
  std::vector<double> transform;  // dim x query, row-major, single-precision values
  std::vector<double> means, invCovs, denominators;
};

// Fisher's discriminants of `data` (one list of feature vectors per class):
// the `dim` leading ones, each scaled to unit pooled within-class variance and
// signed so that its largest weight is positive, rounded to single precision
// (what the classifiers compute with); then each class's Gaussian fitted to
// that projection, with a floor under each variance so that no class is a
// needle.
Fit fit(const std::vector<std::vector<Eigen::VectorXd>>& data, int dim) {
  const int classes = static_cast<int>(data.size());
  const int query = static_cast<int>(data[0][0].size());
  size_t total = 0;
  Eigen::VectorXd mean = Eigen::VectorXd::Zero(query);
  for (const auto& d : data)
    for (const auto& v : d) {
      mean += v;
      ++total;
    }
  mean /= static_cast<double>(total);
  Eigen::VectorXd scale = Eigen::VectorXd::Zero(query);
  for (const auto& d : data)
    for (const auto& v : d) scale += (v - mean).cwiseAbs2();
  for (int k = 0; k < query; ++k) {
    scale[k] = std::sqrt(scale[k] / static_cast<double>(total));
    if (!(scale[k] > 1e-12)) scale[k] = 1;  // a constant feature: left as it is
  }
  // Within- and between-class scatter of the standardised features.
  Eigen::MatrixXd sw = Eigen::MatrixXd::Zero(query, query), sb = Eigen::MatrixXd::Zero(query, query);
  for (const auto& d : data) {
    Eigen::VectorXd m = Eigen::VectorXd::Zero(query);
    for (const auto& v : d) m += (v - mean).cwiseQuotient(scale);
    m /= static_cast<double>(d.size());
    for (const auto& v : d) {
      const Eigen::VectorXd z = (v - mean).cwiseQuotient(scale) - m;
      sw += z * z.transpose();
    }
    sb += static_cast<double>(d.size()) * m * m.transpose();
  }
  sw += Eigen::MatrixXd::Identity(query, query) * (1e-3 * sw.trace() / query);
  Eigen::GeneralizedSelfAdjointEigenSolver<Eigen::MatrixXd> solver(sb, sw);
  if (solver.info() != Eigen::Success) throw std::runtime_error("the discriminant eigenproblem failed");
  Fit out;
  const double pooled = std::sqrt(static_cast<double>(total - static_cast<size_t>(classes)));
  Eigen::MatrixXd w(dim, query);
  for (int i = 0; i < dim; ++i) {
    Eigen::VectorXd v = solver.eigenvectors().col(query - 1 - i) * pooled;
    Eigen::Index at = 0;
    v.cwiseAbs().maxCoeff(&at);
    if (v[at] < 0) v = -v;
    w.row(i) = v.cwiseQuotient(scale).transpose();  // on the raw features
  }
  for (int i = 0; i < dim; ++i)
    for (int k = 0; k < query; ++k) out.transform.push_back(static_cast<float>(w(i, k)));
  Eigen::MatrixXd wf(dim, query);
  for (int i = 0; i < dim; ++i)
    for (int k = 0; k < query; ++k) wf(i, k) = out.transform[static_cast<size_t>(i * query + k)];
  for (const auto& d : data) {
    std::vector<Eigen::VectorXd> y;
    Eigen::VectorXd m = Eigen::VectorXd::Zero(dim);
    for (const auto& v : d) {
      y.push_back(wf * v);
      m += y.back();
    }
    m /= static_cast<double>(y.size());
    Eigen::MatrixXd cov = Eigen::MatrixXd::Zero(dim, dim);
    for (const auto& v : y) cov += (v - m) * (v - m).transpose();
    cov /= static_cast<double>(y.size() > 1 ? y.size() - 1 : 1);
    cov += Eigen::MatrixXd::Identity(dim, dim) * 0.05;
    const Eigen::MatrixXd inv = cov.inverse();
    for (int i = 0; i < dim; ++i) out.means.push_back(m[i]);
    for (int i = 0; i < dim; ++i)
      for (int j = 0; j < dim; ++j) out.invCovs.push_back(0.5 * (inv(i, j) + inv(j, i)));
    out.denominators.push_back(1.0 / std::sqrt(std::pow(2 * M_PI, dim) * cov.determinant()));
  }
  return out;
}

std::string train(const Options& o, const std::string& command) {
  std::vector<std::vector<Eigen::VectorXd>> data(kClasses);
  for (int c = 0; c < kClasses; ++c)
    for (int seed : o.seeds) {
      auto w = windows(generate(o, kSpecs[c].model, seed));
      data[static_cast<size_t>(c)].insert(data[static_cast<size_t>(c)].end(), w.begin(), w.end());
    }
  const Fit f = fit(data, kDim);
  const std::vector<double>& means = f.means;
  const std::vector<double>& invCovs = f.invCovs;
  const std::vector<double>& denominators = f.denominators;
  const std::vector<double>& transform = f.transform;

  std::ostringstream s;
  s << "// The compiled-in model of MVTieredClassifier, written by tools/gx-motion-model; do not edit.\n"
       "//\n"
       "// Trained on synthetic streams only: tools/gx-sensorgen's stated models of the nine\n"
       "// classes, run through the library's accelerometer processor and companion feature set.\n"
       "// It claims no accuracy on real motion.\n"
       "//\n"
       "// Command: " << command << "\n"
       "// Streams: " << o.seconds << " s of each class model, seeds";
  for (int seed : o.seeds) s << " " << seed;
  s << "; windows per class:";
  for (const auto& d : data) s << " " << d.size();
  s << "\n#include \"geofixd/Quillet/MVMotionContext.h\"\n"
       "#include \"geofixd/Quillet/MVTieredClassifier.h\"\n\n"
       "const FilterParams kMVTieredClassifierModel = {\n"
       "    {9, 8, 25},\n"
       "    {0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f},\n"
       "    {";
  for (int c = 0; c < kClasses; ++c) s << (c == 0 ? "" : ", ") << kSpecs[c].label;
  s << "},\n    // means, 8 per class\n    {";
  row(s, means, 8);
  s << "\n    },\n    // inverse covariances, 8 x 8 per class\n    {";
  row(s, invCovs, 8);
  s << "\n    },\n    // normalising factors\n    {";
  row(s, denominators, 9);
  s << "\n    },\n    // transform, 8 x 25\n    {";
  row(s, transform, 5);
  s << "\n    },\n    nullptr,\n};\n";
  return s.str();
}

// The two tiers of the accelerometer motion classifier: the first tier's
// last class stands for the second tier.
const char* const kTier1[4] = {"Running", "Walking", "DrivingMounted", "Tier2"};
const char* const kTier2[4] = {"WalkingSlow", "VehicularInHand", "DrivingOther", "SemiStationary"};
constexpr int kTierQuery = 30;
constexpr int kTierDim = 3;

std::string csvNumber(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.9g", v);
  return std::string(text) == "-0" ? "0" : text;
}

// One tier file in the Bayesian filter's model format; line 1 carries the
// command after the three dimensions (the reader ignores further fields).
std::string tierFile(const char* const (&names)[4], const Fit& f, const std::string& command) {
  std::ostringstream s;
  s << 4 << "," << kTierDim << "," << kTierQuery << "," << command << "\n";
  for (int c = 0; c < 4; ++c) s << (c ? "," : "") << names[c];
  s << "\n";
  auto line = [&](const std::vector<double>& v, size_t first, size_t count) {
    for (size_t i = 0; i < count; ++i) s << (i ? "," : "") << csvNumber(v[first + i]);
    s << "\n";
  };
  for (size_t c = 0; c < 4; ++c) line(f.means, c * kTierDim, kTierDim);
  for (size_t c = 0; c < 4; ++c) line(f.invCovs, c * kTierDim * kTierDim, kTierDim * kTierDim);
  line(f.denominators, 0, 4);
  line(f.transform, 0, static_cast<size_t>(kTierDim * kTierQuery));
  return s.str();
}

using Labelled = std::map<std::string, std::vector<Eigen::VectorXd>>;

// The two tier files from labelled 30-value feature vectors: the first
// tier's last class gathers every class of the second.
int fitTiers(Labelled& byName, const std::string& dir, const std::string& prefix, const std::string& command) {
  auto take = [&](const char* name) -> std::vector<Eigen::VectorXd>& {
    auto found = byName.find(name);
    if (found == byName.end() || found->second.size() < 2)
      throw std::runtime_error(std::string("too few vectors of ") + name);
    return found->second;
  };
  std::vector<std::vector<Eigen::VectorXd>> tier1(4), tier2(4);
  for (int c = 0; c < 3; ++c) tier1[static_cast<size_t>(c)] = take(kTier1[c]);
  for (int c = 0; c < 4; ++c) {
    tier2[static_cast<size_t>(c)] = take(kTier2[c]);
    tier1[3].insert(tier1[3].end(), tier2[static_cast<size_t>(c)].begin(), tier2[static_cast<size_t>(c)].end());
  }
  std::ofstream(dir + "/" + prefix + "1.csv", std::ios::binary) << tierFile(kTier1, fit(tier1, kTierDim), command);
  std::ofstream(dir + "/" + prefix + "2.csv", std::ios::binary) << tierFile(kTier2, fit(tier2, kTierDim), command);
  return 0;
}

// Labelled 30-value feature vectors ("Name,v0,...,v29" a line; '#' starts a
// comment) into the two tier files.
int writeTiers(const std::string& features, const std::string& dir, const std::string& prefix,
               const std::string& command) {
  std::ifstream in(features);
  if (!in) throw std::runtime_error("cannot read " + features);
  Labelled byName;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name, value;
    std::getline(fields, name, ',');
    Eigen::VectorXd v(kTierQuery);
    int k = 0;
    while (std::getline(fields, value, ',')) {
      char* end = nullptr;
      const double d = std::strtod(value.c_str(), &end);
      if (k >= kTierQuery || end == value.c_str() || !std::isfinite(d))
        throw std::runtime_error(features + ":" + std::to_string(number) + ": not 30 finite numbers");
      v[k++] = d;
    }
    if (k != kTierQuery) throw std::runtime_error(features + ":" + std::to_string(number) + ": not 30 numbers");
    byName[name].push_back(v);
  }
  return fitTiers(byName, dir, prefix, command);
}

// The generated streams of the seven window classes, as the accelerometer
// motion classifier sees them.
struct TierSpec {
  const char* name;   // class of the tier files
  const char* model;  // gx-sensorgen model
  int32_t type;       // the activity type the classifier reports for it
  double gpsSpeed;    // m/s of the check's GPS fixes; 0 for none
};
constexpr TierSpec kTierSpecs[] = {
    {"Running", "running", GXMotionActivity::kTypeRunning, 0},
    {"Walking", "walking", GXMotionActivity::kTypeWalking, 0},
    // A mounted device rides too smoothly to leave static without the GPS speed.
    {"DrivingMounted", "driving", GXMotionActivity::kTypeDriving, 15},
    {"WalkingSlow", "walking-slow", GXMotionActivity::kTypeWalkingSlow, 0},
    {"VehicularInHand", "driving-arm", GXMotionActivity::kTypeVehicularInHand, 0},
    {"DrivingOther", "driving-stowed", GXMotionActivity::kTypeDrivingOther, 0},
    {"SemiStationary", "semi-stationary", GXMotionActivity::kTypeSemiStationary, 0},
};

// The stream at 50 per second (every other sample of the generator's 100).
std::vector<Sample> at50Hz(const std::vector<Sample>& samples) {
  std::vector<Sample> out;
  for (size_t i = 0; i < samples.size(); i += 2) out.push_back(samples[i]);
  return out;
}

// The features of each whole 256-sample window of one stream, computed by
// the classifier's own window steps.
std::vector<Eigen::VectorXd> tierWindows(const std::vector<Sample>& samples) {
  std::vector<Eigen::VectorXd> out;
  for (size_t start = 0; start + 256 <= samples.size(); start += 256) {
    std::vector<std::vector<float>> window;
    for (size_t j = start; j < start + 256; ++j) window.push_back({samples[j].x, samples[j].y, samples[j].z});
    std::vector<double> f;
    if (!GXMotionCalc::computeWindowFeatures(window, f)) continue;
    Eigen::VectorXd v(kTierQuery);
    for (int k = 0; k < kTierQuery; ++k) v[k] = f[static_cast<size_t>(k)];
    out.push_back(v);
  }
  return out;
}

int generateTiers(const Options& o, const std::string& dir, const std::string& prefix, const std::string& command) {
  Labelled byName;
  for (const TierSpec& spec : kTierSpecs)
    for (int seed : o.seeds) {
      auto w = tierWindows(at50Hz(generate(o, spec.model, seed)));
      byName[spec.name].insert(byName[spec.name].end(), w.begin(), w.end());
    }
  return fitTiers(byName, dir, prefix, command);
}

// Held-out streams of each class through a classifier over the tier files:
// each class's decisions by type; it fails when a class's most frequent
// moving decision is not its own type.
int checkTiers(const Options& o, const std::string& dir, int seed) {
  int failures = 0;
  for (const TierSpec& spec : kTierSpecs) {
    GXMotionCalc calc(dir);
    if (!calc.isClassificationAvailable()) throw std::runtime_error("no usable tier files in " + dir);
    calc.reset();
    std::map<int32_t, int> seen;
    double lastFix = -1;
    for (const Sample& s : at50Hz(generate(o, spec.model, seed))) {
      const double now = 7e8 + s.t;
      if (spec.gpsSpeed > 0 && (lastFix < 0 || now - lastFix >= 1)) {
        calc.setGpsSpeed(spec.gpsSpeed, 0.5, now);
        lastFix = now;
      }
      calc.accelerometerInput(s.x, s.y, s.z, s.t, now);
      if (calc.isIntervalDone()) ++seen[calc.getMotionState().type];
    }
    int32_t top = GXMotionActivity::kTypeUnknown;
    int topCount = 0;
    std::cout << spec.name << ":";
    for (const auto& [type, n] : seen) {
      std::cout << " " << GXMotionActivity::activityTypeToString(type) << " " << n;
      if (!GXMotionActivity::isTypeStatic(type) && n > topCount) {
        top = type;
        topCount = n;
      }
    }
    const bool ok = top == spec.type;
    std::cout << (ok ? "" : " (expected mostly ") << (ok ? "" : GXMotionActivity::activityTypeToString(spec.type))
              << (ok ? "" : ")") << "\n";
    failures += ok ? 0 : 1;
  }
  return failures == 0 ? 0 : 1;
}

int usage() {
  std::cerr << "usage: gx-motion-model [--source DIR] [--seconds N] [--seeds A,B,...] (--out FILE | --check FILE)\n"
               "       gx-motion-model --tier-features FILE --tier-out DIR [--tier-prefix FilterTier]\n"
               "       gx-motion-model [--source DIR] [--seconds N] [--seeds A,B,...] --tier-generate DIR\n"
               "         [--tier-prefix FilterTier]\n"
               "       gx-motion-model [--source DIR] [--seconds N] --tier-check DIR [--tier-seed N]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::string command = "gx-motion-model";
  std::string tierFeatures, tierOut, tierPrefix = "FilterTier", tierGenerate, tierCheck;
  int tierSeed = 101;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return usage();
    const std::string v = argv[++i];
    if (a == "--source") {
      o.source = v;
      continue;  // the source folder does not change the bytes
    } else if (a == "--out") {
      o.out = v;
      continue;
    } else if (a == "--check") {
      o.check = v;
      continue;
    } else if (a == "--tier-features") {
      tierFeatures = v;
    } else if (a == "--tier-out") {
      tierOut = v;
      continue;
    } else if (a == "--tier-generate") {
      tierGenerate = v;
      continue;  // the output folder does not change the bytes
    } else if (a == "--tier-check") {
      tierCheck = v;
      continue;
    } else if (a == "--tier-seed") {
      tierSeed = std::atoi(v.c_str());
    } else if (a == "--tier-prefix") {
      tierPrefix = v;
    } else if (a == "--seconds") {
      o.seconds = std::atoi(v.c_str());
      if (o.seconds < 10) return usage();
    } else if (a == "--seeds") {
      o.seeds.clear();
      std::istringstream in(v);
      std::string part;
      while (std::getline(in, part, ',')) o.seeds.push_back(std::atoi(part.c_str()));
      if (o.seeds.empty()) return usage();
    } else {
      return usage();
    }
    command += " " + a + " " + v;
  }
  if (!tierGenerate.empty() || !tierCheck.empty()) {
    if (tierPrefix.find('/') != std::string::npos) return usage();
    for (char& ch : command)
      if (ch == ',') ch = ';';
    try {
      if (!tierGenerate.empty()) return generateTiers(o, tierGenerate, tierPrefix, command + " --tier-generate DIR");
      return checkTiers(o, tierCheck, tierSeed);
    } catch (const std::exception& e) {
      std::cerr << "gx-motion-model: " << e.what() << "\n";
      return 1;
    }
  }
  if (!tierFeatures.empty() || !tierOut.empty()) {
    if (tierFeatures.empty() || tierOut.empty() || tierPrefix.find('/') != std::string::npos) return usage();
    try {
      // No comma in line 1's command field: it would split into more fields.
      for (char& ch : command)
        if (ch == ',') ch = ';';
      return writeTiers(tierFeatures, tierOut, tierPrefix, command);
    } catch (const std::exception& e) {
      std::cerr << "gx-motion-model: " << e.what() << "\n";
      return 1;
    }
  }
  if (o.out.empty() == o.check.empty()) return usage();
  command += " --out geofixd/Quillet/MVTieredClassifierModel.cpp";
  try {
    const std::string text = train(o, command);
    if (!o.check.empty()) {
      std::ifstream in(o.check, std::ios::binary);
      std::ostringstream have;
      have << in.rdbuf();
      if (have.str() != text) {
        std::cerr << "gx-motion-model: " << o.check << " differs from what the recorded command writes\n";
        return 1;
      }
      return 0;
    }
    std::ofstream(o.out, std::ios::binary) << text;
  } catch (const std::exception& e) {
    std::cerr << "gx-motion-model: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
