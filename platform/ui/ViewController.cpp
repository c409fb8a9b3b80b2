/*
 * Carries a controller from the first load of its view through containment, presentation and
 * changes of size or traits. Lifecycle and containment calls leave through the method table and
 * come back to the builtin functions, which keep the state flags, call the virtual hooks and pass
 * appearance on to the children. present() and dismiss() begin an appearance transition at once
 * and end it in a done step, run directly or after the fade. transitionTo() first tells the
 * controllers what is coming, then applies sizes and traits in one coordinated change.
 */
#include "platform/ui/ViewController.h"

#include <algorithm>

#include "platform/syslog/Syslog.h"
#include "platform/ui/FocusEngine.h"
#include "platform/ui/FocusUpdateContext.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Press.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewAnimation.h"
#include "platform/ui/Window.h"

namespace plat::ui {

namespace {

// A missing argument, or one that is not a Boolean, reads as false.
bool flag(const std::vector<AnyValue>& args, size_t i) {
  return i < args.size() && args[i].value && args[i].value->is(Kind::Boolean) && args[i].value->boolValue();
}

// A missing argument or an object of another class gives null, which the move callbacks take as
// leaving the parent.
ViewController* controllerArg(const std::vector<AnyValue>& args, size_t i) {
  return i < args.size() ? dynamic_cast<ViewController*>(args[i].object.get()) : nullptr;
}

AnyValue controllerValue(ViewController* c) {
  return c ? AnyValue(c->shared_from_this()) : AnyValue();
}

bool boolAnswer(const AnyValue& v) { return v.value && v.value->is(Kind::Boolean) && v.value->boolValue(); }

void warn(const std::string& text) { syslog::write(syslog::kWarning, text); }

}  // namespace

// The built-in entries of the method table; a friend, for the flags.
class ViewControllerTable {
 public:
  static bool install() {
    Responder::registerClass("ViewController", "Responder");
    auto add = [](const char* selector, MethodTable::Impl impl, std::vector<std::string> types) {
      MethodTable::addMethod("ViewController", selector, std::move(impl), false, std::move(types));
    };
    // The cast is unchecked, so these entries must be called with a ViewController as receiver.
    // The entries capture vc and nothing by copy because they outlive install()'s locals.
    auto vc = [](Responder* s) { return static_cast<ViewController*>(s); };
    auto nothing = AnyValue();
    add("viewWillAppear:", [=](Responder* s, const auto& a) { vc(s)->builtinViewWillAppear(flag(a, 0)); return nothing; }, {"@", ":", "B"});
    add("viewDidAppear:", [=](Responder* s, const auto& a) { vc(s)->builtinViewDidAppear(flag(a, 0)); return nothing; }, {"@", ":", "B"});
    add("viewWillDisappear:", [=](Responder* s, const auto& a) { vc(s)->builtinViewWillDisappear(flag(a, 0)); return nothing; }, {"@", ":", "B"});
    add("viewDidDisappear:", [=](Responder* s, const auto& a) { vc(s)->builtinViewDidDisappear(flag(a, 0)); return nothing; }, {"@", ":", "B"});
    add("didReceiveMemoryWarning", [=](Responder* s, const auto&) { vc(s)->didReceiveMemoryWarning(); return nothing; }, {"@", ":"});
    add("willMoveToParentViewController:", [=](Responder* s, const auto& a) { vc(s)->builtinWillMoveToParent(controllerArg(a, 0)); return nothing; }, {"@", ":", "@"});
    add("didMoveToParentViewController:", [=](Responder* s, const auto& a) { vc(s)->builtinDidMoveToParent(controllerArg(a, 0)); return nothing; }, {"@", ":", "@"});
    add("beginAppearanceTransition:animated:", [=](Responder* s, const auto& a) {
      vc(s)->builtinBeginAppearanceTransition(flag(a, 0), flag(a, 1));
      return nothing;
    }, {"@", ":", "B", "B"});
    add("endAppearanceTransition", [=](Responder* s, const auto&) { vc(s)->builtinEndAppearanceTransition(); return nothing; }, {"@", ":"});
    add("isBeingPresented", [=](Responder* s, const auto&) { return AnyValue(Value::boolean(vc(s)->beingPresented_)); }, {"B", ":"});
    add("isBeingDismissed", [=](Responder* s, const auto&) { return AnyValue(Value::boolean(vc(s)->beingDismissed_)); }, {"B", ":"});
    add("isMovingToParentViewController", [=](Responder* s, const auto&) { return AnyValue(Value::boolean(vc(s)->movingTo_)); }, {"B", ":"});
    add("isMovingFromParentViewController", [=](Responder* s, const auto&) { return AnyValue(Value::boolean(vc(s)->movingFrom_)); }, {"B", ":"});
    add("automaticallyForwardAppearanceAndRotationMethodsToChildViewControllers", [=](Responder* s, const auto&) {
      return AnyValue(Value::boolean(vc(s)->shouldAutomaticallyForwardAppearanceMethods()));
    }, {"B", ":"});
    // Nothing rotates here; the entries exist for code that calls them by name.
    add("willRotateToInterfaceOrientation:duration:", [=](Responder*, const auto&) { return nothing; }, {"@", ":", "q", "d"});
    add("didRotateFromInterfaceOrientation:", [=](Responder*, const auto&) { return nothing; }, {"@", ":", "q"});
    add("willAnimateRotationToInterfaceOrientation:duration:", [=](Responder*, const auto&) { return nothing; }, {"@", ":", "q", "d"});
    return true;
  }
};

namespace {
// The initialiser fills the method table once, as a side effect of static initialisation; the
// value itself carries nothing.
const bool kTable = ViewControllerTable::install();
}  // namespace

ViewController::ViewController() { (void)kTable; }

// A view can outlive its controller through other references, so its pointer back is cleared. The
// owner is compared first because the view may have been given to another controller since.
ViewController::~ViewController() {
  if (view_ && view_->owningController() == this) view_->setOwningController(nullptr);
}

// view_ is set before viewDidLoad() runs, so a call to view() from there returns the view and does
// not load again. A loadView() override must not call view() before it has set one, as that would
// start the load over; if it sets none, a plain screen-sized view is used.
const ViewRef& ViewController::view() {
  if (!view_) {
    loadView();
    if (!view_) setView(std::make_shared<View>(Screen::main().bounds()));
    viewDidLoad();
  }
  return view_;
}

void ViewController::loadView() { setView(std::make_shared<View>(Screen::main().bounds())); }

// Setting null unloads the view: the next view() runs loadView() and viewDidLoad() again.
void ViewController::setView(ViewRef view) {
  if (view_ && view_->owningController() == this) view_->setOwningController(nullptr);
  view_ = std::move(view);
  if (view_) view_->setOwningController(this);
}

void ViewController::sendViewWillAppear(bool a) { MethodTable::call(this, "viewWillAppear:", {Value::boolean(a)}); }
void ViewController::sendViewDidAppear(bool a) { MethodTable::call(this, "viewDidAppear:", {Value::boolean(a)}); }
void ViewController::sendViewWillDisappear(bool a) { MethodTable::call(this, "viewWillDisappear:", {Value::boolean(a)}); }
void ViewController::sendViewDidDisappear(bool a) { MethodTable::call(this, "viewDidDisappear:", {Value::boolean(a)}); }
void ViewController::sendDidReceiveMemoryWarning() { MethodTable::call(this, "didReceiveMemoryWarning"); }

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
  MethodTable::call(this, "beginAppearanceTransition:animated:", {Value::boolean(appearing), Value::boolean(animated)});
}
void ViewController::endAppearanceTransition() { MethodTable::call(this, "endAppearanceTransition"); }

