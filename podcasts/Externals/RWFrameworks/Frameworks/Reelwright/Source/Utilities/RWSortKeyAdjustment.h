// RWSortKeyAdjustment: keeps the integer sort keys of a user-ordered list
// strictly descending with as few changes as possible.
//
// Objects are dictionaries (plat::Value) that hold their key as a signed
// 64-bit number under `sortKey`; a missing key reads as 0. Keys are read
// fresh at every step. One thread at a time.
//
//   RWSortKeyAdjustment adjust("sortOrder", 100);
//   bool changed = adjust.resortKeyValueCodingObjects(items);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/value/Value.h"

class RWSortKeyAdjustment {
 public:
  RWSortKeyAdjustment(std::string sortKey, uint64_t stride);

  const std::string& sortKey() const { return sortKey_; }
  uint64_t stride() const { return stride_; }

  // The n objects get n × stride, (n − 1) × stride, …, stride.
  void resetKeyValueCodingObjects(const std::vector<plat::ValueRef>& objects) const;
  // True when a key was changed (a reset counts).
  bool resortKeyValueCodingObjects(const std::vector<plat::ValueRef>& objects) const;

 private:
  int64_t key(const plat::ValueRef& object) const;
  void setKey(const plat::ValueRef& object, int64_t value) const;

  std::string sortKey_;
  uint64_t stride_;
};
