/*
 * Passes a reason to one of two optional entry points, picked by a flag. Both pointers start null
 * and nothing here sets them, so a call has no effect beyond the log message of the first one.
 */
#include "geofixd/Shared/GXWriteStackshot.h"

#include <mutex>

#include "geofixd/Shared/GXLogInterface.h"

namespace {

// The entry points of the crash-report support library, when one exists.
struct CrashReportSupport {
  void (*writeStackshot)(const char* reason) = nullptr;
  void (*simulateCrash)(const char* reason) = nullptr;
};

const CrashReportSupport& support() {
  static CrashReportSupport s;
  static std::once_flag once;
  std::call_once(once, [] {
    // No crash-report support library on this platform.
    GXLOG("Generic", kGXLogStatus, "GXWriteStackshot: crash-report support library missing; no stackshots\n");
  });
  return s;
}

}  // namespace

void GXWriteStackshot(const char* reason, bool simulateCrash) {
  const CrashReportSupport& s = support();
  // An entry point gets a C string it can read at once: a null reason becomes an empty one.
  const char* why = reason ? reason : "";
  if (simulateCrash) {
    if (!s.simulateCrash) return;
    s.simulateCrash(why);
    GXLOG("Generic", kGXLogStatus, "Simulated a crash\n");
  } else {
    if (!s.writeStackshot) return;
    s.writeStackshot(why);
    GXLOG("Generic", kGXLogStatus, "Wrote a stackshot\n");
  }
}
