// URLBag: the platform store's URL bag, service URLs by key, for the default
// context: a property-list dictionary in one file under the root
// (kBagPath). Values are read as strings; anything else under a key counts
// as absent. The file is read whole, at most kMaxBytes.
//
//   auto bag = plat::URLBag::load();
//   if (bag.ok()) url = bag->string("sign-sap-setup").value_or("");
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/status/StatusOr.h"
#include "platform/value/Value.h"

namespace plat {

class URLBag {
 public:
  static constexpr const char* kBagPath = "/var/mobile/Library/Caches/com.zarvo.store/bag.plist";
  static constexpr size_t kMaxBytes = 256 * 1024;

  // path: a mapped path; empty means paths::map(kBagPath).
  static StatusOr<URLBag> load(const std::string& path = "");
  static StatusOr<URLBag> parse(const uint8_t* bytes, size_t length);

  std::optional<std::string> string(const std::string& key) const;

 private:
  explicit URLBag(ValueRef dictionary) : dictionary_(std::move(dictionary)) {}
  ValueRef dictionary_;
};

}  // namespace plat
