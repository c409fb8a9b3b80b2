/*
 * Classifies feature vectors with one Gaussian per class and carries the result from query to
 * query as priors. A model comes from a text file or from arrays and is stored only once its
 * dimensions agree; the class count then bounds the loops over classes. For each query, classify
 * decays stale priors and computes posteriors, and updatePriors must follow, because it turns
 * those posteriors into the next priors and records the query time that the decay measures from.
 * Biasing changes the same priors between queries.
 */
#include "geofixd/Daemon/Providers/Motion/Activity/GXBayesianFilter.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "geofixd/Shared/GXLogInterface.h"

namespace {

// The pieces of one model line: split at every comma, a trailing comma
// adding nothing.
std::vector<std::string> pieces(std::string line) {
  // Files with CRLF line ends would otherwise leave the carriage return on the last class name,
  // and getClassIndex would not match it.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t comma = line.find(',', start);
    if (comma == std::string::npos) {
      // "a,b," gives two pieces and an empty line none, while "a,,b" gives three with an empty
      // middle one, which numbers() then rejects.
      if (start < line.size()) out.push_back(line.substr(start));
      break;
    }
    out.push_back(line.substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

// The numbers of one line; false when a piece does not read as a number.
bool numbers(const std::string& line, std::vector<double>& out) {
  out.clear();
  for (const std::string& p : pieces(line)) {
    std::istringstream in(p);
    double v = 0;
    // Extraction skips leading blanks and stops after the number, so " 2.5 x" reads as 2.5. On
    // failure out keeps the numbers read before the bad piece.
    if (!(in >> v)) return false;
    out.push_back(v);
  }
  return true;
}

// A descending ranking that stays a strict weak order whatever the values:
// a value that is not a number ranks last.
bool ranksBefore(const std::pair<double, int32_t>& a, const std::pair<double, int32_t>& b) {
  // Comparisons with a NaN are all false, which would break the ordering std::sort depends on, so
  // NaN is settled first. Equal values go to the lower class index, which makes the ranking
  // repeatable.
  const bool an = std::isnan(a.first), bn = std::isnan(b.first);
  if (an != bn) return bn;
  if (!an && a.first != b.first) return a.first > b.first;
  return a.second < b.second;
}

}  // namespace

GXBayesianFilter::GXBayesianFilter(const std::string& path, double normalQueryInterval, double decayTimeConstant,
                                   double* defaultPriors, int numPriors, double* transitionMtx, int numTransitions)
    : fNormalQueryInterval(normalQueryInterval),
      fDecayTimeConstant(decayTimeConstant),
      fMaxNormalQueryInterval(2.5 * normalQueryInterval) {
  GXLOG("Generic", kGXLogStatus, "Reading in filter file: %s\n", path.c_str());
  // Only a file that cannot be opened ends construction here. A file with a bad model goes on with
  // zero classes, so its state is still initialised, to empty vectors.
  if (!readModel(path)) return;
  if (defaultPriors != nullptr) {
    if (numPriors != fNumClasses)
      GXLOG_ERROR("Dimension of default priors doesn't match filter.");
    else
      fDefaultPriors.assign(defaultPriors, defaultPriors + numPriors);
  }
  if (transitionMtx != nullptr) {
    // The product is taken in 64 bits because the class count comes from the file and its square
    // can exceed an int.
    if (static_cast<int64_t>(numTransitions) != static_cast<int64_t>(fNumClasses) * fNumClasses)
      GXLOG_ERROR("Dimension of transition matrix doesn't match filter.");
    else
      fClassTransitionMtx.assign(transitionMtx, transitionMtx + numTransitions);
  }
  // This must come after the priors are accepted, since it copies the defaults into the current
  // priors.
  initializeState();
}

// Builds the filter from arrays, copying them, so the caller may release them afterwards. All
// checks come before the first member is written, so a rejected model leaves the class count at 0.
// Each mean must hold transformedDim values and each inverse covariance transformedDim squared,
// row by row; bare pointers carry no length, so this is the caller's duty.
GXBayesianFilter::GXBayesianFilter(int numClasses, int transformedDim, int queryDim,
                                   const std::vector<std::string>& classNames, const std::vector<double*>& classMeans,
                                   const std::vector<double*>& classInvCovs, double* classDenomenators,
                                   int numDenomenators, double* transformMtx, int numTransforms,
                                   double normalQueryInterval, double decayTimeConstant, double* defaultPriors,
                                   int numPriors, double* transitionMtx, int numTransitions)
    : fNormalQueryInterval(normalQueryInterval),
      fDecayTimeConstant(decayTimeConstant),
      fMaxNormalQueryInterval(2.5 * normalQueryInterval) {
  if (numClasses < 1 || transformedDim < 1 || queryDim < 1) {
    GXLOG_ERROR("Zero or negative dimention input.\n");
    return;
  }
  if (classMeans.size() != static_cast<size_t>(numClasses) || classInvCovs.size() != static_cast<size_t>(numClasses) ||
      classNames.size() != static_cast<size_t>(numClasses)) {
    GXLOG_ERROR("Mean or Cov dimention don't match.\n");
    return;
  }
  if (classDenomenators == nullptr || numDenomenators != numClasses) {
    GXLOG_ERROR("Input classDenomenators has wrong size!\n");
    return;
  }
  if (transformMtx == nullptr || static_cast<int64_t>(numTransforms) != static_cast<int64_t>(transformedDim) * queryDim) {
    GXLOG_ERROR("Input transformMtx has wrong size!\n");
    return;
  }
  for (int c = 0; c < numClasses; ++c) {
    if (classMeans[static_cast<size_t>(c)] == nullptr || classInvCovs[static_cast<size_t>(c)] == nullptr) {
      GXLOG_ERROR("Mean or Cov dimention don't match.\n");
      return;
    }
  }
  fNumClasses = numClasses;
  fTransformedDim = transformedDim;
  fQueryDim = queryDim;
  fClassNames = classNames;
  const size_t dim = static_cast<size_t>(transformedDim);
  for (int c = 0; c < numClasses; ++c) {
    const double* mean = classMeans[static_cast<size_t>(c)];
    const double* inv = classInvCovs[static_cast<size_t>(c)];
    fClassMeans.emplace_back(mean, mean + dim);
    fClassInvCovs.emplace_back(inv, inv + dim * dim);
  }
  fClassDenomenators.assign(classDenomenators, classDenomenators + numDenomenators);
  fTransformMtx.assign(transformMtx, transformMtx + numTransforms);
  // Priors of another length are passed over, and initializeState then falls back to equal ones.
  if (defaultPriors != nullptr && numPriors == numClasses) fDefaultPriors.assign(defaultPriors, defaultPriors + numPriors);
  if (transitionMtx != nullptr && static_cast<int64_t>(numTransitions) == static_cast<int64_t>(numClasses) * numClasses)
    fClassTransitionMtx.assign(transitionMtx, transitionMtx + numTransitions);
  initializeState();
}

void GXBayesianFilter::clearModel() {
  fNumClasses = 0;
  fClassNames.clear();
  fClassMeans.clear();
  fClassInvCovs.clear();
  fClassDenomenators.clear();
  fTransformMtx.clear();
}

// Returns false only when the file cannot be opened; a malformed model is logged and returns true
// with no classes loaded. The sections are read strictly in file order into locals.
bool GXBayesianFilter::readModel(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    GXLOG_ERROR("Can't open BayesianFilter model file\n");
    return false;
  }
  std::string line;
  std::vector<double> values;
  std::getline(in, line);
  // Only the first three fields count; a tool may note what wrote the file after them.
  {
    // A first line "4,2,6,some tool" becomes "4,2,6,", so free text after the third field never
    // reaches the number parser.
    std::vector<std::string> first = pieces(line);
    if (first.size() > 3) first.resize(3);
    std::string joined;
    for (const std::string& p : first) joined += p + ",";
    line = joined;
  }
  // The conditions are written as negated ranges so that a NaN fails them as well. The upper bound
  // has to hold before the casts below, because converting an out-of-range double to an integer is
  // undefined. A fraction is cut off: 2.7 classes count as 2.
  if (!numbers(line, values) || values.size() < 3 || !(values[0] >= 1 && values[1] >= 1 && values[2] >= 1) ||
      !(values[0] <= INT32_MAX && values[1] <= INT32_MAX && values[2] <= INT32_MAX)) {
    GXLOG_ERROR("Zero or negative dimention input.\n");
    return true;
  }
  const int32_t numClasses = static_cast<int32_t>(values[0]);
  const int32_t dim = static_cast<int32_t>(values[1]);
  const int32_t queryDim = static_cast<int32_t>(values[2]);
  bool complete = true;
  // One line of `expected` numbers; a missing, short, long or unreadable line
  // is reported under `message`.
  auto section = [&](int64_t expected, const char* message, std::vector<double>& out) {
    // A mismatch clears complete but need not stop the reading, so one load can report several bad
    // lines.
    if (!std::getline(in, line) || !numbers(line, out) || static_cast<int64_t>(out.size()) != expected) {
      GXLOG_ERROR("%s", message);
      complete = false;
      return in.good() || !line.empty();
    }
    return true;
  };

  if (!std::getline(in, line)) line.clear();
  std::vector<std::string> names = pieces(line);
  if (names.size() != static_cast<size_t>(numClasses)) {
    GXLOG_ERROR("Number of class names don't match.");
    complete = false;
  }
  // The class lines are read however many names there were, each reported on
  // its own, until the file ends.
  bool more = in.good();
  std::vector<std::vector<double>> means, invCovs;
  for (int32_t c = 0; more && c < numClasses; ++c) {
    more = section(dim, "Dimension of Class Mean doesn't match.", values);
    means.push_back(values);
  }
  // In 64 bits because a dimension of 50000 already gives 2.5 billion entries.
  const int64_t covCount = static_cast<int64_t>(dim) * dim;
  for (int32_t c = 0; more && c < numClasses; ++c) {
    more = section(covCount, "Dimension of Class InvCov doesn't match.", values);
    invCovs.push_back(values);
  }
  std::vector<double> denominators, transform;
  if (more) more = section(numClasses, "Dimension of Class Denomenators doesn't match.", denominators);
  // The result is not needed since no section follows; a failure still shows in complete.
  if (more) section(static_cast<int64_t>(dim) * queryDim, "Dimension of transformation matrix doesn't match.", transform);
  if (!more || means.size() != static_cast<size_t>(numClasses) || invCovs.size() != static_cast<size_t>(numClasses))
    complete = false;
  if (!complete) {
    // Short rows would be read past: a model that is not whole loads no classes.
    clearModel();
    return true;
  }
  // Members are assigned only here, after every section has matched, so the class count and the
  // rows it promises appear together.
  fNumClasses = numClasses;
  fTransformedDim = dim;
  fQueryDim = queryDim;
  fClassNames = std::move(names);
  fClassMeans = std::move(means);
  fClassInvCovs = std::move(invCovs);
  fClassDenomenators = std::move(denominators);
  fTransformMtx = std::move(transform);
  return true;
}

// Replaces only the defaults. The current priors keep their values until a decay, a reset through
// updatePriors(false, ...) or initializeState brings the new defaults in.
void GXBayesianFilter::setDefaultPriors(double* priors, int count) {
  if (priors == nullptr || count != fNumClasses) {
    GXLOG_ERROR("Input default priors has wrong size.\n");
    return;
  }
  fDefaultPriors.assign(priors, priors + count);
}

// The matrix is row-major, with the row as the class left and the column as the class entered, as
// calcNewPriors reads it. Each row should sum to 1 to keep the propagated priors at a total of 1.
void GXBayesianFilter::setClassTransitionMtx(double* matrix, int count) {
  if (matrix == nullptr || static_cast<int64_t>(count) != static_cast<int64_t>(fNumClasses) * fNumClasses) {
    GXLOG_ERROR("Input classTransitionMatrix has wrong size.\n");
    return;
  }
  fClassTransitionMtx.assign(matrix, matrix + count);
}

bool GXBayesianFilter::calcTransformedQuery(std::vector<double>& transformed, const std::vector<double>& query) const {
  if (query.size() != static_cast<size_t>(fQueryDim)) {
    GXLOG_ERROR("Query vector has the wrong size.\n");
    return false;
  }
  const size_t dim = static_cast<size_t>(fTransformedDim), qd = static_cast<size_t>(fQueryDim);
  transformed.assign(dim, 0.0);
  for (size_t i = 0; i < dim; ++i) {
    double sum = 0;
    for (size_t j = 0; j < qd; ++j) sum += fTransformMtx[i * qd + j] * query[j];
    transformed[i] = sum;
  }
  return true;
}

// Computes the quadratic form of (y - mean) with the inverse covariance, then factor * exp(-q /
// 2). The stored class value is multiplied in, not divided by. In one dimension with mean 0,
// inverse covariance 1 and y = 2, q is 4 and the result is the factor times 0.135.
double GXBayesianFilter::likelihood(int c, const std::vector<double>& y) const {
  const size_t dim = static_cast<size_t>(fTransformedDim);
  const std::vector<double>& mean = fClassMeans[static_cast<size_t>(c)];
  const std::vector<double>& inv = fClassInvCovs[static_cast<size_t>(c)];
  double q = 0;
  for (size_t i = 0; i < dim; ++i) {
    double row = 0;
    for (size_t j = 0; j < dim; ++j) row += (y[j] - mean[j]) * inv[i * dim + j];
    q += (y[i] - mean[i]) * row;
  }
  return fClassDenomenators[static_cast<size_t>(c)] * std::exp(-0.5 * q);
}

// A bad index or a query of the wrong length gives 0, the same value a very distant query can
// underflow to.
double GXBayesianFilter::calcClassLikelihood(int classIndex, const std::vector<double>& query) const {
  if (classIndex < 0 || classIndex >= fNumClasses) return 0;
  std::vector<double> y;
  if (!calcTransformedQuery(y, query)) return 0;
  return likelihood(classIndex, y);
}

// Multiplies likelihoods by priors, then normalises by their sum. Likelihoods 0.2 and 0.6 with
// priors 0.5 each give 0.1 and 0.3, evidence 0.4, posteriors 0.25 and 0.75, and class 1 ranks
// first. A query of the wrong length also returns true, so callers must look at the evidence,
// which is then 0.
bool GXBayesianFilter::calcPosteriors(const std::vector<double>& query) {
  std::vector<double> y;
  const bool valid = calcTransformedQuery(y, query);
  const size_t n = static_cast<size_t>(fNumClasses);
  std::vector<double>& joint = fPosteriors;
  joint.assign(n, 0.0);
  fEvidence = 0;
  for (size_t c = 0; c < n; ++c) {
    joint[c] = valid ? likelihood(static_cast<int>(c), y) * fPriors[c] : 0.0;
    fEvidence += joint[c];
  }
  fSortedPosteriors.resize(n);
  // With no evidence the posteriors mean nothing (the owner rejects such a
  // query); they stay 0 rather than not-a-number.
  const bool scored = fEvidence > 0;
  for (size_t c = 0; c < n; ++c) {
    joint[c] = scored ? joint[c] / fEvidence : 0.0;
    fSortedPosteriors[c] = {joint[c], static_cast<int32_t>(c)};
  }
  std::sort(fSortedPosteriors.begin(), fSortedPosteriors.end(), ranksBefore);
  return true;
}

// Pulls the priors toward the defaults after a long gap. With interval 5.12 the limit is 12.8; for
// a decay constant of 128 and a gap of 140.8, w is exp(-1) = 0.368, so a prior of 0.9 with default
// 0.5 becomes about 0.647. The last query time is left alone, so classifying again without
// updatePriors decays again.
void GXBayesianFilter::decayPriors(double time) {
  if (!(fNormalQueryInterval > 0 && fDecayTimeConstant > 0 && fLastQueryTime > 0)) return;
  const double dt = time - fLastQueryTime;
  if (!(dt > fMaxNormalQueryInterval)) return;
  // Measuring from the limit makes w start at 1, so the priors do not jump when the gap first
  // exceeds it.
  const double w = std::exp(-(dt - fMaxNormalQueryInterval) / fDecayTimeConstant);
  for (size_t i = 0; i < fPriors.size(); ++i) fPriors[i] = w * fPriors[i] + (1 - w) * fDefaultPriors[i];
}

bool GXBayesianFilter::classify(const std::vector<double>& query, std::vector<double>& posteriors, double& evidence,
                                double time) {
  posteriors.clear();
  evidence = 0;
  // Decay has to precede the scoring, which multiplies by the priors.
  decayPriors(time);
  calcPosteriors(query);
  posteriors = fPosteriors;
  evidence = fEvidence;
  return true;
}

void GXBayesianFilter::updatePriors(bool propagate, double time) {
  fLastQueryTime = time;
  if (propagate)
    calcNewPriors();
  else
    fPriors = fDefaultPriors;
}

// Turns the last posteriors into priors. Without a matrix they are copied, and a near-certain
// result is blended with a trace of the defaults: a prior of exactly 0 could never recover,
// because each posterior is a product with its prior.
bool GXBayesianFilter::calcNewPriors() {
  const size_t n = static_cast<size_t>(fNumClasses);
  if (fClassTransitionMtx.empty()) {
    fPriors = fPosteriors;
    if (!fSortedPosteriors.empty() && fSortedPosteriors[0].first > 0.9999999999)
      for (size_t i = 0; i < n; ++i) fPriors[i] = 0.9999999999 * fPriors[i] + 1e-10 * fDefaultPriors[i];
    return true;
  }
  double total = 0;
  for (size_t i = 0; i < n; ++i) {
    double p = 0;
    // Sums over the classes left, j, for the class entered, i. Rows (0.9, 0.1) and (0.2, 0.8) with
    // posteriors 0.5 and 0.5 give priors 0.55 and 0.45.
    for (size_t j = 0; j < n; ++j) p += fClassTransitionMtx[j * n + i] * fPosteriors[j];
    fPriors[i] = p;
    total += p;
  }
  // The negated form also catches a NaN total. All-zero posteriors, left by a query without
  // evidence, total 0 and end up here too.
  if (!(std::fabs(total - 1.0) <= 1e-4)) {
    GXLOG_ERROR("Applying classTransitionMtx resulted in non-unit total prior probabilities.\n");
    return false;
  }
  return true;
}

int32_t GXBayesianFilter::getClassIndex(const std::string& name) const {
  for (size_t i = 0; i < fClassNames.size(); ++i)
    if (fClassNames[i] == name) return static_cast<int32_t>(i);
  return -1;
}

// Moves the given share of the remaining probability to one class and scales the others down,
// which keeps a total of 1. Priors 0.2, 0.5, 0.3 with class 0 and weight 0.5 become 0.6, 0.25,
// 0.15. The weight should lie between 0 and 1.
void GXBayesianFilter::biasClass(int classIndex, double time, double weight) {
  if (classIndex < 0 || classIndex >= static_cast<int>(fPriors.size())) return;
  for (size_t i = 0; i < fPriors.size(); ++i) {
    if (static_cast<int>(i) == classIndex)
      fPriors[i] += (1 - fPriors[i]) * weight;
    else
      fPriors[i] *= 1 - weight;
  }
  // The bias counts as fresh knowledge, so the next decay is measured from it.
  fLastQueryTime = time;
}

void GXBayesianFilter::biasClassByName(const std::string& name, double time, double weight) {
  const int32_t index = getClassIndex(name);
  if (index >= 0 && time >= 0) biasClass(index, time, weight);
}

// Returns the filter to its state before any query while keeping the model and any given default
// priors; missing ones become equal, 0.25 each for four classes. Index -1 marks a ranking not yet
// computed, and time -1 keeps decayPriors idle until a time is recorded.
void GXBayesianFilter::initializeState() {
  const size_t n = static_cast<size_t>(fNumClasses);
  if (fDefaultPriors.empty() && n > 0) fDefaultPriors.assign(n, 1.0 / static_cast<double>(n));
  fPriors = fDefaultPriors;
  fPosteriors.assign(n, 0.0);
  fSortedPosteriors.assign(n, {0.0, -1});
  fEvidence = 0;
  fLastQueryTime = -1;
}
