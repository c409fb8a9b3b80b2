/*
 * Turns a tree of view controllers into nested dictionaries and applies such a tree to live
 * controllers again. Saving goes through encodeOne(), which recurses from the root, and then into
 * an atomically written file. Restoring checks the root's identifier in restoreFrom() before
 * restoreInto() walks the saved tree beside the live one, calling make() for what is absent.
 * Factories sit in one process-wide table without a lock and must be registered before a restore
 * needs them.
 */
#include "platform/ui/StateRestoration.h"

#include <map>

#include "platform/app/ClassRegistry.h"
#include "platform/files/Files.h"
#include "platform/plist/Plist.h"
#include "platform/syslog/Syslog.h"
#include "platform/ui/NavigationController.h"

namespace plat::ui {

namespace {

constexpr size_t kMaxFileBytes = 1 << 20;

// The table is allocated once and never freed, so it stays usable while other static objects are
// destroyed.
std::map<std::string, StateRestoration::Factory>& factories() {
  static auto& table = *new std::map<std::string, StateRestoration::Factory>();
  return table;
}

ValueRef encodeOne(ViewController& c) {
  Value::Dict state;
  c.encodeRestorableState(state);
  ValueRef d = Value::dictionary({{"identifier", Value::string(c.restorationIdentifier())},
                                  {"class", Value::string(c.className())},
                                  {"state", Value::dictionary(std::move(state))}});
  ValueRef children = Value::array();
  // A child without an identifier is left out with its whole subtree, even if a descendant has
  // one.
  for (const auto& child : c.childViewControllers())
    if (!child->restorationIdentifier().empty()) children->append(encodeOne(*child));
  // Set even when no child qualified, so the entry is then an empty array.
  d->setEntry("children", children);
  if (ViewController* p = c.presentedViewController(); p && !p->restorationIdentifier().empty())
    d->setEntry("presented", encodeOne(*p));
  return d;
}

// A missing key, a non-string value or a non-dictionary all give "", which callers treat as
// absent.
std::string text(const ValueRef& d, const char* key) {
  ValueRef v = d && d->is(Kind::Dictionary) ? d->entry(key) : nullptr;
  return v && v->is(Kind::String) ? v->str() : "";
}

// The path must not be empty: its last element is the identifier of the controller being made.
// Null means no factory, no registered class, or a factory that declined.
ViewControllerRef make(const ValueRef& saved, const std::vector<std::string>& path) {
  const std::string cls = text(saved, "class");
  auto f = factories().find(cls);
  if (f == factories().end() || !app::ClassRegistry::classExists(cls)) {
    syslog::write(syslog::kWarning, "No restoration class " + cls + " for " + path.back() + "\n");
    return nullptr;
  }
  ViewControllerRef made = f->second(path, saved->entry("state"));
  // Set here so that a later restore finds this controller by identifier instead of building a
  // second one.
  if (made) made->setRestorationIdentifier(path.back());
  return made;
}

// The path is this call's own copy. For a child "podcast" of "root" it grows to {"root",
// "podcast"} for the factory and the recursion, then shrinks for the next sibling.
void restoreInto(ViewController& c, const ValueRef& saved, std::vector<std::string> path, int depth) {
  // Bounds the recursion a file can cause: the root is depth 0, so state is decoded down to depth
  // 64.
  if (depth > 64) return;
  c.decodeRestorableState(saved->entry("state"));
  ValueRef children = saved->entry("children");
  if (children && children->is(Kind::Array))
    for (const ValueRef& s : children->elements()) {
      const std::string id = text(s, "identifier");
      if (id.empty()) continue;
      ViewControllerRef child;
      for (const auto& existing : c.childViewControllers())
        if (existing->restorationIdentifier() == id) child = existing;
      path.push_back(id);
      if (!child && (child = make(s, path))) {
        if (auto* nav = dynamic_cast<NavigationController*>(&c)) {
          nav->pushViewController(child, false);
        } else {
          // The parent is linked before the view is added, and the child is told last, when both
          // are in place.
          c.addChildViewController(child);
          c.view()->addSubview(child->view());
          child->didMoveToParentViewController(&c);
        }
      }
      // A new child gets its state only now, after it has joined its parent.
      if (child) restoreInto(*child, s, path, depth + 1);
      path.pop_back();
    }
  ValueRef presented = saved->entry("presented");
  // A controller that already presents something keeps it, and the saved one is neither built nor
  // decoded.
  if (presented && presented->is(Kind::Dictionary) && !c.presentedViewController()) {
    const std::string id = text(presented, "identifier");
    path.push_back(id);
    if (ViewControllerRef p = id.empty() ? nullptr : make(presented, path)) {
      c.present(p, false);
      restoreInto(*p, presented, path, depth + 1);
    }
  }
}

}  // namespace

void StateRestoration::registerRestorationClass(const std::string& className, Factory factory) {
  factories()[className] = std::move(factory);
}

ValueRef StateRestoration::encode(ViewController& root) { return encodeOne(root); }

Status StateRestoration::save(ViewController& root, const std::string& path) {
  std::vector<uint8_t> bytes;
  plist::Error error;
  if (!plist::encode(*encode(root), plist::Format::Binary, bytes, &error))
    return internalError("the restoration state does not encode");
  return files::writeAtomically(path, bytes.data(), bytes.size(), 0600);
}

Status StateRestoration::restore(ViewController& root, const std::string& path) {
  auto bytes = files::readAll(path, kMaxFileBytes);
  if (!bytes.ok()) return bytes.status();
  ValueRef tree = plist::decode(bytes->data(), bytes->size());
  if (!tree) return dataLossError("the restoration file " + path + " is no property list");
  return restoreFrom(root, tree);
}

Status StateRestoration::restoreFrom(ViewController& root, const ValueRef& tree) {
  if (!tree || !tree->is(Kind::Dictionary)) return dataLossError("the restoration state is no dictionary");
  // The empty check matters because two missing identifiers would otherwise compare equal.
  if (text(tree, "identifier") != root.restorationIdentifier() || root.restorationIdentifier().empty())
    return failedPreconditionError("the restoration state is of another root");
  // Skipped children do not fail the call; success means that the tree was a dictionary for this
  // root.
  restoreInto(root, tree, {root.restorationIdentifier()}, 0);
  return Status();
}

}  // namespace plat::ui
