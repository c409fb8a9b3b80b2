/*
 * Keeps typed values under string keys in one dictionary and moves them to and from property-list
 * files. The C-string overloads check the key and forward to the std::string ones. Those convert
 * with makeZf on the way in and fromZfType on the way out, and leave the dictionary work to the
 * Internal methods. A save encodes the dictionary, tries to read the bytes back and then writes
 * them. A load that fails although the file may hold useful data marks the path in unreadable_,
 * and saves to a marked path are refused until a later load clears the mark.
 */
#include "geofixd/Shared/GXNameValuePair.h"

#include <libxml/xmlwriter.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "geofixd/Shared/GXLogInterface.h"
#include "platform/files/Files.h"
#include "platform/plist/BinaryReader.h"
#include "platform/plist/Plist.h"

using plat::Kind;
using plat::Value;
using plat::ValueRef;

namespace {

// Kind identifier printed for a missing value.
constexpr unsigned long kNoKind = static_cast<unsigned long>(-1);

// Lets the log lines below name a kind even when the reference is null.
unsigned long kindOf(const ValueRef& v) { return v ? v->kindId() : kNoKind; }

// Handing a null pointer to %s is undefined, so names that may be null pass through here before
// they are logged.
const char* printable(const char* s) { return s ? s : "(null)"; }

// What loadFromFile would refuse (beyond the decoder's bounds) is not written:
// the next start would read an empty store, and its next write would drop
// every entry the old file held.
bool loadsBack(const std::vector<uint8_t>& data, bool binary, const char* path) {
  plat::plist::Error error;
  // Binary data goes through the reader's check with default limits, while XML is decoded in full
  // and the resulting tree dropped.
  const bool ok = binary ? plat::plist::BinaryReader::check(data.data(), data.size(), plat::plist::Limits{}, &error)
                         : plat::plist::decode(data.data(), data.size(), &error) != nullptr;
  if (!ok) GXLOG_ERROR("Not writing %s: it would not load back (%s)\n", printable(path), error.description.c_str());
  return ok;
}

// Every C-string-key operation goes through this: the key must be UTF-8.
bool keyFromCString(const char* key, std::string& out) {
  // The null test has to come first, because it keeps a null pointer away from the UTF-8 test. On
  // refusal out is untouched, and callers chain with && so that the string overload is not
  // reached.
  if (key != nullptr && Value::isValidUtf8(key)) {
    out = key;
    return true;
  }
  GXLOG_ERROR("could not create zf type for key %s\n", printable(key));
  return false;
}

// Numbers and booleans are separate kinds, so a stored true fails this test and each conversion
// decides for itself whether to accept booleans.
bool isNumber(const ValueRef& v) { return v && v->is(Kind::Number); }
bool isBoolean(const ValueRef& v) { return v && v->is(Kind::Boolean); }

// Reads a number in the given width: writes the converted value and returns
// exactness; lossy readings are reported.
template <typename W>
bool readNumber(const Value& v, W& out) {
  if (v.numberAs(out)) return true;
  GXLOG_ERROR("could not get value\n");
  return false;
}

// Signed outputs: a lossy reading still writes the converted value.
template <typename T, typename W>
bool signedFromZf(const ValueRef& value, T& out) {
  if (isBoolean(value)) {
    out = value->boolValue() ? 1 : 0;
    return true;
  }
  // False has two meanings in this function: here the value is no number and out is untouched,
  // while below it reports a lossy reading that has already overwritten out.
  if (!isNumber(value)) return false;
  W wide = 0;
  bool exact = readNumber(*value, wide);
  out = static_cast<T>(wide);
  return exact;
}

// Unsigned outputs: the low bits of a wider signed reading, no range test; a
// lossy reading leaves the output alone.
template <typename T, typename W>
bool unsignedFromZf(const ValueRef& value, T& out) {
  if (isBoolean(value)) {
    out = value->boolValue() ? 1 : 0;
    return true;
  }
  if (!isNumber(value)) return false;
  W wide = 0;
  if (!readNumber(*value, wide)) return false;
  // The cast keeps the low bits. For uint16_t read through int32_t, 70000 becomes 4464 (70000 -
  // 65536) and -1 becomes 65535, both answered with true.
  out = static_cast<T>(wide);
  return true;
}

// Also covers a wrapper that holds no reference at all.
bool validString(const GXZfString& s) { return s.ref && s.ref->is(Kind::String); }

// Gathers `value` (or its elements, when it is an array) after `into`.
void appendGathered(Value& into, const ValueRef& value) {
  // One level is unpacked: gathering [1, [2, 3]] appends two elements, 1 and the array [2, 3].
  if (value->is(Kind::Array)) {
    // A snapshot: `value` may be `into` itself.
    const Value::List elements = value->elements();
    for (const auto& e : elements) into.append(e);
  } else {
    into.append(value);
  }
}

// --- Printing helpers ---

// Secrets kept in settings are never printed.
const char* printableString(const std::string& key, const ValueRef& value) {
  // The value must be a String, since str() is read for every key that is not secret.
  return GXNameValuePair::isSecretKey(key) ? "<redacted>" : value->str().c_str();
}

// One line of printToString, cut to 255 characters like a 256-byte buffer.
template <typename... Args>
void appendLine(std::string& out, const char* format, Args... args) {
  char line[256];
  int n = std::snprintf(line, sizeof line, format, args...);
  if (n < 0) return;
  // snprintf answers the length the whole text would have had. For a 300-character line n is 300,
  // but the buffer holds 255 characters and a zero byte, so the minimum keeps the append inside
  // the buffer.
  out.append(line, std::min<size_t>(static_cast<size_t>(n), sizeof line - 1));
}

// Recurses through containers. Children of a dictionary follow its heading under their own keys,
// without the parent's name; array elements carry their index, so key "a" holding [1, 2] prints
// "a[0] = 1.000000" and "a[1] = 2.000000". An empty array prints nothing.
void printEntryToString(std::string& out, const std::string& key, const ValueRef& value) {
  const char* k = key.c_str();
  switch (value->kind()) {
    case Kind::Dictionary:
      appendLine(out, "%s = <dictionary (%ld entries)>:\n", k, static_cast<long>(value->size()));
      for (const auto& [childKey, child] : value->entries()) printEntryToString(out, childKey, child);
      break;
    case Kind::Array: {
      int i = 0;
      for (const auto& e : value->elements()) {
        printEntryToString(out, key + "[" + std::to_string(i) + "]", e);
        ++i;
      }
      break;
    }
    case Kind::String:
      appendLine(out, "%s = %s\n", k, printableString(key, value));
      break;
    case Kind::Boolean:
      appendLine(out, "%s = %d\n", k, value->boolValue() ? 1 : 0);
      break;
    case Kind::Number: {
      double d = 0;
      // Integers are read as double too, so 3 prints as 3.000000. A reading that fails gives no
      // line.
      if (GXNameValuePair::fromZfType(value, d)) appendLine(out, "%s = %0.6f\n", k, d);
      break;
    }
    default:
      appendLine(out, "%s = <unhandled value type %lu>\n", k, value->kindId());
      break;
  }
}

// The per-entry callback of printCSV.
void _printCSV_logKeyValue(const std::string& key, const ValueRef& value, const char* name) {
  const char* k = key.c_str();
  // Nesting shows in different columns. With name "S" and key "a", a dictionary {b: "x"} logs
  // dictionary "S->a" with key "b", while an array ["x"] logs dictionary "S" with key "S->a.0".
  switch (value->kind()) {
    case Kind::Dictionary: {
      const std::string nested = std::string(name) + "->" + key;
      for (const auto& [childKey, child] : value->entries())
        _printCSV_logKeyValue(childKey, child, nested.c_str());
      break;
    }
    case Kind::Array: {
      const std::string prefix = std::string(name) + "->" + key;
      long i = 0;
      for (const auto& e : value->elements()) {
        _printCSV_logKeyValue(prefix + "." + std::to_string(i), e, name);
        ++i;
      }
      break;
    }
    case Kind::String:
      GXLOG("Generic", kGXLogStatus, "dictionary, %s, key, %s, value, %s\n", name, k, printableString(key, value));
      break;
    case Kind::Number:
      // Stored floats keep their fraction with eight decimals; integers are shown as an int in
      // decimal and hexadecimal, so 255 appears as 255, 0x000000ff.
      if (value->isFloat()) {
        double d = 0;
        value->numberAs(d);
        GXLOG("Generic", kGXLogStatus, "dictionary, %s, key, %s, value, %.8lf\n", name, k, d);
      } else {
        // A lossy reading still holds the clamped value, which is what we show.
        int i = 0;
        GXNameValuePair::fromZfType(value, i);
        GXLOG("Generic", kGXLogStatus, "dictionary, %s, key, %s, value, %d, 0x%08x\n", name, k, i,
              static_cast<unsigned>(i));
      }
      break;
    case Kind::Boolean:
      GXLOG("Generic", kGXLogStatus, "dictionary, %s, key, %s, value, %d, [ZFBoolean]\n", name, k,
            value->boolValue() ? 1 : 0);
      break;
    case Kind::Date:
      GXLOG("Generic", kGXLogStatus, "dictionary, %s, key, %s, value, %.2lf, [ZFDate]\n", name, k,
            value->dateValue());
      break;
    default:
      GXLOG("Generic", kGXLogStatus, "dictionary, %s, key, %s, un-printable value\n", name, k);
      break;
  }
}

// Error domains may be empty, and the log line should still say something in that place.
const char* orUnknown(const std::string& s) { return s.empty() ? "unknown error" : s.c_str(); }

}  // namespace

