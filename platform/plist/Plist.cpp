#include "platform/plist/Plist.h"

#include <plist/plist.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "platform/files/Files.h"
#include "platform/plist/BinaryReader.h"
#include "platform/plist/BinaryWriter.h"
#include "platform/plist/XmlReader.h"
#include "platform/plist/XmlWriter.h"
#include "platform/plist/internal/CodecDate.h"
#include "platform/plist/internal/EncodeRefusals.h"

namespace plat::plist {

namespace {
constexpr char kDomain[] = "plat.plist";
}  // namespace

bool reportError(Error* error, long code, std::string description) {
  if (error) {
    error->code = code;
    error->domain = kDomain;
    error->description = std::move(description);
  }
  return false;
}

namespace {

constexpr char kBinaryMagic[] = "bplist00";
constexpr size_t kBinaryMagicLength = 8;

bool fail(Error* error, long code, std::string description) { return reportError(error, code, std::move(description)); }

struct PlistFree {
  void operator()(void* p) const { plist_free(static_cast<plist_t>(p)); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// ---- Encoding through the codec (the reference XmlWriter is held to) ----------

plist_t toPlist(const Value& v, Error* error) {
  switch (v.kind()) {
    case Kind::Dictionary: {
      // A reference of an object archive: the encodings' UID.
      if (v.size() == 1) {
        ValueRef n = v.entry("CF$UID");
        int64_t ref = -1;
        if (n && n->is(Kind::Number) && !n->isFloat() && n->numberAs(ref) && ref >= 0 && ref <= UINT32_MAX)
          return plist_new_uid(static_cast<uint64_t>(ref));
      }
      PlistPtr dict(plist_new_dict());
      for (const auto& [key, child] : v.entries()) {
        if (!internal::keyEncodable(key, error)) return nullptr;
        plist_t item = toPlist(*child, error);
        if (!item) return nullptr;
        plist_dict_set_item(dict.get(), key.c_str(), item);
      }
      return static_cast<plist_t>(dict.release());
    }
    case Kind::Array: {
      PlistPtr array(plist_new_array());
      for (const auto& child : v.elements()) {
        plist_t item = toPlist(*child, error);
        if (!item) return nullptr;
        plist_array_append_item(array.get(), item);
      }
      return static_cast<plist_t>(array.release());
    }
    case Kind::String:
      if (!internal::stringEncodable(v.str(), error)) return nullptr;
      return plist_new_string(v.str().c_str());
    case Kind::Data:
      return plist_new_data(reinterpret_cast<const char*>(v.bytes().data()), v.bytes().size());
    case Kind::Number: {
      if (v.isFloat()) {
        double d = 0;
        v.numberAs(d);
        return plist_new_real(d);
      }
      int64_t i = 0;
      v.numberAs(i);
      // Signed values are stored as their two's-complement bits; the codec
      // writes them back as signed integers.
      return plist_new_uint(static_cast<uint64_t>(i));
    }
    case Kind::Boolean: return plist_new_bool(v.boolValue() ? 1 : 0);
    case Kind::Date: {
      const std::optional<internal::CodecDate> date = internal::codecDateOf(v.dateValue());
      if (!date) {
        internal::refuseDate(error);
        return nullptr;
      }
      return plist_new_date(date->seconds, date->usec);
    }
    case Kind::Null:
    case Kind::Set:
    case Kind::Error:
    case Kind::Object:
      internal::refuseKind(v.kind(), error);
      return nullptr;
  }
  fail(error, kErrorUnsupportedKind, "unknown value kind");
  return nullptr;
}

// Within the second before 2001 the codec's date accessor loses the sign
// (no whole seconds, the fraction's magnitude); the codec's binary form of the
// node keeps the time: a big-endian double after the magic and the marker.
bool codecDateIsBefore2001(plist_t node) {
  char* bytes = nullptr;
  uint32_t length = 0;
  plist_to_bin(node, &bytes, &length);
  const bool before = bytes && length > kBinaryMagicLength + 1 &&
                      static_cast<uint8_t>(bytes[kBinaryMagicLength]) == 0x33 &&
                      (static_cast<uint8_t>(bytes[kBinaryMagicLength + 1]) & 0x80) != 0;
  if (bytes) plist_to_bin_free(bytes);
  return before;
}

// ---- Pre-scans: bound the work before the codec sees the bytes --------------

// The codec's XML reader takes time quadratic in a dictionary's entries (its
// binary reader does not); this bounds that work.
constexpr size_t kMaxXmlDictionaryEntries = 8192;

// Walks the tags of an XML document: depth of array/dict nesting, number of
// elements and entries per dictionary. Comments, CDATA, processing
// instructions and the doctype are skipped as an XML parser skips them.
bool prescanXml(const char* p, size_t n, const Limits& limits, Error* error) {
  auto find = [&](size_t from, const char* what) -> size_t {
    const size_t wl = std::strlen(what);
    if (n < wl) return std::string::npos;
    for (size_t i = from; i + wl <= n; ++i) {
      if (std::memcmp(p + i, what, wl) == 0) return i;
    }
    return std::string::npos;
  };
  auto startsWith = [&](size_t at, const char* what) {
    const size_t wl = std::strlen(what);
    return at + wl <= n && std::memcmp(p + at, what, wl) == 0;
  };
  auto isNameEnd = [](char c) {
    return c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
  };
  // XML has no NUL character, and the codec aborts on a key holding one.
  if (std::memchr(p, '\0', n)) return fail(error, kErrorMalformed, "XML property list holds a NUL byte");
  size_t depth = 0;
  size_t elements = 0;
  std::vector<size_t> keys;  // keys seen in each open container
  size_t i = 0;
  while (i < n) {
    const void* lt = std::memchr(p + i, '<', n - i);
    if (!lt) break;
    i = static_cast<size_t>(static_cast<const char*>(lt) - p);
    size_t end;
    if (startsWith(i, "<!--")) {
      end = find(i + 4, "-->");
      if (end == std::string::npos) return fail(error, kErrorMalformed, "unterminated XML comment");
      i = end + 3;
      continue;
    }
    if (startsWith(i, "<![CDATA[")) {
      end = find(i + 9, "]]>");
      if (end == std::string::npos) return fail(error, kErrorMalformed, "unterminated CDATA section");
      i = end + 3;
      continue;
    }
    if (startsWith(i, "<?")) {
      // The codec reads "?>" inside double quotes as part of the instruction.
      bool quoted = false;
      for (end = i + 2; end + 1 < n; ++end) {
        if (p[end] == '"') {
          quoted = !quoted;
        } else if (!quoted && p[end] == '?' && p[end + 1] == '>') {
          break;
        }
      }
      if (end + 1 >= n) return fail(error, kErrorMalformed, "unterminated XML declaration");
      i = end + 2;
      continue;
    }
    if (startsWith(i, "<!")) {
      // Double-quoted identifiers may hold '>' and '[', as the codec reads them.
      size_t gt = i + 2;
      bool quoted = false;
      bool subset = false;
      for (; gt < n; ++gt) {
        if (p[gt] == '"') {
          quoted = !quoted;
        } else if (quoted) {
          continue;
        } else if (p[gt] == '[') {
          subset = true;
        } else if (p[gt] == ']') {
          subset = false;
        } else if (p[gt] == '>' && !subset) {
          break;
        }
      }
      if (gt >= n) return fail(error, kErrorMalformed, "unterminated doctype");
      i = gt + 1;
      continue;
    }
    const bool closing = startsWith(i, "</");
    size_t nameStart = i + (closing ? 2 : 1);
    size_t nameEnd = nameStart;
    while (nameEnd < n && !isNameEnd(p[nameEnd])) ++nameEnd;
    std::string_view name(p + nameStart, nameEnd - nameStart);
    // Find the end of the tag, stepping over quoted attribute values.
    size_t j = nameEnd;
    char quote = 0;
    for (; j < n; ++j) {
      if (quote) {
        if (p[j] == quote) quote = 0;
      } else if (p[j] == '"' || p[j] == '\'') {
        quote = p[j];
      } else if (p[j] == '>') {
        break;
      }
    }
    if (j >= n) return fail(error, kErrorMalformed, "unterminated XML tag");
    const bool selfClosing = j > nameStart && p[j - 1] == '/';
    const bool container = name == "array" || name == "dict";
    if (closing) {
      if (container && depth > 0) {
        --depth;
        keys.pop_back();
      }
    } else {
      if (++elements > limits.elements) return fail(error, kErrorTooLarge, "property list has too many elements");
      if (name == "key" && !keys.empty() && ++keys.back() > kMaxXmlDictionaryEntries) {
        return fail(error, kErrorTooLarge, "XML dictionary has too many entries");
      }
      if (container && !selfClosing) {
        if (++depth > kMaxDepth) return fail(error, kErrorTooDeep, "property list nesting is too deep");
        keys.push_back(0);
      }
    }
    i = j + 1;
  }
  return true;
}

// ---- Decoding -------------------------------------------------------------

// Builds the value tree in one pass over the codec's nodes, visiting each
// child through the containers' iterators (indexing an array walks it from its
// head). The limits are checked again while building.
struct Converter {
  Error* error;
  const Limits& limits;
  size_t count = 0;
  uint64_t bytes = 0;

  bool addBytes(uint64_t n) {
    bytes += n;
    if (bytes <= limits.expandedBytes) return true;
    return fail(error, kErrorTooLarge, "property list expands to too many bytes");
  }

  ValueRef convert(plist_t node, size_t depth) {
    if (++count > limits.elements) {
      fail(error, kErrorTooLarge, "property list has too many elements");
      return nullptr;
    }
    switch (plist_get_node_type(node)) {
      case PLIST_DICT: {
        if (depth >= kMaxDepth) return tooDeep();
        ValueRef dict = Value::dictionary();
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        if (!it) return malformed("dictionary could not be read");
        ValueRef result = dict;
        for (;;) {
          plist_t child = nullptr;
          // Keys are fetched from their node after a type check: the codec
          // asserts (aborts) on a key node of another type.
          plist_dict_next_item(node, it, nullptr, &child);
          if (!child) break;
          plist_t keyNode = plist_dict_item_get_key(child);
          if (!keyNode || plist_get_node_type(keyNode) != PLIST_KEY) {
            fail(error, kErrorMalformed, "dictionary key is not a string");
            result = nullptr;
            break;
          }
          char* key = nullptr;
          plist_get_key_val(keyNode, &key);
          std::unique_ptr<char, decltype(&std::free)> keyHold(key, &std::free);
          if (!key || !Value::isValidUtf8(key)) {
            fail(error, kErrorInvalidUtf8, "dictionary key is not valid UTF-8");
            result = nullptr;
            break;
          }
          if (!addBytes(std::strlen(key))) {
            result = nullptr;
            break;
          }
          ValueRef v = convert(child, depth + 1);
          if (!v) {
            result = nullptr;
            break;
          }
          dict->setEntry(key, std::move(v));
        }
        std::free(it);
        return result;
      }
      case PLIST_ARRAY: {
        if (depth >= kMaxDepth) return tooDeep();
        ValueRef array = Value::array();
        plist_array_iter raw = nullptr;
        plist_array_new_iter(node, &raw);
        if (!raw) return malformed("array could not be read");
        std::unique_ptr<void, decltype(&std::free)> it(raw, &std::free);
        for (;;) {
          plist_t child = nullptr;
          plist_array_next_item(node, it.get(), &child);
          if (!child) break;
          ValueRef v = convert(child, depth + 1);
          if (!v) return nullptr;
          array->append(std::move(v));
        }
        return array;
      }
      case PLIST_STRING: {
        uint64_t len = 0;
        const char* s = plist_get_string_ptr(node, &len);
        if (!addBytes(len)) return nullptr;
        // Up to the first NUL, as the binary reader keeps a string.
        ValueRef v = s ? Value::string(std::string_view(s, strnlen(s, static_cast<size_t>(len)))) : Value::string("");
        if (!v) fail(error, kErrorInvalidUtf8, "string is not valid UTF-8");
        return v;
      }
      case PLIST_DATA: {
        uint64_t len = 0;
        const char* d = plist_get_data_ptr(node, &len);
        if (!addBytes(len)) return nullptr;
        return Value::data(d, d ? static_cast<size_t>(len) : 0);
      }
      case PLIST_UINT: {
        uint64_t u = 0;
        plist_get_uint_val(node, &u);
        if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
          // The codec has one integer kind. A node made from the same bits as
          // a signed value compares equal only when it was read as signed.
          PlistPtr asSigned(plist_new_uint(u));
          if (!plist_compare_node_value(node, static_cast<plist_t>(asSigned.get()))) {
            fail(error, kErrorIntegerRange, "unsigned integer is larger than the 64-bit signed range");
            return nullptr;
          }
        }
        return Value::int64(static_cast<int64_t>(u));
      }
      case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return Value::float64(d);
      }
      case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return Value::boolean(b != 0);
      }
      case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // -2^31 seconds is the codec's mark of a date it could not convert (an
        // XML date beyond its range or unreadable; binary ones are checked in
        // the scan). A fraction outside a second cannot come from a real date.
        if (sec == std::numeric_limits<int32_t>::min() || usec <= -1000000 || usec >= 1000000) {
          fail(error, kErrorDateRange, "date is not finite or beyond 32-bit seconds");
          return nullptr;
        }
        // The codec splits a stored time into truncated seconds and the
        // magnitude of the fraction, so before 2001 the fraction counts back.
        const double fraction = static_cast<double>(usec < 0 ? -usec : usec) / 1e6;
        const bool before2001 = sec < 0 || (sec == 0 && usec != 0 && codecDateIsBefore2001(node));
        return Value::date(before2001 ? sec - fraction : sec + fraction);
      }
      case PLIST_UID: {
        uint64_t ref = 0;
        plist_get_uid_val(node, &ref);
        if (ref > UINT32_MAX) return malformed("uid out of range");
        ValueRef dict = Value::dictionary();
        dict->setEntry("CF$UID", Value::int64(static_cast<int64_t>(ref)));
        return dict;
      }
      default:
        fail(error, kErrorUnsupportedKind, "property list holds a value of an unsupported kind");
        return nullptr;
    }
  }

