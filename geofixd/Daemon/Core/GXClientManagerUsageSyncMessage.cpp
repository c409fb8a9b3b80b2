/*
 * Turns one usage message into the bytes sent to the peer, and received bytes back into separate
 * outputs. The sequence number belongs to neither the message nor its members: the sender passes
 * it in, and the receiver gets it beside type and payload.
 */
#include "geofixd/Daemon/Core/GXClientManagerUsageSyncMessage.h"

#include "platform/plist/Plist.h"

std::vector<uint8_t> GXClientManagerUsageSyncMessage::encodeEnvelope(int64_t sequenceNumber) const {
  plat::ValueRef envelope = plat::Value::dictionary();
  envelope->setEntry(kGXUsageSyncMessageTypeKey, plat::Value::string(messageType));
  // A null payload leaves the key out, which decoding reads back as a null payload.
  if (dataPayload) envelope->setEntry(kGXUsageSyncMessageDataKey, dataPayload);
  envelope->setEntry(kGXUsageSyncMessageSequenceNumberKey, plat::Value::int64(sequenceNumber));
  std::vector<uint8_t> out;
  plat::plist::encode(*envelope, plat::plist::Format::Binary, out);
  return out;
}

bool GXClientManagerUsageSyncMessage::decodeEnvelope(const uint8_t* bytes, size_t size, std::string& type,
                                                     int64_t& sequenceNumber, plat::ValueRef& payload,
                                                     std::string& why) {
  // Outputs are reset before the checks, so reused variables keep nothing from an earlier
  // envelope. After a refusal type and payload are empty, as they are assigned last.
  type.clear();
  sequenceNumber = -1;
  payload.reset();
  // The limit is inclusive: 262144 bytes go on to the parser, 262145 do not.
  if (!bytes || size == 0 || size > kMaxEnvelopeSize) {
    why = "envelope of " + std::to_string(size) + " bytes";
    return false;
  }
  plat::plist::Error error;
  plat::ValueRef root = plat::plist::decode(bytes, size, &error);
  if (!root || !root->is(plat::Kind::Dictionary)) {
    why = root ? "envelope is not a dictionary" : "not a property list: " + error.description;
    return false;
  }
  plat::ValueRef t = root->entry(kGXUsageSyncMessageTypeKey);
  plat::ValueRef n = root->entry(kGXUsageSyncMessageSequenceNumberKey);
  if (!t || !t->is(plat::Kind::String)) {
    why = "no message type";
    return false;
  }
  if (!n || !n->numberAs(sequenceNumber)) {
    why = "no sequence number";
    return false;
  }
  if (plat::ValueRef p = root->entry(kGXUsageSyncMessageDataKey)) {
    if (!p->is(plat::Kind::Dictionary)) {
      why = "payload is not a dictionary";
      return false;
    }
    payload = p;
  }
  type = t->str();
  return true;
}
