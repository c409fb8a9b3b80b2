// plat::Value: the platform's value-object model.
//
// A Value is one of the kinds below. Values are shared by reference
// (ValueRef, a std::shared_ptr); a ValueRef held in a container is never null.
// Dictionaries and arrays are mutable until frozen; freezing is shallow
// (children keep their own state). copy() is top-level: the new container
// holds the same child references. Scalars are immutable.
//
// Numbers remember their width (16-, 32-, 64-bit integer or 64-bit float) and
// convert on request; a conversion reports whether it was exact. Booleans are a
// kind of their own, never numbers. Strings are valid UTF-8: string() refuses
// other bytes by returning nullptr.
//
// Not thread-safe: the owner of a value serialises access, as for any
// container. Frozen values with no mutable children may be shared freely.
//
//   plat::ValueRef d = plat::Value::dictionary();
//   d->setEntry("LogFileLevel", plat::Value::int32(2));
//   int32_t level = 0;
//   if (auto v = d->entry("LogFileLevel")) v->numberAs(level);
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// Stable numeric kind identifiers of our own; messages print them.
enum class Kind : unsigned long {
  Dictionary = 1,
  Array = 2,
  String = 3,
  Data = 4,
  Number = 5,
  Boolean = 6,
  Date = 7,
  Null = 8,
  Set = 9,
  Error = 10,
  Object = 11,
};

const char* kindName(Kind kind);

class Value;
using ValueRef = std::shared_ptr<Value>;

class Value {
 public:
  enum class Width : uint8_t { Int16, Int32, Int64, Float64 };
  // Dictionary keys are strings; iteration order is the key order.
  using Dict = std::map<std::string, ValueRef, std::less<>>;
  using List = std::vector<ValueRef>;
  using Bytes = std::vector<uint8_t>;

  // Factories. string() returns nullptr for text that is not valid UTF-8.
  static ValueRef dictionary();
  static ValueRef dictionary(Dict entries);
  static ValueRef array();
  static ValueRef array(List elements);
  static ValueRef set(List elements);
  static ValueRef string(std::string_view utf8);
  static ValueRef data(Bytes bytes);
  static ValueRef data(const void* bytes, size_t length);  // nullptr bytes: empty data
  static ValueRef int16(int16_t v);
  static ValueRef int32(int32_t v);
  static ValueRef int64(int64_t v);
  static ValueRef float64(double v);
  static ValueRef boolean(bool v);
  // Seconds since 2001-01-01 00:00:00 UTC.
  static ValueRef date(double referenceSeconds);
  static ValueRef null();
  static ValueRef error(std::string domain, int64_t code, std::string description);
  // An opaque object reference (for logging only); str() answers its text.
  static ValueRef object(std::string description);

  static bool isValidUtf8(std::string_view bytes);

  Kind kind() const { return static_cast<Kind>(kind_); }
  unsigned long kindId() const { return kind_; }
  bool is(Kind k) const { return kind() == k; }

  // Containers.
  bool isFrozen() const { return frozen_; }
  void freeze() { frozen_ = true; }
  // A mutable top-level copy: a new container holding the same child
  // references. For a scalar, a new equal value.
  ValueRef copy() const;
  // A copy in which every container is copied too.
  ValueRef deepCopy() const;

  // Dictionary access (kind Dictionary; other kinds answer empty / false).
  const Dict& entries() const;
  ValueRef entry(std::string_view key) const;  // nullptr when absent
  bool setEntry(std::string_view key, ValueRef value);  // false when frozen or null value
  bool removeEntry(std::string_view key);              // false when frozen or absent

  // Array and set access (kinds Array and Set).
  const List& elements() const;
  size_t size() const;  // entries or elements; 0 for scalars
  bool append(ValueRef value);          // false when frozen or null value
  bool removeAt(size_t index);          // false when frozen or out of range
  bool replaceAt(size_t index, ValueRef value);

  // Scalars. Each answers the stored content of its own kind and a neutral
  // value for other kinds; check kind() first.
  const std::string& str() const;    // String; Error: description; Object: description
  const Bytes& bytes() const;        // Data
  bool boolValue() const;            // Boolean
  double dateValue() const;          // Date
  const std::string& errorDomain() const;
  int64_t errorCode() const;

  // Numbers. numberAs always writes the converted value (truncated toward zero
  // and clamped for out-of-range input) and returns true only when the
  // conversion was exact. Non-numbers answer false and leave out unchanged.
  Width width() const { return width_; }
  bool isFloat() const { return is(Kind::Number) && width_ == Width::Float64; }
  bool numberAs(int16_t& out) const;
  bool numberAs(int32_t& out) const;
  bool numberAs(int64_t& out) const;
  bool numberAs(double& out) const;

  // Deep equality; numbers compare by exact value across widths (Int64 2^53+1
  // is not equal to Float64 2^53). Sets compare without regard to order.
  bool equals(const Value& other) const;

  // For the factories only (one allocation for the value and its count).
  struct Token {
    explicit Token() = default;
  };
  Value(Token, Kind kind);
  Value(const Value& other);
  Value& operator=(const Value& other);
  ~Value();

 private:
  // An error's parts live apart: errors are rare, and inline they would
  // widen every value.
  struct ErrorParts {
    std::string domain;
    std::string description;
    int64_t code = 0;
  };

  static ValueRef make(Kind kind) { return std::make_shared<Value>(Token{}, kind); }
  void destroyPayload();
  // Numbers, booleans, dates and null: nothing to start or end.
  bool holdsScalar() const {
    return kind_ >= static_cast<uint8_t>(Kind::Number) && kind_ <= static_cast<uint8_t>(Kind::Null);
  }
  // Copies a scalar's number, boolean or date from a value of the same kind.
  void copyScalar(const Value& other);

  uint8_t kind_;
  Width width_ = Width::Int64;
  bool frozen_ = false;
  // Only the member of kind_ is alive (for numbers, width_ picks integer_ or
  // real_).
  union {
    int64_t integer_;  // Int16, Int32 and Int64 numbers
    double real_;      // Float64 numbers and dates
    bool boolean_;
    std::string text_;  // String and Object description
    Bytes bytes_;
    Dict dict_;
    List list_;  // Array and Set
    std::unique_ptr<ErrorParts> error_;
  };
};

}  // namespace plat
