/*
 * Builds the three kinds of stream message, turns them into bytes and checks received bytes on the
 * way back. Sending starts at request, location or aliveAgain, which go through the constructor so
 * that the send options are filled in, and ends at encodeEnvelope. Receiving starts at
 * decodeEnvelope, whose payload then goes to granularityFromPayload or locationFromPayload, as the
 * type demands. The functions share no mutable state, and a false result comes with a reason in
 * why.
 */
#include "geofixd/Daemon/Providers/Location/GXLocationStreamingMessage.h"

#include <algorithm>

#include "geofixd/Daemon/Providers/Location/GXLocationRecordBytes.h"
#include "platform/paireddevice/MessagingLink.h"
#include "platform/plist/Plist.h"

const char* const kGXLocationStreamingMessageTypeRequestLocation = "kGXLocationStreamingMessageTypeRequestLocation";
const char* const kGXLocationStreamingMessageTypeLocation = "kGXLocationStreamingMessageTypeLocation";
const char* const kGXLocationStreamingMessageTypeAliveAgain = "kGXLocationStreamingMessageTypeAliveAgain";
const char* const kGXLocationStreamingMessageKeyType = "kGXLocationStreamingMessageKeyType";
const char* const kGXLocationStreamingMessageKeyPayload = "kGXLocationStreamingMessageKeyPayload";
const char* const kGXLocationStreamingMessageGranularityKey = "kGXLocationStreamingMessageGranularityKey";
const char* const kGXLocationStreamingMessageLocationKey = "kGXLocationStreamingMessageLocationKey";

const char* const kGXLocationStreamingOptionTimeout = "Timeout";
const char* const kGXLocationStreamingOptionForceLocalDelivery = "ForceLocalDelivery";
const char* const kGXLocationStreamingOptionEncryptPayload = "EncryptPayload";
const char* const kGXLocationStreamingOptionRequireBluetooth = "RequireBluetooth";
const char* const kGXLocationStreamingOptionQueueOneIdentifier = plat::paireddevice::kOptionQueueOneIdentifier;

namespace {
// The writer archiveLocation and the reader unarchiveLocation share these three texts, so changing
// one here makes archives from a peer with the old text unreadable.
constexpr const char* kClassKey = "$class";
constexpr const char* kLocationClass = "GXLocation";
constexpr const char* kRecordKey = "clientLocation";
}  // namespace

const char* GXLocationStreamingGranularityName(int32_t granularity) {
  switch (granularity) {
    case kGXLocationStreamingGranularityNone: return "kGXLocationStreamingGranularityNone";
    case kGXLocationStreamingGranularityCoarse: return "kGXLocationStreamingGranularityCoarse";
    case kGXLocationStreamingGranularityFine: return "kGXLocationStreamingGranularityFine";
    case kGXLocationStreamingGranularityBest: return "kGXLocationStreamingGranularityBest";
    default: return "unknown";
  }
}

// The options are built from the member messageType, not from the parameter type, which has been
// moved from by then. This relies on messageType being declared before wispnetOptions in the
// class, because members are initialised in declaration order.
GXLocationStreamingMessage::GXLocationStreamingMessage(std::string type, plat::ValueRef body, double timeout)
    : messageType(std::move(type)), payload(std::move(body)), wispnetOptions(standardOptions(messageType, timeout)) {}

plat::ValueRef GXLocationStreamingMessage::standardOptions(const std::string& type, double timeout) {
  auto options = plat::Value::dictionary();
  options->setEntry(kGXLocationStreamingOptionTimeout, plat::Value::float64(timeout));
  options->setEntry(kGXLocationStreamingOptionForceLocalDelivery, plat::Value::boolean(true));
  options->setEntry(kGXLocationStreamingOptionEncryptPayload, plat::Value::boolean(true));
  options->setEntry(kGXLocationStreamingOptionRequireBluetooth, plat::Value::boolean(true));
  // The identifier is the type text alone, so two Location messages carry the same one whatever
  // fixes they hold, while a request and a location differ.
  options->setEntry(kGXLocationStreamingOptionQueueOneIdentifier, plat::Value::string(type));
  return options;
}