  ValueRef tooDeep() {
    fail(error, kErrorTooDeep, "property list nesting is too deep");
    return nullptr;
  }
  ValueRef malformed(const char* what) {
    fail(error, kErrorMalformed, what);
    return nullptr;
  }
};

}  // namespace

bool encode(const Value& root, Format format, std::vector<uint8_t>& out, Error* error) {
  if (format == Format::Binary) return BinaryWriter::write(root, out, error);
  return XmlWriter::write(root, out, error);
}

bool encodeXmlWithCodec(const Value& root, std::vector<uint8_t>& out, Error* error) {
  PlistPtr node(toPlist(root, error));
  if (!node) return false;
  char* bytes = nullptr;
  uint32_t length = 0;
  plist_to_xml(static_cast<plist_t>(node.get()), &bytes, &length);
  if (!bytes || length == 0) {
    if (bytes) plist_to_xml_free(bytes);
    return fail(error, kErrorEncoder, "the property-list encoder produced no bytes");
  }
  out.assign(reinterpret_cast<uint8_t*>(bytes), reinterpret_cast<uint8_t*>(bytes) + length);
  plist_to_xml_free(bytes);
  return true;
}

namespace {

bool checkLength(const void* bytes, size_t length, Error* error) {
  if (length == 0 || !bytes) return fail(error, kErrorEmpty, "no property-list bytes");
  if (length > std::numeric_limits<uint32_t>::max()) return fail(error, kErrorTooLarge, "property list is too large");
  return true;
}

bool isBinary(const void* bytes, size_t length) {
  return length >= kBinaryMagicLength && std::memcmp(bytes, kBinaryMagic, kBinaryMagicLength) == 0;
}

// The codec's reader of either encoding, checked before and converted after.
ValueRef decodeThroughCodec(const uint8_t* p, size_t length, bool binary, Error* error, const Limits& limits) {
  plist_t raw = nullptr;
  if (binary) {
    if (!BinaryReader::check(p, length, limits, error)) return nullptr;
    plist_from_bin(reinterpret_cast<const char*>(p), static_cast<uint32_t>(length), &raw);
  } else {
    if (!prescanXml(reinterpret_cast<const char*>(p), length, limits, error)) return nullptr;
    plist_from_xml(reinterpret_cast<const char*>(p), static_cast<uint32_t>(length), &raw);
  }
  PlistPtr root(raw);
  if (!raw) {
    fail(error, kErrorMalformed,
         binary ? "bytes are not a valid binary property list" : "bytes are not a valid XML property list");
    return nullptr;
  }
  return Converter{error, limits}.convert(raw, 0);
}

}  // namespace

