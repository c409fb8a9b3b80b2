// plat::companionsync::SyncObject: the dictionary sync object of the
// companion sync store. An object is a property dictionary whose identifier
// (a string) sits under kIdentifierKey; on the store it travels as a binary
// property list.
//
// decode() reads bytes that come from the other device: anything that is not
// a dictionary with a string identifier is an error, never a crash. Values
// other than the identifier are handed over as they came (the owner checks
// their types).
//
//   SyncObject o("0 1234567 3456789 18446744073709551615", plat::Value::dictionary());
//   o.properties->setEntry("kGXTileSyncObjectAccessTimestampKey", plat::Value::float64(t));
//   auto back = SyncObject::decode(o.encode());
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/status/StatusOr.h"
#include "platform/value/Value.h"

namespace plat::companionsync {

class SyncObject {
 public:
  static constexpr const char* kIdentifierKey = "SyncObjectIdentifier";
  using Bytes = std::vector<uint8_t>;

  SyncObject(std::string identifier, plat::ValueRef properties);

  // The binary property list of the properties with the identifier.
  Bytes encode() const;
  static plat::StatusOr<SyncObject> decode(const Bytes& bytes);

  // The value under `key`, or null.
  plat::ValueRef property(const std::string& key) const;
  std::string description() const;

  std::string identifier;
  // A dictionary (never null).
  plat::ValueRef properties;
};

}  // namespace plat::companionsync