void ViewController::willMoveToParentViewController(ViewController* p) {
  MethodTable::call(this, "willMoveToParentViewController:", {controllerValue(p)});
}
void ViewController::didMoveToParentViewController(ViewController* p) {
  MethodTable::call(this, "didMoveToParentViewController:", {controllerValue(p)});
}
bool ViewController::isMovingToParentViewController() {
  return boolAnswer(MethodTable::call(this, "isMovingToParentViewController"));
}
bool ViewController::isMovingFromParentViewController() {
  return boolAnswer(MethodTable::call(this, "isMovingFromParentViewController"));
}
bool ViewController::isBeingPresented() { return boolAnswer(MethodTable::call(this, "isBeingPresented")); }
bool ViewController::isBeingDismissed() { return boolAnswer(MethodTable::call(this, "isBeingDismissed")); }

void ViewController::forwardAppearance(const char* selector, bool animated) {
  // The isViewLoaded() test below comes before view(), so forwarding does not load a child's view.
  // Each child is called through the method table, and its own entry then forwards to its
  // children, which carries the callback down the tree.
  if (!shouldAutomaticallyForwardAppearanceMethods() || !view_) return;
  auto children = children_;  // a callback may change them
  for (const auto& c : children)
    if (c->isViewLoaded() && c->view()->isDescendantOf(view_.get()))
      MethodTable::call(c.get(), selector, {Value::boolean(animated)});
}

