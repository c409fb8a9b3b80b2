// plat::hid::Registry: the kernel's service registry as the stand-in knows
// it: entries with a name, a class, a provider class, properties and an
// identifier, looked up by name, by class and by class with matching
// properties. Filled once by the backend, then read only (any thread).
//
//   if (const auto* gyro = registry.findByName("gyro"))
//     auto calibration = gyro->properties->entry("gyro-interrupt-calibration");
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/value/Value.h"

namespace plat::hid {

class Registry {
 public:
  struct Entry {
    uint64_t id = 0;
    std::string name;
    std::string className;
    std::string providerClass;
    ValueRef properties;  // a dictionary, never null
  };

  // Gives the entry the next identifier (from 1) and returns it.
  uint64_t add(Entry entry);

  const Entry* findByName(std::string_view name) const;
  const Entry* findByClass(std::string_view className) const;
  // The first entry of the class whose properties hold every entry of `match`.
  const Entry* findMatching(std::string_view className, const ValueRef& match) const;
  const Entry* findById(uint64_t id) const;
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
};

}  // namespace plat::hid
