// MVLogItem: the base of the immutable motion records the daemon hands to
// client processes: a timestamp (seconds since the reference date) kept in
// a shared internal object, copied with the item and archived under
// "kMVLogItemCodingKeyTimestamp" (MVCoding: the object dictionary, decoded
// only as its own class).
//
// Derived classes encode their base first and decode it first; copy() makes
// a new object of the receiver's class.
//
//   MVLogItem item(700000000.0);
//   auto back = MVLogItem::unarchive(bytes.data(), bytes.size());
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/status/StatusOr.h"
#include "platform/value/Value.h"

struct MVLogItemInternal {
  double fTimestamp = 0;
};

class MVLogItem {
 public:
  static constexpr const char* kClassName = "MVLogItem";
  static constexpr const char* kTimestampKey = "kMVLogItemCodingKeyTimestamp";

  explicit MVLogItem(double timestamp);
  virtual ~MVLogItem();

  double timestamp() const { return _internalLogItem->fTimestamp; }
  static bool supportsSecureCoding() { return true; }
  virtual const char* className() const { return kClassName; }

  // The object dictionary ("$class" and the keys) and its archive bytes.
  plat::ValueRef encode() const;
  std::vector<uint8_t> archive() const;
  virtual void encodeWithCoder(plat::Value& object) const;
  virtual std::unique_ptr<MVLogItem> copy() const;
  virtual std::string description() const;

  // The coding keys of the class, in archive order (the base's first).
  static std::vector<const char*> codingKeys();
  static plat::StatusOr<std::unique_ptr<MVLogItem>> decode(const plat::Value& object);
  static plat::StatusOr<std::unique_ptr<MVLogItem>> unarchive(const uint8_t* bytes, size_t length);

 protected:
  // What a derived class decodes before its own keys.
  plat::Status initWithCoder(const plat::Value& object);

 private:
  std::shared_ptr<MVLogItemInternal> _internalLogItem;
};