void ViewController::builtinViewWillAppear(bool animated) {
  // The state is set before the hook, so an override already sees the controller as appearing. It
  // also stores whether the transition is animated, for builtinEndAppearanceTransition() to read
  // back.
  appearance_ = animated ? Appearance::kAppearingAnimated : Appearance::kAppearing;
  viewWillAppear(animated);
  forwardAppearance("viewWillAppear:", animated);
}

void ViewController::builtinViewDidAppear(bool animated) {
  appearance_ = Appearance::kAppeared;
  forwardAppearance("viewDidAppear:", animated);
  viewDidAppear(animated);
}

void ViewController::builtinViewWillDisappear(bool animated) {
  appearance_ = animated ? Appearance::kDisappearingAnimated : Appearance::kDisappearing;
  viewWillDisappear(animated);
  forwardAppearance("viewWillDisappear:", animated);
}

void ViewController::builtinViewDidDisappear(bool animated) {
  appearance_ = Appearance::kDisappeared;
  forwardAppearance("viewDidDisappear:", animated);
  viewDidDisappear(animated);
}

void ViewController::builtinBeginAppearanceTransition(bool appearing, bool animated) {
  if (transitionCount_ != 0) {
    warn(std::string("Unbalanced calls to begin/end appearance transitions for ") + className() + ".");
    return;
  }
  // The count is 0 or 1 and is set before the callback, so a begin issued from inside
  // viewWillAppear() is refused as unbalanced.
  transitionCount_ = 1;
  if (appearing)
    sendViewWillAppear(animated);
  else
    sendViewWillDisappear(animated);
}

void ViewController::builtinEndAppearanceTransition() {
  if (transitionCount_ == 0) {
    warn(std::string("Unbalanced calls to begin/end appearance transitions for ") + className() + ".");
    return;
  }
  // Cleared before the callback, so viewDidAppear() or viewDidDisappear() may begin a new
  // transition.
  transitionCount_ = 0;
  // The end call takes no arguments; direction and animation come from the state. A begin with
  // (true, true) leaves kAppearingAnimated, so viewDidAppear: gets true. If the state is already
  // kAppeared or kDisappeared, nothing is sent.
  switch (appearance_) {
    case Appearance::kAppearing: sendViewDidAppear(false); break;
    case Appearance::kAppearingAnimated: sendViewDidAppear(true); break;
    case Appearance::kDisappearing: sendViewDidDisappear(false); break;
    case Appearance::kDisappearingAnimated: sendViewDidDisappear(true); break;
    default: break;
  }
}

