#include "platform/ui/SplitViewController.h"

#include <gtest/gtest.h>

#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace plat::ui {
namespace {

class Columns : public SplitViewController {
 public:
  using SplitViewController::SplitViewController;
  int laidOut = 0;

 protected:
  void columnsDidLayout() override {
    ++laidOut;
    // A subclass may move a column after the split placed it.
    if (secondary()) {
      image::Rect f = secondary()->view()->frame();
      f.origin.y = 95;
      f.size.height -= 95;
      secondary()->view()->setFrame(f);
    }
  }
};

TEST(SplitViewColumns, AWidthInPointsSetsTheLeftColumnAndLayoutKeepsIt) {
  auto left = std::make_shared<ViewController>(), right = std::make_shared<ViewController>();
  auto split = ViewController::make<Columns>();
  split->setPrimaryColumnWidth(1060);
  split->setViewControllers(left, right);
  EXPECT_EQ(split->primary(), left.get());
  const auto& window = Screen::main().window();
  window->setRootViewController(split);
  window->layoutIfNeeded();
  EXPECT_EQ(left->view()->frame(), image::makeRect(0, 0, 1060, 1080));
  EXPECT_EQ(right->view()->frame(), image::makeRect(1060, 95, 860, 985));
  EXPECT_GT(split->laidOut, 0);
  // A later layout starts from the split again, not from the moved column.
  split->view()->setNeedsLayout();
  split->view()->layoutIfNeeded();
  EXPECT_EQ(right->view()->frame(), image::makeRect(1060, 95, 860, 985));
  // Wider than the view: the left column fills it; negative: back to the fraction.
  split->setPrimaryColumnWidth(5000);
  EXPECT_EQ(left->view()->frame().size.width, 1920);
  split->setPrimaryColumnWidth(-1);
  EXPECT_EQ(left->view()->frame().size.width, 640);
  // Replacing the columns once loaded shows the new ones alone.
  auto other = std::make_shared<ViewController>();
  split->setViewControllers(other, right);
  EXPECT_EQ(split->childViewControllers().size(), 2u);
  EXPECT_EQ(split->primary(), other.get());
  EXPECT_EQ(left->view()->superview(), nullptr);
  window->setRootViewController(nullptr);
}

}  // namespace
}  // namespace plat::ui
