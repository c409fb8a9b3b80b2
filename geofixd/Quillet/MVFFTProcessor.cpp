/*
 * Links each constructed processor into an intrusive list through its own next field, so joining
 * needs no node allocation. The constructor and destructor edit the list and the static queries
 * read it, each holding the one mutex for its whole body; it is not recursive, so none of them may
 * call another while holding it. The virtual defaults leave a bare processor inert, and the bin
 * helpers keep no state.
 */
#include "geofixd/Quillet/MVFFTProcessor.h"

#include <mutex>

#include "geofixd/Quillet/MVLibraryCheck.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace {

// Immortal: processors are members of objects that live until exit.
std::mutex& listMutex() {
  static std::mutex& m = *new std::mutex;
  return m;
}
MVFFTProcessor*& listHead() {
  static MVFFTProcessor* head = nullptr;
  return head;
}

}  // namespace

MVFFTProcessor::MVFFTProcessor() {
  std::lock_guard<std::mutex> lock(listMutex());
  next = listHead();
  listHead() = this;
}

MVFFTProcessor::~MVFFTProcessor() {
  GXLOG("Generic", kGXLogStatus,
        "MVFFTProcessor is being cleaned up.  Subsequent calls to GXAccelerometerProcessor::computeFrequencyFeatures "
        "will lead to undefined behavior.\n");
  std::lock_guard<std::mutex> lock(listMutex());
  // Walks the links rather than the nodes, so the head needs no special case: with c, b, a listed,
  // removing b points c's next at a.
  for (MVFFTProcessor** link = &listHead(); *link != nullptr; link = &(*link)->next) {
    if (*link == this) {
      *link = next;
      break;
    }
  }
}

size_t MVFFTProcessor::processorCount() {
  std::lock_guard<std::mutex> lock(listMutex());
  size_t n = 0;
  for (const MVFFTProcessor* p = listHead(); p != nullptr; p = p->next) ++n;
  return n;
}

bool MVFFTProcessor::isListed(const MVFFTProcessor* processor) {
  std::lock_guard<std::mutex> lock(listMutex());
  // Only addresses are compared, so a destroyed processor's pointer is never followed; a new
  // processor at the same address would answer true.
  for (const MVFFTProcessor* p = listHead(); p != nullptr; p = p->next)
    if (p == processor) return true;
  return false;
}

MVFFTProcessor* MVFFTProcessor::head() {
  std::lock_guard<std::mutex> lock(listMutex());
  return listHead();
}

bool MVFFTProcessor::supportsRate(int) { return false; }

void MVFFTProcessor::processSamples(const MVAccelWindow&, const FrequencyData&, const FrequencyData&,
                                    const FrequencyData&, const FrequencyData&) {}

bool MVFFTProcessor::wantsWindowedSpectrum(int) { return false; }

int MVFFTProcessor::idxRound(scalar_32 arg) {
  MV_CHECK(arg >= 0.0, "arg,%f.", static_cast<double>(arg));
  return static_cast<int>(arg + 0.5f);
}

int MVFFTProcessor::idxCeil(scalar_32 arg) {
  MV_CHECK(arg >= 0.f, "arg,%f.", static_cast<double>(arg));
  return static_cast<int>(arg + 1.f);
}

float MVFFTProcessor::frequencyToBin(int rate, int binCount, float frequency) {
  const float bin = frequency / binWidth(rate, binCount);
  const float last = static_cast<float>(binCount - 1);
  // At rate 100 with 128 bins, 60 Hz works out as bin 153.6 and is held at 127. Nothing bounds the
  // result from below.
  return bin < last ? bin : last;
}

float MVFFTProcessor::binWidth(int rate, int binCount) {
  return static_cast<float>(rate) * 0.25f / (static_cast<float>(binCount) / 2.f);
}
