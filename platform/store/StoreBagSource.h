// StoreBagSource: where the store's bag comes from. The bag's address is the
// preference "BagURL" of the domain "com.zarvo.store" (mobile user); the bag
// is a property-list dictionary fetched from there (a store address, see
// StoreRequest) and read with the plist reader's bounds.
//
// The bag's "network-constraints" dictionary gives automatic-download size
// limits per download kind ("podcast", "video-podcast") and network type
// (a decimal key, "2" for the network the limits of the application use):
//   <key>network-constraints</key><dict><key>podcast</key><dict><key>2</key><integer>104857600</integer>...
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/http/HttpTransfer.h"
#include "platform/status/StatusOr.h"
#include "platform/value/Value.h"

namespace plat {

class StoreBagSource {
 public:
  static constexpr const char* kPreferencesDomain = "com.zarvo.store";
  static constexpr const char* kBagURLKey = "BagURL";
  static constexpr const char* kNetworkConstraintsKey = "network-constraints";
  static constexpr size_t kMaxBagBytes = 1 << 20;

  // The preference's address, when set to a text.
  static std::optional<std::string> bagURL();

  // Fetches and reads the bag; the completion runs once on the executor.
  // Fails at once (no completion) when no address is set or it is refused.
  static Status load(HttpExecutor executor, std::function<void(StatusOr<ValueRef> bag)> completion);

  // The bag dictionary in these bytes (XML or binary property list).
  static StatusOr<ValueRef> parseBag(const void* bytes, size_t length);

  // The size limit for the download kind on the network type, when the bag
  // gives a non-negative integer for it.
  static std::optional<int64_t> sizeLimit(const ValueRef& bag, const std::string& kind, int networkType);
};

}  // namespace plat
