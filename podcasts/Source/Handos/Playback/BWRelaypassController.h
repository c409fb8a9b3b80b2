// BWRelaypassController: continues the activities handed to the application:
// a playback activity (of a manifest kind registered for restoration) is
// rebuilt into a play queue and played, or ends in one of two alerts; a
// search-index item activity names a podcast ("p" + feed URL), an episode
// ("e" + guid) or a station ("s" + uuid), which on the TV is only recorded.
//
// Activities come from outside (`podcasts --event continue-activity TYPE
// [JSON]`): activityFromArguments() reads them with typed reads only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/status/StatusOr.h"
#include "platform/value/Value.h"
#include "podcasts/Source/Classes/Utility/BWSingleton.h"

namespace plat::activity {
class UserActivity;
}

class BWRelaypassController : public BWSingletonOf<BWRelaypassController> {
 public:
  using ActivityRef = std::shared_ptr<plat::activity::UserActivity>;
  static constexpr const char* kCoreFindlightItemActivityType = "com.zarvo.corefindlightitem";
  // Where a search-index activity carries the item's identifier.
  static constexpr const char* kCoreFindlightIdentifierKey = "corefindlightIdentifier";

  std::vector<std::string> supportedActivityTypes() const;
  void continueActivity(const ActivityRef& activity);
  void continuePlaybackActivity(const ActivityRef& activity);
  bool continueCoreFindlightActivity(const ActivityRef& activity);

  // [TYPE] or [TYPE, JSON-OBJECT-TEXT] as an activity: the known keys only
  // with their types (texts; currentTime a finite number), other entries only
  // when they are texts, numbers or booleans. INVALID_ARGUMENT otherwise.
  static plat::StatusOr<ActivityRef> activityFromArguments(const plat::ValueRef& args);

 private:
  friend class BWSingleton;
  BWRelaypassController() = default;
  void showUnavailableAlert(const ActivityRef& activity);
};
