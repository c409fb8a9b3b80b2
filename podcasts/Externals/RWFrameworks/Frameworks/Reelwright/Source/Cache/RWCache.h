// RWCache: what the library's caches answer.
#pragma once

#include <string>

// The common interface for asking a string-keyed cache about its entries and removing them; adding
// and reading are left to implementers.
class RWCache {
 public:
  virtual ~RWCache() = default;
  virtual void clearCache() = 0;
  virtual void removeItemsWithPrefx(const std::string& prefix) = 0;
  virtual void removeItemForKey(const std::string& key) = 0;
  virtual bool hasItemForKey(const std::string& key) = 0;
  virtual bool isEmpty() = 0;
};
