// MVCoding: the keyed coding of the motion value objects handed to client
// processes (MVLogItem and the records beside it).
//
// An object is archived as the channel's object dictionary (plat::ipc keyed
// archive): "$class" naming the class beside one entry per coding key, and
// the archive's root dictionary is the object itself. Decoding admits only
// the expected class (plat::ipc::unarchive's allow-list). A key that is
// absent decodes as 0, false or nothing; a value of another kind than its
// key's, a number out of its field's range, a date or identifier that is
// not one, or another "$class" makes the whole object undecodable (an error
// with the reason). Dates are the platform's dates (seconds since the
// reference date); identifiers are 16-byte data.
//
// Stateless; any thread.
//
//   int32_t type = 0;
//   if (auto s = MVCoding::readInt32(object, "kMVActivityCodingKeyType", type); !s.ok()) return s;
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/status/Status.h"
#include "platform/status/StatusOr.h"
#include "platform/value/Value.h"

namespace MVCoding {

using Uuid = std::array<uint8_t, 16>;

// The object dictionary of `className` (its "$class" set).
plat::ValueRef object(const char* className);

plat::Status readInt32(const plat::Value& object, const char* key, int32_t& out);
plat::Status readInt64(const plat::Value& object, const char* key, int64_t& out);
plat::Status readDouble(const plat::Value& object, const char* key, double& out);
plat::Status readBool(const plat::Value& object, const char* key, bool& out);
// Objects: nothing when absent.
plat::Status readNumber(const plat::Value& object, const char* key, std::optional<double>& out);
plat::Status readDate(const plat::Value& object, const char* key, std::optional<double>& out);
plat::Status readUuid(const plat::Value& object, const char* key, std::optional<Uuid>& out);

void putNumber(plat::Value& object, const char* key, const std::optional<double>& value);
void putInteger(plat::Value& object, const char* key, const std::optional<int64_t>& value);
plat::Status readInteger(const plat::Value& object, const char* key, std::optional<int64_t>& out);
void putDate(plat::Value& object, const char* key, const std::optional<double>& value);
void putUuid(plat::Value& object, const char* key, const std::optional<Uuid>& value);

// The archive bytes of an object dictionary.
std::vector<uint8_t> archive(const plat::Value& object);
// The object dictionary of `className` from peer bytes.
plat::StatusOr<plat::ValueRef> unarchive(const uint8_t* bytes, size_t length, const char* className);
// A T from peer bytes: the object dictionary of T::kClassName, decoded.
template <class T>
plat::StatusOr<std::unique_ptr<T>> unarchiveAs(const uint8_t* bytes, size_t length) {
  auto object = unarchive(bytes, length, T::kClassName);
  if (!object.ok()) return object.status();
  return T::decode(**object);
}

// "2001-01-01 00:00:00 +0000" for reference-date seconds.
std::string dateText(double referenceSeconds);
std::string uuidText(const Uuid& uuid);
// A number object's text ("%g"-like, "(null)" when there is none).
std::string numberText(const std::optional<double>& value);
std::string optionalDateText(const std::optional<double>& value);

}  // namespace MVCoding