// Exactly one of the two flags is set here and stays set until the did-callback clears both, so a
// caller that omits the did-callback leaves the controller reporting a move.
void ViewController::builtinWillMoveToParent(ViewController* parent) {
  movingTo_ = parent != nullptr;
  movingFrom_ = parent == nullptr;
  willMoveToParent(parent);
}

void ViewController::builtinDidMoveToParent(ViewController* parent) {
  movingTo_ = movingFrom_ = false;
  didMoveToParent(parent);
}

void ViewController::addChildViewController(const ViewControllerRef& child) {
  if (!child || child.get() == this) return;
  ViewControllerRef old = child->parent_.lock();
  if (old.get() == this) return;
  if (old) {
    child->willMoveToParentViewController(nullptr);
    child->removeFromParentViewController();
  }
  child->willMoveToParentViewController(this);
  // The child's link up is weak and the parent's link down is owning, so the two form no cycle.
  // shared_from_this() needs a shared_ptr owner to exist already, so children cannot be added from
  // a constructor.
  child->parent_ = std::static_pointer_cast<ViewController>(shared_from_this());
  children_.push_back(child);
}

void ViewController::removeFromParentViewController() {
  ViewControllerRef parent = parent_.lock();
  if (!parent) return;
  // The parent's list may hold the last reference to this controller; keep holds it alive through
  // the erase and the callback below.
  ViewControllerRef keep = self();
  auto& list = parent->children_;
  list.erase(std::remove(list.begin(), list.end(), keep), list.end());
  // Cleared before the callback, so didMoveToParent() sees a controller without a parent.
  parent_.reset();
  didMoveToParentViewController(nullptr);
}

// Follows parents and not presenters: for a presented controller without a parent the answer is
// that controller itself.
ViewController* ViewController::outermostAncestor() {
  ViewController* c = this;
  while (ViewController* p = c->parentViewController()) c = p;
  return c;
}

ModalPresentationStyle ViewController::presentedStyle() const {
  ModalPresentationStyle s = style_;
  // The delegate's answer is used as it is, without the mapping below. A form sheet without a
  // delegate becomes kFullScreen; if the delegate answers kFormSheet, it stays kFormSheet, and
  // present() then leaves the presenter visible.
  if (presentationDelegate_) {
    ModalPresentationStyle adapted = presentationDelegate_->adaptivePresentationStyle(s);
    if (adapted != ModalPresentationStyle::kNone) return adapted;
  }
  switch (s) {
    case ModalPresentationStyle::kPopover:
    case ModalPresentationStyle::kFormSheet:
    case ModalPresentationStyle::kPageSheet: return ModalPresentationStyle::kFullScreen;
    default: return s;
  }
}

void ViewController::present(const ViewControllerRef& controller, bool animated, std::function<void()> completion) {
  if (!controller || controller->presenting_.lock()) return;
  // Goes up to the outermost ancestor, then along the chain of presented controllers to its end.
  // If A already shows B, presenting C from A makes B the presenter of C. When C is already
  // presented or the presenter has no window, the call ends without running the completion.
  ViewController* from = outermostAncestor();
  while (from->presented_) from = from->presented_.get();
  Window* window = from->isViewLoaded() ? from->view()->window() : nullptr;
  if (!window) {
    warn(std::string("Attempt to present ") + controller->className() + " from a controller whose view is not in a window.");
    return;
  }
  ViewControllerRef presenter = from->self();
  // Both links are made before view() can load the view, so viewDidLoad() already finds the
  // presenter and inherits its traits.
  from->presented_ = controller;
  controller->presenting_ = presenter;
  controller->beingPresented_ = true;
  // Read once and captured, so the begin and end calls to the presenter stay paired even if the
  // style or the delegate's answer changes during the fade.
  const bool covers = controller->presentedStyle() == ModalPresentationStyle::kFullScreen;
  const ViewRef& v = controller->view();
  v->setFrame(window->bounds());
  window->addSubview(v);
  controller->beginAppearanceTransition(true, animated);
  if (covers) presenter->beginAppearanceTransition(false, animated);
  window->focusEngine().setNeedsFocusUpdate();
  // The captured references keep both controllers alive until the transition ends. The presenter's
  // view is hidden only here, since it shows through while the new view fades in; dismiss() shows
  // it again.
  auto done = [controller, presenter, covers, completion = std::move(completion)] {
    controller->beingPresented_ = false;
    controller->endAppearanceTransition();
    if (covers) {
      presenter->endAppearanceTransition();
      if (presenter->isViewLoaded()) presenter->view()->setHidden(true);
    }
    if (completion) completion();
  };
  if (!animated) return done();
  // Set outside the block, so the change is not recorded and gives the fade its starting value.
  v->setAlpha(0);
  // The animations block may hold v by reference because animate() runs it before returning. The
  // completion runs at a later frame and takes its own copy of done.
  ViewAnimation::animate(kPresentationSeconds, [&v] { v->setAlpha(1); }, [done](bool) { done(); });
}