// --- Free functions ---

ValueRef GXCreateZfType(const char* utf8) { return utf8 ? Value::string(utf8) : nullptr; }
// Makes the Boolean kind, not a number 0 or 1, so a bool keeps its type in the store and in the
// files.
ValueRef GXCreateZfType(bool value) { return Value::boolean(value); }
// Stored in the next wider signed type, because 65535 does not fit in an int16 value. The uint32_t
// overload uses int64 for the same reason.
ValueRef GXCreateZfType(uint16_t value) { return Value::int32(static_cast<int32_t>(value)); }
ValueRef GXCreateZfType(short value) { return Value::int16(value); }
ValueRef GXCreateZfType(uint32_t value) { return Value::int64(static_cast<int64_t>(value)); }
ValueRef GXCreateZfType(long long value) { return Value::int64(value); }
ValueRef GXCreateZfType(int value) { return Value::int32(value); }
ValueRef GXCreateZfType(long value) { return Value::int64(value); }
ValueRef GXCreateZfType(double value) { return Value::float64(value); }

ValueRef GXCopyZfDictionary(const GXNameValuePair& store) {
  // The copy is frozen, not the store's own dictionary, so the store can go on changing while the
  // caller holds a fixed picture of it.
  ValueRef copy = store.getDictionary()->copy();
  copy->freeze();
  return copy;
}

