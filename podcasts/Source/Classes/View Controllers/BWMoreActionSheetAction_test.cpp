/*
 * Checks the action framework first and then the "more" action built on it. The framework tests
 * use a controller with a settable action list and plain strings as action objects, so no library
 * is needed; sheets are read back and answered through the shared alert center. Answers are
 * handled later on the main queue, so a test has to run that queue before it looks at the effects.
 * Only the last test opens a library, to get real episodes and podcasts.
 */
#include "podcasts/Source/Classes/View Controllers/BWMoreActionSheetAction.h"

#include <gtest/gtest.h>

#include "platform/testing/RunMainUntil.h"
#include "platform/ui/AlertCenter.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/View Controllers/BWEpisodeActionController.h"
#include "podcasts/Source/Classes/Views/BWTouchInsetsButton.h"
#include "podcasts/Source/Classes/Views/BWViewsTestSupport.h"

namespace {

// The newest alert is the last element. At least one alert must be listed, since back() on an
// empty list is undefined.
plat::ValueRef lastAlert() { return plat::ui::AlertCenter::shared().list()->elements().back(); }
uint64_t lastAlertId() {
  int64_t id = 0;
  lastAlert()->entry("id")->numberAs(id);
  return uint64_t(id);
}

// A controller that lists whatever it is given.
class Listed : public BWActionController {
 public:
  using BWActionController::BWActionController;
  std::vector<ActionRef> allActions() override { return actions; }
  void setAllActions(std::vector<ActionRef> list) { actions = std::move(list); }
  std::vector<ActionRef> actions;
};

// A delegate that records the titles of the actions performed from a sheet and ignores
// presentations.
class Heard : public RWActionControllerDelegate {
 public:
  bool isHorizontallyCompact() override { return false; }
  plat::ui::TabBarController* tabBarController() override { return nullptr; }
  void presentViewController(const plat::ui::ViewControllerRef&, bool, std::function<void()>) override {}
  void didPerformActionInSheet(RWAction& action) override { performed.push_back(action.title()); }
  std::vector<std::string> performed;
};

TEST(ActionFramework, ConditionsPickTheOfferedActionsInListOrder) {
  std::vector<std::string> ran;
  // The blocks dereference the action object as a string, so they may run only while the
  // controller holds one. They also refer to the local vector, so they must not run after the test
  // has returned.
  auto make = [&](const char* title, std::function<bool(const std::string&)> when) {
    auto a = std::make_shared<RWAction>(title, nullptr);
    a->setConditionBlock([when](RWActionController& c) { return when(*c.actionObjectAs<std::string>()); });
    a->setActionBlock([&ran, title](RWActionController& c, plat::ui::View*) {
      ran.push_back(std::string(title) + ":" + *c.actionObjectAs<std::string>());
    });
    return a;
  };
  auto play = make("Play", [](const std::string&) { return true; });
  auto remove = make("Delete", [](const std::string& o) { return o == "downloaded"; });
  auto save = make("Save", [](const std::string& o) { return o != "saved"; });
  // No condition is set on this action, and it is offered for both objects below.
  auto dynamic = std::make_shared<RWDynamicTitleAction>();
  dynamic->setTitleBlock([](RWActionController& c) { return "Mark " + *c.actionObjectAs<std::string>(); });

  Listed controller;
  controller.setAllActions({play, remove, save, dynamic});
  controller.setActionObject(std::string("saved"));
  // For "saved", Delete fails because it wants "downloaded", and Save fails because it refuses
  // "saved". For "downloaded" all four pass, in the order of the list.
  EXPECT_EQ(controller.availableActions(), (std::vector<RWActionController::ActionRef>{play, dynamic}));
  // The title follows the current object: it is read after availableActions() has gone through the
  // actions for that object.
  EXPECT_EQ(dynamic->title(), "Mark saved");
  controller.setActionObject(std::string("downloaded"));
  EXPECT_EQ(controller.availableActions(), (std::vector<RWActionController::ActionRef>{play, remove, save, dynamic}));
  EXPECT_EQ(dynamic->title(), "Mark downloaded");
  // The action is pressed directly, without a sheet, and its block receives the controller's
  // current object.
  remove->buttonTapped(nullptr);
  EXPECT_EQ(ran, std::vector<std::string>{"Delete:downloaded"});
  // Reuse drops the object, and without one nothing is offered, so the string conditions are not
  // left to dereference a missing value.
  controller.prepareForReuse();
  EXPECT_TRUE(controller.availableActions().empty());
  EXPECT_FALSE(controller.actionObject().has_value());
}

TEST(ActionFramework, TheSheetRunsTheChosenActionAndTellsTheDelegate) {
  rw_testing::useBuildTreeMainBundle();
  Heard heard;
  Listed controller(&heard);
  std::vector<std::string> ran;
  auto a = std::make_shared<RWAction>("First", nullptr), b = std::make_shared<RWAction>("Second", nullptr);
  b->setDestructive(true);
  for (auto& action : {a, b})
    action->setActionBlock([&ran](RWActionController&, plat::ui::View* sender) {
      ran.push_back(sender ? "sender" : "no sender");
    });
  controller.setAllActions({a, b});
  controller.setActionObject(std::string("x"));
  auto more = std::static_pointer_cast<RWActionSheetAction>(controller.moreAction());
  ASSERT_TRUE(more);
  // Pressing its button opens the sheet.
  more->button()->sendActions(plat::ui::controlevent::kPrimaryActionTriggered);
  const plat::ValueRef sheet = lastAlert();
  EXPECT_EQ(sheet->entry("style")->str(), "actionSheet");
  // The two actions come first in list order, and the sheet adds its cancel entry as the third.
  ASSERT_EQ(sheet->entry("actions")->size(), 3u);
  EXPECT_EQ(sheet->entry("actions")->elements()[1]->entry("style")->str(), "destructive");
  EXPECT_EQ(sheet->entry("actions")->elements()[2]->entry("style")->str(), "cancel");
  // Index 1 chooses the second action.
  ASSERT_TRUE(plat::ui::AlertCenter::shared().answer(lastAlertId(), 1).ok());
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return !heard.performed.empty(); }));
  // An action chosen in the sheet runs without a sending view, although the sheet itself was
  // opened from a button.
  EXPECT_EQ(ran, std::vector<std::string>{"no sender"});
  EXPECT_EQ(heard.performed, std::vector<std::string>{"Second"});
  EXPECT_FALSE(more->shownAlertId());

  // Dismissing answers the sheet's cancel: nothing runs.
  more->buttonTapped(nullptr);
  // The count is compared with its value just before, so alerts left pending by other tests do not
  // matter.
  const size_t pending = plat::ui::AlertCenter::shared().pendingCount();
  more->dismissActionSheet();
  EXPECT_EQ(plat::ui::AlertCenter::shared().pendingCount(), pending - 1);
  // The predicate never holds, so this simply runs the main queue for 50 ms. A handler that
  // wrongly ran an action would have time to add a second entry.
  plat::testing::runMainUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(ran.size(), 1u);
}

