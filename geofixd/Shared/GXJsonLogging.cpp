#include "geofixd/Shared/GXJsonLogging.h"

#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace {

using GX::Log::JSON::object_ostream;
using GX::Log::JSON::value_ostream;

const char* className(const plat::Value& value) { return plat::kindName(value.kind()); }

std::string hexBytes(const plat::Value::Bytes& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string text = "<";
  for (uint8_t b : bytes) {
    text.push_back(kHex[b >> 4]);
    text.push_back(kHex[b & 0xF]);
  }
  text.push_back('>');
  return text;
}

std::string dateText(double referenceSeconds) {
  const double unixSeconds = referenceSeconds + 978307200.0;
  if (!(unixSeconds > -1e15 && unixSeconds < 1e15)) return "invalid date";
  // Floored, not cut toward zero: half a second before 1970 is in 1969.
  const time_t t = static_cast<time_t>(std::floor(unixSeconds));
  struct tm parts {};
  if (gmtime_r(&t, &parts) == nullptr) return "invalid date";
  char buffer[64];
  strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S +0000", &parts);
  return buffer;
}

// The description text of a value that has no JSON form of its own.
std::string descriptionOf(const plat::Value& value) {
  switch (value.kind()) {
    case plat::Kind::Data: return hexBytes(value.bytes());
    case plat::Kind::Date: return dateText(value.dateValue());
    default: return value.str();
  }
}

void writeEntry(object_ostream& object, const std::string& key, const plat::ValueRef& value) {
  if (!plat::Value::isValidUtf8(key)) throw std::runtime_error("nullptr key not allowed");
  value_ostream slot = object.member(std::string_view(key));
  slot.write(value);
}

void writeElements(value_ostream& slot, const plat::Value::List& elements) {
  GX::Log::JSON::array_ostream array = slot.array();
  for (const plat::ValueRef& element : elements) {
    value_ostream elementSlot = array.element();
    elementSlot.write(element);
  }
}

}  // namespace

void gx_json_serializeValue(const plat::Value& value, value_ostream& slot) {
  switch (value.kind()) {
    case plat::Kind::Null:
      slot.write(nullptr);
      return;
    case plat::Kind::Number: {
      double number = 0;
      value.numberAs(number);
      slot.write(number);
      return;
    }
    case plat::Kind::Boolean:
      slot.write(value.boolValue() ? 1.0 : 0.0);
      return;
    case plat::Kind::String:
      slot.write(std::string_view(value.str()));
      return;
    case plat::Kind::Array:
    case plat::Kind::Set:
      writeElements(slot, value.elements());
      return;
    case plat::Kind::Dictionary: {
      object_ostream object = slot.object();
      for (const auto& [key, entry] : value.entries()) writeEntry(object, key, entry);
      return;
    }
    case plat::Kind::Error: {
      object_ostream object = slot.object();
      object.write("code", value.errorCode());
      {
        value_ostream domain = object.member("domain");
        if (value.errorDomain().empty()) {
          domain.write(nullptr);
        } else {
          domain.write(std::string_view(value.errorDomain()));
        }
      }
      // Platform errors carry no user information.
      object.write("userInfo", nullptr);
      return;
    }
    case plat::Kind::Data:
    case plat::Kind::Date:
    case plat::Kind::Object: {
      object_ostream object = slot.object();
      const std::string description = descriptionOf(value);
      object.write("class", className(value), "description", std::string_view(description));
      return;
    }
  }
  // A kind this writer does not know: still one value in the slot.
  slot.write(nullptr);
}

std::string gx_json_serializeKey(const plat::Value& value) {
  switch (value.kind()) {
    case plat::Kind::Null:
      return "null";
    case plat::Kind::String:
      return value.str();
    case plat::Kind::Boolean:
      return value.boolValue() ? "1" : "0";
    case plat::Kind::Number: {
      char buffer[64];
      std::to_chars_result result{};
      if (value.isFloat()) {
        double number = 0;
        value.numberAs(number);
        result = std::to_chars(buffer, buffer + sizeof buffer, number);
      } else {
        int64_t number = 0;
        value.numberAs(number);
        result = std::to_chars(buffer, buffer + sizeof buffer, number);
      }
      return std::string(buffer, result.ptr);
    }
    default: {
      char buffer[128];
      std::snprintf(buffer, sizeof buffer, "<%s: %p>", className(value), static_cast<const void*>(&value));
      return buffer;
    }
  }
}

void GXJsonWriteDictionaryEntry(object_ostream& object, const plat::ValueRef& key, const plat::ValueRef& value) {
  if (!key) throw std::runtime_error("nullptr key not allowed");
  writeEntry(object, gx_json_serializeKey(*key), value);
}

void GXJsonWriteDictionaryEntries(object_ostream& object, const plat::Value& dictionary) {
  if (!dictionary.is(plat::Kind::Dictionary)) return;
  for (const auto& [key, entry] : dictionary.entries()) writeEntry(object, key, entry);
}
