/*
 * Checks how the podcast summary places its title, grows on a tap or a larger text size, and copes
 * with an unknown uuid. viewFor() saves a podcast, builds a view for it and lays it out once,
 * while a recording delegate notes calls and heights. Tests that care about later calls clear the
 * record first.
 */
#include "podcasts/Source/Classes/Views/BWPodcastInfoView.h"

#include <gtest/gtest.h>

#include "platform/ui/ContentSizeCategory.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/RWExpandingLabel.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"

namespace {

// Keeps both callbacks in one list, so a test can check their order as well as their number.
class Heard : public BWPodcastInfoViewDelegate {
 public:
  void podcastInfoViewDidExpand(BWPodcastInfoView& view) override {
    calls.push_back("didExpand");
    heights.push_back(view.frame().size.height);
  }
  void podcastInfoViewWasTapped(BWPodcastInfoView&) override { calls.push_back("wasTapped"); }
  std::vector<std::string> calls;
  std::vector<double> heights;
};

class PodcastInfoViewTest : public bw_testing::LibraryContextTest {
 protected:
  std::shared_ptr<BWPodcastInfoView> viewFor(const std::string& title, const std::string& description,
                                             double width) {
    auto main = BWLibrary::sharedInstance().mainQueueContext();
    BWPodcast p = bw_testing::makePodcast(*main, "http://127.0.0.1/" + std::to_string(++made) + ".xml", title);
    p.setString("itemDescription", description);
    // Saved before the view is built, because the view's constructor already reads the podcast.
    EXPECT_TRUE(ManagedObjectContextBWAdditions::saveInCurrentBlock(*main));
    auto view = std::make_shared<BWPodcastInfoView>(p.uuid());
    view->setDelegate(heard);
    view->setFrame({{0, 0}, {width, 10}});
    view->layoutIfNeeded();
    return view;
  }
  std::shared_ptr<Heard> heard = std::make_shared<Heard>();
  int made = 0;
};

TEST_F(PodcastInfoViewTest, AShortTitleIsCentredAndALongOneStartsAtTheInset) {
  auto shortTitle = viewFor("News", "About", 1000);
  const auto t = shortTitle->titleLabel()->frame();
  EXPECT_GT(t.origin.x, 15);
  // The frame is rounded to pixels, so the centre may miss 500 slightly.
  EXPECT_NEAR(t.origin.x + t.size.width / 2, 500, 1);
  // One word wider than the view less the insets.
  auto longTitle = viewFor(std::string(60, 'W'), "About", 400);
  // Wrapped within the insets, as near the left one as the wrapping allows.
  const auto l = longTitle->titleLabel()->frame();
  EXPECT_GE(l.origin.x, 15);
  // The right limit is 400 - 15 = 385, which leaves 370 points for the text.
  EXPECT_LE(l.origin.x + l.size.width, 385);
  // Wrapping may leave a line a little short of the full 370, so the start may lie up to 5 percent
  // of that, 18.5 points, beyond the inset: below 33.5.
  EXPECT_LT(l.origin.x, 15 + 370 * 0.05);
  // More than one and a half line heights proves that the title takes at least two lines.
  EXPECT_GT(l.size.height, 1.5 * longTitle->titleLabel()->font().lineHeight());
  // The view ends where the bottom hairline starts, and the delegate heard it.
  EXPECT_EQ(longTitle->bottomSeparator()->frame().origin.y, longTitle->frame().size.height);
  ASSERT_FALSE(heard->heights.empty());
  EXPECT_EQ(heard->heights.back(), longTitle->frame().size.height);
  EXPECT_EQ(longTitle->metricsName(), "PodcastDetails");
}

TEST_F(PodcastInfoViewTest, ATapExpandsTheDescriptionOnceAndTheViewGrows) {
  std::string description;
  for (int i = 0; i < 40; ++i) description += "A sentence of the podcast's long description. ";
  auto view = viewFor("News", description, 800);
  const double collapsed = view->frame().size.height;
  EXPECT_FALSE(view->descriptionView()->isExpanded());
  // Drops the call from the first layout, so only those caused by the tap remain.
  heard->calls.clear();
  view->descriptionViewTapped();
  EXPECT_TRUE(view->descriptionView()->isExpanded());
  EXPECT_EQ(heard->calls, (std::vector<std::string>{"didExpand", "wasTapped"}));
  EXPECT_GT(view->frame().size.height, collapsed);
  // Expanded for good: another tap tells nobody.
  heard->calls.clear();
  view->descriptionViewTapped();
  EXPECT_TRUE(heard->calls.empty());
}

TEST_F(PodcastInfoViewTest, ALargerTextSizeReportsTheNewHeightAtOnce) {
  auto view = viewFor("News", "A short description.", 800);
  const double before = view->frame().size.height;
  heard->heights.clear();
  // The view lays out while the change is being announced, so the height is already recorded on
  // the next line, without a run loop.
  plat::ui::setPreferredContentSizeCategory("extraExtraLarge");
  ASSERT_FALSE(heard->heights.empty());
  EXPECT_GT(heard->heights.back(), before);
  // The text size is shared by the whole process, so it is set back for the tests that follow.
  plat::ui::setPreferredContentSizeCategory("large");
}

TEST_F(PodcastInfoViewTest, AMissingPodcastGivesEmptyTextsAndStillAHeight) {
  auto view = std::make_shared<BWPodcastInfoView>("no-such-podcast");
  view->setDelegate(heard);
  view->setFrame({{0, 0}, {600, 10}});
  view->layoutIfNeeded();
  EXPECT_EQ(view->titleLabel()->text(), "");
  EXPECT_FALSE(view->imageView()->image());
  // The delegate was set before the first layout, which reports exactly once.
  ASSERT_EQ(heard->heights.size(), 1u);
  EXPECT_GT(heard->heights[0], 0);
}

}  // namespace