// --- Construction ---

GXNameValuePair::GXNameValuePair() : dictionary_(Value::dictionary()) {}

// Takes a copy in any case, so the caller's dictionary is not tied to the store. A value of
// another kind gives an empty store rather than an error.
GXNameValuePair::GXNameValuePair(const Value& dictionary)
    : dictionary_(dictionary.is(Kind::Dictionary) ? dictionary.copy() : Value::dictionary()) {}

GXNameValuePair::GXNameValuePair(ValueRef changeableDictionary) {
  if (changeableDictionary && changeableDictionary->is(Kind::Dictionary)) {
    // A changeable dictionary is adopted, not copied: a caller who keeps a reference shares it
    // with the store, and changes made through either show in both. A frozen one has to be copied,
    // because the store edits its dictionary in place.
    dictionary_ = changeableDictionary->isFrozen() ? changeableDictionary->copy() : std::move(changeableDictionary);
  } else {
    dictionary_ = Value::dictionary();
  }
}

// Copying the dictionary keeps the two stores from editing the same one. The marks in unreadable_
// are not carried over.
GXNameValuePair::GXNameValuePair(const GXNameValuePair& other) : dictionary_(other.dictionary_->copy()) {}

GXNameValuePair& GXNameValuePair::operator=(const GXNameValuePair& other) {
  // Assigning a store to itself skips the copy. The target's own marks in unreadable_ stay as they
  // were.
  if (this != &other) dictionary_ = other.dictionary_->copy();
  return *this;
}

GXNameValuePair::~GXNameValuePair() = default;

// --- Removal, keys ---

void GXNameValuePair::clear() { clearInternal(); }

void GXNameValuePair::remove(const char* key, int index) {
  std::string k;
  // A refused key removes nothing, and keyFromCString has already logged it.
  if (keyFromCString(key, k)) remove(k, index);
}

void GXNameValuePair::remove(const std::string& key, int index) { clearInternal(key, index); }

bool GXNameValuePair::getKeys(std::vector<std::string>& keys) const {
  // Old contents of keys are dropped first. The answer is true even for an empty store, which
  // yields an empty list.
  keys.clear();
  for (const auto& entry : dictionary_->entries()) keys.push_back(entry.first);
  return true;
}

bool GXNameValuePair::hasKey(const char* key) const {
  std::string k;
  return keyFromCString(key, k) && hasKey(k);
}

// Asks for presence alone, so a key holding an empty array is there although isEmpty answers true
// for it.
bool GXNameValuePair::hasKey(const std::string& key) const { return containsInternal(key); }

// --- Getters, C-string keys ---

#define GX_CKEY_GET(T)                                                        \
  bool GXNameValuePair::get(const char* key, T& out, int index) const {       \
    std::string k;                                                            \
    return keyFromCString(key, k) && get(k, out, index);                      \
  }

// One C-string getter for each type. Inside the macro k is a std::string, so the inner get picks
// the string-key overload and does not call itself.
GX_CKEY_GET(ValueRef)
GX_CKEY_GET(bool)
GX_CKEY_GET(uint16_t)
GX_CKEY_GET(short)
GX_CKEY_GET(uint32_t)
GX_CKEY_GET(long long)
GX_CKEY_GET(int)
GX_CKEY_GET(long)
GX_CKEY_GET(float)
GX_CKEY_GET(double)
GX_CKEY_GET(std::string)
GX_CKEY_GET(GXZfString)
GX_CKEY_GET(GXNameValuePair)
#undef GX_CKEY_GET

bool GXNameValuePair::get(const char* key, const char*& bytes, unsigned int& length, int index) const {
  std::string k;
  return keyFromCString(key, k) && get(k, bytes, length, index);
}

// --- Getters, string keys ---

bool GXNameValuePair::get(const std::string& key, ValueRef& out, int index) const {
  ValueRef v;
  // Hands out the stored node itself. For an array entry that is one element, the first for a
  // negative index; the array as a whole comes through the GXZfArray overload.
  if (!copyInternal(key, v, index)) return false;
  out = std::move(v);
  return true;
}

// These getters first pick the entry or array element and then convert it. A false answer does not
// promise an untouched out: the signed conversions write a lossy value, and the std::string one
// empties out when the kind does not match.
#define GX_KEY_GET(T)                                                         \
  bool GXNameValuePair::get(const std::string& key, T& out, int index) const { \
    ValueRef v;                                                               \
    return copyInternal(key, v, index) && fromZfType(v, out);                 \
  }

GX_KEY_GET(bool)
GX_KEY_GET(uint16_t)
GX_KEY_GET(short)
GX_KEY_GET(uint32_t)
GX_KEY_GET(long long)
GX_KEY_GET(int)
GX_KEY_GET(long)
GX_KEY_GET(double)
GX_KEY_GET(std::string)
GX_KEY_GET(GXNameValuePair)
#undef GX_KEY_GET

