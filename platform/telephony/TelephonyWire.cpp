/*
 * Dictionaries go out as binary property list bytes and come back through decode, which checks
 * only the outermost kind; the entry readers therefore check each value's own kind.
 */
#include "platform/telephony/TelephonyWire.h"

#include "platform/plist/Plist.h"

namespace plat::telephony::wire {

std::vector<uint8_t> encode(const ValueRef& dictionary) {
  std::vector<uint8_t> out;
  // Null leaves no bytes, which decode reads back as null.
  if (dictionary) plist::encode(*dictionary, plist::Format::Binary, out);
  return out;
}

ValueRef decode(const ipc::Frame& frame) {
  if (!frame.hasInfo || frame.info.empty()) return nullptr;
  ValueRef value = plist::decode(frame.info.data(), frame.info.size());
  if (!value || !value->is(Kind::Dictionary)) return nullptr;
  return value;
}

std::optional<std::string> stringEntry(const ValueRef& dictionary, const char* key) {
  ValueRef v = dictionary ? dictionary->entry(key) : nullptr;
  if (!v || !v->is(Kind::String)) return std::nullopt;
  return v->str();
}

std::optional<int32_t> intEntry(const ValueRef& dictionary, const char* key) {
  ValueRef v = dictionary ? dictionary->entry(key) : nullptr;
  int32_t out = 0;
  // A float is refused even when whole: 5.0 gives nullopt, not 5.
  if (!v || !v->is(Kind::Number) || v->isFloat() || !v->numberAs(out)) return std::nullopt;
  return out;
}

std::optional<bool> boolEntry(const ValueRef& dictionary, const char* key) {
  ValueRef v = dictionary ? dictionary->entry(key) : nullptr;
  // Numbers don't count as flags: an integer 1 gives nullopt, not true.
  if (!v || !v->is(Kind::Boolean)) return std::nullopt;
  return v->boolValue();
}

}  // namespace plat::telephony::wire
