// GXNameValuePair: the daemon's typed key/value store.
//
// A store keeps a dictionary of platform values (plat::Value) under UTF-8
// string keys and offers, for each value type of the program, a getter, a
// setter and an insert that gathers several values under one key into an
// array, plus removal, counting, merging, key listing, property-list data and
// files, and printed forms for the log.
//
// Contract:
// - A key holds one value or an array. The index argument of get and remove
//   addresses array elements; -1 means "no index" (a get reads the first
//   element of an array, a remove removes the whole key).
// - Getters return true only when the key exists, the index addresses a value
//   and that value converts exactly to the requested type. Lossy reads of
//   short, long long, int, long and double still write the converted value
//   (truncated toward zero); every other failed get leaves its output alone,
//   except the std::string getter, which empties its output on a kind mismatch.
// - uint16_t and uint32_t reads take the low bits of a 32- or 64-bit reading
//   without a range test: a stored -1 reads as 65535 and 4294967295.
// - Setters and inserts return false only when the value cannot be made (a
//   C string that is not UTF-8, a null value); the key then stays as it was.
// - Failures that carry a message are reported through GXLOG_ERROR.
// - Every typed operation reaches the storage only through the internal
//   virtual operations at the end of the class (setInternal, getInternal, ...),
//   each change ending in dataChanged(). A subclass that overrides those moves
//   the storage (preferences) or watches changes (persistent stores) without
//   touching the typed layer. dataChanged may run more than once per public
//   operation.
// - The value, string, array and data getters hand out the stored object
//   itself (shared, not copied); the shared reference keeps it alive even when
//   the key changes later. Copies of stores (copy construction, assignment,
//   the GXNameValuePair setter, insert and getter) are top-level: containers
//   held under keys are shared between source and copy.
// - No lock and no thread affinity: the owner serialises every access.
//
// Types of this interface:
// - "a value" is a plat::ValueRef (never null inside a store);
// - GXZfString is a handle on a string value, GXZfArray on an array value:
//   both are plat::ValueRef underneath and exist so that the string-value and
//   array overloads are distinct from the plain value ones;
// - the slot for 64-bit integers is `long long`; on LP64 Linux int64_t is
//   `long`, which has its own overloads with the same meaning, so callers
//   passing int64_t land on those;
// - property-list data is a std::vector<uint8_t>.
//
// Example:
//   GXNameValuePair nvp;
//   nvp.set("LogFileLevel", 3);
//   nvp.insert("Hosts", std::string("a"));
//   nvp.insert("Hosts", std::string("b"));          // "Hosts" = ["a", "b"]
//   int level = 2;                                    // caller's default
//   nvp.get("LogFileLevel", level, -1);
//   std::string second;
//   nvp.get("Hosts", second, 1);
//   nvp.saveToBinaryFile(path.c_str(), kGXNVPDataProtectionNone);
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "geofixd/Shared/GXNVPDataProtection.h"
#include "platform/value/Value.h"

// A string value of the value model (kind String), shared by reference.
struct GXZfString {
  plat::ValueRef ref;
};

// An array value of the value model (kind Array), shared by reference.
struct GXZfArray {
  plat::ValueRef ref;
};

class GXNameValuePair {
 public:
  // An empty store.
  GXNameValuePair();
  // A store that starts with a changeable copy of the dictionary's entries.
  // Anything but a dictionary gives an empty store.
  explicit GXNameValuePair(const plat::Value& dictionary);
  // Adopts the caller's changeable dictionary: both see each other's changes.
  // A frozen dictionary cannot be shared for writing and is copied instead;
  // a null value or a non-dictionary gives an empty store.
  explicit GXNameValuePair(plat::ValueRef changeableDictionary);
  // A changeable top-level copy of the other store's dictionary.
  GXNameValuePair(const GXNameValuePair& other);
  // Self-assignment does nothing; otherwise takes a changeable copy.
  GXNameValuePair& operator=(const GXNameValuePair& other);
  // Exchanges the two stores' dictionaries, copying nothing.
  void swap(GXNameValuePair& other) noexcept { dictionary_.swap(other.dictionary_); }

