// The scrolling text screen presented over a root screen: the focus on its
// text, Up and Down moving it by steps within the text, Menu returning; and
// the index path of a list's focused row.
#include "podcasts/Externals/RWTVSupport/RWTVScrollingTextViewController.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/clock/ManualClock.h"
#include "platform/ui/FocusEngine.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableViewTestSupport.h"
#include "platform/ui/Window.h"
#include "podcasts/Externals/RWTVSupport/TableViewRWTVAdditions.h"

namespace {

using plat::ui::Direction;
using plat::ui::Press;

// Puts a plain root controller in the main screen's window for each test. The window outlives the
// test, so TearDown takes the root out again and the next test starts without it.
class ScrollingTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = plat::ui::Screen::main().window();
    root = std::make_shared<plat::ui::ViewController>();
    window->setRootViewController(root);
  }
  void TearDown() override { window->setRootViewController(nullptr); }
  // Moves the manual clock just past the length of a presentation, so that presenting or
  // dismissing has finished, and only then updates the focus, which depends on the screen that is
  // now in front.
  void settle() {
    clock.advance(plat::ui::ViewController::kPresentationSeconds + 0.05);
    window->focusEngine().updateFocusIfNeeded();
  }

  plat::ManualClock clock;
  std::shared_ptr<plat::ui::Window> window;
  std::shared_ptr<plat::ui::ViewController> root;
};

TEST_F(ScrollingTextTest, UpAndDownScrollTheTextWithinItAndMenuReturns) {
  std::string text;
  // 400 sentences of 36 characters make 14,400 characters, enough to overflow the scroll view by
  // several steps.
  for (int i = 0; i < 400; ++i) text += "The pilot boards at the outer buoy. ";
  auto screen = std::make_shared<RWTVScrollingTextViewController>();
  screen->setTitleText("“Harbour Hours”");
  screen->setDescriptionText(text);
  root->present(screen, true);
  settle();
  window->layoutIfNeeded();
  ASSERT_TRUE(screen->scrollView());
  EXPECT_EQ(window->focusEngine().focusedView(), screen->scrollView());
  EXPECT_EQ(screen->titleLabel()->text(), "“Harbour Hours”");
  EXPECT_EQ(screen->textLabel()->text(), text);
  const auto& scroll = *screen->scrollView();
  const double limit = scroll.contentSize().height - scroll.bounds().size.height;
  // The table below moves two full steps down. With a smaller limit, clamping would spoil its
  // exact offsets.
  ASSERT_GT(limit, 2 * RWTVScrollingTextViewController::kScrollStep);

  const struct {
    Press::Type press;
    double offset;
  } steps[] = {
      {Press::Type::kUp, 0},  // already at the top
      {Press::Type::kDown, RWTVScrollingTextViewController::kScrollStep},
      {Press::Type::kDown, 2 * RWTVScrollingTextViewController::kScrollStep},
      {Press::Type::kUp, RWTVScrollingTextViewController::kScrollStep},
  };
  // The rows share one screen, so each offset builds on the one before: 0, 200, 400, then back to
  // 200.
  for (const auto& s : steps) {
    window->sendPress({s.press});
    EXPECT_DOUBLE_EQ(scroll.contentOffset().y, s.offset) << Press::name(s.press);
  }
  // 1000 steps ask for 200,000 points, far past the end, so the offset lands on the limit exactly.
  screen->scrollBySteps(1000);
  EXPECT_DOUBLE_EQ(scroll.contentOffset().y, limit);  // never past the text's end
  window->sendPress({Press::Type::kDown});
  EXPECT_DOUBLE_EQ(scroll.contentOffset().y, limit);

  // A new text lays out again and starts within it.
  screen->setDescriptionText("Short.");
  // The short text fits, so the limit falls to 0 and the old offset, which was at the end of the
  // long text, is pulled back to the top.
  EXPECT_DOUBLE_EQ(scroll.contentOffset().y, 0);

  window->sendPress({Press::Type::kMenu});
  settle();
  EXPECT_EQ(root->presentedViewController(), nullptr);
}

// Walks the focus down a table of two sections and compares the reported index path with the row
// expected after each move. The path must come from the table asked about, so a second table then
// takes the focus away.
TEST_F(ScrollingTextTest, TheFocusedRowsIndexPath) {
  plat::ui::testing::ItemsSource source;
  source.sections = {{0, 1}, {2, 3, 4}};
  auto table = std::make_shared<plat::ui::TableView>(plat::image::makeRect(0, 0, 600, 600));
  table->setDataSource(&source);
  table->setTableDelegate(&source);
  EXPECT_FALSE(TableViewRWTVAdditions::rw_indexPathForFocusedCell(*table));  // in no window
  root->view()->addSubview(table);
  table->layoutIfNeeded();
  // The table was added after the focus was last worked out, so an update is requested before it
  // is run.
  window->focusEngine().setNeedsFocusUpdate();
  window->focusEngine().updateFocusIfNeeded();
  // The third move crosses from the last row of section 0 to the first of section 1, where the row
  // count starts again at 0.
  const plat::ui::IndexPath expected[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
  for (size_t i = 0; i < std::size(expected); ++i) {
    // The first row has the focus from the start, so the first pass checks it without moving.
    if (i) {
      ASSERT_TRUE(window->focusEngine().move(Direction::kDown));
    }
    auto found = TableViewRWTVAdditions::rw_indexPathForFocusedCell(*table);
    ASSERT_TRUE(found) << i;
    EXPECT_EQ(*found, expected[i]);
  }
  // Focus outside the table: none.
  auto other = std::make_shared<plat::ui::TableView>(plat::image::makeRect(700, 0, 600, 600));
  other->setDataSource(&source);
  other->setTableDelegate(&source);
  root->view()->addSubview(other);
  other->layoutIfNeeded();
  // The second table starts at x = 700, to the right of the first, which ends at 600, so a move to
  // the right reaches it.
  ASSERT_TRUE(window->focusEngine().move(Direction::kRight));
  EXPECT_FALSE(TableViewRWTVAdditions::rw_indexPathForFocusedCell(*table));
  EXPECT_TRUE(TableViewRWTVAdditions::rw_indexPathForFocusedCell(*other));
  // The root's view still holds both tables when `source`, a local, is destroyed at the end of the
  // test, so their data source pointers are cleared while it exists.
  table->setDataSource(nullptr);
  other->setDataSource(nullptr);
}

}  // namespace