bool GXNameValuePair::get(const std::string& key, float& out, int index) const {
  ValueRef v;
  double d = 0;
  // Reads as double and narrows afterwards. Rounding in that last step is not reported, so a
  // stored 16777217 comes back as 16777216 with true.
  if (!copyInternal(key, v, index) || !fromZfType(v, d)) return false;
  out = static_cast<float>(d);
  return true;
}

bool GXNameValuePair::get(const std::string& key, GXZfString& out, int index) const {
  ValueRef v;
  if (!copyInternal(key, v, index)) return false;
  // No conversion is tried: a number or data value is refused here, although the std::string
  // getter would turn data into Base64 text.
  if (!v->is(Kind::String)) {
    GXLOG_ERROR("type IDs do not match for key %s - %lu vs %lu\n", key.c_str(), v->kindId(),
                static_cast<unsigned long>(Kind::String));
    return false;
  }
  out.ref = std::move(v);
  return true;
}

bool GXNameValuePair::get(const std::string& key, const char*& bytes, unsigned int& length, int index) const {
  // This reference ends with the call, so the bytes handed out are usable only as long as the
  // store, or someone else, still holds the value.
  ValueRef v;
  return copyInternal(key, v, index) && fromZfType(v, bytes, length);
}

bool GXNameValuePair::get(const std::string& key, GXZfArray& out) const {
  ValueRef v;
  // getInternal, not copyInternal, because the latter would pick an element out of the array. The
  // caller receives the stored array, not a copy of it.
  if (!getInternal(key, v)) return false;
  if (!v->is(Kind::Array)) {
    GXLOG_ERROR("type IDs do not match for key %s - %lu vs %lu\n", key.c_str(), v->kindId(),
                static_cast<unsigned long>(Kind::Array));
    return false;
  }
  out.ref = std::move(v);
  return true;
}

// --- Setters and inserts ---
//
// Each makes the value by the setter's type, refuses it when it cannot be
// made, and hands it to setInternal or insertInternal.

namespace {
// A null reference or the null kind is no value a store can hold.
ValueRef makeZf(const ValueRef& v) { return v && !v->is(Kind::Null) ? v : nullptr; }
// One overload for each setter type lets the macro below use a single call for all of them. A null
// result means that the value is refused.
ValueRef makeZf(const bool& v) { return GXCreateZfType(v); }
ValueRef makeZf(const uint16_t& v) { return GXCreateZfType(v); }
ValueRef makeZf(const short& v) { return GXCreateZfType(v); }
ValueRef makeZf(const uint32_t& v) { return GXCreateZfType(v); }
ValueRef makeZf(const long long& v) { return GXCreateZfType(v); }
ValueRef makeZf(const int& v) { return GXCreateZfType(v); }
ValueRef makeZf(const long& v) { return GXCreateZfType(v); }
ValueRef makeZf(const double& v) { return GXCreateZfType(v); }
// Without this overload a C string would convert to bool in preference to std::string, and the
// text would be stored as true. A null pointer gives null and is refused.
ValueRef makeZf(const char* const& v) { return GXCreateZfType(v); }
// Up to the first zero byte, as for a C string.
ValueRef makeZf(const std::string& v) { return GXCreateZfType(v.c_str()); }
ValueRef makeZf(const GXZfString& v) { return validString(v) ? v.ref : nullptr; }
// A store placed inside another goes in as a frozen copy, so later entries added to the original
// do not appear in the outer store.
ValueRef makeZf(const GXNameValuePair& v) { return GXCopyZfDictionary(v); }
}  // namespace

// set replaces whatever the key holds; insert gathers the old and new values into an array. In
// both, the value is made before the dictionary is touched, so a refused value leaves the old
// entry as it was.
#define GX_SETTERS(T)                                                              \
  bool GXNameValuePair::set(const char* key, const T& value) {                     \
    std::string k;                                                                 \
    return keyFromCString(key, k) && set(k, value);                                \
  }                                                                                \
  bool GXNameValuePair::set(const std::string& key, const T& value) {              \
    ValueRef v = makeZf(value);                                                    \
    if (!v) {                                                                      \
      GXLOG_ERROR("could not create zf type for key %s\n", key.c_str());           \
      return false;                                                                \
    }                                                                              \
    setInternal(key, v);                                                           \
    return true;                                                                   \
  }                                                                                \
  bool GXNameValuePair::insert(const char* key, const T& value) {                  \
    std::string k;                                                                 \
    return keyFromCString(key, k) && insert(k, value);                             \
  }                                                                                \
  bool GXNameValuePair::insert(const std::string& key, const T& value) {           \
    ValueRef v = makeZf(value);                                                    \
    if (!v) {                                                                      \
      GXLOG_ERROR("could not create zf type for key %s\n", key.c_str());           \
      return false;                                                                \
    }                                                                              \
    insertInternal(key, v);                                                        \
    return true;                                                                   \
  }

// The macro pastes text, so the argument char* const turns the parameter into const char* const&
// value, a reference to a pointer to constant characters, which matches the makeZf overload for C
// strings.
GX_SETTERS(ValueRef)
GX_SETTERS(bool)
GX_SETTERS(uint16_t)
GX_SETTERS(short)
GX_SETTERS(uint32_t)
GX_SETTERS(long long)
GX_SETTERS(int)
GX_SETTERS(long)
GX_SETTERS(double)
GX_SETTERS(char* const)
GX_SETTERS(std::string)
GX_SETTERS(GXZfString)
GX_SETTERS(GXNameValuePair)
#undef GX_SETTERS

