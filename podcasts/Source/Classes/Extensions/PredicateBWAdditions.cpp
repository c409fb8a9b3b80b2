/*
 * Combines predicates through the toolkit's factories and parses format strings, raising when a
 * parse fails. The two constants come from the same format() call, made once each and then shared
 * by their callers.
 */
#include "podcasts/Source/Classes/Extensions/PredicateBWAdditions.h"

#include "podcasts/Source/Classes/Extensions/ErrorBWAdditions.h"

using plat::objectgraph::Predicate;

PredicateBWAdditions::PredicateRef PredicateBWAdditions::AND(const PredicateRef& receiver, const PredicateRef& other) {
  if (!other) return receiver;
  return Predicate::andPredicate({receiver, other});
}

PredicateBWAdditions::PredicateRef PredicateBWAdditions::OR(const PredicateRef& receiver, const PredicateRef& other) {
  return Predicate::orPredicate({receiver, other});
}

PredicateBWAdditions::PredicateRef PredicateBWAdditions::NOT(const PredicateRef& receiver) {
  return Predicate::notPredicate(receiver);
}

PredicateBWAdditions::PredicateRef PredicateBWAdditions::truePredicate() {
  // Parsed on first use under the thread-safe initialisation of a local static. The object is
  // never deleted, so it stays valid during static destruction.
  static const auto* p = new PredicateRef(format("TRUEPREDICATE"));
  return *p;
}

PredicateBWAdditions::PredicateRef PredicateBWAdditions::falsePredicate() {
  static const auto* p = new PredicateRef(format("FALSEPREDICATE"));
  return *p;
}

PredicateBWAdditions::PredicateRef PredicateBWAdditions::format(std::string_view text,
                                                               const std::vector<plat::objectgraph::PredicateArg>& args) {
  auto p = Predicate::parse(text, args);
  // The dereference below relies on this call raising, since a failed parse holds no predicate.
  if (!p.ok()) ErrorBWAdditions::logAndThrow(BWError::fromStatus(p.status()), true);
  return *p;
}
