// The containment cases both test files run: one on a current OS release
// (the toolkit's containment), one below 5.0 (the back-port). Each file
// sets its root's OS version; the journals expected are the same.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/device/DeviceInfo.h"
#include "platform/files/Files.h"
#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"
#include "platform/syslog/Syslog.h"
#include "platform/testing/PlatformRootEnvironment.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/View Controllers/ViewControllerContaining/ViewControllerRWViewControllerContaining.h"

namespace {

using Containing = ViewControllerRWViewControllerContaining;
using plat::ui::MethodTable;
using plat::ui::ViewController;

// Prepares a platform root whose system version list names the given release. Each test file makes
// one with its own version, which decides the kind of containment its tests run on.
class VersionRoot : public plat::testing::PlatformRootEnvironment {
 public:
  explicit VersionRoot(std::string version) : version_(std::move(version)) {}
  // Builds a dictionary with the product version as its one entry, encodes it as an XML property
  // list and writes it where the platform looks for it. The ASSERT macros return from the function
  // at the first failure, so nothing is written after a failed encoding.
  void prepare() override {
    plat::ValueRef v = plat::Value::dictionary();
    v->setEntry(plat::device::kProductVersionKey, plat::Value::string(version_));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(plat::plist::encode(*v, plat::plist::Format::Xml, bytes));
    const std::string path = plat::paths::map(plat::device::kSystemVersionPath);
    // A new root may not have the directory yet, and the write below needs it.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(plat::files::writeAtomically(path, bytes.data(), bytes.size(), 0644).ok());
  }

 private:
  std::string version_;
};

// One sequence for all controllers of a test, so that the order between parent and child can be
// compared as well as the callbacks of each. The unnamed namespace gives each test file its own
// copy.
std::vector<std::string> journal;

// A controller that records its callbacks in the journal under its name, with " animated" added
// when the flag is set. The overrides do not call the base class, so the journal entry is all they
// do.
class Journaled : public ViewController {
 public:
  explicit Journaled(std::string name) : name_(std::move(name)) {}

 protected:
  void loadView() override { setView(std::make_shared<plat::ui::View>(plat::image::makeRect(0, 0, 1920, 1080))); }
  void viewWillAppear(bool a) override { journal.push_back(name_ + " willAppear" + (a ? " animated" : "")); }
  void viewDidAppear(bool a) override { journal.push_back(name_ + " didAppear" + (a ? " animated" : "")); }
  void viewWillDisappear(bool a) override { journal.push_back(name_ + " willDisappear" + (a ? " animated" : "")); }
  void viewDidDisappear(bool a) override { journal.push_back(name_ + " didDisappear" + (a ? " animated" : "")); }
  void willMoveToParent(ViewController* p) override { journal.push_back(name_ + " willMove " + (p ? "in" : "out")); }
  void didMoveToParent(ViewController* p) override { journal.push_back(name_ + " didMove " + (p ? "in" : "out")); }
  void didReceiveMemoryWarning() override { journal.push_back(name_ + " memoryWarning"); }

 private:
  std::string name_;
};

// Gives each test an empty journal, the containment loaded for the root's version and a record of
// the system log.
class ContainmentFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    journal.clear();
    // Runs before each test, so several times in one process; load() has to stand being repeated.
    Containing::load();
    // The text arrives as a view and is copied into a string, since it need not outlive the call.
    // The observer holds this fixture's address, so TearDown must take it away before the fixture
    // is destroyed.
    plat::syslog::setObserverForTesting([this](int, std::string_view text) { logged.emplace_back(text); });
  }
  void TearDown() override {
    plat::syslog::setObserverForTesting(nullptr);
    // The window outlives the test; without this the last root controller would stay in it for the
    // next one.
    plat::ui::Screen::main().window()->setRootViewController(nullptr);
  }
  std::vector<std::string> logged;
};

// A child placed in its parent's view, as a container does it.
void contain(ViewController& parent, const std::shared_ptr<Journaled>& child) {
  // Adding sends willMove, then the view goes in, and the didMove call at the end closes the move.
  // Adding alone does not send didMove, so a caller that leaves it out has a child that still
  // counts as moving.
  Containing::rw_addChildViewController(parent, child);
  parent.view()->addSubview(child->view());
  child->didMoveToParentViewController(&parent);
}