// --- Counting ---

int GXNameValuePair::count() const { return countInternal(); }

int GXNameValuePair::count(const char* key) const {
  std::string k;
  // A refused key answers -1, the same as a key that is not there.
  return keyFromCString(key, k) ? count(k) : -1;
}

int GXNameValuePair::count(const std::string& key) const { return countInternal(key); }

// Less than one covers both 0 and -1, so with a key a missing entry and an empty array are both
// empty. A single value counts as 1, even an empty string or an empty dictionary.
bool GXNameValuePair::isEmpty() const { return count() < 1; }
bool GXNameValuePair::isEmpty(const char* key) const { return count(key) < 1; }
bool GXNameValuePair::isEmpty(const std::string& key) const { return count(key) < 1; }

// --- Property-list data ---

bool GXNameValuePair::serialize(std::vector<uint8_t>& out) const {
  return plat::plist::encode(*dictionary_, plat::plist::Format::Xml, out);
}

bool GXNameValuePair::serializeBinary(std::vector<uint8_t>& out) const {
  plat::plist::Error error;
  std::vector<uint8_t> bytes;
  // Encoding goes into a local buffer so that out keeps its contents on failure. Output without a
  // single byte counts as a failure too.
  if (!plat::plist::encode(*dictionary_, plat::plist::Format::Binary, bytes, &error) || bytes.empty()) {
    GXLOG_ERROR("could not write data, error code, %ld, error domain, %s\n", error.code,
                orUnknown(error.domain));
    return false;
  }
  out = std::move(bytes);
  return true;
}

bool GXNameValuePair::deserialize(const std::vector<uint8_t>& data) {
  plat::plist::Error error;
  ValueRef root = plat::plist::decode(data.data(), data.size(), &error);
  // Both refusals return before dictionary_ is assigned, so a failed call leaves the earlier
  // entries in place.
  if (!root) {
    GXLOG_ERROR("could not create intermediate property list - %ld (%s)\n", error.code,
                orUnknown(error.domain));
    return false;
  }
  // The store's contents are a dictionary; any other root is refused.
  if (!root->is(Kind::Dictionary)) {
    GXLOG_ERROR("property list root is of type %lu, not a dictionary (%lu)\n", root->kindId(),
                static_cast<unsigned long>(Kind::Dictionary));
    return false;
  }
  // decode() hands out a fresh tree with every container changeable, so
  // arrays from the file can be extended in place.
  dictionary_ = std::move(root);
  // Comes after the new tree is in place, so that whatever reacts to the change finds the new
  // contents.
  dataChanged();
  return true;
}

void GXNameValuePair::print() const {
  std::string text;
  printToString(text);
  // The text is an argument to %s and not the format itself, because keys and values may contain
  // percent signs.
  GXLOG("Direct", kGXLogStatus, "%s", text.c_str());
}

void GXNameValuePair::printToString(std::string& out) const {
  // The text replaces what out held; it is not appended.
  out.clear();
  if (!dictionary_ || dictionary_->size() == 0) {
    out = "<empty>\n";
    return;
  }
  for (const auto& [key, value] : dictionary_->entries()) printEntryToString(out, key, value);
}

// --- Merging ---

void GXNameValuePair::merge(const GXNameValuePair& other, bool replace) {
  // A snapshot: merging a store into itself changes the dictionary we walk.
  const Value::Dict entries = other.dictionary_->entries();
  for (const auto& [key, value] : entries) {
    // With a=1 here and a=2 in the other store, replacing leaves a=2 and inserting leaves a=[1,
    // 2]. Merging a store into itself without replacing turns a=[1, 2] into [1, 2, 1, 2].
    if (replace)
      setInternal(key, value);
    else
      insertInternal(key, value);
  }
  dataChanged();
}

// --- Files ---

bool GXNameValuePair::loadFromFile(const char* path) {
  const char* p = printable(path);
  // A file larger than any list the decoder takes is refused unread: a store
  // in another user's folder could otherwise make the daemon read gigabytes.
  plat::StatusOr<std::vector<uint8_t>> bytes =
      path ? plat::files::readAll(path, plat::plist::kMaxFileBytes)
           : plat::StatusOr<std::vector<uint8_t>>(plat::errnoStatus(EINVAL, "(null)"));
  // Forgets the result of an earlier load, so that the mark reflects this attempt alone.
  if (path) unreadable_.erase(path);
  if (!bytes.ok()) {
    clearInternal();
    // A missing file has no contents to lose, so its path stays writable. Any other read failure
    // marks the path, and mayWriteOver then blocks saves to it. The store is emptied in both
    // cases.
    if (bytes.status().code() == plat::StatusCode::kNotFound) {
      GXLOG("Generic", kGXLogStatus, "file %s does not exist... clearing, error, %s\n", p,
            bytes.status().message().c_str());
    } else {
      GXLOG_ERROR("Error reading file %s: %s\n", p, bytes.status().message().c_str());
      if (path) unreadable_.insert(path);
    }
    return false;
  }
  // Unlike a failed read, a failed parse does not empty the store: the entries held before the
  // call remain.
  if (!deserialize(*bytes)) {
    GXLOG_ERROR("could not deserialize property list from %s\n", p);
    // A corrupt file may be replaced; one beyond the reader's bounds holds
    // data that a later reader may still take.
    plat::plist::Error error;
    // deserialize does not pass its error on, so the bytes are decoded again to learn the code.
    // Data that decodes but has another root than a dictionary sets no mark. The path cannot be
    // null here, since a null path has already returned above.
    if (!plat::plist::decode(bytes->data(), bytes->size(), &error) && error.domain == "plat.plist" &&
        (error.code == plat::plist::kErrorTooDeep || error.code == plat::plist::kErrorTooLarge))
      unreadable_.insert(path);
    return false;
  }
  return true;
}

