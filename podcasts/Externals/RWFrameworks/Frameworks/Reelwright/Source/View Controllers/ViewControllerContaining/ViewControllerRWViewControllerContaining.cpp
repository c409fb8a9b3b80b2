/*
 * Installs rw_ containment operations in the toolkit's method table and, below OS 5.0, exchanges
 * them and the appearance, rotation and move callbacks with implementations that keep the parent
 * links themselves. The static rw_ functions make sure of load() and then call by selector, so the
 * same call reaches whichever implementation is installed. In the back-port a parent owns its
 * children through an attached list and a child points back weakly. The appearance state goes from
 * 0 (hidden) through 2 or 3 to 1 (shown), and back through 4 or 5. Each begun transition needs its
 * end, which reads that state to choose the did-callback.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/View Controllers/ViewControllerContaining/ViewControllerRWViewControllerContaining.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include "platform/app/ClassRegistry.h"
#include "platform/ui/Window.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWDevice.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"

namespace {

using plat::Kind;
using plat::Value;
using plat::ui::AnyValue;
using plat::ui::MethodTable;
using plat::ui::Responder;
using plat::ui::ViewController;
using plat::ui::ViewControllerRef;
using Self = ViewControllerRWViewControllerContaining;

constexpr const char* kClass = "ViewController";
constexpr const char* kProtocol = "RWViewControllerContaining";

[[noreturn]] void fail(int line, const std::string& description) {
  throw std::logic_error(std::string(__FILE__) + ":" + std::to_string(line) + ": " + description);
}
// A macro so that __LINE__ is the line of the failed check and not of fail(). The description is
// built only when the condition is false.
#define RW_CONTAINMENT_ASSERT(condition, description) \
  do {                                                \
    if (!(condition)) fail(__LINE__, description);    \
  } while (0)

// The parent, held without owning it.
class WeakParent : public Responder {
 public:
  // Weak because the parent's list owns the child: a strong link back would form a cycle that
  // keeps both alive. Being a Responder, the box fits the object slot of an AnyValue.
  std::weak_ptr<Responder> parent;
};

// The children array, and the form the children operations answer in.
class ChildList : public Responder {
 public:
  // Strong references: a contained controller lives at least as long as it stays in the list.
  std::vector<ViewControllerRef> children;
};

// Casts to a view controller or throws. The line in the message is the same for every caller, so
// the operation name is what tells which call was wrong; a null object is reported as nil.
ViewController* conforming(Responder* self, const char* operation) {
  auto* vc = dynamic_cast<ViewController*>(self);
  RW_CONTAINMENT_ASSERT(vc, std::string("Class: ") + (self ? self->className() : "nil") + " must conform to Protocol: " +
                                kProtocol + " to be used with this method: " + operation);
  return vc;
}

// A missing argument, or one that is not a boolean, reads as false, so callers need not check the
// argument count.
bool flag(const std::vector<AnyValue>& args, size_t i) {
  return i < args.size() && args[i].value && args[i].value->is(Kind::Boolean) && args[i].value->boolValue();
}

bool readFlag(Responder& r, const char* key) {
  AnyValue v = r.associatedValue(key);
  return v.value && v.value->is(Kind::Boolean) && v.value->boolValue();
}

// An absent or non-numeric value reads as 0, which is why an untouched controller starts hidden
// (state 0) with no open transition (count 0).
int64_t readInt(Responder& r, const char* key) {
  AnyValue v = r.associatedValue(key);
  int64_t n = 0;
  if (v.value && v.value->is(Kind::Number)) v.value->numberAs(n);
  return n;
}

void setFlag(Responder& r, const char* key, bool on) { r.setAssociatedValue(key, Value::boolean(on)); }
void setInt(Responder& r, const char* key, int64_t n) { r.setAssociatedValue(key, Value::int64(n)); }

// Null until the first child is added. The pointer is borrowed from the attached value and is good
// only while that value stays attached.
ChildList* storedChildren(Responder& r) { return dynamic_cast<ChildList*>(r.associatedValue(Self::kChildrenKey).object.get()); }

// The lock gives null once the parent is gone, so a dead parent reads as none. The result is a
// plain pointer and keeps nothing alive after the return.
ViewController* storedParent(Responder& r) {
  auto* box = dynamic_cast<WeakParent*>(r.associatedValue(Self::kParentKey).object.get());
  return box ? dynamic_cast<ViewController*>(box->parent.lock().get()) : nullptr;
}

// A null parent detaches the box altogether by storing an empty value.
void setStoredParent(Responder& r, ViewController* parent) {
  if (!parent) return r.setAssociatedValue(Self::kParentKey, AnyValue());
  auto box = std::make_shared<WeakParent>();
  box->parent = parent->shared_from_this();
  r.setAssociatedValue(Self::kParentKey, AnyValue(std::shared_ptr<Responder>(box)));
}

// A null controller becomes an empty value, which the move callbacks read as no parent.
AnyValue controllerValue(ViewController* c) { return c ? AnyValue(c->shared_from_this()) : AnyValue(); }

// The vector is copied into a new list, so a caller that walks the answer is not disturbed when
// the stored children change.
AnyValue childrenValue(const std::vector<ViewControllerRef>& children) {
  auto list = std::make_shared<ChildList>();
  list->children = children;
  return AnyValue(std::shared_ptr<Responder>(list));
}

// Asked by selector, so the installed answer decides; the back-port's own is true. A missing or
// non-boolean answer counts as false.
bool forwards(ViewController& s) {
  AnyValue v = MethodTable::call(&s, "automaticallyForwardAppearanceAndRotationMethodsToChildViewControllers");
  return v.value && v.value->is(Kind::Boolean) && v.value->boolValue();
}

std::vector<ViewControllerRef> childrenOf(ViewController& s) { return Self::rw_childViewControllers(s); }

// isViewLoaded() is checked before either view() is used, so a child without a loaded view is
// passed over without touching its view. A child whose view sits outside this view's hierarchy
// gets no appearance calls.
bool takesPart(ViewController& s, ViewController& child) {
  return s.isViewLoaded() && child.isViewLoaded() && child.view()->isDescendantOf(s.view().get());
}

// There is no takesPart() test here: children get these calls whether or not their views are
// loaded.
void callAll(const std::vector<ViewControllerRef>& children, const char* selector, const std::vector<AnyValue>& args) {
  for (const auto& c : children) MethodTable::call(c.get(), selector, args);
}

// The will-callbacks: state, previous, then the children taking part.
MethodTable::Impl willAppearance(const char* replacement, const char* selector, int64_t animatedState, int64_t plainState) {
  // Runs under the platform selector once the pair is exchanged, when the replacement name leads
  // to the earlier implementation; without the exchange that inner call would come back here. The
  // state is stored first, so the earlier implementation and the children already read the new
  // one. viewWillAppear: with true stores 3, with false 2.
  return [=](Responder* self, const std::vector<AnyValue>& args) {
    ViewController* s = conforming(self, selector);
    setInt(*s, Self::kAppearanceStateKey, flag(args, 0) ? animatedState : plainState);
    MethodTable::call(s, replacement, args);
    // childrenOf() returns a copy with strong references, so a callback may add or remove children
    // during the walk.
    if (forwards(*s))
      for (const auto& c : childrenOf(*s))
        if (takesPart(*s, *c)) MethodTable::call(c.get(), selector, args);
    return AnyValue();
  };
}

// The did-callbacks: state, then (forwarding) the children and the previous.
MethodTable::Impl didAppearance(const char* replacement, const char* selector, int64_t state) {
  // The state is stored before the forwarding test, so it settles at 1 or 0 even for a controller
  // that does not forward. Children are told before the earlier implementation runs, the reverse
  // of the will-callbacks.
  return [=](Responder* self, const std::vector<AnyValue>& args) {
    ViewController* s = conforming(self, selector);
    setInt(*s, Self::kAppearanceStateKey, state);
    if (!forwards(*s)) return AnyValue();
    for (const auto& c : childrenOf(*s))
      if (takesPart(*s, *c)) MethodTable::call(c.get(), selector, args);
    MethodTable::call(s, replacement, args);
    return AnyValue();
  };
}

// Previous, then every child gets the call (the rotation ones only when forwarding).
MethodTable::Impl previousThenChildren(const char* replacement, const char* selector, bool onlyWhenForwarding) {
  return [=](Responder* self, const std::vector<AnyValue>& args) {
    ViewController* s = conforming(self, selector);
    MethodTable::call(s, replacement, args);
    if (!onlyWhenForwarding || forwards(*s)) callAll(childrenOf(*s), selector, args);
    return AnyValue();
  };
}

// Serves a query from the stored flag alone, without asking the earlier implementation; a null
// receiver answers false.
MethodTable::Impl readsFlag(const char* key) {
  return [=](Responder* self, const std::vector<AnyValue>&) { return AnyValue(Value::boolean(self && readFlag(*self, key))); };
}

// Registers the implementations under their pt_ names only. The platform selectors keep their
// behaviour until performSwizzles() exchanges the pairs, and that step looks the pt_ names up, so
// this must run first. Where an implementation below calls its own pt_ name it means the replaced
// one, since the two have traded places by then.
void addReplacements() {
  auto add = [](const char* selector, MethodTable::Impl impl, std::vector<std::string> types) {
    MethodTable::addMethod(kClass, selector, std::move(impl), false, std::move(types));
  };
  add("pt_automaticallyForwardAppearanceAndRotationMethodsToChildViewControllers",
      [](Responder*, const auto&) { return AnyValue(Value::boolean(true)); }, {"B", ":"});
  add("pt_viewWillAppear:", willAppearance("pt_viewWillAppear:", "viewWillAppear:", 3, 2), {"@", ":", "B"});
  add("pt_viewDidAppear:", didAppearance("pt_viewDidAppear:", "viewDidAppear:", 1), {"@", ":", "B"});
  add("pt_viewWillDisappear:", willAppearance("pt_viewWillDisappear:", "viewWillDisappear:", 5, 4), {"@", ":", "B"});
  add("pt_viewDidDisappear:", didAppearance("pt_viewDidDisappear:", "viewDidDisappear:", 0), {"@", ":", "B"});
  add("pt_didReceiveMemoryWarning", previousThenChildren("pt_didReceiveMemoryWarning", "didReceiveMemoryWarning", false),
      {"@", ":"});
  add("pt_willRotateToInterfaceOrientation:duration:",
      previousThenChildren("pt_willRotateToInterfaceOrientation:duration:", "willRotateToInterfaceOrientation:duration:", true),
      {"@", ":", "q", "d"});
  add("pt_didRotateFromInterfaceOrientation:",
      previousThenChildren("pt_didRotateFromInterfaceOrientation:", "didRotateFromInterfaceOrientation:", true),
      {"@", ":", "q"});
  add("pt_willAnimateRotationToInterfaceOrientation:duration:", [](Responder* self, const std::vector<AnyValue>& args) {
    ViewController* s = conforming(self, "willAnimateRotationToInterfaceOrientation:duration:");
    MethodTable::call(s, "pt_willAnimateRotationToInterfaceOrientation:duration:", args);
    if (!forwards(*s)) return AnyValue();
    int64_t orientation = 0;
    if (!args.empty() && args[0].value && args[0].value->is(Kind::Number)) args[0].value->numberAs(orientation);
    for (const auto& c : childrenOf(*s)) {
      // The child's orientation is set before its callback, so the callback already reads the new
      // one. The value is 0 when the argument is missing or not a number.
      c->setInterfaceOrientation(plat::ui::InterfaceOrientation(orientation));
      MethodTable::call(c.get(), "willAnimateRotationToInterfaceOrientation:duration:", args);
    }
    return AnyValue();
  }, {"@", ":", "q", "d"});
  add("pt_isBeingDismissed", readsFlag(Self::kBeingDismissedKey), {"B", ":"});
  add("pt_isBeingPresented", readsFlag(Self::kBeingPresentedKey), {"B", ":"});
  add("pt_isMovingToParentViewController", readsFlag(Self::kMovingToParentKey), {"B", ":"});
  add("pt_isMovingFromParentViewController", readsFlag(Self::kMovingFromParentKey), {"B", ":"});
  add("pt_rw_childViewControllers", [](Responder* self, const auto&) {
    ViewController* s = conforming(self, "rw_childViewControllers");
    ChildList* list = storedChildren(*s);
    // With no list yet the answer is an empty value, which the static rw_childViewControllers()
    // turns into an empty vector.
    return list ? childrenValue(list->children) : AnyValue();
  }, {"@", ":"});
  add("pt_rw_parentViewController", [](Responder* self, const auto&) {
    return controllerValue(storedParent(*conforming(self, "rw_parentViewController")));
  }, {"@", ":"});
  // Makes the argument a child of the receiver, taking it from another parent first. The checks
  // come before anything is stored, so a failed one leaves the links as they were.
  // didMoveToParentViewController: is not sent with the new parent here, so the moving-to flag
  // stays true until that call is made.
  add("pt_rw_addChildViewController:", [](Responder* self, const std::vector<AnyValue>& args) {
    ViewController* s = conforming(self, "rw_addChildViewController:");
    Responder* childObject = args.empty() ? nullptr : args[0].object.get();
    ViewController* c = conforming(childObject, "rw_addChildViewController:");
    RW_CONTAINMENT_ASSERT(Self::canHostChildViewControllers(s->className()),
                          std::string(s->className()) + " can't host childViewControllers");
    RW_CONTAINMENT_ASSERT(c != s, std::string(s->className()) + " tried to add itself as it's own childViewController");
    ChildList* list = storedChildren(*s);
    if (!list) {
      auto made = std::make_shared<ChildList>();
      list = made.get();
      s->setAssociatedValue(Self::kChildrenKey, AnyValue(std::shared_ptr<Responder>(made)));
    }
    ViewControllerRef child = c->self();
    // Adding a child the receiver already has changes nothing and sends no callback.
    if (std::find(list->children.begin(), list->children.end(), child) != list->children.end()) return AnyValue();
    // The old parent is left in full before the new link is made: will-move with no parent, then
    // the removal, which ends in did-move with no parent. Without this the child would stay listed
    // under two parents.
    if (Self::rw_parentViewController(*c)) {
      MethodTable::call(c, "willMoveToParentViewController:", {AnyValue()});
      MethodTable::call(c, "rw_removeFromParentViewController");
    }
    // The child hears of the new parent while the link is still unset; the parent box and the list
    // follow.
    MethodTable::call(c, "willMoveToParentViewController:", {controllerValue(s)});
    setStoredParent(*c, s);
    // Looked up again because the callbacks above run other code and the earlier pointer is only
    // borrowed.
    storedChildren(*s)->children.push_back(child);
    return AnyValue();
  }, {"@", ":", "@"});
  // Goes through the parent's remove operation, so the list and the link are cleared in one place.
  // Without a parent nothing happens and no callback is sent.
  add("pt_rw_removeFromParentViewController", [](Responder* self, const auto&) {
    ViewController* c = conforming(self, "rw_removeFromParentViewController");
    if (ViewController* parent = Self::rw_parentViewController(*c))
      MethodTable::call(parent, "rw_removeChildViewController:", {controllerValue(c)});
    return AnyValue();
  }, {"@", ":"});
  add("pt_rw_removeChildViewController:", [](Responder* self, const std::vector<AnyValue>& args) {
    ViewController* s = dynamic_cast<ViewController*>(self);
    ViewController* c = conforming(args.empty() ? nullptr : args[0].object.get(), "rw_removeChildViewController:");
    // Holds the child through the erase, which may drop the list's reference, and through the
    // callback after it.
    ViewControllerRef keep = c->self();
    if (s)
      if (ChildList* list = storedChildren(*s))
        list->children.erase(std::remove(list->children.begin(), list->children.end(), keep), list->children.end());
    // The link is cleared only if it names this receiver, so a remove sent to another controller
    // does not cut the child from its real parent. The did-move callback follows either way and
    // resets the moving flags.
    if (storedParent(*c) == s) setStoredParent(*c, nullptr);
    MethodTable::call(c, "didMoveToParentViewController:", {AnyValue()});
    return AnyValue();
  }, {"@", ":", "@"});
  add("pt_willMoveToParentViewController:", [](Responder* self, const std::vector<AnyValue>& args) {
    ViewController* c = conforming(self, "willMoveToParentViewController:");
    // A parent argument means moving in, an empty one moving out, so exactly one of the two moving
    // flags is set. They are stored before the earlier implementation runs the controller's hook,
    // so the hook can query them.
    const bool toParent = !args.empty() && args[0].object;
    setFlag(*c, Self::kBeingDismissedKey, false);
    setFlag(*c, Self::kBeingPresentedKey, false);
    setFlag(*c, Self::kMovingToParentKey, toParent);
    setFlag(*c, Self::kMovingFromParentKey, !toParent);
    // The toolkit's own tells the controller's hook, as a subclass's super call would.
    MethodTable::call(c, "pt_willMoveToParentViewController:", args);
    return AnyValue();
  }, {"@", ":", "@"});
  add("pt_didMoveToParentViewController:", [](Responder* self, const std::vector<AnyValue>& args) {
    ViewController* c = conforming(self, "didMoveToParentViewController:");
    // Cleared ahead of the hook, so from inside it the move already reads as finished.
    setFlag(*c, Self::kMovingToParentKey, false);
    setFlag(*c, Self::kMovingFromParentKey, false);
    MethodTable::call(c, "pt_didMoveToParentViewController:", args);
    return AnyValue();
  }, {"@", ":", "@"});
  add("pt_beginAppearanceTransition:animated:", [](Responder* self, const std::vector<AnyValue>& args) {
    ViewController* s = conforming(self, "beginAppearanceTransition:animated:");
    const int64_t count = readInt(*s, Self::kTransitionCountKey);
    // While a transition is open, another begin is logged and dropped, so the state recorded by
    // the first survives for its end.
    if (count != 0) {
      RW_LOG("beginAppearanceTransition Unbalance in: %@, appearanceTransitionCount == <%d> when it should be <0>",
             std::string(s->className()), int(count));
      return AnyValue();
    }
    // The first argument chooses appearing or disappearing, the second is the animated flag. The
    // will-callback records the state that the end will read: true, true leads to viewWillAppear:
    // with true and state 3.
    MethodTable::call(s, flag(args, 0) ? "viewWillAppear:" : "viewWillDisappear:", {Value::boolean(flag(args, 1))});
    // The count is read anew because the will-callback may itself have begun a transition: it is
    // then 1 and goes to 2, otherwise it goes from 0 to 1. One end resets either to 0.
    setInt(*s, Self::kTransitionCountKey, readInt(*s, Self::kTransitionCountKey) != 0 ? 2 : 1);
    return AnyValue();
  }, {"@", ":", "B", "B"});
  add("pt_endAppearanceTransition", [](Responder* self, const auto&) {
    ViewController* s = conforming(self, "endAppearanceTransition");
    const int64_t count = readInt(*s, Self::kTransitionCountKey);
    if (count == 0) {
      RW_LOG("beginAppearanceTransition Unbalance in: %@, appearanceTransitionCount == <%d> when it should be <1>",
             std::string(s->className()), int(count));
      return AnyValue();
    }
    // Reset before the did-callback, so that the callback can begin the next transition.
    setInt(*s, Self::kTransitionCountKey, 0);
    const int64_t state = readInt(*s, Self::kAppearanceStateKey);
    // States 2 and 3 are appearing, 4 and 5 disappearing, and 3 and 5 are the animated ones. From
    // state 3, viewDidAppear: gets true and leaves the state at 1. States 0 and 1 mean that no
    // will-callback is waiting for its other half, which is logged without a call.
    switch (state) {
      case 2: MethodTable::call(s, "viewDidAppear:", {Value::boolean(false)}); break;
      case 3: MethodTable::call(s, "viewDidAppear:", {Value::boolean(true)}); break;
      case 4: MethodTable::call(s, "viewDidDisappear:", {Value::boolean(false)}); break;
      case 5: MethodTable::call(s, "viewDidDisappear:", {Value::boolean(true)}); break;
      default:
        RW_LOG("Inconsistent State: <%d> for endAppearanceTransition in %@", int(state), std::string(s->className()));
    }
    return AnyValue();
  }, {"@", ":"});
  // Throws whenever it is called. The return type is written out because the body has no return
  // statement from which AnyValue could be deduced.
  add("pt_cancelBeginAppearanceTransition", [](Responder*, const auto&) -> AnyValue {
    fail(__LINE__, "Cancelling Appearance Transitions is undefined");
  }, {"@", ":"});
  // Destruction drops a controller's attached values with it; the entry
  // stands for code that calls the operation by name.
  add("pt_dealloc", [](Responder* self, const auto&) {
    // Storing empty values makes later reads give the defaults: no parent, no children, flags
    // false, state and count 0.
    if (self)
      for (const char* key : {Self::kParentKey, Self::kChildrenKey, Self::kBeingPresentedKey, Self::kBeingDismissedKey,
                              Self::kMovingToParentKey, Self::kMovingFromParentKey, Self::kTransitionCountKey,
                              Self::kAppearanceStateKey})
        self->setAssociatedValue(key, AnyValue());
    return AnyValue();
  }, {"@", ":"});
}

// The category's operations: the toolkit's containment.
void addCategory() {
  auto add = [](const char* selector, MethodTable::Impl impl, std::vector<std::string> types) {
    MethodTable::addMethod(kClass, selector, std::move(impl), false, std::move(types));
  };
  add("rw_parentViewController", [](Responder* self, const auto&) {
    return controllerValue(conforming(self, "rw_parentViewController")->parentViewController());
  }, {"@", ":"});
  add("rw_childViewControllers", [](Responder* self, const auto&) {
    return childrenValue(conforming(self, "rw_childViewControllers")->childViewControllers());
  }, {"@", ":"});
  add("rw_addChildViewController:", [](Responder* self, const std::vector<AnyValue>& args) {
    ViewController* c = dynamic_cast<ViewController*>(args.empty() ? nullptr : args[0].object.get());
    // An argument that is not a view controller is passed over silently here, while the back-port
    // throws for it.
    if (c) conforming(self, "rw_addChildViewController:")->addChildViewController(c->self());
    return AnyValue();
  }, {"@", ":", "@"});
  add("rw_removeFromParentViewController", [](Responder* self, const auto&) {
    conforming(self, "rw_removeFromParentViewController")->removeFromParentViewController();
    return AnyValue();
  }, {"@", ":"});
  add("rw_removeChildViewController:", [](Responder*, const auto&) -> AnyValue {
    fail(__LINE__, "rw_removeChildViewController: is never to be reached from OS 5.0 on: before it the operation is "
                   "replaced, and from it on nothing calls it");
  }, {"@", ":", "@"});
  MethodTable::addMethod(kClass, "canHostChildViewControllers", [](Responder*, const auto&) {
    return AnyValue(Value::boolean(true));
  }, true, {"B", ":"});
}

bool backport = false;

}  // namespace

void ViewControllerRWViewControllerContaining::load() {
  static std::once_flag once;
  // call_once makes other callers wait until the installation is complete. Nothing run inside may
  // call load() or a static rw_ function, since entering the same flag again from within would
  // deadlock. addCategory() goes first so that the rw_ selectors are already in the list
  // performSwizzles() takes.
  std::call_once(once, [] {
    addCategory();
    if (!isSystemVersion5OrLater()) {
      backport = true;
      performSwizzles();
    }
  });
}

bool ViewControllerRWViewControllerContaining::usesBackport() {
  // The flag is set during load(), so reading it without this call could give false too early.
  load();
  return backport;
}

// Compares selectors only, so a probe with nothing but its selector filled in will do. A count
// beyond the list is cut to its size; a null method or a count of 0 gives false.
bool ViewControllerRWViewControllerContaining::methodListContainsMethod(const std::vector<MethodTable::Method>& list,
                                                                        size_t count, const MethodTable::Method* method) {
  if (!method || count == 0) return false;
  for (size_t i = 0; i < count && i < list.size(); ++i)
    if (list[i].selector == method->selector) return true;
  return false;
}

void ViewControllerRWViewControllerContaining::assertInstancesRespondToSelectors(
    const std::string& className, const std::vector<std::string>& selectors) {
  for (const auto& s : selectors)
    RW_CONTAINMENT_ASSERT(MethodTable::find(className, s).has_value(),
                          className + " instances must respond to selector " + s);
}

// Puts the replacement's implementation behind the platform selector and keeps the replaced one
// reachable under the replacement's name. It throws when the replacement is not registered.
// Calling it again for a pair already exchanged would swap the two back.
void ViewControllerRWViewControllerContaining::addMethodInPlaceOfMethod(
    const std::string& replacement, const std::string& platform, const std::vector<MethodTable::Method>& existing) {
  // Both entries are copied out before either is written, so the second replace below still has
  // the earlier implementation.
  std::optional<MethodTable::Method> im = MethodTable::find(kClass, platform);
  std::optional<MethodTable::Method> pt = MethodTable::find(kClass, replacement);
  RW_CONTAINMENT_ASSERT(pt.has_value(), "Invalid parameter not satisfying: ptMethod");
  MethodTable::Method probe;
  probe.selector = platform;
  if (methodListContainsMethod(existing, existing.size(), &probe)) {
    RW_CONTAINMENT_ASSERT(im.has_value(), "Invalid parameter not satisfying: imMethod");
    MethodTable::replaceImplementation(kClass, platform, pt->impl);
    MethodTable::replaceImplementation(kClass, replacement, im->impl);
    return;
  }
  // The selector is inherited or absent, so it is added to this class and an ancestor's entry is
  // left alone. An inherited implementation then goes behind the replacement's name; with none to
  // keep, that name stays with its own.
  MethodTable::addMethod(kClass, platform, pt->impl, false, pt->argumentTypes);
  if (im) MethodTable::replaceImplementation(kClass, replacement, im->impl);
}

void ViewControllerRWViewControllerContaining::performSwizzles() {
  addReplacements();
  // Taken once, before the loop: each pair touches only its own two selectors, so the changes for
  // one do not make the list stale for the next, and the order of the pairs does not matter.
  const std::vector<MethodTable::Method> own = MethodTable::ownMethods(kClass);
  static constexpr const char* kPairs[][2] = {
      {"automaticallyForwardAppearanceAndRotationMethodsToChildViewControllers",
       "pt_automaticallyForwardAppearanceAndRotationMethodsToChildViewControllers"},
      {"viewWillAppear:", "pt_viewWillAppear:"},
      {"viewDidAppear:", "pt_viewDidAppear:"},
      {"viewWillDisappear:", "pt_viewWillDisappear:"},
      {"viewDidDisappear:", "pt_viewDidDisappear:"},
      {"didReceiveMemoryWarning", "pt_didReceiveMemoryWarning"},
      {"willRotateToInterfaceOrientation:duration:", "pt_willRotateToInterfaceOrientation:duration:"},
      {"didRotateFromInterfaceOrientation:", "pt_didRotateFromInterfaceOrientation:"},
      {"willAnimateRotationToInterfaceOrientation:duration:", "pt_willAnimateRotationToInterfaceOrientation:duration:"},
      {"isBeingDismissed", "pt_isBeingDismissed"},
      {"isBeingPresented", "pt_isBeingPresented"},
      {"isMovingToParentViewController", "pt_isMovingToParentViewController"},
      {"isMovingFromParentViewController", "pt_isMovingFromParentViewController"},
      {"rw_childViewControllers", "pt_rw_childViewControllers"},
      {"rw_parentViewController", "pt_rw_parentViewController"},
      {"rw_removeFromParentViewController", "pt_rw_removeFromParentViewController"},
      {"rw_addChildViewController:", "pt_rw_addChildViewController:"},
      {"rw_removeChildViewController:", "pt_rw_removeChildViewController:"},
      {"willMoveToParentViewController:", "pt_willMoveToParentViewController:"},
      {"didMoveToParentViewController:", "pt_didMoveToParentViewController:"},
      {"beginAppearanceTransition:animated:", "pt_beginAppearanceTransition:animated:"},
      {"endAppearanceTransition", "pt_endAppearanceTransition"},
      {"cancelBeginAppearanceTransition", "pt_cancelBeginAppearanceTransition"},
      {"dealloc", "pt_dealloc"},
  };
  for (const auto& pair : kPairs) addMethodInPlaceOfMethod(pair[1], pair[0], own);
}

// A null child travels as an empty value: the toolkit-backed version ignores it, the back-port
// throws std::logic_error.
void ViewControllerRWViewControllerContaining::rw_addChildViewController(ViewController& parent,
                                                                         const ViewControllerRef& child) {
  load();
  MethodTable::call(&parent, "rw_addChildViewController:", {controllerValue(child.get())});
}

void ViewControllerRWViewControllerContaining::rw_removeFromParentViewController(ViewController& child) {
  load();
  MethodTable::call(&child, "rw_removeFromParentViewController");
}

void ViewControllerRWViewControllerContaining::rw_removeChildViewController(ViewController& parent,
                                                                           const ViewControllerRef& child) {
  load();
  MethodTable::call(&parent, "rw_removeChildViewController:", {controllerValue(child.get())});
}

// The answer's own reference ends with the statement, so the pointer is borrowed and stays good
// only while something else owns the parent.
ViewController* ViewControllerRWViewControllerContaining::rw_parentViewController(ViewController& controller) {
  load();
  return dynamic_cast<ViewController*>(MethodTable::call(&controller, "rw_parentViewController").object.get());
}

std::vector<ViewControllerRef> ViewControllerRWViewControllerContaining::rw_childViewControllers(
    ViewController& controller) {
  load();
  const AnyValue answer = MethodTable::call(&controller, "rw_childViewControllers");  // holds the list
  auto* list = dynamic_cast<ChildList*>(answer.object.get());
  return list ? list->children : std::vector<ViewControllerRef>{};
}

// Climbs to the outermost parent, so the modal controller is presented from the whole container
// and not from a nested child. A controller without a parent presents it itself.
void ViewControllerRWViewControllerContaining::rw_presentModalViewController(ViewController& from,
                                                                            const ViewControllerRef& controller,
                                                                            bool animated) {
  ViewController* top = &from;
  while (ViewController* p = rw_parentViewController(*top)) top = p;
  top->present(controller, animated);
}

// Climbs in the same way as the presenting call, so it reaches the controller that presented,
// provided the containment has not changed in between.
void ViewControllerRWViewControllerContaining::rw_dismissModalViewControllerAnimated(ViewController& from,
                                                                                    bool animated) {
  ViewController* top = &from;
  while (ViewController* p = rw_parentViewController(*top)) top = p;
  top->dismiss(animated);
}

// The back-port asks this about the receiver's class before it adds a child, and throws on false.
bool ViewControllerRWViewControllerContaining::canHostChildViewControllers(const std::string& className) {
  return !plat::app::ClassRegistry::isKindOf(className, "NavigationController") &&
         !plat::app::ClassRegistry::isKindOf(className, "TabBarController");
}

int64_t ViewControllerRWViewControllerContaining::pt_appearenceState(ViewController& c) {
  return readInt(c, kAppearanceStateKey);
}

int64_t ViewControllerRWViewControllerContaining::pt_appearenceTransitionCount(ViewController& c) {
  return readInt(c, kTransitionCountKey);
}

// Brings the appearance state in line with whether the view is in a window by sending the missing
// pair of callbacks, unanimated. In a window with state 4, viewWillAppear: stores 2 and
// viewDidAppear: 1; out of a window with state 3, the disappearing pair stores 4 and then 0.
// States 1 to 3 in a window, and 0, 4 or 5 outside one, call nothing.
void ViewControllerRWViewControllerContaining::pt_collapseViewAppearanceState(ViewController& s) {
  const int64_t state = readInt(s, kAppearanceStateKey);
  const bool shown = state == 1 || state == 2 || state == 3;
  // A view that is not loaded counts as outside a window, and view() is not asked for then.
  const bool inWindow = s.isViewLoaded() && s.view()->window();
  if (inWindow && !shown) {
    MethodTable::call(&s, "viewWillAppear:", {Value::boolean(false)});
    MethodTable::call(&s, "viewDidAppear:", {Value::boolean(false)});
  } else if (!inWindow && shown) {
    MethodTable::call(&s, "viewWillDisappear:", {Value::boolean(false)});
    MethodTable::call(&s, "viewDidDisappear:", {Value::boolean(false)});
  }
}
