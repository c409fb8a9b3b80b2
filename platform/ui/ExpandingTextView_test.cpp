/*
 * Puts the text view and a second focusable view in the main screen's window, then moves focus and
 * sends presses through that window. Highlighting is checked both by the flag and by a pixel of a
 * real snapshot. A further case checks line limits against the fitted height.
 */
#include "platform/ui/ExpandingTextView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/clock/ManualClock.h"
#include "platform/ui/FocusEngine.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace plat::ui {
namespace {

// A focusable stand above the text, so focus can move onto it and away.
class Stand : public View {
 public:
  using View::View;
  bool canBecomeFocused() const override { return true; }
};

class ExpandingTextViewTest : public ::testing::Test {
 protected:
  // Each test starts with focus on the stand; the closing assertion guards this, since the text
  // must begin without its highlight.
  void SetUp() override {
    window = Screen::main().window();
    stand = View::make<Stand>(image::makeRect(100, 100, 400, 60));
    text = View::make<ExpandingTextView>(image::makeRect(100, 300, 400, 200));
    text->setText("A harbour pilot's notes on the spring tides.");
    text->setTextColor({1, 1, 1, 1});
    text->setSelectionHandler([this] { ++selections; });
    window->addSubview(stand);
    window->addSubview(text);
    window->focusEngine().setNeedsFocusUpdate();
    window->focusEngine().updateFocusIfNeeded();
    ASSERT_EQ(window->focusEngine().focusedView(), stand);
  }
  // The window is shared through the main screen, so views left in it would take part in later
  // tests' focus.
  void TearDown() override {
    stand->removeFromSuperview();
    text->removeFromSuperview();
  }
  // The window's ARGB pixel at a point of the text view's middle.
  uint32_t pixelInText() {
    auto shot = Screen::main().snapshot();
    EXPECT_TRUE(shot.ok());
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failed snapshot is
    // reported above and gives 0 here.
    if (!shot.ok()) return 0;
    const double s = Screen::main().scale();
    // Samples 5 points in from the right and top edges, (495, 305) before scaling, to read the
    // fill and not a glyph.
    const int x = int((text->frame().origin.x + text->frame().size.width - 5) * s);
    const int y = int((text->frame().origin.y + 5) * s);
    return shot->pixelARGB(x, y);
  }

  // Declared first, so it is in place before the views are made and is destroyed after them.
  ManualClock clock;
  std::shared_ptr<Window> window;
  std::shared_ptr<Stand> stand;
  std::shared_ptr<ExpandingTextView> text;
  int selections = 0;
};

TEST_F(ExpandingTextViewTest, FocusedItIsHighlightedAndSelectCallsItsHandler) {
  EXPECT_FALSE(text->isHighlighted());
  // The mask drops alpha, so only the colour has to be black.
  EXPECT_EQ(pixelInText() & 0xffffff, 0u);  // over black, nothing drawn
  // Select elsewhere does not reach the text.
  window->sendPress({Press::Type::kSelect});
  EXPECT_EQ(selections, 0);

  // The stand ends at y 160 and the text begins at 300, so down leads from one to the other.
  ASSERT_TRUE(window->focusEngine().move(Direction::kDown));
  EXPECT_EQ(window->focusEngine().focusedView(), text);
  EXPECT_TRUE(text->isHighlighted());
  EXPECT_EQ(pixelInText(), 0xffffffffu);  // the white highlight

  // The numbers are running totals: the long press and Play/Pause leave the count at 1, and the
  // last Select brings it to 2.
  const struct {
    Press press;
    int selections;
  } presses[] = {
      {{Press::Type::kSelect, false}, 1},
      {{Press::Type::kSelect, true}, 1},   // a long press is not a click
      {{Press::Type::kPlayPause, false}, 1},
      {{Press::Type::kSelect, false}, 2},
  };
  for (const auto& p : presses) {
    window->sendPress(p.press);
    EXPECT_EQ(selections, p.selections) << Press::name(p.press.type) << p.press.longPress;
  }

  ASSERT_TRUE(window->focusEngine().move(Direction::kUp));
  EXPECT_FALSE(text->isHighlighted());
  EXPECT_EQ(pixelInText() & 0xffffff, 0u);
  auto d = Value::Dict();
  text->describe(d);
  EXPECT_FALSE(d["highlighted"]->boolValue());
}

TEST_F(ExpandingTextViewTest, ItShowsAtMostItsLinesAndFitsThem) {
  std::string longText;
  for (int i = 0; i < 60; ++i) longText += "tide and current ";
  text->setText(longText);
  const struct {
    int lines;
    size_t shown;
  } cases[] = {{ExpandingTextView::kDefaultNumberOfLines, 4}, {2, 2}, {1, 1}};
  for (const auto& c : cases) {
    text->setNumberOfLines(c.lines);
    // The height is practically unlimited, leaving the line limit as what bounds the result.
    const auto fit = text->sizeThatFits({400, 1e9});
    text->setFrame(image::makeRect(100, 300, 400, fit.height));
    EXPECT_EQ(text->layout().lines().size(), c.shown) << c.lines;
    EXPECT_TRUE(text->layout().truncated());
    // The fitted height is rounded up to a whole point, so the last line is not lost to a
    // fraction.
    EXPECT_NEAR(fit.height, std::ceil(text->layout().size().height), 1e-9);
  }
  // Plain text only: markup shows as it stands.
  text->setText("<b>bold</b>");
  EXPECT_EQ(text->layout().lines().at(0).text, "<b>bold</b>");
}

}  // namespace
}  // namespace plat::ui
