// PredicateBWAdditions: the two-operand combinations the library builds its
// predicates with, and parsing of the library's own formats (a format that
// does not parse is a programming error and raises).
//
// Compounds are never flattened: a.AND(b).AND(c) is ((a AND b) AND c).
#pragma once

#include <string_view>
#include <vector>

#include "platform/objectgraph/Predicate.h"

class PredicateBWAdditions {
 public:
  using PredicateRef = plat::objectgraph::PredicateRef;

  // The receiver itself when `other` is null.
  static PredicateRef AND(const PredicateRef& receiver, const PredicateRef& other);
  static PredicateRef OR(const PredicateRef& receiver, const PredicateRef& other);
  static PredicateRef NOT(const PredicateRef& receiver);
  static PredicateRef truePredicate();
  static PredicateRef falsePredicate();
  static PredicateRef format(std::string_view format, const std::vector<plat::objectgraph::PredicateArg>& args = {});
};
