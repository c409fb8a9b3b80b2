/*
 * Turns a timestamped record into a keyed dictionary or archive bytes and back, with derived
 * records supplying their name and fields through the virtual className() and encodeWithCoder()
 * that encode() calls.
 */
#include "geofixd/Shared/Motion/MVLogItem.h"

#include <cstdio>

#include "geofixd/Shared/Motion/MVCoding.h"

MVLogItem::MVLogItem(double timestamp) : _internalLogItem(std::make_shared<MVLogItemInternal>()) {
  _internalLogItem->fTimestamp = timestamp;
}

MVLogItem::~MVLogItem() = default;

plat::ValueRef MVLogItem::encode() const {
  plat::ValueRef o = MVCoding::object(className());
  encodeWithCoder(*o);
  return o;
}

std::vector<uint8_t> MVLogItem::archive() const { return MVCoding::archive(*encode()); }

void MVLogItem::encodeWithCoder(plat::Value& object) const {
  object.setEntry(kTimestampKey, plat::Value::float64(timestamp()));
}

// Goes through the constructor to get a separate internal object; the implicit copy constructor
// would share the pointer.
std::unique_ptr<MVLogItem> MVLogItem::copy() const { return std::make_unique<MVLogItem>(timestamp()); }

std::string MVLogItem::description() const {
  char text[96];
  std::snprintf(text, sizeof text, "%s @ %f", className(), timestamp());
  return text;
}

std::vector<const char*> MVLogItem::codingKeys() { return {kTimestampKey}; }

plat::Status MVLogItem::initWithCoder(const plat::Value& object) {
  double t = 0;
  plat::Status s = MVCoding::readDouble(object, kTimestampKey, t);
  // Stored even when the read failed, so callers must check the status, as decode() does before
  // returning the item.
  _internalLogItem->fTimestamp = t;
  return s;
}

plat::StatusOr<std::unique_ptr<MVLogItem>> MVLogItem::decode(const plat::Value& object) {
  auto item = std::make_unique<MVLogItem>(0);
  if (plat::Status s = item->initWithCoder(object); !s.ok()) return s;
  return item;
}

plat::StatusOr<std::unique_ptr<MVLogItem>> MVLogItem::unarchive(const uint8_t* bytes, size_t length) {
  return MVCoding::unarchiveAs<MVLogItem>(bytes, length);
}
