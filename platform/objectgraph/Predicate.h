// plat::objectgraph::Predicate: a parsed filter over the objects of an entity,
// with two back ends that answer alike: evaluate() in memory and writeSql()
// for the store. Both follow SQL's three-valued logic: a comparison with a
// missing (NULL) value is unknown, NOT unknown is unknown, and only a true
// answer selects an object, so "x != 5" does not select an object whose x is
// NULL in either back end.
//
// Grammar (keywords in any case):
//   predicate  := or ; or := and (("OR"|"||") and)* ; and := not (("AND"|"&&") not)*
//   not        := ("NOT"|"!") not | "(" predicate ")" | TRUEPREDICATE | FALSEPREDICATE
//               | operand op operand
//   op         := == = != <> < <= =< > >= => | IN | LIKE | CONTAINS | BEGINSWITH | ENDSWITH,
//                 each optionally followed by [c], [d], [l] or a mix ("[cd]")
//   operand    := term ("&" term)*          (bitwise and of integers)
//   term       := keypath | SELF | nil | NULL | TRUE | FALSE | YES | NO | number
//               | 'text' | "text" | %K | %@ | %d %i %u %ld %lld %lu %llu %f %lf | "(" operand ")"
//   keypath    := name ("." name)*, the last may be "@count"
// %K takes a key path argument; the others take a value (a string, number,
// array, object id or list of object ids; a null argument means nil).
// "x == nil" and "x != nil" test for NULL.
//
// Values are never written into SQL text: writeSql() binds each of them.
// Every key is checked against the model by writeSql() and validate()
// before any statement exists; an unknown key is an InvalidArgument error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/objectgraph/ObjectID.h"
#include "platform/objectgraph/ObjectModel.h"
#include "platform/status/StatusOr.h"
#include "platform/value/Value.h"

namespace plat::objectgraph {

// A value as predicates compare it: null, integer, real, text, bytes, an
// object id, or a list of those.
struct PredicateValue {
  using List = std::vector<PredicateValue>;
  std::variant<std::monostate, int64_t, double, std::string, Value::Bytes, ObjectID, std::shared_ptr<List>> v;

  bool isNull() const { return std::holds_alternative<std::monostate>(v); }
  static PredicateValue fromValue(const ValueRef& value);  // booleans become 0/1, dates their seconds
};

// One argument of a predicate format.
class PredicateArg {
 public:
  PredicateArg(std::nullptr_t) {}  // NOLINT(google-explicit-constructor)
  PredicateArg(ValueRef value) : value_(PredicateValue::fromValue(value)) {}  // NOLINT
  PredicateArg(const char* text) : value_{std::string(text)} {}  // NOLINT
  PredicateArg(std::string text) : value_{std::move(text)} {}  // NOLINT
  PredicateArg(double d) : value_{d} {}  // NOLINT
  template <typename I, typename = std::enable_if_t<std::is_integral_v<I>>>
  PredicateArg(I n) : value_{static_cast<int64_t>(n)} {}  // NOLINT
  PredicateArg(ObjectID id) : value_{std::move(id)} {}  // NOLINT
  PredicateArg(const std::vector<ObjectID>& ids);  // NOLINT
  PredicateArg(const std::vector<std::string>& texts);  // NOLINT
  PredicateArg(PredicateValue value) : value_(std::move(value)) {}  // NOLINT

  const PredicateValue& value() const { return value_; }

 private:
  PredicateValue value_;
};

// What in-memory evaluation reads: the object under test.
class PredicateSubject {
 public:
  virtual ~PredicateSubject() = default;
  // The value at a checked key path: attributes, to-one steps, a final
  // "@count" of a to-many, a to-one itself as its object id.
  virtual PredicateValue valueForKeyPath(const std::vector<std::string>& path) const = 0;
  virtual ObjectID selfID() const = 0;
};

enum class Truth { kFalse, kTrue, kUnknown };

class Predicate {
 public:
  static StatusOr<std::shared_ptr<const Predicate>> parse(std::string_view format,
                                                           const std::vector<PredicateArg>& args = {});
  // Logical combinations of parsed predicates.
  static std::shared_ptr<const Predicate> andPredicate(std::vector<std::shared_ptr<const Predicate>> parts);
  static std::shared_ptr<const Predicate> orPredicate(std::vector<std::shared_ptr<const Predicate>> parts);
  static std::shared_ptr<const Predicate> notPredicate(std::shared_ptr<const Predicate> part);

  Status validate(const ObjectModel& model, const EntityDescription& entity) const;
  Truth evaluate(const PredicateSubject& subject) const;
  // Every key path the predicate reads, once each, in order of first use.
  std::vector<std::vector<std::string>> keyPaths() const;
  bool matches(const PredicateSubject& subject) const { return evaluate(subject) == Truth::kTrue; }

  // Appends a boolean SQL expression over the row alias `alias` of `entity`'s
  // table, pushing one binding per "?".
  Status writeSql(const ObjectModel& model, const EntityDescription& entity, const std::string& alias,
                  std::string& sql, std::vector<PredicateValue>& bindings) const;

  struct Node;
  explicit Predicate(std::shared_ptr<const Node> root) : root_(std::move(root)) {}
  const Node& root() const { return *root_; }

 private:
  std::shared_ptr<const Node> root_;
};

using PredicateRef = std::shared_ptr<const Predicate>;

}  // namespace plat::objectgraph

namespace plat::objectgraph {
// The order of sorts and comparisons: NULL first, then numbers, text, bytes.
int comparePredicateValues(const PredicateValue& a, const PredicateValue& b);
}  // namespace plat::objectgraph
