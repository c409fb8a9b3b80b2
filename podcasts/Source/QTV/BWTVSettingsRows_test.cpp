// The TV settings rows: the settings row's badge and title, the podcast
// row's style, artwork and on/off text, the text row through the
// full-screen entry, and the delete row's red look.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/image/Bitmap.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/ui/FocusEngine.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextEntryViewController.h"
#include "platform/ui/Window.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"
#include "podcasts/Source/BWConstants.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Utility/BWImageStore.h"
#include "podcasts/Source/QTV/BWTVDeleteTableViewCell.h"
#include "podcasts/Source/QTV/BWTVSettingsPodcastTableViewCell.h"
#include "podcasts/Source/QTV/BWTVSettingsTableViewCell.h"
#include "podcasts/Source/QTV/BWTVTextCell.h"

namespace {

using plat::image::makeRect;

// The one window of the main screen, shared by the tests here. A test that gives it a root
// controller takes it away again at its end, so that the next test starts without one.
const std::shared_ptr<plat::ui::Window>& window() { return plat::ui::Screen::main().window(); }

// Lays out the settings row beside a plain cell, so that the expected right edge of the title
// comes from the toolkit's own layout and not from a number written here.
TEST(TVSettingsRow, TheBadgeAtTwentyAndTheTitleFromSixtyEightKeepingItsRightEdge) {
  rw_testing::useBuildTreeMainBundle();
  auto row = BWTVSettingsTableViewCell::create();
  EXPECT_EQ(row->reuseIdentifier(), "kBWTVSettingsCellReuseIdentifier");
  EXPECT_EQ(BWTVSettingsTableViewCell::height(), 70);
  row->setFrame(makeRect(0, 0, 800, BWTVSettingsTableViewCell::height()));
  row->layoutIfNeeded();
  // The toolkit's own placing of the title, for its right edge.
  auto plain = std::make_shared<plat::ui::TableViewCell>();
  // Font, text and frame must all match the row's before the layout: the title's size depends on
  // them, and a difference would move the right edge the row is compared with.
  plain->textLabel()->setFont(row->textLabel()->font());
  plain->textLabel()->setText(row->textLabel()->text());
  plain->setFrame(row->frame());
  plain->layoutIfNeeded();
  const auto t = plain->textLabel()->frame();
  // 20 points in, and (70 - 28) / 2 = 21 down in a row 70 high.
  EXPECT_EQ(row->imageView()->frame(), makeRect(20, 21, 28, 28));
  // 68 is 20 + 28 + 20: inset, badge and gap. Only the left edge moves: were the plain title at 20
  // and 400 wide, its right edge would be 420 and the row's title 420 - 68 = 352 wide.
  EXPECT_EQ(row->textLabel()->frame(), makeRect(68, t.origin.y, t.origin.x + t.size.width - 68, t.size.height));
  EXPECT_TRUE(row->imageView()->image());
  // A reused row reads "Settings" again.
  row->textLabel()->setText("Podcast Settings");
  row->prepareForReuse();
  EXPECT_EQ(row->textLabel()->text(), "Settings");
}

// Two saved podcasts for the podcast row, so that one row can be handed from the first to the
// second.
class TVPodcastRowTest : public bw_testing::LibraryContextTest {
 protected:
  void SetUp() override {
    rw_testing::useBuildTreeMainBundle();
    LibraryContextTest::SetUp();
    run([&] {
      first = bw_testing::makePodcast(*ctx, "http://127.0.0.1/a.xml", "Harbour");
      second = bw_testing::makePodcast(*ctx, "http://127.0.0.1/b.xml", "Lighthouse");
      save();
    });
  }
  // An image with each byte set to one value, so that a test can tell it later by its first byte.
  // Its side is 91, the one a row without a height asks for. The fill runs over the stride, which
  // may be longer than the pixels of a line, and the bitmap is marked dirty because the bytes were
  // written directly.
  static plat::image::ImageRef filled(uint8_t value) {
    auto bitmap = std::move(*plat::image::Bitmap::make(91, 91));
    std::fill(bitmap.data(), bitmap.data() + bitmap.stride() * 91, value);
    bitmap.markDirty();
    return plat::image::Image::make(std::move(bitmap));
  }
  BWPodcast first, second;
};

TEST_F(TVPodcastRowTest, AlwaysValueOneWithTheArtworkSquareRoundedOnTheLeft) {
  // The default style is asked for on purpose: the detail label checked below must be there all
  // the same.
  auto row = plat::ui::View::make<BWTVSettingsPodcastTableViewCell>(plat::ui::TableViewCellStyle::kDefault, "CellID");
  row->configureSubviews();
  ASSERT_TRUE(row->detailTextLabel());
  EXPECT_EQ(row->detailTextLabel()->text(), "Off");
  row->setFrame(makeRect(0, 0, 680, 90));
  run([&] { row->updateWithPodcast(first); });
  row->layoutIfNeeded();
  // The side follows the content's height, so a content 90 high gives an artwork of 91.
  const double a = row->contentView()->bounds().size.height + 1;
  EXPECT_EQ(row->offSetHeight(), a);
  EXPECT_EQ(row->leftImageView()->frame(), makeRect(0, 0, a, a));
  ASSERT_TRUE(row->leftImageView()->layer()->mask());
  EXPECT_EQ(row->textLabel()->text(), "Harbour");
  const auto title = row->textLabel()->frame(), value = row->detailTextLabel()->frame();
  // With an artwork of 91 the title starts at 115. It ends 24 points before the on/off text, so
  // the same gap stands on both sides of it.
  EXPECT_EQ(title.origin.x, a + 24);
  EXPECT_EQ(title.origin.x + title.size.width, value.origin.x - 24);
  // Setting the same value leaves the label alone; a change reads "On".
  row->detailTextLabel()->setText("untouched");
  row->setOn(false);
  EXPECT_EQ(row->detailTextLabel()->text(), "untouched");
  row->setOn(true);
  EXPECT_EQ(row->detailTextLabel()->text(), "On");
  // Dimmed, the veil covers the content the artwork's height; undimmed it goes.
  row->setDim(true);
  row->layoutIfNeeded();
  EXPECT_EQ(row->dimView()->superview(), row->contentView().get());
  EXPECT_EQ(row->dimView()->frame(), makeRect(0, 0, row->contentView()->bounds().size.width, a));
  row->setDim(false);
  EXPECT_EQ(row->dimView()->superview(), nullptr);
}

TEST_F(TVPodcastRowTest, MemoryArtworkShowsAtOnceAndAReusedRowDropsTheLateOne) {
  auto store = BWImageStore::defaultStore();
  auto row = BWTVSettingsPodcastTableViewCell::create("CellID");
  // The rows in this test never get a frame, so they ask for the unlaid side. The image has to be
  // stored under the key for just this size, or the row's lookup would miss it.
  const VQSize size{BWTVSettingsPodcastTableViewCell::kUnlaidArtworkSide, BWTVSettingsPodcastTableViewCell::kUnlaidArtworkSide};
  std::string firstKey;
  run([&] { firstKey = first.uuid(); });
  // In the memory cache: shown at once, the default never.
  store->addImage(filled(200), RWImageStore::keyForSize(size, firstKey));
  // Checked first, so that the next comparison is with a real image and not with an empty answer.
  ASSERT_TRUE(store->imageInMemoryForKeySize(firstKey, size));
  run([&] { row->updateWithPodcast(first); });
  EXPECT_EQ(row->leftImageView()->image(), store->imageInMemoryForKeySize(firstKey, size));
  // Not in memory: the default at once; the reused row's late answer for the first podcast is dropped.
  store->memoryWarning();
  auto reused = BWTVSettingsPodcastTableViewCell::create("CellID");
  // Both updates run in one go, with no turn of the main loop asked for between them, so that an
  // answer for the first podcast would find a row already showing the second.
  run([&] {
    reused->updateWithPodcast(first);
    reused->updateWithPodcast(second);
  });
  EXPECT_EQ(reused->podcastKey(), second.uuid());
  const auto shownDefault = reused->leftImageView()->image();
  // The condition never holds, so this runs the main loop for the full 200 milliseconds and gives
  // late answers the time to arrive.
  plat::testing::runMainUntil([] { return false; }, std::chrono::milliseconds(200));
  const auto late = reused->leftImageView()->image();
  // No image, the default still in place, or some other picture are all fine. What must not show
  // is the first podcast's artwork, known by its bytes of 200.
  EXPECT_TRUE(!late || late == shownDefault || late->bitmap().data()[0] != 200);
}

// Puts one text row in the window under a root controller, which the full-screen entry needs to
// come up, and collects in heard each text the row reports.
class TVTextRowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rw_testing::useBuildTreeMainBundle();
    root = std::make_shared<plat::ui::ViewController>();
    window()->setRootViewController(root);
    row = plat::ui::View::make<BWTVTextCell>(plat::ui::TableViewCellStyle::kValue1, "BWTVTextCellBWSettingTextType");
    row->init();
    row->setFrame(makeRect(0, 0, 680, 66));
    row->detailTextLabel()->setText("Morning");
    row->setTextChangedBlock([this](const std::string& text) { heard.push_back(text); });
    root->view()->addSubview(row);
  }
  // A test that stopped halfway may leave the entry open. Editing is ended before the root goes,
  // so that nothing of it stays in the shared window.
  void TearDown() override {
    if (row->hiddenTextField()->isEditing()) row->hiddenTextField()->resignFirstResponder();
    window()->setRootViewController(nullptr);
  }
  // Null whenever the top controller is not a text entry, so the tests use it both to wait for the
  // entry to open and to wait for it to close.
  static plat::ui::TextEntryViewController* entry() {
    return dynamic_cast<plat::ui::TextEntryViewController*>(window()->topViewController().get());
  }
  std::shared_ptr<plat::ui::ViewController> root;
  std::shared_ptr<BWTVTextCell> row;
  std::vector<std::string> heard;
};

