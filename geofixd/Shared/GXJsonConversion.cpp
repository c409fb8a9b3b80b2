/*
 * Parses JSON text into a dictionary value and writes values back as text, folding every failure
 * into one empty result, nullptr or an empty string.
 */
#include "geofixd/Shared/GXJsonConversion.h"

#include "platform/json/Json.h"

plat::ValueRef dictionaryFromJsonString(const std::string& text) {
  if (!plat::Value::isValidUtf8(text)) return nullptr;
  plat::ValueRef value = plat::json::parse(text).valueOr(nullptr);
  if (!value || !value->is(plat::Kind::Dictionary)) return nullptr;
  return value;
}

std::string jsonStringFromObject(const plat::ValueRef& object) {
  if (!object) return {};
  std::string text;
  if (!plat::json::write(*object, text, false)) return {};
  return text;
}
