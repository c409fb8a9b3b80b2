/*
 * Checks the podcast header's frames, disabled state and delegate calls, both as a narrow phone
 * header and as a wide one. Each test starts with a library that holds one podcast; show() builds
 * a header for it, sets size class, mode, delegate and fonts, and lays it out inside a large host
 * view. The tests then compare frames with each other or with fixed numbers. Where a test changes
 * a font or the size class afterwards, it has to mark the header for layout and lay it out again
 * before reading frames.
 */
#include "podcasts/Source/Classes/Views/BWPodcastHeaderView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "platform/device/Hardware.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/ui/Screen.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/RWExpandingLabel.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/RWExpandingLabelBWAdditions.h"

namespace {

// 120 times 5 characters plus 7 gives 607, too long for three lines at the width used here, so the
// more button has to show. The different ending makes a shortened text fail the comparison with
// the whole one.
const std::string kDescription = [] {
  std::string text;
  for (int i = 0; i < 120; ++i) text += "word ";
  return text + "the end";
}();

using bw_testing::join;
using plat::image::Rect;
using plat::ui::SizeClass;

// Takes its horizontal size class from a field instead of the screen, so a test can turn a regular
// header into a compact one while it is showing.
class SizedHeader : public BWPodcastHeaderView {
 public:
  using BWPodcastHeaderView::BWPodcastHeaderView;
  SizeClass horizontal = SizeClass::kCompact;
  // Returns a reference, so the adjusted copy has to live in a member, which is mutable because
  // the method is const. The copy is rebuilt on each call, so a change to the field is seen at the
  // next call.
  const plat::ui::TraitCollection& traitCollection() const override {
    traits_ = plat::ui::TraitCollection::main();
    traits_.horizontalSizeClass = horizontal;
    return traits_;
  }

 private:
  mutable plat::ui::TraitCollection traits_;
};

// Keeps the last text and button handed over and the full list of reported heights. The button is
// a plain pointer, used only to compare identity.
struct Recorder : BWPodcastHeaderDelegate {
  bool handlesShareButton() const override { return share; }
  void showPodcastDescription(const std::string& text, plat::ui::Button* more) override {
    shown = text;
    button = more;
  }
  void detailHeaderHeightDidChangeToHeight(double height) override { heights.push_back(height); }
  bool share = false;
  std::string shown;
  plat::ui::Button* button = nullptr;
  std::vector<double> heights;
};

class BWPodcastHeaderViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::ui::Screen::main();
    BWLibrary::registerDefaults();
    main = BWLibrary::sharedInstance().mainQueueContext();
    podcast = makePodcast("Show", "Author");
  }
  // Counts up so that each podcast gets its own feed address: the one from SetUp ends in 1.xml, a
  // second one in 2.xml. The uuid is copied out as a string, so callers need not touch the managed
  // object outside the context's block. The three episodes give the count line something to show.
  std::string makePodcast(const std::string& title, const std::string& author) {
    std::string uuid;
    ManagedObjectContextBWAdditions::performBlockAndWaitWithSave(*main, [&] {
      BWPodcast p = bw_testing::makePodcast(*main, join({"http://127.0.0.1/", std::to_string(++made), ".xml"}), title);
      p.setString("author", author);
      p.setString("itemDescription", kDescription);
      for (int i = 0; i < 3; ++i) bw_testing::makeEpisode(*main, p, join({title, std::to_string(i)}), 1000.0 * i, i);
      uuid = p.uuid();
    });
    return uuid;
  }
  // In a superview (which starts its observation), laid out at `width`.
  std::shared_ptr<SizedHeader> show(const std::string& uuid, SizeClass size, bool phone, double width,
                                    int32_t mode = BWPodcastHeaderView::kLibraryMode) {
    // The header starts with an empty frame. Size class, mode, delegate and fonts are all set
    // before it joins the host, so the first layout already uses them.
    auto header = plat::ui::View::make<SizedHeader>(nullptr, uuid, Rect{}, phone);
    header->horizontal = size;
    header->setHeaderMode(mode);
    header->setDelegate(recorder);
    // Phone-sized type (the TV's text styles are larger).
    for (const auto& l : {header->titleLabel(), header->providerLabel(), header->updatedLabel(), header->episodesLabel()})
      l->setFont(plat::ui::Font::system(12));
    RWExpandingLabelBWAdditions::setFont(*header->descriptionLabel(), plat::ui::Font::system(11));
    host->addSubview(header);
    // The height of 10 is only a starting value: the header's layout sets its own, 102 on a phone.
    header->setFrame(Rect{{0, 0}, {width, 10}});
    header->layoutIfNeeded();
    return header;
  }
  // The result is in the superview's coordinates, so two bottoms can be compared only when both
  // views share a superview.
  static double bottom(const plat::ui::View& v) { return v.frame().origin.y + v.frame().size.height; }

  // Declared first, so it is constructed before the context, the views and the recorder and
  // destroyed after them.
  bw_testing::LibraryRoot library;
  std::shared_ptr<BWManagedObjectContext> main;
  std::string podcast;
  int made = 0;
  plat::ui::ViewRef host = std::make_shared<plat::ui::View>(Rect{{0, 0}, {1920, 1080}});
  // Shared by all headers of one test, so the tests look at the last height rather than at the
  // number of reports.
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

