#include "podcasts/Source/Classes/Support/BWCompositeManifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/notify/LocalNotificationCenter.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Support/BWItemListManifest.h"
#include "podcasts/Source/Classes/Support/BWPlayerItem.h"
#include "podcasts/Source/Classes/Support/BWUpNextController.h"

namespace {

constexpr uint64_t kNone = RWPlayerManifest::kNone;

std::shared_ptr<BWItemListManifest> list(const std::string& prefix, int n) {
  std::vector<RWPlayerManifest::ItemRef> items;
  for (int i = 0; i < n; ++i) {
    auto item = std::make_shared<BWPlayerItem>("http://127.0.0.1/" + prefix + std::to_string(i) + ".mp3");
    item->setManifestIndex(static_cast<uint64_t>(i));
    items.push_back(item);
  }
  return BWItemListManifest::create(std::move(items));
}

std::string nameOf(const RWPlayerManifest::ItemRef& item) {
  if (!item) return "-";
  std::string url = item->url();
  return url.substr(url.rfind('/') + 1, url.size() - url.rfind('/') - 5);
}

// Counts the composite's own current-item notifications.
class Counter {
 public:
  explicit Counter(const RWPlayerManifest& m) : identity_(m.identity()) {
    token_ = plat::LocalNotificationCenter::shared().addObserver(
        RWPlayerManifest::kCurrentItemDidChangeNotification, [this](const std::string&, const plat::ValueRef& info) {
          int64_t sender = 0;
          if (info && info->entry("object") && info->entry("object")->numberAs(sender) && sender == identity_) ++count;
        });
  }
  ~Counter() { plat::LocalNotificationCenter::shared().removeObserver(token_); }
  int count = 0;

 private:
  int64_t identity_;
  plat::LocalNotificationCenter::Token token_;
};

class BWCompositeManifestTest : public ::testing::Test {
 protected:
  void SetUp() override { BWUpNextController::sharedInstance().removeAllForTesting(); }
  void TearDown() override { BWUpNextController::sharedInstance().removeAllForTesting(); }
  std::vector<std::string> order(BWCompositeManifest& c) {
    std::vector<std::string> names;
    for (uint64_t i = 0; i < c.count(); ++i) names.push_back(nameOf(c.objectAtIndex(i)));
    return names;
  }
  bw_testing::LibraryRoot library;
};

TEST_F(BWCompositeManifestTest, UpNextComesRightAfterTheUsersCurrentItem) {
  auto u = list("U", 4);
  auto n = list("N", 2);
  auto c = BWCompositeManifest::create(n, u);
  u->setCurrentIndex(1);
  EXPECT_EQ(order(*c), (std::vector<std::string>{"U0", "U1", "N0", "N1", "U2", "U3"}));
  EXPECT_EQ(c->count(), 6u);

  // Positions up to Up Next's end map there and back.
  const auto names = order(*c);
  for (uint64_t a = 0; a <= 3; ++a) {
    c->setCurrentIndex(a);
    EXPECT_EQ(c->currentIndex(), a) << a;
    EXPECT_EQ(nameOf(c->currentItem()), names[a]) << a;
    u->setCurrentIndex(1);  // keep the pairing of the table
  }
  // Past them the user's queue moves on, and the composite index is U's.
  c->setCurrentIndex(5);
  EXPECT_EQ(nameOf(c->currentItem()), "U3");
  EXPECT_EQ(c->currentIndex(), 3u);
  u->setCurrentIndex(1);
  c->setCurrentIndex(3);
  EXPECT_TRUE(c->isPlayingFromManifest(n));
  EXPECT_EQ(n->currentIndex(), 1u);
  EXPECT_EQ(c->currentIndex(), 1u + 1u + 1u);

  // Beyond the end: no current manifest; the parts keep their indexes.
  c->setCurrentIndex(6);
  EXPECT_FALSE(c->currentManifest());
  EXPECT_EQ(c->currentIndex(), kNone);
  EXPECT_FALSE(c->currentItem());
  EXPECT_EQ(n->currentIndex(), 1u);
}

TEST_F(BWCompositeManifestTest, WithoutAUserItemUpNextComesFirst) {
  auto u = list("U", 3);
  auto n = list("N", 2);
  auto c = BWCompositeManifest::create(n, u);
  EXPECT_EQ(order(*c), (std::vector<std::string>{"N0", "N1", "U0", "U1", "U2"}));
  c->setCurrentIndex(1);
  EXPECT_TRUE(c->isPlayingFromManifest(n));
  EXPECT_EQ(c->currentIndex(), 1u);

  // Either part empty: the other alone.
  auto empty = list("E", 0);
  auto onlyUser = BWCompositeManifest::create(empty, u);
  EXPECT_EQ(order(*onlyUser), (std::vector<std::string>{"U0", "U1", "U2"}));
  auto onlyUpNext = BWCompositeManifest::create(n, empty);
  EXPECT_EQ(order(*onlyUpNext), (std::vector<std::string>{"N0", "N1"}));
}

TEST_F(BWCompositeManifestTest, MovingForwardInTheUsersQueueClearsUpNext) {
  auto& upNext = BWUpNextController::sharedInstance();
  auto u = list("U", 4);
  auto n = list("N", 2);
  auto c = BWCompositeManifest::create(n, u);
  u->setCurrentIndex(1);
  c->setCurrentIndex(1);  // U1
  upNext.addEpisodeUuidToUpNext("a");
  upNext.addEpisodeUuidToUpNext("b");

  // Into Up Next and back to the same user item: nothing is cleared.
  c->setCurrentIndex(2);
  EXPECT_EQ(upNext.count(), 2u);
  // From Up Next's last item, next goes to U2 and clears Up Next.
  c->setCurrentIndex(3);
  c->next();
  EXPECT_EQ(nameOf(c->currentItem()), "U2");
  EXPECT_TRUE(c->isPlayingFromManifest(u));
  EXPECT_EQ(upNext.count(), 0u);

  // Straight from U1 to composite position 4 (U2).
  u->setCurrentIndex(1);
  c->setCurrentIndex(1);
  upNext.addEpisodeUuidToUpNext("c");
  c->setCurrentIndex(4);
  EXPECT_EQ(nameOf(c->currentItem()), "U2");
  EXPECT_EQ(upNext.count(), 0u);
  // Going back never clears.
  upNext.addEpisodeUuidToUpNext("d");
  c->setCurrentIndex(0);
  EXPECT_EQ(upNext.count(), 1u);
}

TEST_F(BWCompositeManifestTest, CurrentItemNotificationsAndDefaults) {
  auto u = list("U", 3);
  auto n = list("N", 2);
  auto c = BWCompositeManifest::create(n, u);
  Counter counter(*c);
  c->setCurrentIndex(1);
  const int afterFirst = counter.count;
  EXPECT_GE(afterFirst, 1);
  // The position it already has: one notification.
  c->setCurrentIndex(1);
  EXPECT_EQ(counter.count, afterFirst + 1);
  // A change in the part not playing is not passed on.
  c->setCurrentIndex(0);  // N0 (U has no current item)
  const int before = counter.count;
  u->setCurrentIndex(2);
  EXPECT_EQ(counter.count, before);
  // With no current manifest, a part's change picks the defaults.
  c->setCurrentIndex(kNone);
  EXPECT_FALSE(c->currentManifest());
  u->setCurrentIndex(1);
  EXPECT_TRUE(c->isPlayingFromManifest(u));
  EXPECT_EQ(c->currentIndex(), 1u);
}

}  // namespace