  // --- Virtual operations, in table order. ---

  virtual ~GXNameValuePair();

  virtual void clear();

  virtual void remove(const char* key, int index);
  virtual void remove(const std::string& key, int index);

  // Empties `keys`, then appends every key in the dictionary's order. Always true.
  virtual bool getKeys(std::vector<std::string>& keys) const;

  virtual bool hasKey(const char* key) const;
  virtual bool hasKey(const std::string& key) const;

  virtual bool get(const char* key, plat::ValueRef& out, int index) const;
  virtual bool get(const char* key, bool& out, int index) const;
  virtual bool get(const char* key, uint16_t& out, int index) const;
  virtual bool get(const char* key, short& out, int index) const;
  virtual bool get(const char* key, uint32_t& out, int index) const;
  virtual bool get(const char* key, long long& out, int index) const;
  virtual bool get(const char* key, int& out, int index) const;
  virtual bool get(const char* key, long& out, int index) const;
  virtual bool get(const char* key, float& out, int index) const;
  virtual bool get(const char* key, double& out, int index) const;
  virtual bool get(const char* key, std::string& out, int index) const;
  virtual bool get(const char* key, GXZfString& out, int index) const;
  virtual bool get(const char* key, const char*& bytes, unsigned int& length, int index) const;
  virtual bool get(const char* key, GXNameValuePair& out, int index) const;

  virtual bool get(const std::string& key, plat::ValueRef& out, int index) const;
  virtual bool get(const std::string& key, bool& out, int index) const;
  virtual bool get(const std::string& key, uint16_t& out, int index) const;
  virtual bool get(const std::string& key, short& out, int index) const;
  virtual bool get(const std::string& key, uint32_t& out, int index) const;
  virtual bool get(const std::string& key, long long& out, int index) const;
  virtual bool get(const std::string& key, int& out, int index) const;
  virtual bool get(const std::string& key, long& out, int index) const;
  virtual bool get(const std::string& key, float& out, int index) const;
  virtual bool get(const std::string& key, double& out, int index) const;
  virtual bool get(const std::string& key, std::string& out, int index) const;
  virtual bool get(const std::string& key, GXZfString& out, int index) const;
  virtual bool get(const std::string& key, const char*& bytes, unsigned int& length, int index) const;
  virtual bool get(const std::string& key, GXNameValuePair& out, int index) const;

  // The whole value under the key when it is an array (no index).
  virtual bool get(const std::string& key, GXZfArray& out) const;

  virtual bool set(const char* key, const plat::ValueRef& value);
  virtual bool set(const char* key, const bool& value);
  virtual bool set(const char* key, const uint16_t& value);
  virtual bool set(const char* key, const short& value);
  virtual bool set(const char* key, const uint32_t& value);
  virtual bool set(const char* key, const long long& value);
  virtual bool set(const char* key, const int& value);
  virtual bool set(const char* key, const long& value);
  virtual bool set(const char* key, const double& value);
  virtual bool set(const char* key, const char* const& value);
  virtual bool set(const char* key, const std::string& value);
  virtual bool set(const char* key, const GXZfString& value);
  virtual bool set(const char* key, const GXNameValuePair& value);

  virtual bool set(const std::string& key, const plat::ValueRef& value);
  virtual bool set(const std::string& key, const bool& value);
  virtual bool set(const std::string& key, const uint16_t& value);
  virtual bool set(const std::string& key, const short& value);
  virtual bool set(const std::string& key, const uint32_t& value);
  virtual bool set(const std::string& key, const long long& value);
  virtual bool set(const std::string& key, const int& value);
  virtual bool set(const std::string& key, const long& value);
  virtual bool set(const std::string& key, const double& value);
  virtual bool set(const std::string& key, const char* const& value);
  virtual bool set(const std::string& key, const std::string& value);
  virtual bool set(const std::string& key, const GXZfString& value);
  virtual bool set(const std::string& key, const GXNameValuePair& value);

