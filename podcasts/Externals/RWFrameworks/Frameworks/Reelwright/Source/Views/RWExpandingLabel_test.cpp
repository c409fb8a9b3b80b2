/*
 * Runs an RWExpandingLabel through a table of named checks. Each row of kRows holds a name and a
 * function; the parameterised test builds a fresh Fixture for it, so no state passes from one row
 * to the next. Within a row the order is to set text, button or flags, run layout(), and then read
 * the outcome from the label, its text view's lines and exclusion rectangles, the button's frame,
 * or the fade mask. The expected numbers follow from the fixture's sizes: a label 600 wide and 200
 * high, and a button of 80 by 24.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/RWExpandingLabel.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Font.h"

namespace {

using plat::image::makeRect;
using namespace plat::ui;

// Has to need more than two lines at 600 points wide in the 20 point font, since the rows expect
// the limit of 2 to cut it.
const char* kLong =
    "A weekly look at the stories behind the headlines, with the reporters who covered them and the people who "
    "lived them, told at length and without hurry, every Friday morning.";
// Right-to-left text, which the label is expected to report as language direction 2 and to align
// right.
const char* kHebrew =
    "\u05e9\u05d9\u05d7\u05d5\u05ea \u05e2\u05dc \u05d7\u05d3\u05e9\u05d5\u05ea \u05d4\u05e9\u05d1\u05d5\u05e2 "
    "\u05e2\u05dd \u05d4\u05db\u05ea\u05d1\u05d9\u05dd \u05e9\u05dc\u05e0\u05d5 \u05d5\u05e2\u05dd "
    "\u05d4\u05d0\u05e0\u05e9\u05d9\u05dd \u05e9\u05d7\u05d9\u05d5 \u05d0\u05d5\u05ea\u05df \u05d1\u05db\u05dc "
    "\u05d9\u05d5\u05dd \u05e9\u05d9\u05e9\u05d9 \u05d1\u05d1\u05d5\u05e7\u05e8 \u05de\u05d5\u05e7\u05d3\u05dd";

class CountingDelegate : public RWExpandingLabelDelegate {
 public:
  // With collapseAgain set, this calls back into the label while its setExpanded(true) is still
  // running, which is the re-entrant case the expansion row tests.
  void expandingLabelShouldExpand(RWExpandingLabel& label) override {
    ++calls;
    if (collapseAgain) label.setExpanded(false);
  }
  int calls = 0;
  bool collapseAgain = false;
};

struct Fixture {
  std::shared_ptr<RWExpandingLabel> label = std::make_shared<RWExpandingLabel>(makeRect(0, 0, 600, 200));
  std::shared_ptr<Button> more = std::make_shared<Button>(makeRect(0, 0, 80, 24));
  // The label keeps only a weak pointer to its delegate, so the fixture has to own it or it would
  // be gone before the first call.
  std::shared_ptr<CountingDelegate> delegate = std::make_shared<CountingDelegate>();
  Fixture() {
    // Set before any text, because setTextAttributes only stores the value and does not restyle
    // text already shown.
    label->setTextAttributes(plat::text::Attributes{{plat::text::kFontAttributeName, Font::system(20).toValue()}});
    label->setDelegate(delegate);
  }
  // Asks the text view for its layout, so it also serves as a way to have the text laid out before
  // layoutCount is read.
  size_t lines() { return label->textView()->layout().lines().size(); }
  std::string shown() { return label->textView()->text(); }
  // Marks the label first, so that a pass runs even when nothing has asked for one since the last.
  void layout() {
    label->setNeedsLayout();
    label->layoutIfNeeded();
  }
};

struct Row {
  // Becomes part of the test's name, so it must be unique in the table and hold only characters
  // valid in a GoogleTest name.
  const char* name;
  std::function<void(Fixture&)> check;
};

class ExpandingLabelTable : public ::testing::TestWithParam<Row> {};

TEST_P(ExpandingLabelTable, Behaves) {
  Fixture f;
  GetParam().check(f);
}

// GoogleTest finds this by argument type and prints the row's name in messages in place of the
// bytes of the struct.
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

const Row kRows[] = {
    {"equalTextIsNotRenderedAgain",
     [](Fixture& f) {
       f.label->setText(std::string(kLong));
       f.lines();
       // Read after the first layout, so that only work caused by the second, equal setText could
       // raise the count.
       const auto rendered = f.label->textView()->layoutCount();
       f.label->setText(std::string(kLong));
       f.lines();
       EXPECT_EQ(f.label->textView()->layoutCount(), rendered);
       // Null and the same text again render it with the attributes now set.
       f.label->setTextAttributes(plat::text::Attributes{{plat::text::kFontAttributeName, Font::system(30).toValue()}});
       // Setting the same text again is skipped, so the text has to change to null and back before
       // the new 30 point font can show.
       f.label->setText(std::nullopt);
       EXPECT_EQ(f.shown(), "");
       EXPECT_EQ(f.label->languageDirection(), 1u);
       f.label->setText(std::string(kLong));
       EXPECT_EQ(Font::fromValue(f.label->textView()->attributedText().attributesAt(0).at(plat::text::kFontAttributeName)).size(), 30);
     }},
    {"htmlModes",
     [](Fixture& f) {
       // The empty paragraphs on both sides tell the modes apart: mode 8 trims what they leave
       // behind, while mode 4 keeps it around the words.
       const std::string blank = "<p></p><p>Hello <b>there</b></p><p></p>";
       f.label->setTextMode(8);
       f.label->setText(blank);
       EXPECT_EQ(f.shown(), "Hello there");
       f.label->setTextMode(4);
       // Without the null in between, the equal text would be ignored and the result of mode 8
       // would still be on show.
       f.label->setText(std::nullopt);
       f.label->setText(blank);
       EXPECT_NE(f.shown(), "Hello there");
       EXPECT_NE(f.shown().find("Hello there"), std::string::npos);
       // Without HTML: plain in modes 4 and 8, parsed all the same in mode 2.
       for (int64_t mode : {4, 8}) {
         f.label->setTextMode(mode);
         f.label->setText(std::nullopt);
         f.label->setText(std::string("First\nSecond"));
         EXPECT_EQ(f.shown(), "First\nSecond") << mode;
       }
       f.label->setTextMode(2);
       f.label->setText(std::nullopt);
       f.label->setText(std::string("First\nSecond"));
       EXPECT_EQ(f.shown().substr(0, 12), "First Second");  // white space as HTML takes it, untrimmed
     }},
    {"moreButtonAtTheLastLinesEnd",
     [](Fixture& f) {
       f.label->setText(std::string(kLong));
       // Nothing in this row collapses the label by hand. It starts expanded, and being given a
       // more button is enough to collapse it.
       f.label->setMoreButton(f.more);
       f.layout();
       EXPECT_FALSE(f.label->isExpanded());
       EXPECT_FALSE(f.label->fitsWithinLineLimit());
       EXPECT_FALSE(f.more->isHidden());
       EXPECT_EQ(f.lines(), 2u);
       const double height = f.label->heightForWidth(600);
       // The button keeps its own size and sits in the bottom right corner of the collapsed text:
       // x is 600 - 80 = 520, and its lower edge meets the collapsed height.
       EXPECT_EQ(f.more->frame(), makeRect(600 - 80, height - 24, 80, 24));
       ASSERT_EQ(f.label->textView()->exclusionRects().size(), 1u);
       const auto& last = f.label->textView()->layout().lines().back();
       // The last line must end where the button begins, at 520; the extra 0.01 allows for
       // rounding in the text layout.
       EXPECT_LE(last.frame.origin.x + last.frame.size.width, 520.01);
     }},
    {"rightToLeftTextPutsTheButtonAtZero",
     [](Fixture& f) {
       // Doubled so that the text goes past the two line limit and the button is needed.
       f.label->setText(std::string(kHebrew) + " " + kHebrew);
       EXPECT_EQ(f.label->languageDirection(), 2u);
       EXPECT_EQ(f.label->textView()->textAlignment(), TextAlignment::kRight);
       f.label->setMoreButton(f.more);
       f.layout();
       EXPECT_EQ(f.more->frame().origin.x, 0);
       const auto& last = f.label->textView()->layout().lines().back();
       // Mirrors the left-to-right case: the button covers 0 to 80, so the last line may not start
       // before 80.
       EXPECT_GE(last.frame.origin.x, 80 - 0.01);
     }},
    {"buttonHiddenWhileTheTextFitsAndBackWhenItStopsFitting",
     [](Fixture& f) {
       f.label->setText(std::string("One short line"));
       f.label->setMoreButton(f.more);
       f.layout();
       EXPECT_TRUE(f.label->fitsWithinLineLimit());
       EXPECT_TRUE(f.more->isHidden());
       // A hidden button must not keep its space, or short text would wrap around nothing.
       EXPECT_TRUE(f.label->textView()->exclusionRects().empty());
       f.label->setText(std::string(kLong));
       f.layout();
       EXPECT_FALSE(f.label->fitsWithinLineLimit());
       EXPECT_FALSE(f.more->isHidden());
       EXPECT_EQ(f.more->frame().origin.x, 520);
     }},
    {"withoutAButtonTheLimitHoldsAndNothingElseChanges",
     [](Fixture& f) {
       f.label->setText(std::string(kLong) + " " + kLong);
       // With no more button to bring about the collapse, the row has to ask for it.
       f.label->setExpanded(false);
       f.layout();
       EXPECT_EQ(f.lines(), 2u);
       EXPECT_FALSE(f.label->fitsWithinLineLimit());
       EXPECT_TRUE(f.label->textView()->exclusionRects().empty());
       f.label->setExpanded(true);
       f.label->setNumberOfLines(1);  // expanded: at the next collapse
       // 0 stands for no limit. The new limit of 1 is stored but must not cut text that is shown
       // whole.
       EXPECT_EQ(f.label->textView()->maximumNumberOfLines(), 0);
       f.label->setExpanded(false);
       EXPECT_EQ(f.label->textView()->maximumNumberOfLines(), 1);
     }},
    {"expansionShowsEverythingAndTellsTheDelegateOnce",
     [](Fixture& f) {
       f.label->setText(std::string(kLong));
       f.label->setMoreButton(f.more);
       f.layout();
       // Goes through the action the label registered on its button, as a real tap would.
       f.more->sendActions(controlevent::kTouchUpInside);
       EXPECT_TRUE(f.label->isExpanded());
       EXPECT_TRUE(f.more->isHidden());
       f.layout();
       EXPECT_GT(f.lines(), 2u);
       EXPECT_EQ(f.delegate->calls, 1);
       // The label is already expanded, so this is no change and the delegate must not hear of it
       // again.
       f.label->setExpanded(true);
       EXPECT_EQ(f.delegate->calls, 1);
       // A delegate that collapses the label again leaves it collapsed.
       f.label->setExpanded(false);
       // The delegate now calls setExpanded(false) from within setExpanded(true), and the inner
       // call has to win.
       f.delegate->collapseAgain = true;
       f.label->setExpanded(true);
       EXPECT_FALSE(f.label->isExpanded());
       // A replaced button no longer expands the label.
       auto other = std::make_shared<Button>(makeRect(0, 0, 60, 20));
       f.label->setMoreButton(other);
       EXPECT_EQ(f.more->superview(), nullptr);
       // Leaving the superview is not enough: the old button must also lose its action, as others
       // may still hold it.
       EXPECT_TRUE(f.more->actionsForTarget(f.label.get(), controlevent::kTouchUpInside).empty());
     }},
    {"theFade",
     [](Fixture& f) {
       f.label->setText(std::string(kLong));
       f.layout();
       EXPECT_EQ(f.label->textView()->layer()->mask(), nullptr);  // off: no mask whatever the height
       f.label->setHasGradient(true);
       f.layout();  // expanded: all solid
       ASSERT_EQ(f.label->textView()->layer()->mask(), f.label->gradientLayer());
       for (const auto& c : f.label->gradientLayer()->colors()) EXPECT_EQ(c.alpha, 1.0);
       f.label->setMoreButton(f.more);
       f.layout();
       // The default fade height of 22 over a label height of 200 gives r = 0.11, so the stops lie
       // at 0, 0.89, about 0.963 and about 0.991.
       const double r = 22.0 / 200;
       EXPECT_EQ(f.label->gradientLayer()->locations(),
                 (std::vector<double>{0, double(float(1 - r)), double(float(1 - r / 3)), double(float(1 - r / 12))}));
       std::vector<double> alphas;
       for (const auto& c : f.label->gradientLayer()->colors()) alphas.push_back(c.alpha);
       // Solid down to the stop at 0.89, then falling to 0.33 and 0.1 at the bottom edge.
       EXPECT_EQ(alphas, (std::vector<double>{1, 1, 0.33, 0.1}));
       EXPECT_EQ(f.label->gradientLayer()->frame(), makeRect(0, 0, 600, 200));
       // No height: no mask (its stops would not be finite); back with a height.
       f.label->setFrame(makeRect(0, 0, 600, 0));
       f.layout();
       EXPECT_EQ(f.label->textView()->layer()->mask(), nullptr);
       f.label->setFrame(makeRect(0, 0, 600, 100));
       f.layout();
       EXPECT_EQ(f.label->textView()->layer()->mask(), f.label->gradientLayer());
       f.label->setHasGradient(false);
       // Turning the fade off removes the mask at once, with no layout pass in between.
       EXPECT_EQ(f.label->textView()->layer()->mask(), nullptr);
     }},
};

INSTANTIATE_TEST_SUITE_P(Label, ExpandingLabelTable, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
