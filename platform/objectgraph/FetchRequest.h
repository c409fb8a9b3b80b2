// plat::objectgraph::FetchRequest: what a context fetch asks for.
//
// Result types: objects (seeing the context's unsaved changes), object ids
// (the same), dictionaries (store rows only: named properties, "objectID"
// expressions, aggregate functions, distinct rows, grouping) and counts.
// A fetch limit of 0 means no limit.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/objectgraph/Predicate.h"

namespace plat::objectgraph {

struct SortDescriptor {
  std::string key;  // an attribute
  bool ascending = true;
  // Texts compared without regard to the case of ASCII letters, in the store
  // (COLLATE NOCASE) as in memory, so both orders agree.
  bool caseInsensitive = false;
};

// A computed column of a dictionary fetch.
struct FetchExpression {
  enum class Kind { kObjectID, kFunction };
  std::string name;        // the key in each result dictionary
  Kind kind = Kind::kFunction;
  std::string function;    // "max:", "min:", "sum:", "count:", "average:"
  std::string attribute;   // the function's argument
};

class ManagedObject;

// The store's order of two objects of one entity (<0, 0, >0): the
// descriptors (NULL first ascending, text by code point), then the store key,
// saved objects before unsaved ones, which keep their order of creation. The
// store's ORDER BY ends with the key too, so fetches, fetches over unsaved
// changes and results controllers agree on ties.
int compareForSort(ManagedObject& a, ManagedObject& b, const std::vector<SortDescriptor>& descriptors);
// Orders `objects` as compareForSort does, reading each object's sort values
// once rather than at every comparison.
void sortForDescriptors(std::vector<std::shared_ptr<ManagedObject>>& objects,
                        const std::vector<SortDescriptor>& descriptors);

struct FetchRequest {
  enum class ResultType { kObjects = 0, kObjectIDs = 1, kDictionaries = 2, kCount = 4 };

  explicit FetchRequest(std::string entity) : entityName(std::move(entity)) {}

  std::string entityName;
  PredicateRef predicate;  // null: every object
  std::vector<SortDescriptor> sortDescriptors;
  size_t fetchLimit = 0;
  // How many objects a batch loads; 0: all at once. Results are the same
  // either way; the store reads every row of a fetch in one pass here.
  size_t fetchBatchSize = 0;
  ResultType resultType = ResultType::kObjects;
  bool returnsObjectsAsFaults = true;
  // Relationship key paths ("podcast", "podcast.playlists") whose objects an
  // object fetch reads along with its results, a fetch per step: their rows
  // wait in the coordinator's row cache, so reading them runs no SQL.
  std::vector<std::string> relationshipKeyPathsForPrefetching;
  std::vector<std::string> propertiesToFetch;  // dictionaries; empty: every attribute
  std::vector<FetchExpression> expressions;    // dictionaries, after the properties
  bool returnsDistinctResults = false;
  std::vector<std::string> propertiesToGroupBy;
};

}  // namespace plat::objectgraph
