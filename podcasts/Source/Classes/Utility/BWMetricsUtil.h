// BWMetricsUtil: metrics data read from an object by key.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/value/Value.h"

class BWMetricsUtil {
 public:
  // Each key mapped to the object's value for it (`valueForKey`); a null
  // value leaves the key out.
  static plat::ValueRef dictionaryWithKeys(const std::vector<std::string>& keys,
                                           const std::function<plat::ValueRef(const std::string&)>& valueForKey) {
    auto out = plat::Value::dictionary();
    for (const auto& k : keys)
      if (auto v = valueForKey(k); v && !v->is(plat::Kind::Null)) out->setEntry(k, v);
    return out;
  }
};