TEST(MoreAction, OneSharedIconAButtonAndAlwaysOffered) {
  rw_testing::useBuildTreeMainBundle();
  auto first = BWMoreActionSheetAction::action(), second = BWMoreActionSheetAction::action();
  ASSERT_TRUE(BWMoreActionSheetAction::moreIcon());
  // Compares the references, not the pixels: both calls must return the same image object.
  EXPECT_EQ(BWMoreActionSheetAction::moreIcon(), BWMoreActionSheetAction::moreIcon());
  EXPECT_EQ(BWMoreActionSheetAction::moreIcon()->size().width, 24);
  EXPECT_EQ(BWMoreActionSheetAction::moreIcon()->size().height, 28);
  EXPECT_EQ(BWMoreActionSheetAction::moreIcon()->renderingMode(), plat::image::RenderingMode::kAlwaysTemplate);
  EXPECT_EQ(first->button()->imageForState(plat::ui::controlstate::kNormal),
            second->button()->imageForState(plat::ui::controlstate::kNormal));
  auto* button = dynamic_cast<BWTouchInsetsButton*>(first->button().get());
  ASSERT_TRUE(button);
  EXPECT_EQ(button->touchInsets(), (plat::ui::EdgeInsets{-8, -12, -8, -12}));
  EXPECT_EQ(first->title(), "More");  // "MORE_ACTIONS" in the string table
  // This controller has no action object, yet the action is available, because its condition does
  // not look at the controller.
  BWEpisodeActionController controller;
  EXPECT_TRUE(first->isAvailableForController(controller));
}

TEST(MoreAction, TheTVSheetTitle) {
  using M = BWMoreActionSheetAction;
  EXPECT_EQ(M::titleForEpisode("Folge 1", "Morgenpost"), "\u201cFolge 1\u201d\nMorgenpost");
  EXPECT_EQ(M::titleForEpisode("Folge 1", ""), "\u201cFolge 1\u201d");
  EXPECT_EQ(M::titleForEpisode("", "Morgenpost"), "Morgenpost");
  EXPECT_EQ(M::titleForEpisode("", ""), std::nullopt);
  // A string is none of the handled types, so there is no title.
  EXPECT_EQ(M::titleForActionObject(std::string("other")), std::nullopt);
}

// Supplies the library context that the episode and podcast objects are made in.
class MoreActionLibraryTest : public bw_testing::LibraryContextTest {};

TEST_F(MoreActionLibraryTest, TitlesFromTheActionObject) {
  run([&] {
    BWPodcast p = bw_testing::makePodcast(*ctx, "http://127.0.0.1/m.xml", "Morgenpost");
    BWEpisode e = bw_testing::makeEpisode(*ctx, p, "Folge 2", plat::Clock::referenceNow(), 0);
    // The expected text is built with bestTitle(), the same call the code makes, so the test does
    // not assume that it equals the title passed in.
    EXPECT_EQ(BWMoreActionSheetAction::titleForActionObject(e), "\u201c" + e.bestTitle() + "\u201d\nMorgenpost");
    EXPECT_EQ(BWMoreActionSheetAction::titleForActionObject(p), "Morgenpost");
    // On the TV the sheet takes that title from its controller's object.
    auto more = BWMoreActionSheetAction::action();
    BWEpisodeActionController controller;
    // The action was made on its own, not by the controller, so the link is set by hand. The
    // object may follow later because the title block reads it only when asked.
    more->setController(&controller);
    controller.setActionObject(e);
    EXPECT_EQ(more->titleForAlertController(), "\u201c" + e.bestTitle() + "\u201d\nMorgenpost");
  });
}

}  // namespace
