// The plus tile and the create-station button cell in a real collection:
// what shows with the focus, where, and what a Select on the button does.
#include "podcasts/Source/QTV/BWTVStationPlusButtonCollectionViewCell.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "platform/clock/ManualClock.h"
#include "platform/device/Hardware.h"
#include "platform/plist/Plist.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/CollectionViewFlowLayout.h"
#include "platform/ui/Control.h"
#include "platform/ui/FocusEngine.h"
#include "platform/ui/Press.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"
#include "podcasts/Source/QTV/BWTVCreateStationButtonCollectionViewCell.h"
#include "podcasts/Source/QTV/BWTVStationCollectionViewCell.h"

namespace {

// Nothing reads the pointer; it exists for its initialisation, which hands the environment to the
// test framework before the tests run.
[[maybe_unused]] ::testing::Environment* const kBundle = PLAT_TEST_FILE_ENVIRONMENT(new rw_testing::BuildTreeBundle);

using plat::image::Rect;
using plat::ui::CollectionView;
namespace controlstate = plat::ui::controlstate;

// The expected text, read straight from the strings file in the source tree and not through the
// lookup the cells use. GX_SOURCE_DIR must be set. A missing key fails the test with the key's
// name and gives an empty text.
std::string text(const std::string& key) {
  auto table = plat::plist::readFile(std::string(std::getenv("GX_SOURCE_DIR")) + "/podcasts/Resources/Localizable.plist");
  auto entry = table ? table->entry(key) : nullptr;
  EXPECT_TRUE(entry) << key;
  return entry ? entry->str() : "";
}

// Rounds points to the nearest device pixel: at scale 2, 10.3 points are 20.6 pixels, so 21, which
// is 10.5 points.
double pixel(double v) {
  const double scale = plat::device::mainScreenScale();
  return std::round(v * scale) / scale;
}

// One section of cells made by `make` for each item.
struct Cells : plat::ui::CollectionViewDataSource {
  int64_t count = 2;
  std::function<std::string(int64_t)> identifier;
  int64_t numberOfItems(CollectionView&, int64_t) override { return count; }
  // The identifier function picks the kind of cell for each item, and has to return one of the
  // identifiers registered in show().
  std::shared_ptr<plat::ui::CollectionViewCell> cellForItem(CollectionView& view, const plat::ui::IndexPath& path) override {
    return view.dequeueReusableCell(identifier(path.row), path);
  }
};

// Counts the presses and keeps the last cell and button reported, so that a test can check both
// who called and how often.
struct Pressed : BWTVCreateStationButtonCollectionViewCellDelegate {
  int presses = 0;
  BWTVCreateStationButtonCollectionViewCell* cell = nullptr;
  plat::ui::Button* button = nullptr;
  void buttonCellDidSelectButton(BWTVCreateStationButtonCollectionViewCell& c, plat::ui::Button& b) override {
    ++presses;
    cell = &c;
    button = &b;
  }
};

class StationButtonsTest : public ::testing::Test {
 protected:
  // Builds a full-screen grid of the given item size and puts it in the window, where the focus
  // engine can reach it. The cell classes are registered before the layout, which is when the grid
  // asks for its cells.
  void show(plat::image::Size item, std::function<std::string(int64_t)> identifier) {
    source.identifier = std::move(identifier);
    auto layout = std::make_shared<plat::ui::CollectionViewFlowLayout>();
    layout->setItemSize(item);
    layout->setMinimumInteritemSpacing(50);
    layout->setSectionInset({100, 90, 0, 90});
    grid = std::make_shared<CollectionView>(plat::image::makeRect(0, 0, 1920, 1080), layout);
    grid->registerCell(BWTVStationPlusButtonCollectionViewCell::reuseIdentifier(),
                       [] { return std::make_shared<BWTVStationPlusButtonCollectionViewCell>(); });
    grid->registerCell(BWTVStationCollectionViewCell::reuseIdentifier(),
                       [] { return std::make_shared<BWTVStationCollectionViewCell>(); });
    // The cell gets only a weak pointer to its delegate, so the fixture holds the strong one for
    // as long as the test runs.
    grid->registerCell(BWTVCreateStationButtonCollectionViewCell::reuseIdentifier(), [this] {
      return std::make_shared<BWTVCreateStationButtonCollectionViewCell>(
          std::weak_ptr<BWTVCreateStationButtonCollectionViewCellDelegate>(delegate));
    });
    grid->setDataSource(&source);
    plat::ui::Screen::main().window()->addSubview(grid);
    grid->layoutIfNeeded();
  }
  // The window outlives the test while the data source goes with the fixture, so the grid must
  // leave the window here. It is null when a test stopped before show().
  void TearDown() override {
    if (grid) grid->removeFromSuperview();
  }
  plat::ui::FocusEngine& engine() { return plat::ui::Screen::main().window()->focusEngine(); }
  // Lets the engine settle the focus, then steps right, at most four times, until the wanted view
  // has it. There is no step to the left, so returning to an earlier cell relies on the update at
  // the start.
  void focus(const std::shared_ptr<plat::ui::View>& view) {
    engine().setNeedsFocusUpdate();
    engine().updateFocusIfNeeded();
    for (int i = 0; i < 4 && engine().focusedView() != view; ++i) engine().move(plat::ui::Direction::kRight);
    ASSERT_EQ(engine().focusedView(), view);
    // Moves the manual clock on, so that the sizes read next are those after the focus animation.
    clock.advance(1);
  }

