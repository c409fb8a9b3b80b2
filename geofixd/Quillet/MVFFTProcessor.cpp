#include "geofixd/Quillet/MVFFTProcessor.h"

#include <mutex>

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
  for (const MVFFTProcessor* p = listHead(); p != nullptr; p = p->next)
    if (p == processor) return true;
  return false;
}