void ViewController::dismiss(bool animated, std::function<void()> completion) {
  // The receiver is the presenter when it presents something, otherwise the target when it is
  // itself presented. When neither holds, the completion runs at once.
  ViewControllerRef target = presented_ ? presented_ : nullptr;
  ViewControllerRef presenter = target ? self() : (presenting_.lock());
  if (!target) target = presenter ? self() : nullptr;
  if (!target || !presenter) {
    if (completion) completion();
    return;
  }
  // What the dismissed one presents goes with it.
  if (target->presented_) target->presented_->dismiss(false);
  const bool covers = target->presentedStyle() == ModalPresentationStyle::kFullScreen;
  target->beingDismissed_ = true;
  // Shown before the fade starts, so the presenter is visible beneath the view fading out.
  if (covers && presenter->isViewLoaded()) presenter->view()->setHidden(false);
  target->beginAppearanceTransition(false, animated);
  if (covers) presenter->beginAppearanceTransition(true, animated);
  auto done = [target, presenter, covers, completion = std::move(completion)] {
    // The window is read before the view leaves it, as it is still needed for the focus update
    // below.
    Window* window = target->isViewLoaded() ? target->view()->window() : nullptr;
    if (target->isViewLoaded()) target->view()->removeFromSuperview();
    // This may drop the presenter's owning reference; the captured target keeps the controller
    // alive for the callbacks that follow.
    presenter->presented_.reset();
    target->presenting_.reset();
    target->beingDismissed_ = false;
    target->endAppearanceTransition();
    if (covers) presenter->endAppearanceTransition();
    if (window) window->focusEngine().setNeedsFocusUpdate();
    if (completion) completion();
  };
  // A view that was not loaded has nothing to fade.
  if (!animated || !target->isViewLoaded()) return done();
  ViewRef v = target->view();
  // Alpha returns to 1 after done() has removed the view, so the controller does not stay
  // transparent if it is shown again; v is captured by value to last until then.
  ViewAnimation::animate(kPresentationSeconds, [&v] { v->setAlpha(0); }, [done, v](bool) {
    done();
    v->setAlpha(1);
  });
}

NavigationController* ViewController::navigationController() {
  for (ViewController* c = this; c; c = c->parentViewController())
    if (auto* n = dynamic_cast<NavigationController*>(c)) return n;
  return nullptr;
}

// The item is updated only if editButtonItem() has made it; until then the flag alone keeps the
// state.
void ViewController::setEditing(bool editing, bool) {
  editing_ = editing;
  if (editItem_) {
    editItem_->setTitle(BarButtonItem::systemTitle(editing ? BarButtonItem::SystemItem::kDone : BarButtonItem::SystemItem::kEdit));
    editItem_->setStyle(editing ? BarButtonItem::Style::kDone : BarButtonItem::Style::kPlain);
  }
}