TEST_F(TVTextRowTest, TheEntryStartsFromTheShownTextAndEveryEndIsHeard) {
  const auto& field = row->hiddenTextField();
  EXPECT_TRUE(field->isHidden());
  EXPECT_EQ(field->frame(), makeRect(0, 0, 1, 1));
  // What is typed after the starting text, the press that ends the entry, and the text then
  // expected both in the row and in the callback.
  struct Case {
    std::string typed;
    plat::ui::Press::Type end;
    std::string shown;
  };
  // An unchanged text is still heard; Menu keeps the text; an empty one is shown and heard (the table refuses it).
  for (const Case& c : {Case{"", plat::ui::Press::Type::kSelect, "Morning"},
                        Case{" run", plat::ui::Press::Type::kMenu, "Morning"},
                        Case{" run", plat::ui::Press::Type::kSelect, "Morning run"}}) {
    SCOPED_TRACE(c.shown);
    row->detailTextLabel()->setText("Morning");
    // Emptied for each case, so that the comparison below asks for exactly one report per entry:
    // typing " run" and leaving with Menu must give one "Morning".
    heard.clear();
    row->showEditTitleUI();
    // The entry may come up only after some turns of the main loop. The wait is an assertion
    // because the next lines use entry() without a check.
    ASSERT_TRUE(plat::testing::runMainUntil([] { return entry() != nullptr; }));
    window()->focusEngine().updateFocusIfNeeded();
    EXPECT_EQ(entry()->entryField()->text(), "Morning");
    if (!c.typed.empty()) {
      EXPECT_TRUE(entry()->entryField()->insertText(c.typed));
    }
    EXPECT_TRUE(window()->sendPress({c.end, false}).handled);
    // The texts are read only once the entry has gone, when its end has been passed on to the row.
    ASSERT_TRUE(plat::testing::runMainUntil([] { return entry() == nullptr; }));
    EXPECT_EQ(heard, std::vector<std::string>{c.shown});
    EXPECT_EQ(row->detailTextLabel()->text(), c.shown);
  }
}

