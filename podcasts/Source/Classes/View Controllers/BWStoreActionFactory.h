// BWStoreActionFactory: the action on a store item. Its object is a player
// item (a std::shared_ptr<BWPlayerItem>), which answers the feed URL and the
// store id of its podcast. Main thread.
#pragma once

#include <memory>

#include "podcasts/Externals/DERIDore/RWAction.h"
#include "podcasts/Source/Classes/View Controllers/BWGenericActionFactory.h"

class BWStoreActionFactory : public BWGenericActionFactory {
 public:
  // "Subscribe", offered while the item has a feed URL; subscribes to it
  // from the page location "psnp" with the item's store id.
  static std::shared_ptr<RWAction> subscribeAction();
};