bool GXNameValuePair::mayWriteOver(const char* path) const {
  // A null path passes this test and is refused later by writeDataToFile, which logs it.
  if (!path || unreadable_.count(path) == 0) return true;
  GXLOG_ERROR("Not writing %s: it exists but could not be read, and its contents would be lost\n", path);
  return false;
}

bool GXNameValuePair::saveToFile(const char* path) {
  if (!mayWriteOver(path)) return false;
  std::vector<uint8_t> data;
  if (!serialize(data)) {
    GXLOG_ERROR("Could not serialize data for file %s\n", printable(path));
    return false;
  }
  // Checked before anything is written, so a refusal leaves the file on disk as it is.
  if (!loadsBack(data, false, path)) return false;
  return writeDataToFile(path, data, kGXNVPDataProtectionNone);
}

bool GXNameValuePair::saveToBinaryFile(const char* path, GXNVPDataProtection protection) {
  if (!mayWriteOver(path)) return false;
  std::vector<uint8_t> data;
  if (!serializeBinary(data)) {
    GXLOG_ERROR("Could not serialize data for file %s\n", printable(path));
    return false;
  }
  // The second argument must match the encoding used above: true selects the binary reader's
  // check, false the general decoder.
  if (!loadsBack(data, true, path)) return false;
  return writeDataToFile(path, data, protection);
}

bool GXNameValuePair::writeDataToFile(const char* path, const std::vector<uint8_t>& data,
                                      GXNVPDataProtection protection) const {
  // The path must name a file: not empty and not a folder path.
  const size_t len = path ? std::strlen(path) : 0;
  // A null path has been given length 0, and testing the length first keeps path[len - 1] from
  // reading in front of the string.
  if (len == 0 || path[len - 1] == '/') {
    GXLOG_ERROR("Could not create YSURL for file: %s\n", printable(path));
    return false;
  }
  if (protection != kGXNVPDataProtectionComplete &&
      protection != kGXNVPDataProtectionCompleteUntilFirstUserAuthentication)
    protection = kGXNVPDataProtectionNone;
  // Linux has no protection classes yet: every class is written with the
  // ordinary mode.
  (void)protection;
  if (!plat::files::writeAtomically(path, data.data(), data.size(), 0644).ok()) {
    GXLOG_ERROR("Could not write data to disk %s\n", path);
    return false;
  }
  return true;
}

// --- Internal operations ---

void GXNameValuePair::dataChanged() {}

// Counts top-level keys: an array of five elements under one key adds one.
int GXNameValuePair::countInternal() const { return static_cast<int>(dictionary_->size()); }

int GXNameValuePair::countInternal(const std::string& key) const {
  ValueRef v;
  // Minus one tells a missing key from an empty array, which answers 0.
  if (!getInternal(key, v)) return -1;
  return v->is(Kind::Array) ? static_cast<int>(v->size()) : 1;
}

void GXNameValuePair::clearInternal() {
  std::vector<std::string> keys;
  getKeys(keys);
  // The keys are collected beforehand because removing entries would disturb a walk over the same
  // dictionary. Entries are removed from the existing dictionary instead of swapping in a new one,
  // so anyone who shares it sees it emptied.
  for (const auto& k : keys) dictionary_->removeEntry(k);
  dataChanged();
}

void GXNameValuePair::clearInternal(const std::string& key, int index) {
  // A negative index means the whole entry, whatever its kind.
  if (index < 0) {
    removeInternal(key);
    return;
  }
  ValueRef v;
  if (!getInternal(key, v)) return;
  if (v->is(Kind::Array)) {
    const size_t size = v->size();
    if (static_cast<size_t>(index) >= size) {
      GXLOG_ERROR("key %s does not have element %d in array of size %ld\n", key.c_str(), index,
                  static_cast<long>(size));
      return;
    }
    // The index has been checked, so a refusal here comes from a frozen array. Removing the last
    // element leaves an empty array under the key: hasKey stays true and count answers 0.
    if (!v->removeAt(static_cast<size_t>(index))) {
      // A frozen array (set from a frozen value): replace it by a changed copy.
      ValueRef copy = v->copy();
      copy->removeAt(static_cast<size_t>(index));
      setInternal(key, copy);
    }
    dataChanged();
    return;
  }
  // A single value behaves like a list of one, so index 0 removes the entry and a higher index is
  // an error.
  if (index == 0) {
    removeInternal(key);
    return;
  }
  GXLOG_ERROR("key %s does not have element %d in non-array type %lu\n", key.c_str(), index, v->kindId());
}

void GXNameValuePair::removeInternal(const std::string& key) {
  dictionary_->removeEntry(key);
  // Reported even when the key was not there to be removed.
  dataChanged();
}

void GXNameValuePair::setInternal(const std::string& key, const ValueRef& value) {
  // Replaces the entry whole, arrays included; gathering is left to insertInternal.
  dictionary_->setEntry(key, value);
  dataChanged();
}