// With timestamp 100, lifespan 4.5 and now 102 the result is 2.5; with timestamp 110 the minimum
// picks now and the result is the full 4.5. An expired fix gives zero or less: at now 105 the
// first one yields -0.5. The negated test also sends a lifespan that is not a number to the
// fallback.
double GXLocationStreamingMessage::remainingValidity(const GXClientLocation& fix, double now, double fallback) {
  if (!(fix.lifespan > 0)) return fallback;
  return std::min(fix.timestamp, now) + fix.lifespan - now;
}

GXLocationStreamingMessage GXLocationStreamingMessage::request(int32_t granularity) {
  auto body = plat::Value::dictionary();
  body->setEntry(kGXLocationStreamingMessageGranularityKey, plat::Value::int64(granularity));
  return GXLocationStreamingMessage(kGXLocationStreamingMessageTypeRequestLocation, body, 30);
}

GXLocationStreamingMessage GXLocationStreamingMessage::location(const GXClientLocation& fix, double timeout) {
  auto body = plat::Value::dictionary();
  // The archive goes in as a byte string, not as a nested dictionary, so the receiver decodes a
  // second property list. The same key appears at both levels: here it leads to the bytes, inside
  // them to the object dictionary.
  body->setEntry(kGXLocationStreamingMessageLocationKey, plat::Value::data(archiveLocation(fix)));
  return GXLocationStreamingMessage(kGXLocationStreamingMessageTypeLocation, body, timeout);
}

GXLocationStreamingMessage GXLocationStreamingMessage::aliveAgain() {
  return GXLocationStreamingMessage(kGXLocationStreamingMessageTypeAliveAgain, nullptr, 30);
}

std::vector<uint8_t> GXLocationStreamingMessage::encodeEnvelope() const {
  auto envelope = plat::Value::dictionary();
  envelope->setEntry(kGXLocationStreamingMessageKeyType, plat::Value::string(messageType));
  // A message without a payload, such as aliveAgain, leaves the key out; decodeEnvelope then
  // reports a null payload.
  if (payload) envelope->setEntry(kGXLocationStreamingMessageKeyPayload, payload);
  std::vector<uint8_t> out;
  plat::plist::encode(*envelope, plat::plist::Format::Binary, out);
  return out;
}

bool GXLocationStreamingMessage::decodeEnvelope(const uint8_t* bytes, size_t size, std::string& type,
                                                plat::ValueRef& payload, std::string& why) {
  // Both results are reset first so that no failure below leaves a caller with values from an
  // earlier message.
  type.clear();
  payload.reset();
  if (bytes == nullptr || size == 0) {
    why = "empty envelope";
    return false;
  }
  // The limit is inclusive: 65536 bytes pass and 65537 do not. It stands before the decoder so
  // that larger input is never parsed.
  if (size > kMaxEnvelopeSize) {
    why = "envelope of " + std::to_string(size) + " bytes is too large";
    return false;
  }
  plat::plist::Error error;
  plat::ValueRef root = plat::plist::decode(bytes, size, &error);
  if (!root) {
    why = "not a property list: " + error.description;
    return false;
  }
  if (!root->is(plat::Kind::Dictionary)) {
    why = std::string("envelope is a ") + plat::kindName(root->kind()) + ", not a dictionary";
    return false;
  }
  if (auto t = root->entry(kGXLocationStreamingMessageKeyType)) {
    if (!t->is(plat::Kind::String)) {
      why = "message type is not a string";
      return false;
    }
    type = t->str();
  }
  if (auto p = root->entry(kGXLocationStreamingMessageKeyPayload)) {
    if (!p->is(plat::Kind::Dictionary)) {
      // The type was already stored above, so it has to be cleared again to keep the rule that a
      // refused envelope yields neither type nor payload.
      type.clear();
      why = "payload is not a dictionary";
      return false;
    }
    payload = p;
  }
  return true;
}