  virtual bool insert(const char* key, const plat::ValueRef& value);
  virtual bool insert(const char* key, const bool& value);
  virtual bool insert(const char* key, const uint16_t& value);
  virtual bool insert(const char* key, const short& value);
  virtual bool insert(const char* key, const uint32_t& value);
  virtual bool insert(const char* key, const long long& value);
  virtual bool insert(const char* key, const int& value);
  virtual bool insert(const char* key, const long& value);
  virtual bool insert(const char* key, const double& value);
  virtual bool insert(const char* key, const char* const& value);
  virtual bool insert(const char* key, const std::string& value);
  virtual bool insert(const char* key, const GXZfString& value);
  virtual bool insert(const char* key, const GXNameValuePair& value);

  virtual bool insert(const std::string& key, const plat::ValueRef& value);
  virtual bool insert(const std::string& key, const bool& value);
  virtual bool insert(const std::string& key, const uint16_t& value);
  virtual bool insert(const std::string& key, const short& value);
  virtual bool insert(const std::string& key, const uint32_t& value);
  virtual bool insert(const std::string& key, const long long& value);
  virtual bool insert(const std::string& key, const int& value);
  virtual bool insert(const std::string& key, const long& value);
  virtual bool insert(const std::string& key, const double& value);
  virtual bool insert(const std::string& key, const char* const& value);
  virtual bool insert(const std::string& key, const std::string& value);
  virtual bool insert(const std::string& key, const GXZfString& value);
  virtual bool insert(const std::string& key, const GXNameValuePair& value);

  // Number of keys.
  virtual int count() const;
  // -1 for an absent key, the array's length for an array, else 1.
  virtual int count(const char* key) const;
  virtual int count(const std::string& key) const;

  virtual bool isEmpty() const;
  virtual bool isEmpty(const char* key) const;
  virtual bool isEmpty(const std::string& key) const;

  // XML property-list data of the dictionary.
  virtual bool serialize(std::vector<uint8_t>& out) const;
  // Binary property-list data ("bplist00") of the dictionary.
  virtual bool serializeBinary(std::vector<uint8_t>& out) const;
  // Replaces the whole contents by the property list in `data` (XML or
  // binary; the root must be a dictionary). Contents unchanged on failure.
  virtual bool deserialize(const std::vector<uint8_t>& data);
  // printToString, logged as one "Direct" record at level STATUS.
  virtual void print() const;
  // An indented listing; "<empty>\n" for a store without keys.
  virtual void printToString(std::string& out) const;

  // For each entry of `other`: setInternal when `replace`, else insertInternal;
  // then dataChanged once more.
  virtual void merge(const GXNameValuePair& other, bool replace);

  // A missing file empties the store and returns false; a corrupt file leaves
  // it unchanged and returns false. A file that exists but cannot be read (an
  // I/O error, out of descriptors, not a regular file, beyond the reader's
  // bounds) empties the store too, and the saves below refuse to write over
  // it until a load of it succeeds: its contents would be lost.
  virtual bool loadFromFile(const char* path);
  // XML, no protection class, written atomically.
  virtual bool saveToFile(const char* path);
  // Binary, written atomically.
  virtual bool saveToBinaryFile(const char* path, GXNVPDataProtection protection);

  // --- Internal operations: the only way the typed layer reaches storage. ---

