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
constexpr size_t kBinaryTrailerLength = 32;

bool fail(Error* error, long code, std::string description) { return reportError(error, code, std::move(description)); }

struct PlistFree {
  void operator()(void* p) const { plist_free(static_cast<plist_t>(p)); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// ---- Encoding (XML; binary is BinaryWriter's) ---------------------------------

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
        if (key.find('\0') != std::string::npos) {
          fail(error, kErrorNulInString, "dictionary key holds a NUL character");
          return nullptr;
        }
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
      // The codec takes C strings; a NUL would silently cut the text.
      if (v.str().find('\0') != std::string::npos) {
        fail(error, kErrorNulInString, "string holds a NUL character");
        return nullptr;
      }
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
      const double d = v.dateValue();
      // The codec holds dates as 32-bit seconds plus microseconds, and reads
      // back -2^31 seconds as its mark of a date it could not convert.
      if (!std::isfinite(d) || d <= static_cast<double>(std::numeric_limits<int32_t>::min()) ||
          d >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
        fail(error, kErrorDateRange, "date is outside the range the encoder supports");
        return nullptr;
      }
      double whole = std::floor(d);
      auto usec = static_cast<int32_t>(std::llround((d - whole) * 1e6));
      if (usec >= 1000000) {
        whole += 1;
        usec -= 1000000;
      }
      return plist_new_date(static_cast<int32_t>(whole), usec);
    }
    case Kind::Null:
    case Kind::Set:
    case Kind::Error:
    case Kind::Object:
      fail(error, kErrorUnsupportedKind,
           std::string("a ") + kindName(v.kind()) + " value has no property-list form");
      return nullptr;
  }
  fail(error, kErrorUnsupportedKind, "unknown value kind");
  return nullptr;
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

// Writers share only leaves (strings, numbers, dates, data), each reference
// costing at least a byte, so a real file expands to about one value per byte.
// Beyond this many per byte (past a small floor) the sharing is a bomb: a few
// hundred bytes would otherwise expand to the whole element bound.
constexpr uint64_t kElementsPerByte = 8;
constexpr uint64_t kElementFloor = 4096;

// The seconds of a date the codec converts without overflow: it truncates to
// 32 bits and reads back -2^31 as its mark of a failed conversion.
bool dateInRange(double seconds) {
  return seconds > -2147483648.0 && seconds < 2147483648.0;  // false for NaN
}

// Checks the structure of a binary property list: trailer, offset table,
// every object's extent, references, cycles, nesting depth, dates, and the
// number of values and bytes the tree expands to (shared references count once
// per use, so a small file cannot expand into a huge tree).
class BinaryScan {
 public:
  BinaryScan(const uint8_t* p, size_t n, const Limits& limits, Error* error)
      : p_(p), n_(n), limits_(limits), error_(error) {}

