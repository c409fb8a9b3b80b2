#include "geofixd/Quillet/MVNonFiniteSampleLog.h"

#include <chrono>

#include "geofixd/Shared/GXLogInterface.h"

void MVNonFiniteSampleLog::note() {
  ++fTotal;
  ++fSinceLine;
  const int64_t now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  constexpr int64_t kMinute = 60'000'000'000;
  if (fLogged && now - fLastLineNs < kMinute) return;
  GXLOG("Motion", kGXLogStatus, "%s skipped %llu non-finite samples\n", fOwner,
        static_cast<unsigned long long>(fSinceLine));
  fLogged = true;
  fLastLineNs = now;
  fSinceLine = 0;
}
