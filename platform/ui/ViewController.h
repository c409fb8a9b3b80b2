// plat::ui::ViewController: the owner of a screenful of views: their
// lifecycle, child controllers, presentation and the remote's Menu.
//
// The view is made on first use (loadView(), then viewDidLoad()). The
// lifecycle and containment operations go through the method table
// (MethodTable.h) under their selectors on the class "ViewController", so a
// category installed over that class by name (the media library's
// containment back-port) replaces them and reaches the toolkit's own through
// the previous implementation:
//   "viewWillAppear:" "viewDidAppear:" "viewWillDisappear:" "viewDidDisappear:"
//   "didReceiveMemoryWarning" "willMoveToParentViewController:"
//   "didMoveToParentViewController:" "beginAppearanceTransition:animated:"
//   "endAppearanceTransition" "isBeingPresented" "isBeingDismissed"
//   "isMovingToParentViewController" "isMovingFromParentViewController"
//   "automaticallyForwardAppearanceAndRotationMethodsToChildViewControllers"
//   "willRotateToInterfaceOrientation:duration:"
//   "didRotateFromInterfaceOrientation:"
//   "willAnimateRotationToInterfaceOrientation:duration:"
// The built-in entries call the virtual hooks below (viewWillAppear() ...).
//
// Appearance: will-callbacks reach a controller before its children, did-
// callbacks its children first; a child takes part while its view is
// loaded and inside the parent's view, and the parent forwards
// automatically (shouldAutomaticallyForwardAppearanceMethods()). A second
// beginAppearanceTransition before its end, or an end without a begin, is
// logged and changes nothing.
//
// Containment: addChildViewController() tells the child it will move to the
// parent; a child of another parent first leaves it (will move to nothing,
// removed, did move to nothing); a child added twice to the same parent is
// left as it is. The caller places the child's view and then sends
// didMoveToParentViewController(). removeFromParentViewController() sends
// didMoveToParentViewController(nullptr) (the caller sent the will first).
//
// Presentation: present() shows a controller over the whole screen from the
// outermost ancestor of the receiver (or the controller that ancestor
// already shows): popovers, form and page sheets too, unless the
// presentation delegate answers another adaptive style. The presented
// controller's view is laid over the window; the presenter stays beneath
// (it disappears only for the full-screen style). Animated, the view fades
// in over kPresentationSeconds on the UI clock; the completion runs once the
// transition ended. Menu on a presented controller dismisses it when no
// controller nearer the focused view handled it.
//
// Size and trait transitions: the canvas never changes size by itself, so
// containers and tests start them with transitionTo(). The receiver is told
// willTransitionToTraitCollection() when the traits differ and
// viewWillTransitionToSize() when the size does; the default hooks pass both
// on to the children whose views fill the receiver's and to the presented
// controller (a container whose children differ in size tells them theirs).
// Then, in one animation with what they added alongside (TransitionCoordinator.h),
// the views told of a size take it and every controller whose traits
// changed hears traitCollectionDidChange(previous), parents first; the
// coordinator's completions and the caller's follow once it ended. A
// controller's traits are its own once a transition or its parent's override
// set them, else its parent's (or presenter's), else the main screen's.
//
// The interface orientation is a stored value: nothing on this platform
// rotates, so the toolkit never sends the rotation callbacks. Main thread;
// owned through shared_ptr (a parent owns its children, a presenter what it
// presents).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/NavigationItem.h"
#include "platform/ui/TabBarItem.h"
#include "platform/ui/TraitCollection.h"
#include "platform/ui/TransitionCoordinator.h"
#include "platform/ui/View.h"

