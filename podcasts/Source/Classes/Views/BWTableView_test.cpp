/*
 * Tests how BWTableView arranges its extra views around the rows: a pinnable header, a bottom
 * fill, hidden header and footer, an overlay and a refresh control. It also covers the tinted
 * selection mark and focus. The fixture lays out a 320 by 400 table with one section of ten rows,
 * and the tests change properties, run layoutIfNeeded and compare frames and subview order. Frames
 * are in content coordinates, so a view that stays put on screen has a y that grows with the
 * scroll offset.
 */
#include "podcasts/Source/Classes/Views/BWTableView.h"

#include <gtest/gtest.h>

#include "platform/ui/RefreshControl.h"
#include "platform/ui/TableViewTestSupport.h"

namespace {

using plat::image::makeRect;
using plat::ui::View;

class BWTableViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    source.sections = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}};
    table = std::make_shared<BWTableView>(makeRect(0, 0, 320, 400));
    table->setDataSource(&source);
    table->setTableDelegate(&source);
    // Lays the rows out before each test starts, so cellForRow and the row rectangles have
    // something to report.
    table->layoutIfNeeded();
  }
  // Declared before the table, which is handed its address, so it is destroyed after it.
  plat::ui::testing::ItemsSource source;
  std::shared_ptr<BWTableView> table;
};

TEST_F(BWTableViewTest, PinningRaisesTheIndicatorInsetOnceAndHoldsTheHeaderBelowTheInset) {
  auto header = std::make_shared<View>(makeRect(0, 0, 320, 44));
  table->setPinnableHeaderView(header);
  ASSERT_TRUE(table->tableHeaderView());
  EXPECT_NE(table->tableHeaderView(), header);  // a spacer of its height
  EXPECT_EQ(table->tableHeaderView()->frame().size.height, 44);
  EXPECT_FALSE(table->tableHeaderView()->isUserInteractionEnabled());
  EXPECT_EQ(header->superview(), table.get());
  // The spacer pushes the rows down by the header's 44 points, while the header itself is a
  // separate subview that can move freely.
  EXPECT_EQ(table->rectForRow({0, 0}).origin.y, 44);
  table->setPinsHeaderToTop(true);
  // The repeated call must not add the 44 again, or the inset would be 88.
  table->setPinsHeaderToTop(true);
  EXPECT_EQ(table->scrollIndicatorInsets().top, 44);
  table->setContentInset({64, 0, 0, 0});
  table->setContentOffset({0, 300});
  table->layoutIfNeeded();
  // Offset 300 plus top inset 64 is 364, so the header sits just under the inset while the rows
  // scroll beneath it.
  EXPECT_EQ(header->frame(), makeRect(0, 364, 320, 44));
  EXPECT_EQ(table->subviews().back(), header);
  table->setPinsHeaderToTop(false, true);
  EXPECT_EQ(table->scrollIndicatorInsets().top, 0);
  table->layoutIfNeeded();
  EXPECT_EQ(header->frame(), makeRect(0, 0, 320, 44));
  // The same header again changes nothing; another takes its place.
  auto spacer = table->tableHeaderView();
  table->setPinnableHeaderView(header);
  EXPECT_EQ(table->tableHeaderView(), spacer);
  table->setPinnableHeaderView(nullptr);
  EXPECT_EQ(header->superview(), nullptr);
  // Without a header the spacer has no height, so the rows start at the top again.
  EXPECT_EQ(table->tableHeaderView()->frame().size.height, 0);
}

TEST_F(BWTableViewTest, TheBottomFillStartsBelowTheHeaderOrAtTheVisibleTop) {
  table->setBottomFillColor(plat::image::Color{0.9, 0.9, 0.9, 1});
  table->layoutIfNeeded();
  auto fill = table->bottomFillView();
  ASSERT_TRUE(fill);
  // The fill is one and a half times the visible height: 1.5 * 400 = 600.
  EXPECT_EQ(fill->frame(), makeRect(0, 0, 320, 600));  // no header: from the bounds' top
  EXPECT_EQ(table->subviews().front(), fill);
  table->setTableHeaderView(std::make_shared<View>(makeRect(0, 0, 320, 100)));
  table->setContentOffset({0, 40});
  table->layoutIfNeeded();
  // At offset 40 the header's last 60 points are visible, which leaves 400 - 60 = 340 below it.
  // The fill starts at the header's bottom, 100, and is 1.5 * 340 = 510 high.
  EXPECT_EQ(fill->frame(), makeRect(0, 100, 320, 1.5 * 340));
  table->setContentOffset({0, 150});  // the header's bottom is above the visible area
  table->layoutIfNeeded();
  // The header ends at 100, above the offset of 150, so the fill starts at the visible top and has
  // its full 600 again.
  EXPECT_EQ(fill->frame(), makeRect(0, 150, 320, 600));
  auto background = std::make_shared<View>();
  table->setBackgroundView(background);
  table->layoutIfNeeded();
  const auto& subs = table->subviews();
  // A background view goes beneath the fill, which moves up to index 1.
  EXPECT_EQ(subs[0], background);
  EXPECT_EQ(subs[1], fill);
  // The hidden views sit just outside the content, the overlay over the visible area.
  auto hiddenHeader = std::make_shared<View>(makeRect(0, 0, 10, 30));
  auto hiddenFooter = std::make_shared<View>(makeRect(0, 0, 10, 20));
  auto overlay = std::make_shared<View>();
  table->setHiddenHeaderView(hiddenHeader);
  table->setHiddenFooterView(hiddenFooter);
  table->setOverlayView(overlay);
  table->setContentInset({64, 0, 0, 0});
  table->layoutIfNeeded();
  // Its own height of 30 puts it at -30, and its width of 10 is stretched to the table's 320.
  EXPECT_EQ(hiddenHeader->frame(), makeRect(0, -30, 320, 30));
  // The header's 100 plus ten rows of 44 puts the content's end at 540.
  EXPECT_EQ(hiddenFooter->frame(), makeRect(0, 100 + 440, 320, 20));
  EXPECT_EQ(table->subviews()[2], hiddenFooter);
  EXPECT_EQ(overlay->frame(), makeRect(0, -64, 320, 400));
  EXPECT_EQ(table->subviews().back(), overlay);
}

