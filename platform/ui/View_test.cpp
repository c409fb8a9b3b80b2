#include "platform/ui/View.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "platform/clock/ManualClock.h"
#include "platform/ui/Button.h"
#include "platform/ui/DisplayLink.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace plat::ui {
namespace {

class CountingView : public View {
 public:
  using View::View;
  void layoutSubviews() override { ++layouts; }
  int layouts = 0;
};

// Its first layout asks for another (a view it brings to the front).
class RelayingView : public View {
 public:
  using View::View;
  void layoutSubviews() override {
    if (++layouts == 1) setNeedsLayout();
  }
  int layouts = 0;
};

TEST(ViewLayoutTest, ALayoutAskedForDuringTheScreensFrameGetsTheNextFrame) {
  ManualClock clock;
  auto view = std::make_shared<RelayingView>(image::makeRect(0, 0, 100, 100));
  Screen::main().window()->addSubview(view);
  for (int i = 0; i < 5 && !Screen::main().idle(); ++i) clock.advance(DisplayLink::kFrameInterval);
  EXPECT_EQ(view->layouts, 2);
  EXPECT_FALSE(view->needsLayout());
  EXPECT_TRUE(Screen::main().idle());
  view->removeFromSuperview();
}

TEST(ViewLayoutTest, LayoutRunsOncePerRequestAndResizesByMasks) {
  auto parent = std::make_shared<CountingView>(image::makeRect(0, 0, 200, 100));
  auto child = std::make_shared<CountingView>(image::makeRect(10, 10, 80, 30));
  child->setAutoresizingMask(autoresizing::kFlexibleWidth | autoresizing::kFlexibleTopMargin);
  parent->addSubview(child);
  parent->layoutIfNeeded();
  EXPECT_EQ(parent->layouts, 1);
  EXPECT_EQ(child->layouts, 1);
  parent->layoutIfNeeded();
  EXPECT_EQ(parent->layouts, 1);

  parent->setFrame(image::makeRect(0, 0, 260, 140));  // 60 wider, 40 taller
  EXPECT_EQ(child->frame(), image::makeRect(10, 50, 140, 30));
  parent->setNeedsLayout();
  parent->setNeedsLayout();
  parent->layoutIfNeeded();
  EXPECT_EQ(parent->layouts, 2);
}

TEST(ViewHitTest, TheDeepestVisibleInteractiveViewLaterSubviewsFirst) {
  auto root = std::make_shared<Window>(image::makeRect(0, 0, 400, 300));
  auto under = std::make_shared<View>(image::makeRect(0, 0, 200, 200));
  auto over = std::make_shared<View>(image::makeRect(100, 100, 200, 150));
  auto inner = std::make_shared<View>(image::makeRect(10, 10, 20, 20));
  root->addSubview(under);
  root->addSubview(over);
  over->addSubview(inner);
  EXPECT_EQ(root->hitTest({150, 150}), over);   // both hold it: the later wins
  EXPECT_EQ(root->hitTest({50, 50}), under);
  EXPECT_EQ(root->hitTest({115, 115}), inner);
  EXPECT_EQ(root->hitTest({390, 290}), root);
  EXPECT_EQ(root->hitTest({500, 10}), nullptr);
  over->setUserInteractionEnabled(false);
  EXPECT_EQ(root->hitTest({150, 150}), under);
  over->setUserInteractionEnabled(true);
  over->setHidden(true);
  EXPECT_EQ(root->hitTest({115, 115}), under);
}

TEST(ViewHitTest, TransformedViewsAreHitWhereTheyShow) {
  auto root = std::make_shared<Window>(image::makeRect(0, 0, 400, 300));
  auto turned = std::make_shared<View>(image::makeRect(100, 100, 100, 20));
  turned->setTransform(Transform3D::rotation(M_PI / 2, 0, 0, 1));  // now upright about (150, 110)
  root->addSubview(turned);
  EXPECT_EQ(root->hitTest({150, 150}), turned);
  EXPECT_EQ(root->hitTest({110, 110}), root);
  const image::Point local = turned->convertPointFrom({150, 150}, nullptr);
  EXPECT_NEAR(local.x, 90, 1e-9);
  EXPECT_NEAR(local.y, 10, 1e-9);
  const image::Rect shown = turned->convertRectTo(turned->bounds(), nullptr);
  EXPECT_NEAR(shown.origin.x, 140, 1e-9);
  EXPECT_NEAR(shown.size.height, 100, 1e-9);
}

TEST(ViewTreeTest, SubviewsMoveBetweenParentsAndLayersFollow) {
  auto a = std::make_shared<View>(), b = std::make_shared<View>();
  auto c = std::make_shared<View>(), d = std::make_shared<View>();
  a->addSubview(c);
  a->addSubview(d);
  a->bringSubviewToFront(c);
  ASSERT_EQ(a->subviews().size(), 2u);
  EXPECT_EQ(a->subviews().back(), c);
  EXPECT_EQ(a->layer()->sublayers().back(), c->layer());
  // Bringing to the front changes only the order, and asks for no layout: two layouts each
  // keeping another view in front (a cell's separator, its overlay) would ask for each other.
  a->layoutIfNeeded();
  a->bringSubviewToFront(c);
  EXPECT_FALSE(a->needsLayout());
  a->bringSubviewToFront(d);
  EXPECT_FALSE(a->needsLayout());
  EXPECT_EQ(a->subviews().back(), d);
  EXPECT_EQ(a->layer()->sublayers().back(), d->layer());
  EXPECT_EQ(d->superview(), a.get());
  b->addSubview(c);
  EXPECT_EQ(a->subviews().size(), 1u);
  EXPECT_EQ(c->superview(), b.get());
  // b holds c, which now holds a: b under a would make a cycle, so it is refused.
  c->addSubview(a);
  a->addSubview(b);
  EXPECT_EQ(b->superview(), nullptr);
}

TEST(ViewAccessibilityTest, DefaultsOfLabelsButtonsAndPlainViews) {
  auto label = std::make_shared<Label>(image::makeRect(0, 0, 300, 40));
  label->setText("Episodes");
  EXPECT_TRUE(label->isAccessibilityElement());
  EXPECT_EQ(label->accessibilityLabel(), "Episodes");
  EXPECT_EQ(label->accessibilityTraits(), traits::kStaticText);
  auto button = Button::buttonWithType(Button::kSystem);
  button->setTitle("Play", controlstate::kNormal);
  button->setEnabled(false);
  EXPECT_EQ(button->accessibilityLabel(), "Play");
  EXPECT_EQ(button->accessibilityTraits(), traits::kButton | traits::kNotEnabled);
  auto plain = std::make_shared<View>();
  EXPECT_FALSE(plain->isAccessibilityElement());
  plain->addSubview(label);
  EXPECT_EQ(label->accessibilityContainer(), plain);
  label->setAccessibilityLabel("Shown episodes");
  EXPECT_EQ(label->accessibilityLabel(), "Shown episodes");
}

// Counts the tint changes it is told of.
class TintWatcher : public View {
 public:
  using View::View;
  void tintColorDidChange() override { ++changes; }
  int changes = 0;
};

TEST(ViewTint, UnsetItIsTheSuperviewsAndAtTheRootTheDefault) {
  const image::Color red{1, 0, 0, 1}, green{0, 1, 0, 1};
  auto root = View::make<View>();
  auto middle = View::make<View>();
  auto leaf = View::make<View>();
  root->addSubview(middle);
  middle->addSubview(leaf);
  EXPECT_EQ(leaf->tintColor(), kDefaultTintColor);
  root->setTintColor(red);
  EXPECT_EQ(leaf->tintColor(), red);
  middle->setTintColor(green);
  EXPECT_EQ(leaf->tintColor(), green);
  EXPECT_EQ(root->tintColor(), red);
  middle->setTintColor(std::nullopt);
  EXPECT_EQ(leaf->tintColor(), red);
  EXPECT_FALSE(leaf->hasOwnTintColor());
  // A window that sets none gives the default.
  auto window = std::make_shared<Window>(image::makeRect(0, 0, 10, 10));
  auto inWindow = View::make<View>();
  window->addSubview(inWindow);
  EXPECT_EQ(inWindow->tintColor(), kDefaultTintColor);
}

// A change tells the view and the subviews that inherit it, once each; a
// subview with a tint of its own, and those below it, hear nothing. Moving
// a view to where another tint applies tells it too.
TEST(ViewTint, AChangeReachesTheSubviewsThatInheritIt) {
  const image::Color red{1, 0, 0, 1}, green{0, 1, 0, 1};
  auto root = View::make<TintWatcher>();
  auto child = View::make<TintWatcher>();
  auto grandchild = View::make<TintWatcher>();
  auto own = View::make<TintWatcher>();
  auto belowOwn = View::make<TintWatcher>();
  root->addSubview(child);
  child->addSubview(grandchild);
  own->setTintColor(green);
  EXPECT_EQ(own->changes, 1);
  own->addSubview(belowOwn);
  EXPECT_EQ(belowOwn->changes, 1);  // it now takes green
  root->addSubview(own);
  root->setTintColor(red);
  EXPECT_EQ(root->changes, 1);
  EXPECT_EQ(child->changes, 1);
  EXPECT_EQ(grandchild->changes, 1);
  EXPECT_EQ(own->changes, 1);
  EXPECT_EQ(belowOwn->changes, 1);
  root->setTintColor(red);  // the same colour: no change
  EXPECT_EQ(grandchild->changes, 1);

  grandchild->removeFromSuperview();  // back to the default
  EXPECT_EQ(grandchild->changes, 2);
  EXPECT_EQ(grandchild->tintColor(), kDefaultTintColor);
  own->addSubview(grandchild);  // under green
  EXPECT_EQ(grandchild->changes, 3);
  EXPECT_EQ(grandchild->tintColor(), green);
  child->addSubview(own);  // own keeps its tint: nothing below it changes
  EXPECT_EQ(own->changes, 1);
  EXPECT_EQ(grandchild->changes, 3);
}

}  // namespace
}  // namespace plat::ui

