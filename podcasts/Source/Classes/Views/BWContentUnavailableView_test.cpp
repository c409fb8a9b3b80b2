/*
 * Checks the geometry, replacement rules and colours of the three views without a window: the
 * tests build a view, call layoutSubviews themselves where frames matter, and read the result
 * through the getters. Where a position depends on a font, the expected value is computed from the
 * measured label frames, so exact text heights do not matter. Icons and localized strings come
 * from a bundle registered once for the whole test program.
 */
#include "podcasts/Source/Classes/Views/BWContentUnavailableView.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/image/Bitmap.h"
#include "platform/ui/LayoutDirection.h"
#include "platform/testing/FileEnvironment.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"

namespace {

// The glyphs and texts come from the bundle the build lays out beside the tests.
[[maybe_unused]] ::testing::Environment* const kBundle = PLAT_TEST_FILE_ENVIRONMENT(new rw_testing::BuildTreeBundle);

using plat::image::Rect;

// Only the size matters to the tests. The result of make is dereferenced at once, so this is for
// sizes that are sure to succeed.
plat::image::ImageRef square(int side) {
  return plat::image::Image::make(std::move(*plat::image::Bitmap::make(side, side)));
}

TEST(EmptyStates, ColumnWidthAndStacking) {
  // Tests the width limit from both sides: (500 - 418) / 2 = 41 and (478 - 418) / 2 = 30, while
  // one point below it the margins are 15 and the column is 477 - 30 = 447.
  struct Case {
    double width, columnX, columnWidth;
  } cases[] = {{500, 41, 418}, {478, 30, 418}, {477, 15, 447}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    BWContentUnavailableView view({{0, 0}, {c.width, 600}}, "No Episodes", "Subscribe to a podcast.");
    view.layoutSubviews();
    EXPECT_EQ(view.containerView()->frame().origin.x, c.columnX);
    EXPECT_EQ(view.containerView()->frame().size.width, c.columnWidth);
  }
  // Only a message: it starts at the top of a container centred vertically.
  BWContentUnavailableView view({{0, 0}, {500, 600}}, std::nullopt, "Nothing here.");
  view.layoutSubviews();
  const Rect message = view.messageLabel()->frame();
  EXPECT_EQ(message.origin.y, 0);
  const Rect container = view.containerView()->frame();
  EXPECT_EQ(container.size.height, message.size.height);
  EXPECT_NEAR(container.origin.y, (600 - container.size.height) / 2, 0.5);
  // Image, title, message and button, 40, 20 and 30 apart.
  view.setPlaceholderImage(square(50));
  view.setTitle("Empty");
  view.setButtonText("Browse");
  view.layoutSubviews();
  const Rect image = view.imageView()->frame(), title = view.titleLabel()->frame();
  // Measured inside the 418-point container, not from the view's edge, so 184.
  EXPECT_EQ(image.origin.x, (418 - 50) / 2);
  EXPECT_EQ(title.origin.y, image.size.height + 40);
  EXPECT_EQ(view.messageLabel()->frame().origin.y, title.origin.y + title.size.height + 20);
  const Rect button = view.button()->frame();
  EXPECT_EQ(button.origin.y, view.messageLabel()->frame().origin.y + view.messageLabel()->frame().size.height + 30);
  EXPECT_EQ(view.containerView()->frame().size.height, button.origin.y + button.size.height);
}

TEST(EmptyStates, SecondButtonOrImageReplacesTheFirst) {
  BWContentUnavailableView view({{0, 0}, {500, 600}});
  int clicks = 0;
  view.setButtonCallback([&] { ++clicks; });
  view.setButtonText("One");
  // Copies the shared pointer, which keeps the first button alive after its removal so that its
  // superview can still be checked.
  const auto first = view.button();
  view.setButtonText("One");
  EXPECT_EQ(view.button(), first);
  view.setButtonText("Two");
  EXPECT_NE(view.button(), first);
  EXPECT_EQ(first->superview(), nullptr);
  // Fires the action without a touch. One click shows that the second button is connected to a
  // callback set before either button existed.
  view.button()->sendActions(plat::ui::controlevent::kPrimaryActionTriggered);
  EXPECT_EQ(clicks, 1);
  view.setPlaceholderImage(square(10));
  const auto firstImage = view.imageView();
  view.setPlaceholderImage(square(20));
  EXPECT_EQ(firstImage->superview(), nullptr);
  // The second button and the second image; a first view left behind would raise the count.
  EXPECT_EQ(view.containerView()->subviews().size(), 2u);
  // The same title string again leaves the label alone.
  view.setTitle("Title");
  const auto label = view.titleLabel();
  view.setTitle("Title");
  EXPECT_EQ(view.titleLabel(), label);
}

TEST(EmptyStates, ThemeColours) {
  BWContentUnavailableView view({{0, 0}, {500, 600}}, "T", "M");
  // The double 0.4 differs from the widened 0.4f and EXPECT_EQ is exact, so the expected value is
  // written the same way as in the view.
  EXPECT_EQ(view.titleLabel()->alpha(), static_cast<double>(0.4f));
  BWColorTheme theme;
  theme.backgroundColor = plat::image::Color{0, 0, 0.4, 1};
  theme.primaryTextColor = plat::image::Color{1, 1, 1, 1};
  theme.secondaryTextColor = plat::image::Color{1, 0, 0, 1};
  view.setButtonText("B");
  view.setColorTheme(theme);
  EXPECT_EQ(view.titleLabel()->alpha(), 1);
  EXPECT_EQ(view.titleLabel()->textColor(), (plat::image::Color{1, 1, 1, 1}));
  // White at 0.55, not the red given as secondaryTextColor: for this theme the colour helper does
  // not pass that field through.
  EXPECT_EQ(view.messageLabel()->textColor(), (plat::image::Color{1, 1, 1, 0.55}));
  EXPECT_EQ(view.backgroundColor(), theme.backgroundColor);
  // Going back to no theme must undo both the background and the full label alpha.
  view.setColorTheme(std::nullopt);
  EXPECT_EQ(view.backgroundColor(), (plat::image::Color{1, 1, 1, 1}));
  EXPECT_EQ(view.messageLabel()->alpha(), static_cast<double>(0.4f));
}

class Delegate : public BWGoneDarkViewDelegate {
 public:
  void goneDarkViewTapped() override { ++taps; }
  std::string messageForGoneDarkView(BWGoneDarkView&) override { return "This feed stopped."; }
  int taps = 0;
};

TEST(EmptyStates, GoneDarkFloorAndTap) {
  BWGoneDarkView view({{0, 0}, {400, 30}});
  EXPECT_EQ(view.frame().size.height, 54);
  EXPECT_GE(view.sizeThatFits({400, 0}).height, 54);
  // At 120 wide the text has 120 - 58 = 62 points, so it wraps past the 28 that fit in the minimum
  // height. No delegate is set yet, so this measures the localized default.
  EXPECT_GT(view.sizeThatFits({120, 0}).height, 54);
  // The view holds only a weak pointer, so d has to live until the end of the test.
  auto d = std::make_shared<Delegate>();
  view.setDelegate(d);
  view.willMoveToSuperview();
  EXPECT_EQ(view.label()->text(), "This feed stopped.");
  view.button()->sendActions(plat::ui::controlevent::kPrimaryActionTriggered);
  EXPECT_EQ(d->taps, 1);
  // The selection outlasts the tap until deselectButton is called.
  EXPECT_TRUE(view.button()->isSelected());
  view.deselectButton();
  EXPECT_FALSE(view.button()->isSelected());
  view.layoutSubviews();
  // Leaves 342 by 28 for the text.
  EXPECT_EQ(view.label()->frame(), (Rect{{43, 13}, {400 - 58, 54 - 26}}));
  EXPECT_EQ(view.warning()->frame().origin.x, 15);
}

TEST(EmptyStates, NoContentCellIs24Taller) {
  auto cell = std::make_shared<BWNoContentTableViewCell>();
  // Needed before setMessage, which writes to a label that the constructor does not make.
  cell->init();
  BWTableViewCell base;
  base.init();
  // Measured against a plain base cell at the same width, so the check holds whatever height the
  // base gives.
  EXPECT_EQ(cell->sizeThatFits({320, 0}).height, base.sizeThatFits({320, 0}).height + 24);
  EXPECT_EQ(cell->reuseIdentifier(), "kBWNoContentTableViewCellReuseIdentifier");
  cell->setFrame({{0, 0}, {320, 84}});
  // The order is top, left, bottom, right: 20 on each side leaves 320 - 40 = 280.
  cell->setContentInset({0, 20, 0, 20});
  cell->setMessage("No unplayed episodes.");
  cell->layoutSubviews();
  const double px = 1 / plat::ui::TraitCollection::main().displayScale;
  // The TV is regular across: both insets apply.
  EXPECT_EQ(cell->separator()->frame(), (Rect{{20, 84 - 24 - px}, {280, px}}));
  EXPECT_EQ(cell->message(), "No unplayed episodes.");
  // Right to left, the separator starts at the right inset.
  plat::ui::setUserInterfaceLayoutDirection(plat::ui::LayoutDirection::kRightToLeft);
  // Unequal insets reveal swapped sides: the line starts at 10, and 320 - 30 - 10 is 280 again.
  cell->setContentInset({0, 30, 0, 10});
  cell->layoutSubviews();
  EXPECT_EQ(cell->separator()->frame(), (Rect{{10, 84 - 24 - px}, {280, px}}));
  // The direction is global and would mirror later tests. EXPECT_EQ does not end the test on
  // failure, so this line is reached even then.
  plat::ui::setUserInterfaceLayoutDirection(plat::ui::LayoutDirection::kLeftToRight);
}

}  // namespace
