/*
 * Keeps a process-wide table of operations and storage cells for each class name and resolves
 * lookups along the parent chain. Adding and replacing touch the named class alone, while finding
 * walks from the class to its parents and takes the first match. The call functions are a find
 * followed by running the implementation, and differ in where the walk starts and which side they
 * search.
 */
#include "platform/ui/MethodTable.h"

#include <map>

#include "platform/app/ClassRegistry.h"
#include "platform/ui/Responder.h"

namespace plat::ui {
namespace {

struct ClassTable {
  std::vector<MethodTable::Method> instance;
  std::vector<MethodTable::Method> classSide;
  std::map<std::string, MethodTable::Cell> cells;
};

// Made on first use and never destroyed, so it can be used from static initialisers and during
// exit, whatever their order.
std::map<std::string, ClassTable>& tables() {
  static auto* t = new std::map<std::string, ClassTable>;
  return *t;
}

// Creates the class's table when there is none, unlike own(), which leaves the map as it was.
std::vector<MethodTable::Method>& listOf(const std::string& className, bool classSide) {
  ClassTable& t = tables()[className];
  return classSide ? t.classSide : t.instance;
}

// The pointer goes into the list's storage: adding an operation to the same list may invalidate
// it, so use it at once.
MethodTable::Method* own(const std::string& className, const std::string& selector, bool classSide) {
  auto it = tables().find(className);
  if (it == tables().end()) return nullptr;
  auto& list = classSide ? it->second.classSide : it->second.instance;
  for (auto& m : list)
    if (m.selector == selector) return &m;
  return nullptr;
}

// The class and its parents, nearest first; bounded against a cycle made by mistake.
std::vector<std::string> lineage(const std::string& className) {
  std::vector<std::string> chain;
  std::optional<std::string> current = className;
  // If A and B named each other as parent, the chain would run A, B, A, B and stop at 256 names.
  while (current && !current->empty() && chain.size() < 256) {
    chain.push_back(*current);
    current = app::ClassRegistry::superclassName(*current);
  }
  return chain;
}

}  // namespace

bool MethodTable::addMethod(const std::string& className, const std::string& selector, Impl impl, bool classSide,
                            std::vector<std::string> argumentTypes) {
  // Looks at the class itself, not its parents, so a class can override an inherited selector.
  if (own(className, selector, classSide)) return false;
  listOf(className, classSide).push_back({selector, std::move(impl), std::move(argumentTypes), className});
  return true;
}

bool MethodTable::replaceImplementation(const std::string& className, const std::string& selector, Impl impl,
                                        bool classSide) {
  Method* m = own(className, selector, classSide);
  if (!m) return false;
  // The selector, argument types, defining class and place in the list stay as they were.
  m->impl = std::move(impl);
  return true;
}

std::vector<MethodTable::Method> MethodTable::ownMethods(const std::string& className, bool classSide) {
  auto it = tables().find(className);
  if (it == tables().end()) return {};
  return classSide ? it->second.classSide : it->second.instance;
}

std::optional<MethodTable::Method> MethodTable::find(const std::string& className, const std::string& selector,
                                                     bool classSide) {
  for (const std::string& c : lineage(className))
    if (Method* m = own(c, selector, classSide)) return *m;
  return std::nullopt;
}

void MethodTable::addCell(const std::string& className, const std::string& name, Cell cell) {
  // A cell of the same name is replaced, where addMethod would refuse.
  tables()[className].cells[name] = std::move(cell);
}

std::optional<MethodTable::Cell> MethodTable::findCell(const std::string& className, const std::string& name) {
  for (const std::string& c : lineage(className)) {
    auto it = tables().find(c);
    // A class without a table does not end the walk; a parent may still have the cell.
    if (it == tables().end()) continue;
    if (auto cell = it->second.cells.find(name); cell != it->second.cells.end()) return cell->second;
  }
  return std::nullopt;
}

AnyValue MethodTable::call(Responder* self, const std::string& selector, const std::vector<AnyValue>& args) {
  if (!self) return {};
  auto m = find(self->className(), selector);
  // Calling an empty std::function would throw, so an operation added without an implementation
  // answers nothing.
  if (!m || !m->impl) return {};
  return m->impl(self, args);
}

AnyValue MethodTable::callSuper(const std::string& className, Responder* self, const std::string& selector,
                                const std::vector<AnyValue>& args) {
  // Starts above the class that defines the running operation, not above self's class. With C
  // under B under A, B's operation on a C object must go on to A; starting above C would find B's
  // again and recurse.
  auto parent = app::ClassRegistry::superclassName(className);
  if (!parent || parent->empty()) return {};
  auto m = find(*parent, selector, self == nullptr);
  if (!m || !m->impl) return {};
  return m->impl(self, args);
}

AnyValue MethodTable::callClass(const std::string& className, const std::string& selector,
                                const std::vector<AnyValue>& args) {
  auto m = find(className, selector, true);
  if (!m || !m->impl) return {};
  return m->impl(nullptr, args);
}

}  // namespace plat::ui
