// GXWifiFenceCalculator: the Wi-Fi fence calculator; so far the three
// operations that build and prune lists of combined fences.
//
// A client fence joins the first combined fence of the list whose first
// member lies within 35 m of its centre and that is alike: both fine, both
// large, or alike in being fine, in being large and in reference frame;
// otherwise a new combined fence is appended. Finishing the list gives each
// combined fence the mean centre of its members and its largest radius.
//
// Plain functions over the caller's list; no lock, the caller's silo
// serialises them. They log with client strings bounded; records with
// coordinates go to the log file only.
//
//   GXFenceManager_Type::CombinedFencesList list;
//   for (const auto& f : fences) GXWifiFenceCalculator::addFenceToCombinedList(list, f, wantsExit(f));
//   GXWifiFenceCalculator::finalizeCombinedFencesList(list);
#pragma once

#include <string>

#include "geofixd/Daemon/Providers/Location/Fence/GXFenceManager_Type.h"

class GXWifiFenceCalculator {
 public:
  // Centres closer than this to a group's first member may join it.
  static constexpr double kCombineDistance = 35.0;

  // Always true.
  static bool addFenceToCombinedList(GXFenceManager_Type::CombinedFencesList& list,
                                     const GXFenceManager_Type::Fence& fence, bool isExit);
  // Removes the member (bundleId, name) registered for itself (no on-behalf
  // bundle) from the first group holding it, and the group once empty; true
  // when a member was removed.
  static bool removeFenceFromCombinedList(GXFenceManager_Type::CombinedFencesList& list, const std::string& bundleId,
                                          const std::string& name);
  // Centres and radii; stops at a group without members (logged). Always true.
  static bool finalizeCombinedFencesList(GXFenceManager_Type::CombinedFencesList& list);
};
