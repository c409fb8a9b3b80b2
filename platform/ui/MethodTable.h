// plat::ui::MethodTable: operations looked up by class name and selector.
//
// C++ has no object runtime to copy methods between classes, so the
// toolkit's accessibility queries (Responder.h) and the by-name reads of
// key-value style code go through these per-class tables instead: each
// class (named in plat::app::ClassRegistry, with its parent) has instance
// and class-side operations, each an implementation with its type encoding,
// listed in the order they were added, and named storage cells. A lookup
// walks the class and then its parents; an operation found nowhere answers
// nothing. Main thread (installation happens at launch, before queries).
//
//   MethodTable::addMethod("View", "accessibilityLabel", impl, false, "@16@0:8");
//   AnyValue label = MethodTable::call(view.get(), "accessibilityLabel");
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/value/Value.h"

namespace plat::ui {

class Responder;

// What an operation takes and answers: a plain value or an object.
struct AnyValue {
  ValueRef value;
  std::shared_ptr<Responder> object;
  AnyValue() = default;
  AnyValue(ValueRef v) : value(std::move(v)) {}  // NOLINT: implicit on purpose
  AnyValue(std::shared_ptr<Responder> o) : object(std::move(o)) {}  // NOLINT
  bool empty() const { return !object && (!value || value->is(Kind::Null)); }
};

class MethodTable {
 public:
  // `self` is null for class-side operations.
  using Impl = std::function<AnyValue(Responder* self, const std::vector<AnyValue>& args)>;
  struct Method {
    std::string selector;
    Impl impl;
    // Argument types, the receiver's and the selector's first (as "@", ":").
    std::vector<std::string> argumentTypes;
    std::string definingClass;
  };
  // A named storage cell of an object.
  struct Cell {
    std::function<AnyValue(Responder&)> get;
    std::function<void(Responder&, AnyValue)> set;
  };

  // Adds to the class itself; false (nothing changes) when it already has
  // its own operation of that selector.
  static bool addMethod(const std::string& className, const std::string& selector, Impl impl, bool classSide = false,
                        std::vector<std::string> argumentTypes = {"@", ":"});
  // Replaces the implementation of the class's own operation; false when it has none.
  static bool replaceImplementation(const std::string& className, const std::string& selector, Impl impl,
                                    bool classSide = false);
  // The class's own operations, in the order added.
  static std::vector<Method> ownMethods(const std::string& className, bool classSide = false);
  // The operation of the class or its nearest parent having it.
  static std::optional<Method> find(const std::string& className, const std::string& selector,
                                    bool classSide = false);

  static void addCell(const std::string& className, const std::string& name, Cell cell);
  static std::optional<Cell> findCell(const std::string& className, const std::string& name);

  // Calls the operation an object's class answers (nothing when none).
  static AnyValue call(Responder* self, const std::string& selector, const std::vector<AnyValue>& args = {});
  // Calls the operation as found from `className`'s parent on: the super call
  // of an operation defined by `className`.
  static AnyValue callSuper(const std::string& className, Responder* self, const std::string& selector,
                            const std::vector<AnyValue>& args = {});
  static AnyValue callClass(const std::string& className, const std::string& selector,
                            const std::vector<AnyValue>& args = {});
};

}  // namespace plat::ui