namespace plat::ui {

class NavigationController;
class ViewController;
using ViewControllerRef = std::shared_ptr<ViewController>;

enum class ModalPresentationStyle { kFullScreen, kPageSheet, kFormSheet, kCurrentContext, kCustom, kOverFullScreen,
                                    kOverCurrentContext, kPopover, kNone = -1 };

enum class InterfaceOrientation { kPortrait = 1, kPortraitUpsideDown = 2, kLandscapeLeft = 4, kLandscapeRight = 3 };

// The presentation delegate's one question.
class AdaptivePresentationDelegate {
 public:
  virtual ~AdaptivePresentationDelegate() = default;
  // The style to show `style` in on the TV canvas; kNone keeps the toolkit's choice (full screen).
  virtual ModalPresentationStyle adaptivePresentationStyle(ModalPresentationStyle) {
    return ModalPresentationStyle::kNone;
  }
};

class ViewController : public Responder {
  PLAT_UI_CLASS(ViewController)
 public:
  static constexpr double kPresentationSeconds = 0.3;
  // Appearance states, as recorded for each controller.
  enum class Appearance { kDisappeared, kAppeared, kAppearing, kAppearingAnimated, kDisappearing,
                          kDisappearingAnimated };

  ViewController();
  ~ViewController() override;

  template <typename T, typename... A>
  static std::shared_ptr<T> make(A&&... args) {
    return std::make_shared<T>(std::forward<A>(args)...);
  }
  ViewControllerRef self() { return std::static_pointer_cast<ViewController>(shared_from_this()); }

  // The view, loaded on first use.
  const ViewRef& view();
  bool isViewLoaded() const { return view_ != nullptr; }
  void setView(ViewRef view);
  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }

  // Bar items: what the navigation bar, a tab bar and a toolbar show for
  // this controller (records the screens and the dump read).
  NavigationItem& navigationItem() { return navigationItem_; }
  TabBarItem& tabBarItem() { return tabBarItem_; }
  const std::vector<BarButtonItemRef>& toolbarItems() const { return toolbarItems_; }
  void setToolbarItems(std::vector<BarButtonItemRef> items, bool /*animated*/ = false) { toolbarItems_ = std::move(items); }
  // The nearest navigation controller among the receiver and its ancestors.
  NavigationController* navigationController();

  // Editing: the edit item ("Edit", "Done" while editing) toggles it.
  bool isEditing() const { return editing_; }
  virtual void setEditing(bool editing, bool animated);
  const BarButtonItemRef& editButtonItem();

  // Lifecycle through the method table.
  void sendViewWillAppear(bool animated);
  void sendViewDidAppear(bool animated);
  void sendViewWillDisappear(bool animated);
  void sendViewDidDisappear(bool animated);
  void sendDidReceiveMemoryWarning();
  void beginAppearanceTransition(bool appearing, bool animated);
  void endAppearanceTransition();
  Appearance appearance() const { return appearance_; }

  // Containment.
  ViewController* parentViewController() const { return parent_.lock().get(); }
  const std::vector<ViewControllerRef>& childViewControllers() const { return children_; }
  void addChildViewController(const ViewControllerRef& child);
  void removeFromParentViewController();
  void willMoveToParentViewController(ViewController* parent);
  void didMoveToParentViewController(ViewController* parent);
  bool isMovingToParentViewController();
  bool isMovingFromParentViewController();
  virtual bool shouldAutomaticallyForwardAppearanceMethods() const { return true; }

  // Presentation.
  void present(const ViewControllerRef& controller, bool animated, std::function<void()> completion = {});
  // Dismisses what the receiver presents, or the receiver when it presents nothing.
  void dismiss(bool animated, std::function<void()> completion = {});
  ViewController* presentedViewController() const { return presented_.get(); }
  ViewController* presentingViewController() const { return presenting_.lock().get(); }
  bool isBeingPresented();
  bool isBeingDismissed();
  ModalPresentationStyle modalPresentationStyle() const { return style_; }
  void setModalPresentationStyle(ModalPresentationStyle style) { style_ = style; }
  // Not owned.
  void setPresentationDelegate(AdaptivePresentationDelegate* delegate) { presentationDelegate_ = delegate; }
  // The style the controller is shown in.
  ModalPresentationStyle presentedStyle() const;

