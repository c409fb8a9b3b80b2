// RWKeyValueStoreNode: the envelope the sync processors put inside a value:
// an XML property list {"DataVersion": 2, "2": payload} (revision 1 when
// wrapperRevision is 0). Keys found stored in a newer revision are recorded
// process-wide and no longer produced.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/value/Value.h"

class RWKeyValueStoreTransaction;

class RWKeyValueStoreNode {
 public:
  static constexpr int32_t kCurrentRevision = 2;
  static constexpr int32_t kFirstRevision = 1;

  std::shared_ptr<RWKeyValueStoreTransaction> transaction;
  std::string key;
  std::string version;
  std::vector<uint8_t> value;
  bool mismatch = false;
  int32_t wrapperRevision = 1;
  std::string name;

  plat::ValueRef objectValue() const;
  void setObjectValue(const plat::ValueRef& object);
  // objectValue() when it is of that kind, else nullptr.
  plat::ValueRef objectValueMatching(plat::Kind kind) const;
  bool hasData() const { return !value.empty(); }

  static void setServerRevisionNewerThanClient(const std::string& key);
  static bool isServerRevisionNewerThanClient(const std::string& key);
  static std::optional<std::string> keyWithPrefix(const std::string& prefix, const std::optional<std::string>& assetID);
  // nullopt for no identifiers.
  static std::optional<std::vector<std::string>> keysWithPrefix(const std::string& prefix,
                                                                const std::vector<std::string>& assetIDs);
  static std::string assetIDForKey(const std::string& key, const std::string& prefix);
};