  plat::ManualClock clock;
  Cells source;
  std::shared_ptr<Pressed> delegate = std::make_shared<Pressed>();
  std::shared_ptr<CollectionView> grid;
};

TEST_F(StationButtonsTest, ThePlusTileShowsItsTextAndFocusedImageOnlyWhileFocused) {
  // A station tile, then the plus tile.
  show({308, 308}, [](int64_t item) {
    return item == 0 ? BWTVStationCollectionViewCell::reuseIdentifier()
                     : BWTVStationPlusButtonCollectionViewCell::reuseIdentifier();
  });
  // Both cells are fetched once and kept, since the steps below move the focus between the same
  // two.
  auto station = grid->cellForItem({0, 0});
  auto plus = std::static_pointer_cast<BWTVStationPlusButtonCollectionViewCell>(grid->cellForItem({0, 1}));
  ASSERT_TRUE(station && plus);
  const auto& label = plus->newStationLabel();
  EXPECT_EQ(label->text(), text("NEW_PLAYLIST_ALERT"));
  EXPECT_FALSE(plus->clipsToBounds());
  plus->layoutIfNeeded();
  // Right under the square tile, as tall as the text needs.
  EXPECT_EQ(label->frame(), (Rect{{0, 308}, {308, label->sizeThatFits({308, std::numeric_limits<double>::max()}).height}}));
  EXPECT_EQ(label->textColor(), (plat::image::Color{0, 0, 0, 0.5}));
  EXPECT_EQ(label->numberOfLines(), 2);
  struct Step {
    bool plusFocused;
  } steps[] = {{false}, {true}, {false}};
  // Starts without the focus, gains it and loses it again: the last step checks that text, state,
  // image and size all go back.
  for (const Step& s : steps) {
    focus(s.plusFocused ? std::static_pointer_cast<plat::ui::View>(plus) : station);
    const auto& view = plus->plusButtonView();
    EXPECT_EQ(label->isHidden(), !s.plusFocused);
    EXPECT_EQ(view->controlState(), s.plusFocused ? controlstate::kFocused : controlstate::kNormal);
    EXPECT_EQ(view->plusButtonImageView()->imageName(),
              s.plusFocused ? "addStationButton_focused" : "addStationButton_default");
    // Focused, the tile grows by 100 points across.
    EXPECT_NEAR(view->frame().size.width, s.plusFocused ? 408 : 308, 1e-9);
  }
}

// Checks the plus view by itself, outside any collection, for an even and an odd side.
TEST(StationsPlusButtonView, TheFocusSettingsAndARoundShadowUnderTheCentredPlus) {
  struct Case {
    double side;
  } cases[] = {{308}, {301}};
  for (const Case& c : cases) {
    BWTVStationsPlusButtonView view(plat::image::makeRect(0, 0, c.side, c.side));
    view.layoutIfNeeded();
    const auto& plus = view.plusButtonImageView();
    EXPECT_EQ(plus->superview(), view.contentView().get());
    EXPECT_EQ(plus->bounds().size, (plat::image::Size{150, 150}));
    // Half the side, rounded up to a whole point: 154 for 308, and 151 for 301, where the half is
    // 150.5.
    const double middle = std::ceil(c.side / 2);
    EXPECT_EQ(plus->center(), (plat::image::Point{middle, middle}));
    EXPECT_EQ(view.focusedSizeIncrease(), 100);
    EXPECT_TRUE(view.contentOpaque());
    EXPECT_EQ(view.cornerRadius(), 0);
    // The focused shadow is the stronger one, 0.4 against 0.1 below.
    EXPECT_EQ(view.shadow(), (plat::ui::FloatingContentView::Shadow{10, 0.4, 10, {0, 0}}));
    EXPECT_EQ(view.unfocusedShadow(), (plat::ui::FloatingContentView::Shadow{10, 0.1, 0, {0, 0}}));
    EXPECT_EQ(view.motion(), (plat::ui::FloatingContentView::Motion{0, 8}));
    for (unsigned state : {controlstate::kNormal, controlstate::kFocused, controlstate::kHighlighted,
                           controlstate::kSelected})
      EXPECT_FALSE(view.backgroundColorForState(state));
    // The outline is the plus image's circle whatever is asked.
    for (double asked : {10.0, 500.0}) {
      auto path = view.shadowPathForSize({asked, asked}, asked);
      ASSERT_TRUE(path);
      // For a side of 308 the image is centred on 154, so the outline is the 150-point square from
      // (79, 79). A radius of 75, half of 150, makes it a circle. Asking for 10 or for 500 gives
      // the same.
      EXPECT_EQ(path->rect, plus->frame());
      EXPECT_EQ(path->cornerRadius, 75);
    }
    // The layout alone has already put the same outline on the layer, before any state is set.
    EXPECT_EQ(view.layer()->model().shadowPath->rect, plus->frame());
    // Without a coordinator the image follows at once.
    view.setControlStateWithAnimationCoordinator(controlstate::kFocused, nullptr);
    EXPECT_EQ(plus->imageName(), "addStationButton_focused");
    // Highlighted without the focused state counts as not focused, so the default image comes
    // back.
    view.setControlStateWithAnimationCoordinator(controlstate::kHighlighted, nullptr);
    EXPECT_EQ(plus->imageName(), "addStationButton_default");
  }
}

// Follows one Select from the focus engine through the button to the delegate, then checks that
// the cell restores a button taken out of it.
TEST_F(StationButtonsTest, TheCreateStationButtonTakesTheFocusItsCellCannotAndSelectTellsTheDelegate) {
  source.count = 1;
  // 1740 is the 1920-point grid less the 90-point inset on each side.
  const auto size = BWTVCreateStationButtonCollectionViewCell::sizeForWidth(1740);
  EXPECT_EQ(size, (plat::image::Size{1740, 100}));
  show(size, [](int64_t) { return BWTVCreateStationButtonCollectionViewCell::reuseIdentifier(); });
  auto cell = std::static_pointer_cast<BWTVCreateStationButtonCollectionViewCell>(grid->cellForItem({0, 0}));
  ASSERT_TRUE(cell);
  const auto& button = cell->button();
  EXPECT_EQ(button->superview(), cell.get());
  EXPECT_EQ(button->titleForState(controlstate::kNormal), text("MY_STATIONS_NO_STATIONS_BUTTON"));
  // The cell has to refuse the focus, so that the engine goes on to the button inside it.
  EXPECT_FALSE(cell->canBecomeFocused());
  engine().setNeedsFocusUpdate();
  engine().updateFocusIfNeeded();
  // An assertion, because the Select below goes to whatever has the focus.
  ASSERT_EQ(engine().focusedView(), button);
  // Centred on device pixels at its own size.
  cell->layoutIfNeeded();
  const plat::image::Size b = button->bounds().size;
  // Both origins are rounded and the size is left alone: a button 401 wide would start at 669.5,
  // which is 670 at scale 1 and stays 669.5 at scale 2.
  EXPECT_EQ(button->frame(), (Rect{{pixel((1740 - b.width) / 2), pixel((100 - b.height) / 2)}, b}));
  plat::ui::Press select;
  select.type = plat::ui::Press::Type::kSelect;
  plat::ui::Screen::main().window()->sendPress(select);
  // Exactly one report for the press, carrying this very cell and its own button.
  EXPECT_EQ(delegate->presses, 1);
  EXPECT_EQ(delegate->cell, cell.get());
  EXPECT_EQ(delegate->button, button.get());
  // A button that lost its place comes back with the next layout.
  button->removeFromSuperview();
  cell->prepareForReuse();
  cell->layoutIfNeeded();
  EXPECT_EQ(button->superview(), cell.get());
}

}  // namespace
