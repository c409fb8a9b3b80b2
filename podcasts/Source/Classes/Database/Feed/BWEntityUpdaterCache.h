// BWEntityUpdaterCache: matches records from outside (cloud sync) to the
// objects of one entity by an ordered list of key properties. The matching
// objects are fetched once, on first use, as property records indexed per
// key (the record added last wins a shared value); a lookup tries the keys
// in order (a key the allow block refuses, or that the incoming record
// lacks, is skipped) and visits the hit, so the caller can afterwards walk
// the objects no incoming record claimed. On the library's own context the
// matching objects are also loaded and kept while the cache lives, so the
// caller's lookups of them by uuid or id read no store. Use it on the
// context's queue.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/objectgraph/ObjectContext.h"

class BWEntityUpdaterCache {
 public:
  using Record = plat::ValueRef;  // a dictionary
  using AllowKeyForValue = std::function<bool(const std::string& property, const plat::ValueRef& value)>;

  BWEntityUpdaterCache(plat::objectgraph::PredicateRef predicate, std::string entityName,
                       plat::objectgraph::ObjectContext& ctx, std::vector<std::string> properties,
                       std::vector<std::string> fetchProperties = {});

  Record propertyDictionaryForSearchItem(const plat::ValueRef& item);
  void enumerateUnvisitedItemUuids(const std::function<void(const std::string& uuid, bool& stop)>& block);
  void addEntityToCache(const plat::objectgraph::ObjectRef& object);
  // The matching objects loaded when the index was built (empty on a plain
  // context); holding them keeps them registered in the context.
  const std::vector<plat::objectgraph::ObjectRef>& loadedObjects() const { return loaded_; }

  const AllowKeyForValue& allowKeyForValue() const { return allowKeyForValue_; }
  void setAllowKeyForValue(AllowKeyForValue block) { allowKeyForValue_ = std::move(block); }

 private:
  void buildMap();
  void addDictionary(const Record& record);
  std::vector<std::string> properties_, propertiesToFetch_;
  plat::objectgraph::ObjectContext& ctx_;
  plat::objectgraph::PredicateRef predicate_;
  std::string entityName_;
  std::optional<std::vector<std::unordered_map<std::string, Record>>> objectsByProperty_;  // by the value's text
  std::set<std::string> unvisited_;
  std::vector<plat::objectgraph::ObjectRef> loaded_;
  AllowKeyForValue allowKeyForValue_;
};
