/*
 * Codes a four-field record to and from the protobuf wire format by hand, and gives it value
 * semantics. Encoding sums the exact size first, grows the output once and fills it through a raw
 * pointer, so the size pass and the write pass must stay in step. Decoding walks a bounded stream
 * tag by tag and fills the same optionals. Those optionals carry presence, which decides what is
 * written, compared, merged and printed. A successful read guarantees the client key that encoding
 * asserts, so what was read can be written again.
 */
#include "geofixd/External/SyncObjects/GXCompanionSyncAuthObject.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include <cstdio>
#include <functional>

#include "geofixd/Shared/GXLogInterface.h"

namespace {

using google::protobuf::io::CodedInputStream;
using google::protobuf::io::CodedOutputStream;
using google::protobuf::internal::WireFormatLite;

// Field numbers of the wire message. A peer finds the fields by them, so renumbering one breaks
// the exchange.
enum : uint32_t { kClientKey = 1, kAuthMask = 2, kClearClient = 3, kNotification = 4 };

// Field number above the three wire type bits: field 2 as a varint gives 0x10, field 1
// length-delimited gives 0x0A.
constexpr uint32_t tag(uint32_t field, WireFormatLite::WireType type) { return (field << 3) | type; }

// The string is allocated once and never destroyed, so a reference to it stays valid even during
// static destruction.
const std::string& emptyString() {
  static const std::string& empty = *new std::string();
  return empty;
}

}  // namespace

// The reference points into the record and lasts until the key is replaced or the record goes
// away. An absent key and an empty one look alike here; hasClientKey() tells them apart.
const std::string& GXCompanionSyncAuthObject::clientKey() const { return fClientKey ? *fClientKey : emptyString(); }

void GXCompanionSyncAuthObject::appendTo(std::string& out) const {
  // clientKey() would turn an absent key into an empty one, which on the wire is a different
  // record.
  GXASSERT(fClientKey.has_value());
  const std::string& key = clientKey();
  // Tags of fields 1 to 4 take one byte each.
  size_t size = 1 + CodedOutputStream::VarintSize32(static_cast<uint32_t>(key.size())) + key.size();
  // The size depends on the value: mask 4 takes two bytes with its tag, mask 300 three.
  if (fAuthMask) size += 1 + CodedOutputStream::VarintSize32(*fAuthMask);
  if (fClearClient) size += 2;
  // An int32 goes out sign-extended, as a peer's generated code reads it.
  if (fNotification) size += 1 + CodedOutputStream::VarintSize32SignExtended(*fNotification);
  const size_t start = out.size();
  out.resize(start + size);
  // Taken after the resize, which may move the buffer; `start` keeps the bytes already in `out`
  // untouched.
  uint8_t* p = reinterpret_cast<uint8_t*>(out.data()) + start;
  p = CodedOutputStream::WriteTagToArray(tag(kClientKey, WireFormatLite::WIRETYPE_LENGTH_DELIMITED), p);
  p = CodedOutputStream::WriteVarint32ToArray(static_cast<uint32_t>(key.size()), p);
  p = CodedOutputStream::WriteRawToArray(key.data(), static_cast<int>(key.size()), p);
  if (fAuthMask) {
    p = CodedOutputStream::WriteTagToArray(tag(kAuthMask, WireFormatLite::WIRETYPE_VARINT), p);
    p = CodedOutputStream::WriteVarint32ToArray(*fAuthMask, p);
  }
  // Presence decides, not the value: a present false still goes out, as 0x18 0x00.
  if (fClearClient) {
    p = CodedOutputStream::WriteTagToArray(tag(kClearClient, WireFormatLite::WIRETYPE_VARINT), p);
    *p++ = *fClearClient ? 1 : 0;
  }
  if (fNotification) {
    p = CodedOutputStream::WriteTagToArray(tag(kNotification, WireFormatLite::WIRETYPE_VARINT), p);
    // A negative value takes ten bytes, so the size above has to come from the sign-extended count
    // too.
    p = CodedOutputStream::WriteVarint32SignExtendedToArray(*fNotification, p);
  }
  // Catches a field whose counted size and written bytes disagree.
  GXASSERT(p == reinterpret_cast<uint8_t*>(out.data()) + out.size());
}

std::string GXCompanionSyncAuthObject::data() const {
  std::string out;
  appendTo(out);
  return out;
}