namespace plat::ui {
namespace {

// Records the interface style changes a view hears.
class StyleLog : public View {
 public:
  void interfaceStyleDidChange(int64_t previous) override { heard.push_back({previous, interfaceStyle()}); }
  std::vector<std::pair<int64_t, int64_t>> heard;
};

TEST(ViewInterfaceStyleTest, OverridesReachTheViewsThatTakeTheirStyleFromAbove) {
  auto root = View::make<StyleLog>();
  auto child = View::make<StyleLog>();
  auto own = View::make<StyleLog>();
  root->addSubview(child);
  child->addSubview(own);
  own->setOverrideInterfaceStyle(2);
  EXPECT_EQ(own->heard, (std::vector<std::pair<int64_t, int64_t>>{{0, 2}}));
  own->heard.clear();
  EXPECT_EQ(root->interfaceStyle(), TraitCollection::main().userInterfaceStyle);
  root->setOverrideInterfaceStyle(1);
  EXPECT_EQ(child->interfaceStyle(), 1);
  EXPECT_EQ(child->heard, (std::vector<std::pair<int64_t, int64_t>>{{0, 1}}));
  EXPECT_EQ(own->interfaceStyle(), 2);
  EXPECT_TRUE(own->heard.empty());  // its own style stayed
  root->setOverrideInterfaceStyle(1);  // the same style again: nothing heard
  EXPECT_EQ(child->heard.size(), 1u);
  // Moved out, it is in the screen's style again and hears it.
  child->removeFromSuperview();
  EXPECT_EQ(child->heard.back(), (std::pair<int64_t, int64_t>{1, 0}));
  root->addSubview(child);
  EXPECT_EQ(child->heard.back(), (std::pair<int64_t, int64_t>{0, 1}));
}

TEST(ViewInterfaceStyleTest, AControllersViewTakesTheControllersTraits) {
  auto parent = ViewController::make<ViewController>();
  auto child = ViewController::make<ViewController>();
  parent->addChildViewController(child);
  auto log = View::make<StyleLog>();
  child->setView(log);
  parent->view()->addSubview(log);
  parent->view()->setOverrideInterfaceStyle(2);  // the child's view keeps its controller's
  EXPECT_EQ(log->interfaceStyle(), 0);
  EXPECT_TRUE(log->heard.empty());
  TraitCollection dark = child->traitCollection();
  dark.userInterfaceStyle = 1;
  parent->setOverrideTraitCollection(dark, child.get());
  EXPECT_EQ(log->interfaceStyle(), 1);
  EXPECT_EQ(log->heard, (std::vector<std::pair<int64_t, int64_t>>{{0, 1}}));
}

}  // namespace
}  // namespace plat::ui
