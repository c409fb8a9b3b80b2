// Conversion between JSON text and platform values (over platform/json).
//
// dictionaryFromJsonString reads UTF-8 JSON text and answers the dictionary it
// holds; any other top-level value, a parse error or text that is not UTF-8
// answers nullptr. jsonStringFromObject writes a value (dictionary, array,
// string, number, boolean or null, nested) as compact UTF-8 JSON; a value with
// no JSON form (data, date, set, error, object, NaN) answers "". Stateless;
// thread-safe for values nobody modifies meanwhile.
//
//   plat::ValueRef d = dictionaryFromJsonString(R"({"tile":"a","n":2})");
//   std::string text = jsonStringFromObject(d);  // {"n":2,"tile":"a"}
#pragma once

#include <string>

#include "platform/value/Value.h"

plat::ValueRef dictionaryFromJsonString(const std::string& text);

std::string jsonStringFromObject(const plat::ValueRef& object);