const BarButtonItemRef& ViewController::editButtonItem() {
  if (!editItem_) {
    // The controller owns the item and the item its handler; a strong reference here would close a
    // cycle and keep the controller alive.
    std::weak_ptr<ViewController> weak = self();
    editItem_ = BarButtonItem::withSystemItem(BarButtonItem::SystemItem::kEdit, [weak](BarButtonItem&) {
      if (auto c = weak.lock()) c->setEditing(!c->isEditing(), true);
    });
    // Gives an item first asked for during editing its Done title and style. The call is virtual,
    // so a subclass override runs here too, though the editing state does not change.
    setEditing(editing_, false);
  }
  return editItem_;
}

// Looked up on each call and not cached. Setting traits_ on one controller therefore changes the
// answer for those below it that have no traits of their own, which transitionTo() relies on.
TraitCollection ViewController::traitCollection() const {
  if (traits_) return *traits_;
  if (ViewController* p = parentViewController()) return p->traitCollection();
  if (ViewController* p = presentingViewController()) return p->traitCollection();
  return TraitCollection::main();
}

// The receiver is added first, so index 0 is the controller the transition started from, and each
// parent comes before its children.
void ViewController::collectTree(std::vector<ViewControllerRef>& out) {
  out.push_back(self());
  for (const auto& c : std::vector<ViewControllerRef>(children_)) c->collectTree(out);
  if (presented_) presented_->collectTree(out);
}

// With a 1920 by 1080 receiver, a 1920 by 1080 child is included and a 480 by 1080 sidebar is not.
// A child without a loaded view has no size to compare and is included; so is every child when the
// receiver's own view is not loaded.
std::vector<ViewControllerRef> ViewController::fillingChildren() {
  std::vector<ViewControllerRef> out;
  for (const auto& c : children_)
    if (!view_ || !c->isViewLoaded() || c->view()->bounds().size == view_->bounds().size) out.push_back(c);
  if (presented_) out.push_back(presented_);
  return out;
}

void ViewController::willTransitionToTraitCollection(const TraitCollection& traits, TransitionCoordinator& c) {
  for (const auto& child : fillingChildren()) child->willTransitionToTraitCollection(traits, c);
}

void ViewController::viewWillTransitionToSize(image::Size size, TransitionCoordinator& c) {
  // Only noted here; the change step in transitionTo() sets the frame. An override that does not
  // call this function leaves its children without a new size unless it tells them itself.
  pendingSize_ = size;
  for (const auto& child : fillingChildren()) child->viewWillTransitionToSize(size, c);
}

