// GXEntryCacheBase: what a tile set holds of its entry caches, whatever their
// key and entry types: size, clearing and ageing.
//
//   set.knownCache->deleteAgedEntries();
#pragma once

#include <cstdint>
#include <string>

class GXEntryCacheBase {
 public:
  virtual ~GXEntryCacheBase() = default;
  virtual uint64_t getSize() const = 0;
  virtual uint64_t getMaxSize() const = 0;
  virtual void clear() = 0;
  virtual void deleteAgedEntries() = 0;
  // 12 upper-case hexadecimal digits (more when needed).
  virtual std::string keyToString(uint64_t key) const;
  virtual std::string keyToString(const std::string& key) const { return key; }
  virtual std::string entryToString() const { return std::string(); }
};