// The height is the artwork's top inset 15, its side 75 and 12 below it: 15 + 75 + 12 = 102.
TEST_F(BWPodcastHeaderViewTest, APhoneHeaderIs102PointsWithItsArtworkAt15) {
  auto header = show(podcast, SizeClass::kCompact, true, 375);
  EXPECT_FALSE(header->usePad());
  EXPECT_EQ(header->titleLabel()->text(), "Show");
  EXPECT_EQ(header->providerLabel()->text(), "Author");
  EXPECT_FALSE(header->episodesLabel()->text().empty());
  EXPECT_TRUE(header->updatedLabel()->isHidden());
  EXPECT_EQ(header->imageView()->frame(), (Rect{{15, 15}, {75, 75}}));
  EXPECT_EQ(header->bounds().size.height, 102);
  const double px = 1.0 / plat::device::mainScreenScale();
  // The count line ends one device pixel above the artwork's bottom at 90. At a scale of 2 that is
  // 89.5, and the separator below fills 101.5 to 102.
  EXPECT_DOUBLE_EQ(bottom(*header->episodesLabel()), 90 - px);
  EXPECT_EQ(header->headerSeparator()->frame(), (Rect{{0, 102 - px}, {375, px}}));
  ASSERT_FALSE(recorder->heights.empty());
  EXPECT_EQ(recorder->heights.back(), 102);
  EXPECT_TRUE(header->descriptionLabel()->isHidden());
  // The header asks for its own height even when offered much more.
  EXPECT_EQ(header->sizeThatFits({375, 1000}).height, 102);
}

// Once title and author reach below the artwork's bottom at 90, the count line follows the author
// instead of the artwork. With an author ending at 110 it would start at 111, and the header would
// end 12 below the count line, the same gap as under the artwork.
TEST_F(BWPodcastHeaderViewTest, LongTextsOnAPhonePushTheCountLineBelowTheArtwork) {
  const std::string uuid = makePodcast("A title long enough to take two lines of the column",
                                       "An author long enough to take two lines too");
  auto header = show(uuid, SizeClass::kCompact, true, 320);
  // show() has set 12-point fonts, so the larger ones must come after it and need a second layout.
  header->titleLabel()->setFont(plat::ui::Font::system(20));
  header->providerLabel()->setFont(plat::ui::Font::system(20));
  header->setNeedsLayout();
  header->layoutIfNeeded();
  const double providerBottom = bottom(*header->providerLabel());
  EXPECT_GT(providerBottom, 90);
  EXPECT_DOUBLE_EQ(header->episodesLabel()->frame().origin.y, providerBottom + 1);
  EXPECT_DOUBLE_EQ(header->bounds().size.height, bottom(*header->episodesLabel()) + 12);
}

TEST_F(BWPodcastHeaderViewTest, TheWideDescriptionShowsInLibraryModeOnlyBelowTheCountLine) {
  struct Case {
    int32_t mode;
    bool shown;
  };
  for (const Case& c : {Case{BWPodcastHeaderView::kLibraryMode, true}, Case{BWPodcastHeaderView::kFeedMode, false}}) {
    SCOPED_TRACE(c.mode);
    auto header = show(podcast, SizeClass::kRegular, false, 1024, c.mode);
    ASSERT_TRUE(header->usePad());
    EXPECT_EQ(header->imageSize().width, 160);
    auto& description = *header->descriptionLabel();
    EXPECT_EQ(description.isHidden(), !c.shown);
    // A hidden description has no line count or position worth checking.
    if (!c.shown) continue;
    EXPECT_GE(description.numberOfLines(), 1u);
    EXPECT_LE(description.numberOfLines(), 3u);
    EXPECT_GE(description.frame().origin.y, bottom(*header->episodesLabel()));
  }
}

TEST_F(BWPodcastHeaderViewTest, TheWideDescriptionTakesTheLinesThatFitAndEndsAtTheArtworksBottom) {
  // A larger title leaves less room between the count line and the artwork's bottom.
  struct Case {
    double titleSize;
    uint64_t lines;
  };
  // The line count falls from three to one as the title grows, but never to zero: size 120 keeps
  // the same single line as size 100.
  for (const Case& c : {Case{12, 3}, Case{86, 2}, Case{100, 1}, Case{120, 1}}) {
    SCOPED_TRACE(c.titleSize);
    auto header = show(podcast, SizeClass::kRegular, false, 1024);
    header->titleLabel()->setFont(plat::ui::Font::system(c.titleSize));
    header->setNeedsLayout();
    header->layoutIfNeeded();
    auto& description = *header->descriptionLabel();
    ASSERT_FALSE(description.isHidden());
    const double artBottom = bottom(*header->imageView());
    const double episodesBottom = bottom(*header->episodesLabel());
    EXPECT_EQ(description.numberOfLines(), c.lines);
    const double line = RWExpandingLabelBWAdditions::font(description).lineHeight();
    // The measured height honours the line limit: no further line shows.
    EXPECT_LT(description.frame().size.height, line * double(c.lines + 1));
    EXPECT_GE(description.frame().origin.y, episodesBottom);
    // Which branch holds depends on the measured fonts. With 50 points of room and a description
    // 40 high, it starts 10 below the count line and ends level with the artwork; with 10 points
    // of room it starts at the count line and runs past the artwork.
    if (artBottom - episodesBottom >= description.frame().size.height) {
      EXPECT_DOUBLE_EQ(bottom(description), artBottom);
    } else {
      // Too little room even for one line: it starts under the count line.
      EXPECT_DOUBLE_EQ(description.frame().origin.y, episodesBottom);
    }
    // The more button sits on the last shown line.
    EXPECT_FALSE(description.moreButton()->isHidden());
    // The button's frame is in the description's own coordinates, so its limit is the
    // description's height and not its bottom.
    EXPECT_LE(bottom(*description.moreButton()), description.frame().size.height);
  }
}

