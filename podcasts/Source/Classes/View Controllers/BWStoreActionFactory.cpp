/*
 * Builds the Subscribe action from two blocks that read the controller's current object through
 * the same helpers. The condition block decides whether the action is offered; the action block
 * turns the item into subscription parameters and hands them to the shared subscription manager.
 */
#include "podcasts/Source/Classes/View Controllers/BWStoreActionFactory.h"

#include "podcasts/Externals/DERIDore/RWActionController.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/Classes/Database/Feed/BWSubscriptionManager.h"
#include "podcasts/Source/Classes/Support/BWPlayerItem.h"

namespace {

// Null in two cases: the object is of another type, or it is an empty shared pointer.
const BWPlayerItem* itemOf(const RWActionController& c) {
  const auto* item = c.actionObjectAs<std::shared_ptr<BWPlayerItem>>();
  return item ? item->get() : nullptr;
}

bool hasFeedUrl(const BWPlayerItem* item) { return item && item->podcastFeedUrl() && !item->podcastFeedUrl()->empty(); }

}  // namespace

std::shared_ptr<RWAction> BWStoreActionFactory::subscribeAction() {
  auto action = std::make_shared<RWAction>(RWLocalization::string("Subscribe"), nullptr);
  action->setConditionBlock([](RWActionController& c) { return hasFeedUrl(itemOf(c)); });
  action->setActionBlock([](RWActionController& c, plat::ui::View*) {
    const BWPlayerItem* item = itemOf(c);
    // Checked again because the controller's object is read anew when the action runs.
    if (!hasFeedUrl(item)) return;
    BWAddPodcastParams params;
    params.setUrl(*item->podcastFeedUrl());
    params.setLocation("psnp");
    params.setStoreCollectionId(item->podcastStoreId());
    params.setUserInitiated(false);
    BWSubscriptionManager::sharedInstance().subscribeToPodcastWithParams(std::move(params));
  });
  return action;
}
