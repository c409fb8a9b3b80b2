// GXJsonLogging: platform values (plat::Value) inside structured log records.
//
// gx_json_serializeValue writes any value as one JSON value into a slot of the
// record writer (GXJsonLogWriter.h); gx_json_serializeKey gives the text that
// stands for a value used as an object key. Per kind:
// - null: null / "null";
// - number and boolean: the double value with the writer's floating-point
//   rules (so 1234567 is 1.23457e+06 and true is 1) / the number's own text
//   ("7", "0.1", booleans "1" and "0");
// - string: the escaped string / the string itself;
// - array and set: a JSON array of the elements in order;
// - dictionary: a JSON object, one member per entry in the dictionary's order;
//   a key that is not UTF-8 raises std::runtime_error "nullptr key not allowed";
// - error: {"code":<signed decimal>,"domain":<text or null>,"userInfo":null};
// - any other kind (data, date, object): {"class":<kind name>,"description":
//   <text>}; as a key "<kind name: address>".
// An absent value (null ValueRef) is written as null. Every write first claims
// the slot, so a slot that already holds a value raises "Attempt to write value
// multiple times".
//
// Stateless; a value must not change while it is being written (the caller
// serialises access, as for any plat::Value).
//
//   GX::Log::JSON::value_ostream slot = record.member("request");
//   gx_json_serializeValue(*request, slot);
#pragma once

#include <string>

#include "geofixd/Shared/GXJsonLogWriter.h"
#include "platform/value/Value.h"

void gx_json_serializeValue(const plat::Value& value, GX::Log::JSON::value_ostream& slot);
std::string gx_json_serializeKey(const plat::Value& value);

// One object member whose key is a platform value: the key's text, then the
// value (null for an absent value). A null key, or a key text that is not
// UTF-8, raises "nullptr key not allowed".
void GXJsonWriteDictionaryEntry(GX::Log::JSON::object_ostream& object, const plat::ValueRef& key,
                                const plat::ValueRef& value);

// One member per entry of a dictionary, in its order (the members of a record
// that carries a dictionary of typed values). Other kinds write nothing.
void GXJsonWriteDictionaryEntries(GX::Log::JSON::object_ostream& object, const plat::Value& dictionary);
