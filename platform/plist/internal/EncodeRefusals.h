// EncodeRefusals: what every property-list encoder refuses (the codec path,
// BinaryWriter, XmlWriter), with one code and one wording for each, so that
// the encoders fail alike on the same tree.
#pragma once

#include <string>

#include "platform/plist/Plist.h"

namespace plat::plist::internal {

// A key holding NUL, which no encoding keeps, or bytes that are not UTF-8,
// which the codec writes as they are and every reader refuses.
inline bool keyEncodable(const std::string& key, Error* error) {
  if (key.find('\0') != std::string::npos)
    return reportError(error, kErrorNulInString, "dictionary key holds a NUL character");
  if (!Value::isValidUtf8(key)) return reportError(error, kErrorInvalidUtf8, "dictionary key is not valid UTF-8");
  return true;
}

// The codec takes C strings: a NUL would silently cut the text.
inline bool stringEncodable(const std::string& text, Error* error) {
  if (text.find('\0') != std::string::npos)
    return reportError(error, kErrorNulInString, "string holds a NUL character");
  return true;
}

inline bool refuseDate(Error* error) {
  return reportError(error, kErrorDateRange, "date is outside the range the encoder supports");
}

// A kind with no property-list form (a null, a set, an error, an object).
inline bool refuseKind(Kind kind, Error* error) {
  return reportError(error, kErrorUnsupportedKind, std::string("a ") + kindName(kind) + " value has no property-list form");
}

}  // namespace plat::plist::internal