  // Runs after every change; nothing here.
  virtual void dataChanged();
  virtual int countInternal() const;
  virtual int countInternal(const std::string& key) const;
  virtual void clearInternal();
  virtual void clearInternal(const std::string& key, int index);
  // Removes the key, then dataChanged (also when the key was absent).
  virtual void removeInternal(const std::string& key);
  // Stores the value under the key, replacing what was there, then dataChanged.
  virtual void setInternal(const std::string& key, const plat::ValueRef& value);
  // The value or array element a get addresses.
  virtual bool copyInternal(const std::string& key, plat::ValueRef& out, int index) const;
  // The whole value under the key; false when absent.
  virtual bool getInternal(const std::string& key, plat::ValueRef& out) const;
  virtual bool containsInternal(const std::string& key) const;
  // Appends to an array, turns a single value into an array, or stores the
  // value unchanged under an absent key; then dataChanged.
  virtual void insertInternal(const std::string& key, const plat::ValueRef& value);

  // --- Non-virtual operations. ---

  // The store's dictionary itself (never null; not a copy).
  const plat::ValueRef& getDictionary() const { return dictionary_; }

  // The common atomic writer; `protection` other than 0 or 1 is taken as 2.
  bool writeDataToFile(const char* path, const std::vector<uint8_t>& data,
                       GXNVPDataProtection protection) const;

  // One "Generic" STATUS record per entry, named `name` (nested dictionaries
  // as name->key, array elements as key.i).
  void printCSV(const char* name) const;

  // Base64 (RFC 4648, padded) as libxml2's writer makes it: CRLF after every
  // 72 characters, no final line break.
  static bool encodeBase64(const void* bytes, unsigned long length, std::string& out);

  // Whether a setting of this key holds a secret that no dump, log line or
  // answer to another process shows: the identity's "Password" and the
  // "TransitManifestKey".
  static bool isSecretKey(std::string_view key);

  // Logs one entry (recursively) as "Direct" STATUS records with a leading
  // tab; `context` is not used.
  static void printKeyValue(const std::string& key, const plat::ValueRef& value, void* context);

  // The conversions of the typed getters applied to one value.
  static bool fromZfType(const plat::ValueRef& value, bool& out);
  static bool fromZfType(const plat::ValueRef& value, uint16_t& out);
  static bool fromZfType(const plat::ValueRef& value, short& out);
  static bool fromZfType(const plat::ValueRef& value, uint32_t& out);
  static bool fromZfType(const plat::ValueRef& value, long long& out);
  static bool fromZfType(const plat::ValueRef& value, int& out);
  static bool fromZfType(const plat::ValueRef& value, long& out);
  static bool fromZfType(const plat::ValueRef& value, double& out);
  static bool fromZfType(const plat::ValueRef& value, std::string& out);
  static bool fromZfType(const plat::ValueRef& value, GXNameValuePair& out);
  static bool fromZfType(const plat::ValueRef& value, const char*& bytes, unsigned int& length);
  // The std::string conversion, or "" when it fails.
  static std::string stringFromZfType(const plat::ValueRef& value);

 private:
  // False (logged) when `path` is a file this store could not read.
  bool mayWriteOver(const char* path) const;

  plat::ValueRef dictionary_;
  // Files that exist but could not be read by the last load of each; a copy
  // of the store starts without any.
  std::set<std::string> unreadable_;
};

// Values of the kinds the matching setters store; nullptr when the value
// cannot be made (a null or non-UTF-8 C string).
plat::ValueRef GXCreateZfType(const char* utf8);
plat::ValueRef GXCreateZfType(bool value);
plat::ValueRef GXCreateZfType(uint16_t value);    // 32-bit integer
plat::ValueRef GXCreateZfType(short value);       // 16-bit integer
plat::ValueRef GXCreateZfType(uint32_t value);    // 64-bit integer
plat::ValueRef GXCreateZfType(long long value);   // 64-bit integer
plat::ValueRef GXCreateZfType(int value);         // 32-bit integer
plat::ValueRef GXCreateZfType(long value);        // 64-bit integer
plat::ValueRef GXCreateZfType(double value);      // 64-bit float
// A frozen top-level copy of the store's dictionary.
plat::ValueRef GXCopyZfDictionary(const GXNameValuePair& store);
