/*
 * Checks a save and restore through a real file, and the cases where nothing may be restored. The
 * fixture gives each test its own folder, registers Page both as a class and with a factory, and
 * puts a navigation controller in the main screen's window. Page numbers then show whether state
 * was decoded, beyond a controller merely being made.
 */
#include "platform/ui/StateRestoration.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/app/ClassRegistry.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace plat::ui {
namespace {

// Its whole state is one number. The factory makes pages with 0, so a 3 or 7 after a restore must
// come from decodeRestorableState().
class Page : public ViewController {
  PLAT_UI_CLASS(Page)
 public:
  explicit Page(int64_t page = 0) : page(page) {}
  void encodeRestorableState(Value::Dict& out) override { out["page"] = Value::int64(page); }
  void decodeRestorableState(const ValueRef& state) override {
    // Missing state or a missing entry leaves the number as it was.
    if (ValueRef p = state ? state->entry("page") : nullptr) p->numberAs(page);
  }
  int64_t page;
};

class StateRestorationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp() writes the final name into this buffer, so it has to be a writable array.
    char pattern[] = "/tmp/restoration-XXXXXX";
    folder_ = ::mkdtemp(pattern);
    path_ = folder_ + "/state.plist";
    app::ClassRegistry::registerClass("Page", "ViewController");
    // make() needs the class name in both registries, so registering only one would leave every
    // page skipped.
    StateRestoration::registerRestorationClass("Page", [](const std::vector<std::string>& path, const ValueRef&) {
      // The identifier "refused" exercises a factory that declines by returning null.
      return path.back() == "refused" ? nullptr : std::make_shared<Page>();
    });
  }
  void TearDown() override {
    Screen::main().window()->setRootViewController(nullptr);
    std::filesystem::remove_all(folder_);
  }
  // The first controller on the stack has no identifier, so it is never saved; each call brings a
  // fresh one.
  static std::shared_ptr<NavigationController> root() {
    auto nav = std::make_shared<NavigationController>(std::make_shared<ViewController>());
    nav->setRestorationIdentifier("root");
    Screen::main().window()->setRootViewController(nav);
    return nav;
  }
  static std::shared_ptr<Page> page(const char* id, int64_t n) {
    auto p = std::make_shared<Page>(n);
    p->setRestorationIdentifier(id);
    return p;
  }
  std::string folder_, path_;
};

TEST_F(StateRestorationTest, TheStackAndWhatItPresentsComeBackAcrossARestart) {
  {
    auto nav = root();
    nav->pushViewController(page("podcast", 3), false);
    nav->pushViewController(page("episode", 7), false);
    nav->topViewController()->present(page("sheet", 1), false);
    ASSERT_TRUE(StateRestoration::save(*nav, path_).ok());
  }
  // Dropping the first stack means the pages checked below can only come from the file.
  Screen::main().window()->setRootViewController(nullptr);
  auto nav = root();  // the next launch's
  ASSERT_TRUE(StateRestoration::restore(*nav, path_).ok());
  // One unnamed controller from root() plus the two restored pages.
  ASSERT_EQ(nav->viewControllers().size(), 3u);
  auto* podcast = dynamic_cast<Page*>(nav->viewControllers()[1].get());
  auto* episode = dynamic_cast<Page*>(nav->viewControllers()[2].get());
  ASSERT_TRUE(podcast && episode);
  EXPECT_EQ(podcast->restorationIdentifier(), "podcast");
  EXPECT_EQ(podcast->page, 3);
  EXPECT_EQ(episode->page, 7);
  // The episode page presented the sheet, but it is read through the navigation controller, so
  // this relies on that one reporting it too.
  auto* sheet = dynamic_cast<Page*>(nav->presentedViewController());
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->restorationIdentifier(), "sheet");
  // Restoring again finds them by identifier and adds nothing.
  ASSERT_TRUE(StateRestoration::restore(*nav, path_).ok());
  EXPECT_EQ(nav->viewControllers().size(), 3u);
}

TEST_F(StateRestorationTest, BadFilesOtherRootsAndClassesWithoutAFactoryRestoreNothing) {
  auto nav = root();
  EXPECT_FALSE(StateRestoration::restore(*nav, path_).ok());  // none saved
  std::ofstream(path_) << "not a property list";
  EXPECT_FALSE(StateRestoration::restore(*nav, path_).ok());
  auto other = std::make_shared<NavigationController>();
  other->setRestorationIdentifier("elsewhere");
  // The tree says "root" and the target "elsewhere", so it is refused before any state is decoded.
  EXPECT_FALSE(StateRestoration::restoreFrom(*other, StateRestoration::encode(*nav)).ok());

  ValueRef tree = StateRestoration::encode(*nav);
  // The two added children take different ways to null in make(): "NoSuchClass" has no factory,
  // while "Page" has one that refuses.
  tree->entry("children")->append(Value::dictionary({{"identifier", Value::string("gone")},
                                                     {"class", Value::string("NoSuchClass")},
                                                     {"state", Value::dictionary()}}));
  tree->entry("children")->append(Value::dictionary({{"identifier", Value::string("refused")},
                                                     {"class", Value::string("Page")},
                                                     {"state", Value::dictionary()}}));
  // Skipping both is still a success, and the stack keeps only its unnamed controller.
  ASSERT_TRUE(StateRestoration::restoreFrom(*nav, tree).ok());
  EXPECT_EQ(nav->viewControllers().size(), 1u);
}

}  // namespace
}  // namespace plat::ui
