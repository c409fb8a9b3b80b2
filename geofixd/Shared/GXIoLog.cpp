#include "geofixd/Shared/GXIoLog.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

GXIoLog::GXIoLog(int capacity) : capacity_(std::max(capacity, 0)) {}

GXIoLog::~GXIoLog() {
  std::free(start_);
  capacity_ = 0;
  wrapped_ = false;
  start_ = nullptr;
  wrapPoint_ = nullptr;
  write_ = nullptr;
}

int GXIoLog::printf(const char* format, ...) {
  if (start_ == nullptr) {
    start_ = static_cast<char*>(std::malloc(static_cast<size_t>(std::max(capacity_, 1))));
    if (start_ == nullptr) return 0;
    write_ = start_;
  }
  long space = capacity_ - (write_ - start_);
  if (space <= 0) {
    if (wrapPoint_ != nullptr) {
      write_ = wrapPoint_;
      wrapped_ = true;
      space = capacity_ - (wrapPoint_ - start_);
    }
    space = std::max(space, 0L);  // full and no mark: only measured
  }
  va_list args;
  va_start(args, format);
  const int length = vsnprintf(write_, static_cast<size_t>(space), format, args);
  va_end(args);
  if (length > 0) write_ += std::min<long>(length, space);
  return length;
}

void GXIoLog::mark() {
  if (write_ != nullptr) wrapPoint_ = write_;
}

int GXIoLog::length() const {
  if (wrapPoint_ != nullptr && wrapped_) return capacity_;
  return static_cast<int>(write_ - start_);
}