  // Size and trait transitions.
  void transitionTo(image::Size size, const TraitCollection& traits, bool animated,
                    std::function<void()> completion = {});
  TraitCollection traitCollection() const;
  // The child's own traits from now on, told as an unanimated transition.
  void setOverrideTraitCollection(const TraitCollection& traits, ViewController* child);
  virtual void willTransitionToTraitCollection(const TraitCollection& traits, TransitionCoordinator& coordinator);
  virtual void viewWillTransitionToSize(image::Size size, TransitionCoordinator& coordinator);
  virtual void traitCollectionDidChange(const TraitCollection* /*previous*/) {}

  InterfaceOrientation interfaceOrientation() const { return orientation_; }
  void setInterfaceOrientation(InterfaceOrientation o) { orientation_ = o; }

  // State restoration (StateRestoration.h): controllers with an identifier
  // are saved with the state they encode, and rebuilt by their class's
  // registered factory.
  const std::string& restorationIdentifier() const { return restorationId_; }
  void setRestorationIdentifier(std::string identifier) { restorationId_ = std::move(identifier); }
  virtual void encodeRestorableState(Value::Dict&) {}
  virtual void decodeRestorableState(const ValueRef&) {}

  // The outermost ancestor through parents.
  ViewController* outermostAncestor();

  // Responder chain and focus: the view's superview is next; a controller
  // prefers its view or the view that last had focus in it.
  Responder* nextResponder() const override;
  std::vector<std::shared_ptr<Responder>> preferredFocusEnvironments() override;
  void didUpdateFocus(const FocusUpdateContext& context, FocusAnimationCoordinator& coordinator) override;
  // Menu dismisses a presented controller.
  bool pressEnded(const Press& press) override;

  // The built-in entries of the method table.
  void builtinViewWillAppear(bool animated);
  void builtinViewDidAppear(bool animated);
  void builtinViewWillDisappear(bool animated);
  void builtinViewDidDisappear(bool animated);
  void builtinBeginAppearanceTransition(bool appearing, bool animated);
  void builtinEndAppearanceTransition();
  void builtinWillMoveToParent(ViewController* parent);
  void builtinDidMoveToParent(ViewController* parent);

  // The tree of controllers, as the dump gives it.
  ValueRef describeTree();

 protected:
  virtual void loadView();
  virtual void viewDidLoad() {}
  virtual void viewWillAppear(bool) {}
  virtual void viewDidAppear(bool) {}
  virtual void viewWillDisappear(bool) {}
  virtual void viewDidDisappear(bool) {}
  virtual void didReceiveMemoryWarning() {}
  virtual void willMoveToParent(ViewController*) {}
  virtual void didMoveToParent(ViewController*) {}

 private:
  friend class ViewControllerTable;
  void forwardAppearance(const char* selector, bool animated);
  // The controllers a transition reaches: the receiver, its children and what it presents, parents first.
  void collectTree(std::vector<ViewControllerRef>& out);
  std::vector<ViewControllerRef> fillingChildren();

  ViewRef view_;
  std::string title_;
  std::string restorationId_;
  std::weak_ptr<ViewController> parent_;
  std::vector<ViewControllerRef> children_;
  ViewControllerRef presented_;
  std::weak_ptr<ViewController> presenting_;
  std::weak_ptr<View> rememberedFocus_;
  Appearance appearance_ = Appearance::kDisappeared;
  int transitionCount_ = 0;
  bool movingTo_ = false, movingFrom_ = false, beingPresented_ = false, beingDismissed_ = false;
  ModalPresentationStyle style_ = ModalPresentationStyle::kFullScreen;
  AdaptivePresentationDelegate* presentationDelegate_ = nullptr;
  InterfaceOrientation orientation_ = InterfaceOrientation::kLandscapeLeft;
  std::optional<TraitCollection> traits_;
  NavigationItem navigationItem_;
  TabBarItem tabBarItem_;
  std::vector<BarButtonItemRef> toolbarItems_;
  BarButtonItemRef editItem_;
  bool editing_ = false;
  // Set while a transition is being told: the size this controller's view takes.
  std::optional<image::Size> pendingSize_;
};

}  // namespace plat::ui