inline void addedTwiceThenTakenFromAnotherParent() {
  auto a = std::make_shared<Journaled>("A");
  auto b = std::make_shared<Journaled>("B");
  auto c = std::make_shared<Journaled>("C");
  Containing::rw_addChildViewController(*a, c);
  // The second add to the same parent changes nothing: one willMove is journaled and the child is
  // listed once.
  Containing::rw_addChildViewController(*a, c);
  EXPECT_EQ(journal, std::vector<std::string>{"C willMove in"});
  // The child counts as moving to its parent from the add until didMove is sent.
  EXPECT_TRUE(c->isMovingToParentViewController());
  EXPECT_FALSE(c->isMovingFromParentViewController());
  c->didMoveToParentViewController(a.get());
  EXPECT_FALSE(c->isMovingToParentViewController());
  EXPECT_EQ(Containing::rw_childViewControllers(*a).size(), 1u);

  journal.clear();
  Containing::rw_addChildViewController(*b, c);
  // The new parent takes the child out of the old one first, with both callbacks, and then
  // announces the move in. The matching "didMove in" is again left to the caller.
  EXPECT_EQ(journal, (std::vector<std::string>{"C willMove out", "C didMove out", "C willMove in"}));
  EXPECT_TRUE(Containing::rw_childViewControllers(*a).empty());
  EXPECT_EQ(Containing::rw_childViewControllers(*b), std::vector<plat::ui::ViewControllerRef>{c});
  EXPECT_EQ(Containing::rw_parentViewController(*c), b.get());

  journal.clear();
  // Removal mirrors adding: the caller sends willMove with null, and the removal itself sends
  // didMove.
  c->willMoveToParentViewController(nullptr);
  Containing::rw_removeFromParentViewController(*c);
  EXPECT_EQ(journal, (std::vector<std::string>{"C willMove out", "C didMove out"}));
  EXPECT_EQ(Containing::rw_parentViewController(*c), nullptr);
}

// The log is taken by reference because the case compares its size before and after calls that add
// to it.
inline void appearanceReachesChildrenInOrderAndASecondBeginIsLogged(const std::vector<std::string>& logged) {
  auto parent = std::make_shared<Journaled>("P");
  auto inside = std::make_shared<Journaled>("I");
  auto outside = std::make_shared<Journaled>("O");
  contain(*parent, inside);
  Containing::rw_addChildViewController(*parent, outside);
  outside->view();  // loaded, but not in the parent's view
  outside->didMoveToParentViewController(parent.get());
  journal.clear();

  parent->beginAppearanceTransition(true, true);
  // The parent is told first, then the child whose view lies in its view. O is a child too but
  // gets no callback, as its view is elsewhere.
  EXPECT_EQ(journal, (std::vector<std::string>{"P willAppear animated", "I willAppear animated"}));
  // Counted from here, as earlier steps may have logged lines of their own.
  const size_t before = logged.size();
  parent->beginAppearanceTransition(true, true);
  EXPECT_EQ(logged.size(), before + 1);
  EXPECT_EQ(journal.size(), 2u);
  // One end is enough after two begins, so the refused begin was not counted. The did callbacks
  // run the other way round, child before parent.
  parent->endAppearanceTransition();
  EXPECT_EQ(journal, (std::vector<std::string>{"P willAppear animated", "I willAppear animated",
                                               "I didAppear animated", "P didAppear animated"}));
  // An end without a begin is logged too, and sends nothing.
  parent->endAppearanceTransition();
  EXPECT_EQ(logged.size(), before + 2);
  EXPECT_EQ(journal.size(), 4u);
}

inline void presentationFromTheOutermostAncestor() {
  auto outer = std::make_shared<Journaled>("Outer");
  auto middle = std::make_shared<Journaled>("Middle");
  auto inner = std::make_shared<Journaled>("Inner");
  contain(*outer, middle);
  contain(*middle, inner);
  // The chain is Outer, Middle, Inner, with Outer as the window's root. Presenting from Inner must
  // climb to Outer, and so must the dismissal, though both are asked of Inner.
  plat::ui::Screen::main().window()->setRootViewController(outer);
  auto modal = std::make_shared<Journaled>("Modal");
  Containing::rw_presentModalViewController(*inner, modal, false);
  EXPECT_EQ(outer->presentedViewController(), modal.get());
  EXPECT_EQ(modal->presentingViewController(), outer.get());
  Containing::rw_dismissModalViewControllerAnimated(*inner, false);
  EXPECT_EQ(outer->presentedViewController(), nullptr);
}

}  // namespace
