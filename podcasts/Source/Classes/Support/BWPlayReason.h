// BWPlayReason: why playback was asked for. The report text of each code is
// BWStoreReportingController::reportingStringForPlayReason's.
#pragma once

#include <cstdint>

enum BWPlayReason : uint64_t {
  kBWPlayReasonNone = 0,
  kBWPlayReasonRestoration = 1,
  kBWPlayReasonRelaypass = 2,
  kBWPlayReasonUser = 3,
  kBWPlayReasonDashlink = 4,
  kBWPlayReasonMagicalMoments = 5,
  kBWPlayReasonStore = 6,
  kBWPlayReasonMediaRemote = 7,
  kBWPlayReasonVoxa = 8,
  kBWPlayReasonQuickActions = 9,
};