void ViewController::transitionTo(image::Size size, const TraitCollection& traits, bool animated,
                                  std::function<void()> completion) {
  std::vector<ViewControllerRef> tree;
  collectTree(tree);
  std::vector<TraitCollection> before;
  for (const auto& c : tree) {
    // Kept by value and at the same index as the tree, because the lookup gives new answers once
    // the receiver's traits are set.
    before.push_back(c->traitCollection());
    // Clears any size left from an earlier telling, so only sizes given in this transition are
    // applied.
    c->pendingSize_.reset();
  }
  auto coordinator = std::make_shared<TransitionCoordinator>(animated);
  if (traits != before.front()) willTransitionToTraitCollection(traits, *coordinator);
  const image::Size now = isViewLoaded() ? view_->bounds().size : Screen::main().bounds().size;
  if (size != now) viewWillTransitionToSize(size, *coordinator);
  // Set after the telling, so the receiver takes the requested size even if its override did not
  // call the default hook.
  pendingSize_ = size;
  ViewControllerRef keep = self();
  // The captured tree owns its controllers, so one removed by a callback stays valid until the
  // change has run.
  auto change = [keep, tree, before, traits] {
    // Set only on the receiver; the others pick it up through traitCollection().
    keep->traits_ = traits;
    for (size_t i = 0; i < tree.size(); ++i) {
      const auto& c = tree[i];
      if (c->pendingSize_ && c->isViewLoaded()) {
        const ViewRef& v = c->view_;
        // The origin is kept and only the size changes: a frame at (100, 0) sized 1920 by 1080 and
        // told 960 by 1080 stays at (100, 0).
        v->setFrame(image::Rect{v->frame().origin, *c->pendingSize_});
        v->layoutIfNeeded();
      }
      c->pendingSize_.reset();
    }
    // Runs after all frames are set, so a controller reacting to its traits sees the new sizes.
    // The previous traits are passed as a pointer into this block's own copy, so a controller must
    // not keep it beyond the call.
    for (size_t i = 0; i < tree.size(); ++i)
      if (tree[i]->traitCollection() != before[i]) tree[i]->traitCollectionDidChange(&before[i]);
    // Views hear a new interface style from their own controller.
    for (size_t i = 0; i < tree.size(); ++i) {
      const auto& c = tree[i];
      const int64_t was = before[i].userInterfaceStyle;
      // A view with a style override of its own is skipped, since the controller's style does not
      // decide its look.
      if (c->isViewLoaded() && !c->view_->overrideInterfaceStyle() && c->traitCollection().userInterfaceStyle != was)
        c->view_->interfaceStyleChanged(was);
    }
  };
  TransitionCoordinator::run(coordinator, change, std::move(completion));
}

void ViewController::setOverrideTraitCollection(const TraitCollection& traits, ViewController* child) {
  if (!child || child->parentViewController() != this) return;
  // Passing the child's present size makes transitionTo() find no size change, so only the trait
  // messages go out.
  const image::Size size = child->isViewLoaded() ? child->view()->bounds().size : Screen::main().bounds().size;
  child->transitionTo(size, traits, false);
}

Responder* ViewController::nextResponder() const { return view_ ? view_->superview() : nullptr; }

std::vector<std::shared_ptr<Responder>> ViewController::preferredFocusEnvironments() {
  // The remembered view counts only while it still exists, lies inside this controller's view and
  // can take focus. Otherwise the controller's own view is offered, and view() loads it if needed.
  if (ViewRef r = rememberedFocus_.lock())
    if (view_ && r->isDescendantOf(view_.get()) && FocusEngine::isFocusable(*r)) return {r};
  return {view()};
}

void ViewController::didUpdateFocus(const FocusUpdateContext& context, FocusAnimationCoordinator&) {
  if (!view_) return;
  const auto& prev = context.previouslyFocusedView;
  const auto& next = context.nextFocusedView;
  // The newly focused view wins if it is inside; when focus leaves, the view it left is kept, so a
  // later return can land there. A move wholly outside changes nothing.
  if (next && next->isDescendantOf(view_.get()))
    rememberedFocus_ = next;
  else if (prev && prev->isDescendantOf(view_.get()))
    rememberedFocus_ = prev;
}

// Because dismiss() looks first at what the receiver presents, Menu closes that controller if
// there is one and the receiver otherwise. Other presses return false as not handled.
bool ViewController::pressEnded(const Press& press) {
  if (press.type == Press::Type::kMenu && presentingViewController()) {
    dismiss(true);
    return true;
  }
  return false;
}

// Title, navigation item, children and presented controller appear only when there is something to
// show; a bare controller gives just its class.
ValueRef ViewController::describeTree() {
  Value::Dict d;
  d["class"] = Value::string(className());
  if (!title_.empty()) d["title"] = Value::string(title_);
  if (ValueRef item = navigationItem_.describe(); item->size() > 0) d["navigationItem"] = item;
  ValueRef kids = Value::array();
  for (const auto& c : children_) kids->append(c->describeTree());
  if (!children_.empty()) d["children"] = kids;
  if (presented_) d["presented"] = presented_->describeTree();
  return Value::dictionary(std::move(d));
}

}  // namespace plat::ui
