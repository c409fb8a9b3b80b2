/*
 * Puts player items into a store action controller and checks which actions it offers; the
 * subscription itself is not run.
 */
#include "podcasts/Source/Classes/View Controllers/BWStoreActionFactory.h"

#include <gtest/gtest.h>

#include "podcasts/Source/Classes/Support/BWPlayerItem.h"
#include "podcasts/Source/QTV/BWStoreActionController.h"

namespace {

TEST(StoreActions, SubscribeIsOfferedOnlyForAnItemWithAFeedUrl) {
  struct Case {
    std::optional<std::string> feed;
    bool offered;
  };
  // An absent feed URL and an empty one must give the same answer.
  for (const Case& c : {Case{std::nullopt, false}, Case{std::string(), false},
                        Case{std::string("http://127.0.0.1/feed.xml"), true}}) {
    auto item = std::make_shared<BWPlayerItem>();
    item->setPodcastFeedUrl(c.feed);
    item->setPodcastStoreId(42);
    BWStoreActionController controller;
    controller.setActionObject(item);
    ASSERT_EQ(controller.availableActions().size(), c.offered ? 1u : 0u) << c.feed.value_or("<none>");
    if (c.offered) {
      EXPECT_EQ(controller.availableActions()[0]->title(), "Subscribe");
    }
  }
  // Anything but a player item is no store item.
  BWStoreActionController controller;
  // The text is the very URL accepted above, so it is the object's type that rules it out.
  controller.setActionObject(std::string("http://127.0.0.1/feed.xml"));
  EXPECT_TRUE(controller.availableActions().empty());
}

}  // namespace