bool GXLocationStreamingMessage::granularityFromPayload(const plat::ValueRef& payload, int32_t& granularity,
                                                        std::string& why) {
  if (!payload || !payload->is(plat::Kind::Dictionary)) {
    why = "no payload";
    return false;
  }
  auto g = payload->entry(kGXLocationStreamingMessageGranularityKey);
  int64_t value = 0;
  // A real number is refused even when it is whole, so 1.0 does not count as level 1.
  if (!g || !g->is(plat::Kind::Number) || g->isFloat() || !g->numberAs(value)) {
    why = "no integer granularity";
    return false;
  }
  // The range is checked on the 64-bit value, before the cast: 4294967297 would otherwise narrow
  // to 1 and pass as a valid level. The caller's granularity is written only after this check.
  if (value < 0 || value > kGXLocationStreamingGranularityBest) {
    why = "granularity " + std::to_string(value) + " out of range";
    return false;
  }
  granularity = static_cast<int32_t>(value);
  return true;
}

std::vector<uint8_t> GXLocationStreamingMessage::archiveLocation(const GXClientLocation& fix) {
  uint8_t record[GXClientLocationWire::kSize];
  GXClientLocationToBytes(fix, record);
  auto object = plat::Value::dictionary();
  object->setEntry(kClassKey, plat::Value::string(kLocationClass));
  object->setEntry(kRecordKey, plat::Value::data(record, sizeof record));
  auto root = plat::Value::dictionary();
  root->setEntry(kGXLocationStreamingMessageLocationKey, object);
  std::vector<uint8_t> out;
  plat::plist::encode(*root, plat::plist::Format::Binary, out);
  return out;
}

bool GXLocationStreamingMessage::unarchiveLocation(const uint8_t* bytes, size_t size, GXClientLocation& fix,
                                                   std::string& why) {
  // The archive has its own size check because it can also be passed in directly, without an
  // envelope around it that was measured before.
  if (bytes == nullptr || size == 0 || size > kMaxEnvelopeSize) {
    why = "archive size " + std::to_string(size) + " out of range";
    return false;
  }
  plat::plist::Error error;
  plat::ValueRef root = plat::plist::decode(bytes, size, &error);
  if (!root || !root->is(plat::Kind::Dictionary)) {
    why = "archive is not a dictionary";
    return false;
  }
  auto object = root->entry(kGXLocationStreamingMessageLocationKey);
  if (!object || !object->is(plat::Kind::Dictionary)) {
    why = "archive has no root object";
    return false;
  }
  auto cls = object->entry(kClassKey);
  // The class text is compared before the record is looked up, so bytes archived for another class
  // are not read as a location.
  if (!cls || !cls->is(plat::Kind::String) || cls->str() != kLocationClass) {
    why = "archived object is not a GXLocation";
    return false;
  }
  auto record = object->entry(kRecordKey);
  if (!record || !record->is(plat::Kind::Data)) {
    why = "archived location has no record";
    return false;
  }
  const auto& raw = record->bytes();
  // The record's length goes along with its bytes, and a refusal is reported with that length.
  // This is the only step that is handed fix; the earlier refusals leave it as the caller set it.
  if (!GXClientLocationFromBytes(raw.data(), raw.size(), fix)) {
    why = "location record of " + std::to_string(raw.size()) + " bytes";
    return false;
  }
  return true;
}

bool GXLocationStreamingMessage::locationFromPayload(const plat::ValueRef& payload, GXClientLocation& fix,
                                                     std::string& why) {
  if (!payload || !payload->is(plat::Kind::Dictionary)) {
    why = "no payload";
    return false;
  }
  auto archive = payload->entry(kGXLocationStreamingMessageLocationKey);
  if (!archive || !archive->is(plat::Kind::Data)) {
    why = "no location archive";
    return false;
  }
  return unarchiveLocation(archive->bytes().data(), archive->bytes().size(), fix, why);
}