bool GXCompanionSyncAuthObject::readFrom(const void* bytes, size_t size) {
  // The stream counts in int, so a larger size could not be passed on without changing its value.
  if (size > static_cast<size_t>(INT32_MAX)) return false;
  CodedInputStream in(static_cast<const uint8_t*>(bytes), static_cast<int>(size));
  const int total = static_cast<int>(size);
  while (in.CurrentPosition() < total) {
    uint32_t t = 0;
    // A tag of 0 would mean field number 0, which protobuf does not allow.
    if (!in.ReadVarint32(&t) || t == 0) return false;
    const uint32_t field = t >> 3;
    const uint32_t type = t & 7;
    // Leaves the loop for the key check below, so the bytes after the group end are not looked at.
    if (type == WireFormatLite::WIRETYPE_END_GROUP) break;
    if (type == WireFormatLite::WIRETYPE_LENGTH_DELIMITED) {
      uint32_t length = 0;
      if (!in.ReadVarint32(&length)) return false;
      // Checked before the casts to int: a length of 0xFFFFFFFF would become -1. For 0A 05 'a' 'b'
      // the position is 2 of 4, so 2 bytes remain and length 5 is refused.
      if (length > static_cast<uint32_t>(total - in.CurrentPosition())) return false;
      if (field == kClientKey) {
        std::string key;
        if (!in.ReadString(&key, static_cast<int>(length))) return false;
        // The key names a client everywhere as text (the clients store's
        // keys among them): bytes that are no UTF-8 name none.
        if (!plat::Value::isValidUtf8(key)) return false;
        // A repeated key replaces the earlier one.
        fClientKey = std::move(key);
      } else if (!in.Skip(static_cast<int>(length))) {
        return false;
      }
      continue;
    }
    if (type == WireFormatLite::WIRETYPE_VARINT && (field == kAuthMask || field == kClearClient || field == kNotification)) {
      uint64_t v = 0;
      // Read as 64 bits because a negative int32 arrives sign-extended; the narrowing casts keep
      // the low 32 bits, which brings -1 back as -1.
      if (!in.ReadVarint64(&v)) return false;
      if (field == kAuthMask) fAuthMask = static_cast<uint32_t>(v);
      else if (field == kClearClient) fClearClient = v != 0;
      else fNotification = static_cast<int32_t>(v);
      continue;
    }
    // Unknown fields, and known ones in another wire type, are skipped.
    if (!WireFormatLite::SkipField(&in, t)) return false;
  }
  // The key is required of every record; one without it is not ours.
  return fClientKey.has_value();
}

// Starts from an empty record, so the required key has to come from these bytes.
std::optional<GXCompanionSyncAuthObject> GXCompanionSyncAuthObject::fromData(std::string_view bytes) {
  GXCompanionSyncAuthObject r;
  if (!r.readFrom(bytes.data(), bytes.size())) return std::nullopt;
  return r;
}

bool GXCompanionSyncAuthObject::operator==(const GXCompanionSyncAuthObject& other) const {
  return fClientKey == other.fClientKey && fAuthMask == other.fAuthMask && fClearClient == other.fClearClient &&
         fNotification == other.fNotification;
}

// Equal records hash alike, but a present 0 or false adds nothing and so collides with an absent
// field; operator== separates them.
size_t GXCompanionSyncAuthObject::hash() const {
  constexpr size_t kMultiplier = 2654435761u;
  size_t h = fClientKey ? std::hash<std::string>()(*fClientKey) : 0;
  if (fAuthMask) h ^= static_cast<size_t>(*fAuthMask) * kMultiplier;
  if (fClearClient) h ^= static_cast<size_t>(*fClearClient) * kMultiplier;
  if (fNotification) h ^= static_cast<size_t>(static_cast<int64_t>(*fNotification)) * kMultiplier;
  return h;
}

// A present 0 or false in the other record overrides ours; an absent field leaves ours alone.
void GXCompanionSyncAuthObject::mergeFrom(const GXCompanionSyncAuthObject& other) {
  if (other.fClientKey) fClientKey = other.fClientKey;
  if (other.fAuthMask) fAuthMask = other.fAuthMask;
  if (other.fClearClient) fClearClient = other.fClearClient;
  if (other.fNotification) fNotification = other.fNotification;
}

plat::ValueRef GXCompanionSyncAuthObject::dictionaryRepresentation() const {
  plat::ValueRef d = plat::Value::dictionary();
  if (fClientKey) {
    plat::ValueRef key = plat::Value::string(*fClientKey);
    // setClientKey() does not check for UTF-8, so a key that makes no string value is kept as raw
    // bytes.
    d->setEntry("clientKey", key ? key : plat::Value::data(fClientKey->data(), fClientKey->size()));
  }
  if (fAuthMask) d->setEntry("authMask", plat::Value::int64(*fAuthMask));
  if (fClearClient) d->setEntry("clearClient", plat::Value::boolean(*fClearClient));
  if (fNotification) {
    // The longest text, for -2147483648, is 22 characters and the terminator.
    char unknown[32];
    std::snprintf(unknown, sizeof unknown, "(unknown: %i)", *fNotification);
    d->setEntry("notification", plat::Value::string(*fNotification == RESET ? "RESET" : unknown));
  }
  return d;
}

std::string GXCompanionSyncAuthObject::description() const {
  char self[64];
  std::snprintf(self, sizeof self, "<GXCompanionSyncAuthObject: %p>", static_cast<const void*>(this));
  std::string out = self;
  out += " {";
  // Picks the separator and also the closing brace: a record with no fields prints as {}.
  bool first = true;
  auto add = [&](const char* name, const std::string& value) {
    out += first ? " " : "; ";
    first = false;
    out += name;
    out += " = ";
    out += value;
  };
  if (fClientKey) add("clientKey", "\"" + *fClientKey + "\"");
  if (fAuthMask) add("authMask", std::to_string(*fAuthMask));
  if (fClearClient) add("clearClient", *fClearClient ? "1" : "0");
  if (fNotification) add("notification", *fNotification == RESET ? "RESET" : "(unknown: " + std::to_string(*fNotification) + ")");
  out += first ? "}" : " }";
  return out;
}