bool GXNameValuePair::copyInternal(const std::string& key, ValueRef& out, int index) const {
  ValueRef v;
  if (!getInternal(key, v)) return false;
  if (v->is(Kind::Array)) {
    // A negative index means the first element. For [10, 20, 30], -1 and 0 both give 10, 2 gives
    // 30, and 3 is logged and answers false. An empty array fails for every index.
    const int i = index < 0 ? 0 : index;
    if (static_cast<size_t>(i) < v->size()) {
      out = v->elements()[static_cast<size_t>(i)];
      return true;
    }
    GXLOG_ERROR("specified index is out of range for key %s (%d of %ld)\n", key.c_str(), i,
                static_cast<long>(v->size()));
    return false;
  }
  // A single value answers to 0 and to negative indexes. The reference is passed on without
  // copying the value, despite the method's name.
  if (index <= 0) {
    out = std::move(v);
    return true;
  }
  GXLOG_ERROR("specified index %d not applicable to type %lu for key %s\n", index, v->kindId(), key.c_str());
  return false;
}

bool GXNameValuePair::getInternal(const std::string& key, ValueRef& out) const {
  ValueRef v = dictionary_->entry(key);
  // A missing key is an ordinary answer and is not logged; out stays untouched.
  if (!v) return false;
  out = std::move(v);
  return true;
}

bool GXNameValuePair::containsInternal(const std::string& key) const { return dictionary_->entry(key) != nullptr; }

void GXNameValuePair::insertInternal(const std::string& key, const ValueRef& value) {
  ValueRef current;
  // Inserting 1, 2 and 3 under a new key leaves 1, then [1, 2], then [1, 2, 3]. Inserting the
  // array [2, 3] after a single 1 also gives [1, 2, 3], because appendGathered unpacks it.
  if (!getInternal(key, current)) {
    // A first insert stores the value as it is: no array.
    setInternal(key, value);
  } else if (current->is(Kind::Array) && !current->isFrozen()) {
    // Grows the stored array in place, so holders of that array, such as a caller of the GXZfArray
    // getter, see the new element.
    appendGathered(*current, value);
  } else {
    // A single value, or an array we may not change: a new array of the old
    // value(s) followed by the new.
    ValueRef gathered = Value::array();
    // The old values must go in first to keep the order of insertion. A frozen array is unpacked
    // here, so its elements do not end up nested.
    appendGathered(*gathered, current);
    appendGathered(*gathered, value);
    setInternal(key, gathered);
  }
  // Needed for the branch that appends in place, which does not pass through setInternal; the
  // other two have reported once already.
  dataChanged();
}

// --- Static conversions ---

bool GXNameValuePair::fromZfType(const ValueRef& value, bool& out) {
  if (isBoolean(value)) {
    out = value->boolValue();
    return true;
  }
  if (!isNumber(value)) return false;
  double d = 0;
  // The exactness answer is ignored because only zero or not zero matters: 0.5 gives true, and a
  // large integer rounded to double is still not zero.
  value->numberAs(d);
  out = d != 0;
  return true;
}

bool GXNameValuePair::fromZfType(const ValueRef& value, uint16_t& out) {
  // The wider signed type mirrors GXCreateZfType, so 65535 stored from a uint16_t is read back
  // unchanged.
  return unsignedFromZf<uint16_t, int32_t>(value, out);
}
bool GXNameValuePair::fromZfType(const ValueRef& value, short& out) {
  return signedFromZf<short, int16_t>(value, out);
}
bool GXNameValuePair::fromZfType(const ValueRef& value, uint32_t& out) {
  // Read through 64 bits for the same reason: 4294967295 would not fit in a signed 32-bit reading.
  return unsignedFromZf<uint32_t, int64_t>(value, out);
}
bool GXNameValuePair::fromZfType(const ValueRef& value, long long& out) {
  return signedFromZf<long long, int64_t>(value, out);
}
bool GXNameValuePair::fromZfType(const ValueRef& value, int& out) {
  return signedFromZf<int, int32_t>(value, out);
}
bool GXNameValuePair::fromZfType(const ValueRef& value, long& out) {
  return signedFromZf<long, int64_t>(value, out);
}

bool GXNameValuePair::fromZfType(const ValueRef& value, double& out) {
  // Booleans are refused here, unlike in the integer and bool conversions, and the mismatch is
  // logged.
  if (!isNumber(value)) {
    GXLOG_ERROR("type IDs do not match - %lu vs %lu\n", kindOf(value), static_cast<unsigned long>(Kind::Number));
    return false;
  }
  return readNumber(*value, out);
}

bool GXNameValuePair::fromZfType(const ValueRef& value, std::string& out) {
  if (value && value->is(Kind::String)) {
    // Strings of the value model are valid UTF-8 by construction.
    out = value->str();
    return true;
  }
  if (value && value->is(Kind::Data)) {
    const auto& bytes = value->bytes();
    std::string text;
    // Data is given as Base64 text: the bytes 1, 2, 3 become "AQID". If encoding fails, out keeps
    // its old text, whereas a value of another kind empties it below.
    if (!encodeBase64(bytes.data(), bytes.size(), text)) {
      GXLOG_ERROR("can't convert %u data bytes\n", static_cast<unsigned>(bytes.size()));
      return false;
    }
    out = std::move(text);
    return true;
  }
  GXLOG_ERROR("type IDs do not match - %lu\n", kindOf(value));
  out.clear();
  return false;
}