// The delete row above a plain one, as the station table shows it.
class DeleteRowSource : public plat::ui::TableViewDataSource {
 public:
  // One delete row is kept and handed out for row 0 each time, so the test can hold on to it. Row
  // 1 is there to give the focus somewhere to go.
  std::shared_ptr<BWTVDeleteTableViewCell> row = plat::ui::View::make<BWTVDeleteTableViewCell>();
  int64_t numberOfRows(plat::ui::TableView&, int64_t) override { return 2; }
  std::shared_ptr<plat::ui::TableViewCell> cellForRow(plat::ui::TableView&, const plat::ui::IndexPath& p) override {
    if (p.row == 0) return row;
    return std::make_shared<plat::ui::TableViewCell>();
  }
};

// Walks the row through focus, selection and highlight, checking that any one of them is enough
// for the red look and that the plain look returns only when none is left.
TEST(TVDeleteRow, RedWhileFocusedOrSelectedAndPlainOnlyOnceDeselected) {
  rw_testing::useBuildTreeMainBundle();
  auto root = std::make_shared<plat::ui::ViewController>();
  window()->setRootViewController(root);
  DeleteRowSource source;
  auto table = std::make_shared<plat::ui::TableView>(makeRect(0, 0, 680, 400));
  table->setDataSource(&source);
  root->view()->addSubview(table);
  table->layoutIfNeeded();
  const auto& row = source.row;
  EXPECT_EQ(row->textLabel()->text(), "Delete Station");
  // Taken before the row has the focus, as the colour it must come back to at the end.
  const auto plainText = row->textLabel()->textColor();
  EXPECT_FALSE(row->showsFocusedState());
  window()->focusEngine().updateFocusIfNeeded();
  ASSERT_TRUE(row->isFocused());
  EXPECT_TRUE(row->showsFocusedState());
  EXPECT_EQ(row->contentView()->backgroundColor(), BWTVDeleteTableViewCell::kSystemRed);
  EXPECT_EQ(row->textLabel()->textColor(), (plat::image::Color{1, 1, 1, 1}));
  // Selected while it still has the focus, so that the selection alone has to hold the red once
  // the focus moves away.
  table->selectRow({0, 0}, false, plat::ui::TableViewScrollPosition::kNone);
  // The focus leaves while the row is selected: it stays red until deselected.
  ASSERT_TRUE(window()->sendPress({plat::ui::Press::Type::kDown, false}).focusMoved);
  EXPECT_FALSE(row->isFocused());
  EXPECT_TRUE(row->isSelected());
  // Lets 50 milliseconds of main loop pass, so that work put off by the focus change has run
  // before the red is checked again.
  plat::testing::runMainUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_TRUE(row->showsFocusedState());
  table->deselectRow({0, 0}, false);
  EXPECT_FALSE(row->showsFocusedState());
  // The background is removed altogether, not painted in some plain colour.
  EXPECT_EQ(row->contentView()->backgroundColor(), std::nullopt);
  EXPECT_EQ(row->textLabel()->textColor(), plainText);
  // Pressed without the focus: red.
  row->setHighlighted(true, false);
  EXPECT_TRUE(row->showsFocusedState());
  row->setHighlighted(false, false);
  EXPECT_FALSE(row->showsFocusedState());
  // The table was given the address of a local. The root was declared before the source and so
  // outlives it with the table in its view, which is why the link is cut here.
  table->setDataSource(nullptr);
  window()->setRootViewController(nullptr);
}

}  // namespace
