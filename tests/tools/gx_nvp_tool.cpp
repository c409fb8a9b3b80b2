// gx_nvp_tool: drives GXNameValuePair files for the process-level tests.
//
//   gx_nvp_tool write <xml-path> <binary-path>   store every kind in both forms
//   gx_nvp_tool dump <path>                      load, print a typed JSON dump
//   gx_nvp_tool print <path>                     load, print printToString
//
// The dump is one JSON object: each key maps to {"type": ..., "value": ...}
// with type one of bool, int16, int32, int64, real, string, data (value in
// hex), date (seconds since 2001), dict (value: a nested dump), array (value:
// a list of typed entries). Exit status 0 on success, 1 when loading fails,
// 2 on bad usage.
#include <cstdio>
#include <cstring>
#include <string>

#include "geofixd/Shared/GXNameValuePair.h"

using plat::Kind;
using plat::Value;
using plat::ValueRef;

namespace {

GXNameValuePair everyKind() {
  GXNameValuePair nvp;
  nvp.set("bool", true);
  nvp.set("false", false);
  nvp.set("int16", short{-12345});
  nvp.set("int32", 2000000000);
  nvp.set("int64", -(1LL << 40));
  nvp.set("uint32", uint32_t{4000000000u});
  nvp.set("double", 3.25);
  nvp.set("string", "Gr\xC3\xBC\xC3\x9F\x65 \xE2\x9C\x93 caf\xC3\xA9");
  nvp.set("data", Value::data("\x00\x01\xfe\xff", 4));
  nvp.set("date", Value::date(700000000.0));
  GXNameValuePair inner;
  inner.set("name", "inner");
  inner.set("count", 3);
  nvp.set("nested", inner);
  nvp.insert("array", 1);
  nvp.insert("array", std::string("two"));
  nvp.insert("array", 3.5);
  return nvp;
}

void json_string(std::string& out, const std::string& s) {
  out += '"';
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);  // UTF-8 passes through
    }
  }
  out += '"';
}

void dump_value(std::string& out, const ValueRef& v);

void dump_dict(std::string& out, const Value& dict) {
  out += '{';
  bool first = true;
  for (const auto& [key, value] : dict.entries()) {
    if (!first) out += ',';
    first = false;
    json_string(out, key);
    out += ':';
    dump_value(out, value);
  }
  out += '}';
}

void dump_value(std::string& out, const ValueRef& v) {
  char buf[64];
  auto typed = [&](const char* type) {
    out += "{\"type\":\"";
    out += type;
    out += "\",\"value\":";
  };
  switch (v->kind()) {
    case Kind::Boolean:
      typed("bool");
      out += v->boolValue() ? "true" : "false";
      break;
    case Kind::Number:
      if (v->isFloat()) {
        double d = 0;
        v->numberAs(d);
        typed("real");
        std::snprintf(buf, sizeof buf, "%.17g", d);
      } else {
        int64_t i = 0;
        v->numberAs(i);
        typed(v->width() == Value::Width::Int16 ? "int16" : v->width() == Value::Width::Int32 ? "int32" : "int64");
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(i));
      }
      out += buf;
      break;
    case Kind::String:
      typed("string");
      json_string(out, v->str());
      break;
    case Kind::Data: {
      typed("data");
      std::string hex;
      for (uint8_t b : v->bytes()) {
        std::snprintf(buf, sizeof buf, "%02x", b);
        hex += buf;
      }
      json_string(out, hex);
      break;
    }
    case Kind::Date:
      typed("date");
      std::snprintf(buf, sizeof buf, "%.17g", v->dateValue());
      out += buf;
      break;
    case Kind::Dictionary:
      typed("dict");
      dump_dict(out, *v);
      break;
    case Kind::Array: {
      typed("array");
      out += '[';
      bool first = true;
      for (const auto& e : v->elements()) {
        if (!first) out += ',';
        first = false;
        dump_value(out, e);
      }
      out += ']';
      break;
    }
    default:
      typed("other");
      out += "null";
      break;
  }
  out += '}';
}

int usage() {
  std::fprintf(stderr, "usage: gx_nvp_tool write <xml-path> <binary-path> | dump <path> | print <path>\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string command = argv[1];
  if (command == "write" && argc == 4) {
    GXNameValuePair nvp = everyKind();
    if (!nvp.saveToFile(argv[2])) return 1;
    if (!nvp.saveToBinaryFile(argv[3], kGXNVPDataProtectionNone)) return 1;
    return 0;
  }
  if ((command == "dump" || command == "print") && argc == 3) {
    GXNameValuePair nvp;
    if (!nvp.loadFromFile(argv[2])) return 1;
    std::string out;
    if (command == "dump")
      dump_dict(out, *nvp.getDictionary());
    else
      nvp.printToString(out);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
  }
  return usage();
}