bool GXNameValuePair::fromZfType(const ValueRef& value, GXNameValuePair& out) {
  if (!value || !value->is(Kind::Dictionary)) {
    GXLOG_ERROR("type IDs do not match - %lu vs %lu\n", kindOf(value), static_cast<unsigned long>(Kind::Dictionary));
    return false;
  }
  // A copy, so changes made through out do not reach the value it came from.
  out.dictionary_ = value->copy();
  out.dataChanged();
  return true;
}

bool GXNameValuePair::fromZfType(const ValueRef& value, const char*& bytes, unsigned int& length) {
  if (!value || !value->is(Kind::Data)) {
    GXLOG_ERROR("type IDs do not match - %lu vs %lu\n", kindOf(value), static_cast<unsigned long>(Kind::Data));
    return false;
  }
  const auto& b = value->bytes();
  // Points into the value's own bytes. The caller must not free them and must go by length, since
  // no terminating zero is added.
  bytes = reinterpret_cast<const char*>(b.data());
  length = static_cast<unsigned int>(b.size());
  return true;
}

std::string GXNameValuePair::stringFromZfType(const ValueRef& value) {
  std::string s;
  // A value that cannot be converted gives the same empty string as a stored empty one; callers
  // who need to tell them apart use fromZfType.
  return fromZfType(value, s) ? s : std::string();
}

// --- Text forms ---

bool GXNameValuePair::encodeBase64(const void* bytes, unsigned long length, std::string& out) {
  // libxml2's writer takes an int length.
  if (length > static_cast<unsigned long>(INT_MAX) || (bytes == nullptr && length > 0)) return false;
  // The writer does not own this buffer, so both have to be released separately on every way out.
  xmlBufferPtr buffer = xmlBufferCreate();
  if (buffer == nullptr) return false;
  xmlTextWriterPtr writer = xmlNewTextWriterMemory(buffer, 0);
  if (writer == nullptr) {
    xmlBufferFree(buffer);
    return false;
  }
  // Length 0 skips the writer and succeeds with empty text, which is also the one case where a
  // null pointer is accepted.
  bool ok = length == 0 ||
            xmlTextWriterWriteBase64(writer, static_cast<const char*>(bytes), 0, static_cast<int>(length)) >= 0;
  // The writer collects output of its own, so without the flush the buffer could lack part of the
  // text when it is read below.
  if (ok) ok = xmlTextWriterFlush(writer) >= 0;
  if (ok) {
    const char* text = reinterpret_cast<const char*>(xmlBufferContent(buffer));
    const int textLength = xmlBufferLength(buffer);
    // The text belongs to the buffer and has to be copied before the buffer is freed.
    out.assign(text ? text : "", text ? static_cast<size_t>(textLength) : 0);
    GXLOG("Generic", kGXLogStatus, "processed %p %d to (%s)\n", static_cast<const void*>(out.c_str()), textLength,
          out.c_str());
  }
  // The writer goes first, because closing it may still write into the buffer.
  xmlFreeTextWriter(writer);
  xmlBufferFree(buffer);
  return ok;
}

// The whole key is compared, with case. Another setting is hidden by printableString only once its
// exact key is listed here.
bool GXNameValuePair::isSecretKey(std::string_view key) { return key == "Password" || key == "TransitManifestKey"; }

// Uses the layout of printEntryToString with a leading tab, but logs each line directly instead of
// building a string. The context is handed down the recursion and not otherwise used.
void GXNameValuePair::printKeyValue(const std::string& key, const ValueRef& value, void* context) {
  const char* k = key.c_str();
  switch (value->kind()) {
    case Kind::Dictionary:
      GXLOG("Direct", kGXLogStatus, "\t%s = <dictionary (%ld entries)>:\n", k, static_cast<long>(value->size()));
      for (const auto& [childKey, child] : value->entries()) printKeyValue(childKey, child, context);
      break;
    case Kind::Array: {
      int i = 0;
      for (const auto& e : value->elements()) {
        printKeyValue(key + "[" + std::to_string(i) + "]", e, context);
        ++i;
      }
      break;
    }
    case Kind::String:
      GXLOG("Direct", kGXLogStatus, "\t%s = %s\n", k, printableString(key, value));
      break;
    case Kind::Boolean:
      GXLOG("Direct", kGXLogStatus, "\t%s = %d\n", k, value->boolValue() ? 1 : 0);
      break;
    case Kind::Number: {
      double d = 0;
      if (fromZfType(value, d)) GXLOG("Direct", kGXLogStatus, "\t%s = %0.6f\n", k, d);
      break;
    }
    default:
      GXLOG("Direct", kGXLogStatus, "\t%s = <unhandled value type %lu>\n", k, value->kindId());
      break;
  }
}

void GXNameValuePair::printCSV(const char* name) const {
  // A null name is shown as "(null)", also inside the nested names that _printCSV_logKeyValue
  // builds from it.
  const char* n = printable(name);
  if (!dictionary_) {
    GXLOG("Generic", kGXLogStatus, "dictionary, %s, NULL\n", n);
    return;
  }
  for (const auto& [key, value] : dictionary_->entries()) _printCSV_logKeyValue(key, value, n);
}