TEST_F(BWPodcastHeaderViewTest, RegularToCompactDropsTheDescriptionAndShareAndShrinksTheArtwork) {
  // Set before show(), so the first layout already includes the share toolbar.
  recorder->share = true;
  auto header = show(podcast, SizeClass::kRegular, false, 1024);
  EXPECT_EQ(header->descriptionLabel()->superview(), header.get());
  EXPECT_EQ(header->shareToolbar()->superview(), header.get());
  EXPECT_FALSE(header->shareToolbar()->isHidden());
  // The toolbar is 44 wide and ends at 1024 - 54 + 44 = 1014, 10 points from the right edge.
  EXPECT_EQ(header->shareToolbar()->frame(), (Rect{{1024 - 54, 0}, {44, 44}}));
  EXPECT_EQ(header->imageSize().width, 160);
  header->horizontal = SizeClass::kCompact;
  header->setNeedsLayout();
  header->layoutIfNeeded();
  // Both views leave the hierarchy instead of being hidden, yet the header still hands them out
  // through its accessors.
  EXPECT_EQ(header->descriptionLabel()->superview(), nullptr);
  EXPECT_EQ(header->shareToolbar()->superview(), nullptr);
  EXPECT_EQ(header->imageSize().width, 75);
  EXPECT_EQ(header->imageView()->frame().size.width, 75);
}

TEST_F(BWPodcastHeaderViewTest, WhileDisabledTheHeaderRefusesToBeBrightenedOrEnabled) {
  auto header = show(podcast, SizeClass::kCompact, true, 375);
  header->setDisabled(true);
  EXPECT_FALSE(header->isEnabled());
  EXPECT_FALSE(header->isUserInteractionEnabled());
  for (const auto& v : header->subviews()) EXPECT_EQ(v->alpha(), 0.5);
  // Both setters are ignored while the header is disabled; only setDisabled(false) further down
  // brings the two states back.
  header->setEnabled(true);
  header->setUserInteractionEnabled(true);
  EXPECT_FALSE(header->isEnabled());
  EXPECT_FALSE(header->isUserInteractionEnabled());
  struct Case {
    double asked, seen;
  };
  // The cases run on one header, so their order matters. 0.5 is taken, then 0.95 and 0.9 leave the
  // alpha at that 0.5, and 0.85 is taken again. Exactly 1.0 is accepted even while disabled.
  for (const Case& c : {Case{1.0, 1.0}, Case{0.5, 0.5}, Case{0.95, 0.5}, Case{0.9, 0.5}, Case{0.85, 0.85}}) {
    header->setAlpha(c.asked);
    EXPECT_DOUBLE_EQ(header->alpha(), c.seen) << c.asked;
  }
  header->setDisabled(false);
  EXPECT_TRUE(header->isEnabled());
  EXPECT_TRUE(header->isUserInteractionEnabled());
  for (const auto& v : header->subviews()) EXPECT_EQ(v->alpha(), 1);
}

TEST_F(BWPodcastHeaderViewTest, ADarkViewAddsItsHeightAndMoreHandsOverTheWholeText) {
  auto header = show(podcast, SizeClass::kRegular, false, 1024);
  const double plain = header->bounds().size.height;
  auto dark = std::make_shared<plat::ui::View>(Rect{{0, 0}, {1024, 40}});
  header->setDarkView(dark);
  header->layoutIfNeeded();
  EXPECT_EQ(dark->superview(), header.get());
  // The dark view starts where the plain header ended, so its height is added to the total without
  // moving what lies above.
  EXPECT_EQ(dark->frame().origin.y, plain);
  EXPECT_DOUBLE_EQ(header->bounds().size.height, plain + dark->frame().size.height);
  EXPECT_DOUBLE_EQ(recorder->heights.back(), header->bounds().size.height);

  auto& description = *header->descriptionLabel();
  // Called directly in place of a tap on the more button. The header keeps the label collapsed and
  // passes the full text and the button to the delegate.
  header->expandingLabelShouldExpand(description);
  EXPECT_FALSE(description.isExpanded());
  EXPECT_EQ(recorder->shown, kDescription);
  EXPECT_EQ(recorder->button, description.moreButton().get());
}

}  // namespace
