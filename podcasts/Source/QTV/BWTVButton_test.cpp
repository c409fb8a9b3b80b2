// The TV's square buttons and their rows: sizes and places, focus and
// colours by style, the rows built from an episode's actions, a Select click
// acting through touch-up-inside, and the episode row bound by uuid.
#include "podcasts/Source/QTV/BWTVButton.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/FocusEngine.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Window.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Support/BWUpNextController.h"
#include "podcasts/Source/QTV/BWTVButtonsArrayView.h"
#include "podcasts/Source/QTV/BWTVEpisodeActionController.h"
#include "podcasts/Source/QTV/BWTVEpisodeButtonsView.h"
#include "podcasts/Source/QTV/RWActionBWTVButton.h"

namespace {

using plat::image::Color;
using plat::image::makeRect;

Color white(double level, double alpha) { return {level, level, level, alpha}; }

// Reads the titles in the order of buttons(), so one comparison checks which buttons a row has,
// how many and in what order.
std::vector<std::string> captions(const BWTVButtonsArrayView& row) {
  std::vector<std::string> out;
  for (const auto& b : row.buttons()) out.push_back(b->title());
  return out;
}

TEST(TVButtonTest, TakesItsOwnSizeAtTheGivenOriginAndLaysOutBoxIconAndCaption) {
  // The 10 x 10 size differs from the button's own on purpose: only the origin may survive into
  // the frame.
  auto button = std::make_shared<BWTVButton>(makeRect(5, 7, 10, 10));
  EXPECT_EQ(button->frame(), makeRect(5, 7, 142, 113));
  EXPECT_FALSE(button->isOpaque());
  EXPECT_EQ(button->_responderSelectionImage(), nullptr);
  EXPECT_EQ(button->backgroundView()->layer()->model().cornerRadius, 5);
  // A 31 x 20 icon (odd width) centred in the box on the pixel grid; the caption 3 under the box.
  auto bitmap = plat::image::Bitmap::make(31, 20);
  ASSERT_TRUE(bitmap.ok());
  button->setImage(plat::image::Image::make(std::move(*bitmap)));
  button->setTitle("Play Next");
  button->layoutIfNeeded();
  EXPECT_EQ(button->backgroundView()->frame(), makeRect(0, 0, 142, 80));
  const auto icon = button->imageView()->frame();
  EXPECT_EQ(icon.size, (plat::image::Size{31, 20}));
  // (142 - 31) / 2 is 55.5, and rounding to the pixel grid can give 55, 55.5 or 56 depending on
  // the screen's scale, hence the tolerance. The vertical place, (80 - 20) / 2 = 30, is whole at
  // any scale and is compared exactly.
  EXPECT_NEAR(icon.origin.x, 55.5, 0.5);
  EXPECT_EQ(icon.origin.y, 30);
  const auto caption = button->titleLabel()->frame();
  EXPECT_EQ(caption.origin.y, 83);
  EXPECT_GT(caption.size.width, 0);
  // The caption's width depends on the font, so its middle is checked against the button's, 142 /
  // 2 = 71, with room for the rounding.
  EXPECT_NEAR(caption.origin.x + caption.size.width / 2, 71, 0.5);
  EXPECT_EQ(button->titleLabel()->text(), "Play Next");
}

TEST(TVButtonTest, ColoursByStyleAndFocusAndOnlyAnEnabledButtonTakesTheFocus) {
  auto window = plat::ui::Screen::main().window();
  auto button = std::make_shared<BWTVButton>(makeRect(100, 100, 0, 0));
  window->addSubview(button);
  auto& engine = window->focusEngine();
  struct Case {
    uint64_t style;
    Color box, boxFocused, icon, iconFocused, text;
  };
  // Style 7 repeats the colours of style 1, which pins down that every style but 0 is drawn for
  // dark screens.
  const Case cases[] = {
      {0, white(1, 0.3), white(0, 0.8), white(0, 0.8), white(1, 0.8), white(0, 1)},
      {1, white(0.2, 0.5), white(1, 0.3), white(1, 0.5), white(0, 0.8), white(1, 1)},
      {7, white(0.2, 0.5), white(1, 0.3), white(1, 0.5), white(0, 0.8), white(1, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.style);
    // The case before leaves the button focused. Disabling it and updating the focus takes the
    // focus away, so that each case starts from the unfocused colours.
    button->setEnabled(false);
    engine.setNeedsFocusUpdate();
    engine.updateFocusIfNeeded();
    ASSERT_NE(engine.focusedView(), button);
    // In the first case the style is already 0 and this call returns early, so the colours checked
    // next are those the constructor applied.
    button->setStyle(c.style);
    EXPECT_EQ(button->backgroundView()->backgroundColor(), c.box);
    EXPECT_EQ(button->imageView()->tintColor(), c.icon);
    EXPECT_EQ(button->titleLabel()->textColor(), c.text);
    button->setEnabled(true);
    // The engine is told to look again, since the test needs the focus to have moved before it
    // reads the colours.
    engine.setNeedsFocusUpdate();
    engine.updateFocusIfNeeded();
    ASSERT_EQ(engine.focusedView(), button);
    EXPECT_EQ(button->backgroundView()->backgroundColor(), c.boxFocused);
    EXPECT_EQ(button->imageView()->tintColor(), c.iconFocused);
    EXPECT_EQ(button->titleLabel()->textColor(), c.text);
  }
  // The main screen's window outlives this test, and a button left in it could take the focus in a
  // later one.
  button->removeFromSuperview();
}

class ButtonRowsTest : public bw_testing::LibraryContextTest {
 protected:
  void SetUp() override {
    rw_testing::useBuildTreeMainBundle();
    LibraryContextTest::SetUp();
    main = BWLibrary::sharedInstance().mainQueueContext();
    podcast = bw_testing::makePodcast(*main, "http://127.0.0.1/buttons.xml", "Lighthouse Log");
    // The Up Next controller is shared by the whole process, so it is emptied before and after
    // each test. An episode queued by one test must not be found by the next.
    BWUpNextController::sharedInstance().removeAllForTesting();
  }
  void TearDown() override {
    BWUpNextController::sharedInstance().removeAllForTesting();
    if (row) row->removeFromSuperview();
  }
  // The description decides how many buttons the episode gets: the tests below expect four with a
  // text, and three with an empty one, which has no "View Description".
  BWEpisode episode(const std::string& title, const std::string& description) {
    BWEpisode e = bw_testing::makeEpisode(*main, podcast, title, plat::Clock::referenceNow(), 0);
    e.setPlayState(BWEpisode::kUnplayed, false, 6);
    e.setString("itemDescription", description);
    EXPECT_TRUE(ManagedObjectContextBWAdditions::saveInCurrentBlock(*main));
    return e;
  }
  // The row is laid out at once so that frames can be read, but it is in no window: a test that
  // needs the focus adds it there itself.
  std::shared_ptr<BWTVButtonsArrayView> rowFor(const BWEpisode& e, double width) {
    auto controller = std::make_shared<BWTVEpisodeActionController>();
    controller->setActionObject(e);
    auto r = std::make_shared<BWTVButtonsArrayView>(makeRect(0, 0, width, BWTVButtonsArrayView::maximumHeight()));
    r->setEpisodeActionController(controller);
    r->layoutIfNeeded();
    return r;
  }
  std::shared_ptr<BWManagedObjectContext> main;
  BWPodcast podcast;
  std::shared_ptr<BWTVButtonsArrayView> row;
};

TEST_F(ButtonRowsTest, ButtonsSpreadAcrossTheRowInTheActionsOrderAndTakeItsStyle) {
  row = rowFor(episode("Four", "Notes"), 1000);
  ASSERT_EQ(captions(*row), (std::vector<std::string>{"Play Next", "Add to Up Next", "Mark Episode as Played",
                                                       "View Description"}));
  std::vector<double> xs;
  for (const auto& b : row->buttons()) {
    xs.push_back(b->frame().origin.x);
    EXPECT_EQ(b->frame().origin.y, 0);
    EXPECT_EQ(b->frame().size, (plat::image::Size{130, 130}));
    EXPECT_EQ(b->superview(), row.get());
  }
  // The gaps are set by the 142-point boxes, not by the 130-point frames: (1000 - 142) / 3 = 286
  // from one button to the next, so the last starts at 3 * 286 = 858.
  EXPECT_EQ(xs, (std::vector<double>{0, 286, 572, 858}));
  // The last box, 142 wide, ends at the row's end, outside the button's frame: the row does not clip it.
  row->buttons().back()->layoutIfNeeded();
  EXPECT_EQ(xs.back() + row->buttons().back()->backgroundView()->frame().size.width, 1000);
  EXPECT_FALSE(row->clipsToBounds());
  EXPECT_EQ(row->preferredFocusedView(), row->buttons().front());
  // Icons are templates in the tint.
  for (const auto& b : row->buttons()) {
    // An action may come without an icon. Such a button is passed over here, so this loop does not
    // prove that every button has one.
    if (b->image()) {
      EXPECT_EQ(b->image()->renderingMode(), plat::image::RenderingMode::kAlwaysTemplate);
    }
  }

  // The same style touches no button; another restyles them all.
  row->buttons()[1]->setStyle(5);
  // The 5 set on one button by hand is a marker: it would be overwritten if the row passed on a
  // style it already has.
  row->setStyle(0);
  EXPECT_EQ(row->buttons()[1]->style(), 5u);
  row->setStyle(1);
  for (const auto& b : row->buttons()) EXPECT_EQ(b->style(), 1u);
  // A rebuilt row's buttons take the row's style.
  row->update();
  for (const auto& b : row->buttons()) EXPECT_EQ(b->style(), 1u);

  // One button sits at x 0; none leaves the row and its preferred focus empty.
  auto one = std::make_shared<BWTVButtonsArrayView>(makeRect(0, 0, 1000, 130));
  // With a single button there is no gap to share out, so this guards the edge case of the
  // spacing.
  one->setButtons({std::make_shared<BWTVButton>()});
  one->layoutIfNeeded();
  EXPECT_EQ(one->buttons()[0]->frame().origin.x, 0);
  auto none = std::make_shared<BWTVButtonsArrayView>(makeRect(0, 0, 1000, 130));
  // The controller has no action object, so it offers no actions and the row has nothing to build.
  none->setEpisodeActionController(std::make_shared<BWTVEpisodeActionController>());
  none->layoutIfNeeded();
  EXPECT_TRUE(none->buttons().empty());
  EXPECT_TRUE(none->subviews().empty());
  EXPECT_EQ(none->preferredFocusedView(), nullptr);
}

TEST_F(ButtonRowsTest, ASelectClickOnTheFocusedButtonActsThroughTouchUpInside) {
  BWEpisode e = episode("Clicked", "");
  row = rowFor(e, 1000);
  ASSERT_EQ(captions(*row), (std::vector<std::string>{"Play Next", "Add to Up Next", "Mark Episode as Played"}));
  auto window = plat::ui::Screen::main().window();
  window->addSubview(row);
  auto& engine = window->focusEngine();
  engine.setNeedsFocusUpdate();
  engine.updateFocusIfNeeded();
  // The number of moves is bounded, so if the focus never reaches the second button the test fails
  // at the next assertion instead of looping forever.
  for (int i = 0; i < 4 && engine.focusedView() != row->buttons()[1]; ++i) engine.move(plat::ui::Direction::kRight);
  ASSERT_EQ(engine.focusedView(), row->buttons()[1]);
  int upInside = 0;
  // This target is added beside the one the row set up, so the click should both raise the count
  // and run the button's own action.
  row->buttons()[1]->addTarget(this, "count", [&](plat::ui::Control&) { ++upInside; },
                               plat::ui::controlevent::kTouchUpInside);
  window->sendPress({plat::ui::Press::Type::kSelect, false});
  EXPECT_EQ(upInside, 1);
  // The counter alone would not show that the row's action ran; the episode's place in the Up Next
  // queue does.
  EXPECT_TRUE(BWUpNextController::sharedInstance().containsEpisodeUuid(e.uuid()));
  // The recognizer reads Select only.
  const auto& recognizers = row->buttons()[1]->gestureRecognizers();
  // The count must be an assertion that stops the test, because the next line reads the first
  // element.
  ASSERT_EQ(recognizers.size(), 1u);
  EXPECT_EQ(recognizers[0]->allowedPressTypes(), (std::vector<plat::ui::Press::Type>{plat::ui::Press::Type::kSelect}));
}

TEST_F(ButtonRowsTest, TheEpisodeRowLooksAnEpisodeUpOnlyForANewUuid) {
  // Only the first episode has a description, so the number of buttons, four or three, also tells
  // which one the row shows.
  BWEpisode a = episode("A", "About A"), b = episode("B", "");
  auto view = std::make_shared<BWTVEpisodeButtonsView>(makeRect(0, 0, 1000, 130));
  ASSERT_NE(std::dynamic_pointer_cast<BWTVEpisodeActionController>(view->episodeActionController()), nullptr);
  EXPECT_TRUE(view->buttons().empty());
  view->setEpisodeUUID(a.uuid());
  EXPECT_EQ(view->episode(), a);
  EXPECT_EQ(view->buttons().size(), 4u);
  // Another episode shown directly; the same uuid again is not looked up, so it stays.
  view->setEpisode(b);
  EXPECT_EQ(view->buttons().size(), 3u);
  // A fresh string with the same characters shows that the uuid is compared by value. A lookup
  // here would bring back the first episode in place of the second.
  view->setEpisodeUUID(std::string(a.uuid()));
  EXPECT_EQ(view->episode(), b);
  // An unknown uuid: no episode, no buttons.
  view->setEpisodeUUID("no-such-episode");
  EXPECT_FALSE(view->episode());
  EXPECT_TRUE(view->buttons().empty());
  // The last uuid given is now the unknown one, so the first episode's counts as new again and is
  // looked up.
  view->setEpisodeUUID(a.uuid());
  EXPECT_EQ(view->episode(), a);
}

TEST_F(ButtonRowsTest, TheListsDeleteActionComesLast) {
  BWEpisode e = episode("Extra", "Notes");
  auto controller = std::make_shared<BWTVEpisodeActionController>();
  EXPECT_EQ(controller->auxilaryActions(), nullptr);
  // The action has no handler, since this test only checks its place in the list and never
  // performs it.
  auto remove = std::make_shared<RWAction>("Delete", nullptr);
  controller->setAuxilaryActions(std::make_shared<std::vector<RWActionController::ActionRef>>(
      std::vector<RWActionController::ActionRef>{remove}));
  controller->setActionObject(e);
  // Four actions of the episode's own, as it is unplayed and has a description, plus the added one
  // make five.
  ASSERT_EQ(controller->availableActions().size(), 5u);
  EXPECT_EQ(controller->availableActions().back(), remove);
  row = std::make_shared<BWTVButtonsArrayView>(makeRect(0, 0, 1000, 130));
  row->setEpisodeActionController(controller);
  EXPECT_EQ(captions(*row).back(), "Delete");
}

}  // namespace