ValueRef decode(const void* bytes, size_t length, Error* error, Format* detected, const Limits& limits) {
  if (!checkLength(bytes, length, error)) return nullptr;
  const bool binary = isBinary(bytes, length);
  ValueRef value;
  if (binary) {
    value = BinaryReader::read(static_cast<const uint8_t*>(bytes), length, limits, error);
  } else {
    XmlReader reader(limits);
    StatusOr<ValueRef> read = reader.read(bytes, length);
    if (!read.ok()) {
      fail(error, reader.errorCode(), read.status().message());
      return nullptr;
    }
    value = std::move(read).value();
  }
  if (value && detected) *detected = binary ? Format::Binary : Format::Xml;
  return value;
}

ValueRef decodeXmlWithCodec(const void* bytes, size_t length, Error* error, const Limits& limits) {
  if (!checkLength(bytes, length, error)) return nullptr;
  if (isBinary(bytes, length)) {
    fail(error, kErrorMalformed, "bytes are a binary property list");
    return nullptr;
  }
  return decodeThroughCodec(static_cast<const uint8_t*>(bytes), length, false, error, limits);
}

ValueRef decodeBinaryWithCodec(const void* bytes, size_t length, Error* error, const Limits& limits) {
  if (!checkLength(bytes, length, error)) return nullptr;
  if (!isBinary(bytes, length)) {
    fail(error, kErrorMalformed, "bytes are not a binary property list");
    return nullptr;
  }
  return decodeThroughCodec(static_cast<const uint8_t*>(bytes), length, true, error, limits);
}

namespace {

// The decoded bytes of a file read, or its failure as readFile reports it.
ValueRef decodeRead(const StatusOr<std::vector<uint8_t>>& bytes, Error* error) {
  if (!bytes.ok()) {
    if (bytes.status().code() == StatusCode::kOutOfRange) {
      fail(error, kErrorTooLarge, bytes.status().message());
      return nullptr;
    }
    if (error) {
      // The posix domain keeps an errno-like code for its callers.
      const StatusCode code = bytes.status().code();
      error->code = code == StatusCode::kNotFound           ? ENOENT
                    : code == StatusCode::kPermissionDenied ? EACCES
                    : code == StatusCode::kInvalidArgument  ? EINVAL
                                                            : EIO;
      error->domain = "posix";
      error->description = bytes.status().message();
    }
    return nullptr;
  }
  return decode(bytes->data(), bytes->size(), error);
}

}  // namespace

ValueRef readFile(const std::string& path, Error* error) { return decodeRead(files::readAll(path, kMaxFileBytes), error); }

ValueRef readFileBeneath(const std::string& folder, const std::string& relative, Error* error) {
  return decodeRead(files::readBeneath(folder, relative, kMaxFileBytes), error);
}

}  // namespace plat::plist