TEST_F(BWTableViewTest, TheSameFooterIsPassedOnOnce) {
  auto footer = std::make_shared<View>(makeRect(0, 0, 320, 50));
  table->setTableFooterView(footer);
  auto above = std::make_shared<View>();
  table->addSubview(above);
  table->setTableFooterView(footer);  // a second pass would put it back on top
  // Subview order is the evidence here: a footer added a second time would become the last
  // subview.
  EXPECT_EQ(table->subviews().back(), above);
  EXPECT_EQ(table->tableFooterView(), footer);
}

TEST_F(BWTableViewTest, TheRefreshControlLeavesWhileEditingAndComesBackBehindTheContent) {
  auto refresh = std::make_shared<plat::ui::RefreshControl>();
  table->setRefreshControl(refresh);
  EXPECT_EQ(table->subviews().front(), refresh);
  table->setDisableRefreshControlWhileEditing(true);
  table->setEditing(true, false);
  EXPECT_EQ(refresh->superview(), nullptr);
  EXPECT_EQ(table->refreshControl(), refresh);  // still the table's
  // Enabling pull to refresh during editing must not bring the control back early; it returns when
  // editing ends.
  table->enablePullToRefresh();
  EXPECT_EQ(refresh->superview(), nullptr);
  table->setEditing(false, false);
  EXPECT_EQ(table->subviews().front(), refresh);
  // An idle control takes no room. Its height counts once refreshing begins.
  EXPECT_EQ(table->insetsFromRefreshControl().top, 0);
  refresh->beginRefreshing();
  EXPECT_EQ(table->insetsFromRefreshControl().top, plat::ui::RefreshControl::kHeight);
  // Without the setting, editing keeps it.
  table->setDisableRefreshControlWhileEditing(false);
  table->setEditing(true, false);
  EXPECT_EQ(refresh->superview(), table.get());
}

TEST_F(BWTableViewTest, TheTintedMarkIsMadeOncePerColour) {
  // The qualified call bypasses the override and fetches the platform's own image for comparison.
  const auto platform = table->plat::ui::TableView::multiSelectUncheckedImage();
  EXPECT_EQ(table->multiSelectUncheckedImage(), platform);
  table->setCheckmarkEmptyColor(plat::image::Color{1, 0, 0, 1});
  const auto red = table->multiSelectUncheckedImage();
  ASSERT_TRUE(red);
  EXPECT_NE(red, platform);
  EXPECT_EQ(red->size(), platform->size());
  // Comparing references shows that the image is kept between calls and that both getters share
  // it.
  EXPECT_EQ(table->multiSelectUncheckedImage(), red);
  EXPECT_EQ(table->emptyCircleImage(), red);
  // The ring's pixels take the colour; its middle stays clear.
  const auto& bm = red->bitmap();
  // Row 1 of the middle column crosses the top of the ring. The pixel is packed with red in the
  // highest byte and alpha in the lowest, so the checks ask for strong red and for alpha above
  // green.
  const uint32_t ring = bm.pixelRGBA(bm.width() / 2, 1);
  EXPECT_GT(ring >> 24, 0x80u) << std::hex << ring;
  EXPECT_GT(ring & 0xFF, (ring >> 16) & 0xFF) << std::hex << ring;
  EXPECT_EQ(bm.pixelRGBA(bm.width() / 2, bm.height() / 2) & 0xFF, 0u);
  // An equal colour must not discard the image already made; a different one must.
  table->setCheckmarkEmptyColor(plat::image::Color{1, 0, 0, 1});
  EXPECT_EQ(table->multiSelectUncheckedImage(), red);
  table->setCheckmarkEmptyColor(plat::image::Color{0, 0, 1, 1});
  EXPECT_NE(table->multiSelectUncheckedImage(), red);
}

TEST_F(BWTableViewTest, FocusGoesToAFocusableTableHeader) {
  // A plain view is not relied on to accept focus, so this one says yes explicitly.
  struct Focusable : View {
    bool canBecomeFocused() const override { return true; }
  };
  auto header = std::make_shared<Focusable>();
  header->setFrame(makeRect(0, 0, 320, 60));
  auto rows = table->preferredFocusEnvironments();
  ASSERT_EQ(rows.size(), 1u);
  // With no focusable header, focus prefers the first row's cell.
  EXPECT_EQ(rows[0], table->cellForRow({0, 0}));
  table->setTableHeaderView(header);
  EXPECT_EQ(table->preferredFocusEnvironments(), (std::vector<std::shared_ptr<plat::ui::Responder>>{header}));
}

}  // namespace