  bool run() {
    if (n_ < kBinaryMagicLength + kBinaryTrailerLength) return bad("binary property list is truncated");
    const uint8_t* t = p_ + n_ - kBinaryTrailerLength;
    offsetSize_ = t[6];
    refSize_ = t[7];
    const uint64_t count = be(t + 8, 8);
    const uint64_t top = be(t + 16, 8);
    tableOffset_ = be(t + 24, 8);
    if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) {
      return bad("binary property list has invalid integer sizes");
    }
    const uint64_t tableSpace = n_ - kBinaryTrailerLength;
    if (count == 0 || top >= count || tableOffset_ < kBinaryMagicLength || tableOffset_ > tableSpace ||
        count > (tableSpace - tableOffset_) / offsetSize_) {
      return bad("binary property list has an invalid offset table");
    }
    count_ = static_cast<size_t>(count);
    elementBound_ = std::min<uint64_t>(limits_.elements, kElementFloor + kElementsPerByte * n_);
    state_.assign(count_, 0);
    height_.assign(count_, 0);
    size_.assign(count_, 0);
    bytes_.assign(count_, 0);
    return visit(static_cast<size_t>(top), 0);
  }

 private:
  bool bad(const char* what) { return fail(error_, kErrorMalformed, what); }

  static uint64_t be(const uint8_t* q, size_t len) {
    uint64_t v = 0;
    for (size_t i = 0; i < len; ++i) v = (v << 8) | q[i];
    return v;
  }

  // Reads an object's element count: the low nibble, or a following integer.
  bool length(size_t& pos, unsigned info, uint64_t& out) const {
    if (info != 0xF) {
      out = info;
      return true;
    }
    if (pos >= tableOffset_) return false;
    const uint8_t m = p_[pos++];
    if ((m >> 4) != 0x1 || (m & 0xF) > 3) return false;
    const size_t bytes = size_t{1} << (m & 0xF);
    if (bytes > tableOffset_ - pos) return false;
    out = be(p_ + pos, bytes);
    pos += bytes;
    return true;
  }

  uint64_t offsetOf(size_t obj) const { return be(p_ + tableOffset_ + obj * offsetSize_, offsetSize_); }

  // A string without NUL characters: the codec aborts on keys that hold one.
  bool isKeyString(size_t obj) const {
    const uint64_t offset = offsetOf(obj);
    if (offset < kBinaryMagicLength || offset >= tableOffset_) return false;
    size_t pos = static_cast<size_t>(offset);
    const unsigned type = p_[pos] >> 4;
    const unsigned info = p_[pos] & 0xF;
    ++pos;
    uint64_t len = 0;
    if ((type != 0x5 && type != 0x6) || !length(pos, info, len)) return false;
    const size_t unit = type == 0x6 ? 2 : 1;
    if (len > (tableOffset_ - pos) / unit) return false;
    for (uint64_t i = 0; i < len; ++i) {
      const uint8_t* c = p_ + pos + i * unit;
      if (c[0] == 0 && (unit == 1 || c[1] == 0)) return false;
    }
    return unit == 1 || validUtf16(pos, len);
  }

  // Surrogates must pair up; the codec would silently drop a lone one.
  bool validUtf16(size_t pos, uint64_t units) const {
    for (uint64_t i = 0; i < units; ++i) {
      const unsigned u = (unsigned{p_[pos + 2 * i]} << 8) | p_[pos + 2 * i + 1];
      if (u >= 0xDC00 && u <= 0xDFFF) return false;
      if (u >= 0xD800 && u <= 0xDBFF) {
        if (i + 1 >= units) return false;
        const unsigned next = (unsigned{p_[pos + 2 * i + 2]} << 8) | p_[pos + 2 * i + 3];
        if (next < 0xDC00 || next > 0xDFFF) return false;
        ++i;
      }
    }
    return true;
  }

  bool visit(size_t obj, size_t containersAbove) {
    if (state_[obj] == 2) {
      if (containersAbove + height_[obj] > kMaxDepth) {
        return fail(error_, kErrorTooDeep, "property list nesting is too deep");
      }
      return add(size_[obj], bytes_[obj]);
    }
    if (state_[obj] == 1) return bad("binary property list refers to itself");
    state_[obj] = 1;

    const uint64_t offset = offsetOf(obj);
    if (offset < kBinaryMagicLength || offset >= tableOffset_) return bad("binary object offset out of range");
    size_t pos = static_cast<size_t>(offset);
    const uint8_t marker = p_[pos++];
    const unsigned type = marker >> 4;
    const unsigned info = marker & 0xF;
    const uint64_t room = tableOffset_ - pos;
    uint64_t len = 0;
    uint64_t ownBytes = 0;
    size_t refs = 0;
    switch (type) {
      case 0x0: break;  // null, booleans, fill
      case 0x1:
        if (info > 4 || (uint64_t{1} << info) > room) return bad("binary integer truncated");
        break;
      case 0x2:
        if (info < 2 || info > 3 || (uint64_t{1} << info) > room) return bad("binary real truncated");
        break;
      case 0x3: {
        if (info != 3 || 8 > room) return bad("binary date truncated");
        // Checked here: the codec's own conversion of such a date overflows.
        const uint64_t bits = be(p_ + pos, 8);
        double seconds = 0;
        std::memcpy(&seconds, &bits, sizeof seconds);
        if (!dateInRange(seconds)) {
          return fail(error_, kErrorDateRange, "binary date is not finite or beyond 32-bit seconds");
        }
        break;
      }
      case 0x4:
      case 0x5:
      case 0x6:
        if (!length(pos, info, len)) return bad("binary length truncated");
        if (type == 0x6 && len > (std::numeric_limits<uint64_t>::max() >> 1)) return bad("binary string too long");
        if ((type == 0x6 ? len * 2 : len) > tableOffset_ - pos) return bad("binary data or string truncated");
        if (type == 0x6 && !validUtf16(pos, len)) {
          return fail(error_, kErrorInvalidUtf8, "binary string holds an unpaired UTF-16 surrogate");
        }
        // A UTF-16 unit becomes up to three UTF-8 bytes.
        ownBytes = type == 0x6 ? len * 3 : len;
        break;
      case 0x8:
        if (info + 1u > room) return bad("binary uid truncated");
        break;
      case 0xA:
      case 0xC:
      case 0xD:
        if (!length(pos, info, len)) return bad("binary length truncated");
        // Elements may repeat one shared object, so only the bytes bound the count.
        if (len > tableOffset_) return bad("binary container truncated");
        refs = static_cast<size_t>(type == 0xD ? len * 2 : len);
        if (refs > (tableOffset_ - pos) / refSize_) return bad("binary container truncated");
        break;
      default: return bad("binary object of unknown type");
    }

    const bool container = type == 0xA || type == 0xC || type == 0xD;
    if (container && containersAbove + 1 > kMaxDepth) {
      return fail(error_, kErrorTooDeep, "property list nesting is too deep");
    }
    const uint64_t before = total_;
    const uint64_t bytesBefore = totalBytes_;
    size_t childHeight = 0;
    for (size_t r = 0; r < refs; ++r) {
      const uint64_t child = be(p_ + pos + r * refSize_, refSize_);
      if (child >= count_) return bad("binary object reference out of range");
      // The codec assumes dictionary keys are strings and aborts otherwise.
      if (type == 0xD && r < refs / 2 && !isKeyString(static_cast<size_t>(child))) {
        return bad("binary dictionary key is not a string without NUL characters");
      }
      if (!visit(static_cast<size_t>(child), containersAbove + 1)) return false;
      childHeight = std::max(childHeight, height_[child]);
    }
    if (!add(1, ownBytes)) return false;
    state_[obj] = 2;
    height_[obj] = container ? childHeight + 1 : 0;
    size_[obj] = total_ - before;
    bytes_[obj] = totalBytes_ - bytesBefore;
    return true;
  }

  bool add(uint64_t values, uint64_t bytes) {
    total_ += values;
    if (total_ > elementBound_) {
      return fail(error_, kErrorTooLarge,
                  total_ > limits_.elements ? "property list has too many elements"
                                            : "property list expands to too many elements for its size");
    }
    // Each term is below the input size and the running total stays within
    // the limit, so the sum cannot wrap.
    totalBytes_ += bytes;
    if (totalBytes_ > limits_.expandedBytes) {
      return fail(error_, kErrorTooLarge, "property list expands to too many bytes");
    }
    return true;
  }

  const uint8_t* p_;
  size_t n_;
  const Limits& limits_;
  Error* error_;
  unsigned offsetSize_ = 0;
  unsigned refSize_ = 0;
  uint64_t tableOffset_ = 0;
  size_t count_ = 0;
  uint64_t elementBound_ = 0;
  std::vector<uint8_t> state_;  // 0 unseen, 1 on the current path, 2 done
  std::vector<size_t> height_;  // container nesting below and including the object
  std::vector<uint64_t> size_;  // values in the expanded subtree
  std::vector<uint64_t> bytes_;  // string, key and data bytes in the expanded subtree
  uint64_t total_ = 0;
  uint64_t totalBytes_ = 0;
};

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
        ValueRef v = s ? Value::string(std::string_view(s, static_cast<size_t>(len))) : Value::string("");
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
        // (Within the second before 2001 the sign is lost in the codec.)
        const double fraction = static_cast<double>(usec < 0 ? -usec : usec) / 1e6;
        return Value::date(sec < 0 ? sec - fraction : sec + fraction);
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
    if (!BinaryScan(p, length, limits, error).run()) return nullptr;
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

ValueRef readFile(const std::string& path, Error* error) {
  StatusOr<std::vector<uint8_t>> bytes = files::readAll(path);
  if (!bytes.ok()) {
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

}  // namespace plat::plist
