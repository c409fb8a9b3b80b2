/*
 * Implements a tagged value whose payload sits in a union: kind_ says which member is alive, and
 * width_ tells integers from doubles. The factories build an empty value of the right kind through
 * make() and then fill it. Copying, assignment and destruction each switch on the kind to start or
 * end the matching member, so a new kind has to be added to every one of those switches. Readers
 * test the kind first and fall back to a neutral answer, while mutators also refuse frozen
 * containers and null children. Number reads and mixed integer/double equality share the helpers
 * at the top, which clamp and report exactness.
 */
#include "platform/value/Value.h"

#include <cmath>
#include <limits>
#include <new>
#include <tuple>
#include <utility>

#include "platform/value/SaturatingCast.h"

namespace plat {

namespace {

// Accessors that return references hand these out when the kind does not match. They have static
// storage, so the reference stays valid after the call.
const std::string kEmptyString;
const Value::Bytes kEmptyBytes;
const Value::Dict kEmptyDict;
const Value::List kEmptyList;

// Converts a double to an integer type, truncating toward zero and clamping;
// exact when no fraction was cut and nothing was clamped.
template <typename T>
bool fromDouble(double d, T& out) {
  // The output is written before exactness is judged, so a caller that gets false still receives
  // the truncated or clamped number.
  out = saturatingCast<T>(d);
  // The minimum is -2^digits, exactly representable; its negation is one past
  // the maximum (std::ldexp is not constexpr before C++23). NaN fails every
  // comparison.
  constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
  // For int16_t, lo is -32768 and -lo is 32768: 32767.5 is in range but fails the trunc test,
  // 32768.0 fails the upper bound, and -32768.0 passes all three.
  return d >= lo && d < -lo && std::trunc(d) == d;
}

// Exact comparison of an integer with a double: no rounding of either side.
bool integerEqualsDouble(int64_t i, double d) {
  // Both halves of the test matter. For INT64_MAX against 2^63 the cast saturates to INT64_MAX and
  // would match i, but fromDouble returns false because the value was clamped.
  int64_t asInteger = 0;
  return fromDouble(d, asInteger) && asInteger == i;
}

// Narrows a stored integer, clamping to the nearer limit: 70000 into int16_t writes 32767 and
// returns false, -70000 writes -32768.
template <typename T>
bool fromInteger(int64_t v, T& out) {
  if (v < std::numeric_limits<T>::min()) {
    out = std::numeric_limits<T>::min();
    return false;
  }
  if (v > std::numeric_limits<T>::max()) {
    out = std::numeric_limits<T>::max();
    return false;
  }
  out = static_cast<T>(v);
  return true;
}

}  // namespace

// Returns string literals, so the caller never frees the result.
const char* kindName(Kind kind) {
  switch (kind) {
    case Kind::Dictionary: return "dictionary";
    case Kind::Array: return "array";
    case Kind::String: return "string";
    case Kind::Data: return "data";
    case Kind::Number: return "number";
    case Kind::Boolean: return "boolean";
    case Kind::Date: return "date";
    case Kind::Null: return "null";
    case Kind::Set: return "set";
    case Kind::Error: return "error";
    case Kind::Object: return "object";
  }
  // Reached only when a number outside the enumerators was cast to Kind. The switch has no
  // default, which lets compilers warn about an enumerator without a name.
  return "unknown";
}

// Walks the text one code point at a time: the lead byte gives the length and the top bits, and
// each continuation byte adds six more. E2 82 AC starts with 0x2, becomes 0x82, then 0x20AC. An
// empty view is valid, and so is an embedded NUL, which counts as ASCII.
bool Value::isValidUtf8(std::string_view s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      // Continuation bytes in lead position (0x80 to 0xBF) and bytes from 0xF8 up end here.
      return false;
    }
    // Must come before the loop below, which reads up to s[i + len - 1]; a sequence cut off at the
    // end of the text is refused.
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += len;
  }
  return true;
}

// No union member is alive on entry, so the class-type ones are started with placement new;
// assigning to them would use an object that does not exist yet.
Value::Value(Token, Kind kind) : kind_(static_cast<uint8_t>(kind)) {
  switch (kind) {
    case Kind::String:
    case Kind::Object: new (&text_) std::string(); break;
    case Kind::Data: new (&bytes_) Bytes(); break;
    case Kind::Dictionary: new (&dict_) Dict(); break;
    case Kind::Array:
    case Kind::Set: new (&list_) List(); break;
    // The parts are allocated at once because the error accessors, equals() and the copy
    // constructor dereference error_ without a null check.
    case Kind::Error: new (&error_) std::unique_ptr<ErrorParts>(std::make_unique<ErrorParts>()); break;
    case Kind::Number:
    case Kind::Boolean:
    case Kind::Date:
    case Kind::Null: integer_ = 0; break;
  }
}

// Carries the frozen flag over along with the content; copy() is what clears it. Containers copy
// their references, so children are shared, whereas an error gets its own ErrorParts.
Value::Value(const Value& other) : kind_(other.kind_), width_(other.width_), frozen_(other.frozen_) {
  switch (kind()) {
    case Kind::String:
    case Kind::Object: new (&text_) std::string(other.text_); break;
    case Kind::Data: new (&bytes_) Bytes(other.bytes_); break;
    case Kind::Dictionary: new (&dict_) Dict(other.dict_); break;
    case Kind::Array:
    case Kind::Set: new (&list_) List(other.list_); break;
    case Kind::Error: new (&error_) std::unique_ptr<ErrorParts>(std::make_unique<ErrorParts>(*other.error_)); break;
    case Kind::Number:
    case Kind::Boolean:
    case Kind::Date:
    case Kind::Null: copyScalar(other); break;
  }
}

// Replaces kind, width, frozen flag and payload together, whatever this value held before. The
// frozen flag guards the container mutators, not assignment.
Value& Value::operator=(const Value& other) {
  if (this == &other) return *this;
  // Copy first: a throwing copy leaves this value as it was.
  Value copied(other);
  // Has to run while kind_ still names the old payload, since destroyPayload() picks the
  // destructor by it.
  destroyPayload();
  kind_ = copied.kind_;
  width_ = copied.width_;
  frozen_ = copied.frozen_;
  switch (kind()) {
    case Kind::String:
    case Kind::Object: new (&text_) std::string(std::move(copied.text_)); break;
    case Kind::Data: new (&bytes_) Bytes(std::move(copied.bytes_)); break;
    case Kind::Dictionary: new (&dict_) Dict(std::move(copied.dict_)); break;
    case Kind::Array:
    case Kind::Set: new (&list_) List(std::move(copied.list_)); break;
    case Kind::Error: new (&error_) std::unique_ptr<ErrorParts>(std::move(copied.error_)); break;
    case Kind::Number:
    case Kind::Boolean:
    case Kind::Date:
    case Kind::Null: copyScalar(copied); break;
  }
  return *this;
}

Value::~Value() {
  if (!holdsScalar()) destroyPayload();
}

// Reads kind_ and width_ of this value, so both must be set before the call, as the copy
// constructor and assignment do. Null matches no branch and keeps the zero.
void Value::copyScalar(const Value& other) {
  integer_ = 0;
  if (kind() == Kind::Boolean) {
    boolean_ = other.boolean_;
  } else if (kind() == Kind::Date || isFloat()) {
    real_ = other.real_;
  } else if (kind() == Kind::Number) {
    integer_ = other.integer_;
  }
}

// Ends the payload but leaves kind_ as it was. The caller must either start a new payload straight
// away or be the destructor, otherwise the member would be destroyed twice.
void Value::destroyPayload() {
  switch (kind()) {
    case Kind::String:
    case Kind::Object: text_.~basic_string(); break;
    case Kind::Data: bytes_.~Bytes(); break;
    case Kind::Dictionary: dict_.~Dict(); break;
    case Kind::Array:
    case Kind::Set: list_.~List(); break;
    case Kind::Error: error_.~unique_ptr(); break;
    case Kind::Number:
    case Kind::Boolean:
    case Kind::Date:
    case Kind::Null: break;
  }
}

ValueRef Value::dictionary() { return make(Kind::Dictionary); }

// Entries with a null value are dropped, which keeps the rule that deepCopy() and equals() depend
// on when they dereference children unchecked. Map keys are const, so they are copied while the
// values are moved.
ValueRef Value::dictionary(Dict entries) {
  auto v = dictionary();
  for (auto& [k, e] : entries) {
    if (e) v->dict_.emplace(k, std::move(e));
  }
  return v;
}

ValueRef Value::array() { return make(Kind::Array); }

ValueRef Value::array(List elements) {
  auto v = array();
  std::erase(elements, nullptr);
  v->list_ = std::move(elements);
  return v;
}

// Keeps the first of several equal elements, with its width: int16 1, int64 1, float64 1.0 and
// int64 2 give a set of int16 1 and int64 2. Every element is compared with those already kept, so
// the cost grows with the square of the size.
ValueRef Value::set(List elements) {
  ValueRef v = make(Kind::Set);
  for (auto& e : elements) {
    if (!e) continue;
    bool seen = false;
    for (const auto& have : v->list_) seen = seen || have->equals(*e);
    if (!seen) v->list_.push_back(std::move(e));
  }
  return v;
}

ValueRef Value::string(std::string_view utf8) {
  if (!isValidUtf8(utf8)) return nullptr;
  ValueRef v = make(Kind::String);
  v->text_.assign(utf8);
  return v;
}

ValueRef Value::data(Bytes bytes) {
  ValueRef v = make(Kind::Data);
  v->bytes_ = std::move(bytes);
  return v;
}

// A null pointer gives empty data even when length is not zero.
ValueRef Value::data(const void* bytes, size_t length) {
  ValueRef v = make(Kind::Data);
  const auto* p = static_cast<const uint8_t*>(bytes);
  if (length && p) v->bytes_.assign(p, p + length);
  return v;
}

// All three integer widths store into integer_; width_ only records which factory was used.
ValueRef Value::int16(int16_t x) {
  ValueRef v = make(Kind::Number);
  v->width_ = Width::Int16;
  v->integer_ = x;
  return v;
}

ValueRef Value::int32(int32_t x) {
  ValueRef v = make(Kind::Number);
  v->width_ = Width::Int32;
  v->integer_ = x;
  return v;
}

ValueRef Value::int64(int64_t x) {
  ValueRef v = make(Kind::Number);
  v->width_ = Width::Int64;
  v->integer_ = x;
  return v;
}

// The width has to be Float64 here, because isFloat() decides from it whether real_ or integer_ is
// read.
ValueRef Value::float64(double x) {
  ValueRef v = make(Kind::Number);
  v->width_ = Width::Float64;
  v->real_ = x;
  return v;
}

ValueRef Value::boolean(bool x) {
  ValueRef v = make(Kind::Boolean);
  v->boolean_ = x;
  return v;
}

ValueRef Value::date(double referenceSeconds) {
  ValueRef v = make(Kind::Date);
  v->real_ = referenceSeconds;
  return v;
}

ValueRef Value::null() { return make(Kind::Null); }

ValueRef Value::error(std::string domain, int64_t code, std::string description) {
  ValueRef v = make(Kind::Error);
  v->error_->domain = std::move(domain);
  v->error_->code = code;
  v->error_->description = std::move(description);
  return v;
}

ValueRef Value::object(std::string description) {
  ValueRef v = make(Kind::Object);
  v->text_ = std::move(description);
  return v;
}

// The copy constructor brings the frozen flag along, so it is cleared here to make the result
// mutable.
ValueRef Value::copy() const {
  ValueRef v = std::make_shared<Value>(*this);
  v->frozen_ = false;
  return v;
}

// Starts from a top-level copy and then replaces each shared child in the new container, leaving
// the original's references alone. Children pass through copy() too, so nothing in the result is
// frozen at any depth.
ValueRef Value::deepCopy() const {
  ValueRef v = copy();
  if (kind() == Kind::Dictionary) {
    for (auto& [k, e] : v->dict_) e = e->deepCopy();
  } else if (kind() == Kind::Array || kind() == Kind::Set) {
    for (auto& e : v->list_) e = e->deepCopy();
  }
  return v;
}

const Value::Dict& Value::entries() const { return kind() == Kind::Dictionary ? dict_ : kEmptyDict; }

// The map's transparent comparator looks the view up without building a std::string. The result is
// the stored reference itself, so changing that child changes it for every holder.
ValueRef Value::entry(std::string_view key) const {
  if (kind() != Kind::Dictionary) return nullptr;
  auto it = dict_.find(key);
  return it == dict_.end() ? nullptr : it->second;
}

bool Value::setEntry(std::string_view key, ValueRef value) {
  if (kind() != Kind::Dictionary || frozen_ || !value) return false;
  // One search: the hint is where a new key belongs.
  auto it = dict_.lower_bound(key);
  // lower_bound gives the first key not less than the one sought, so it is either the key itself
  // or the place just after where a new one goes.
  if (it == dict_.end() || it->first != key) {
    dict_.emplace_hint(it, std::piecewise_construct, std::forward_as_tuple(key),
                       std::forward_as_tuple(std::move(value)));
  } else {
    it->second = std::move(value);
  }
  return true;
}

bool Value::removeEntry(std::string_view key) {
  if (kind() != Kind::Dictionary || frozen_) return false;
  auto it = dict_.find(key);
  if (it == dict_.end()) return false;
  dict_.erase(it);
  return true;
}

const Value::List& Value::elements() const {
  return (kind() == Kind::Array || kind() == Kind::Set) ? list_ : kEmptyList;
}

size_t Value::size() const {
  if (kind() == Kind::Dictionary) return dict_.size();
  if (kind() == Kind::Array || kind() == Kind::Set) return list_.size();
  return 0;
}

// For a set, true means the value is present afterwards, not that the size grew: an equal element
// already there is kept and the new one is dropped.
bool Value::append(ValueRef value) {
  if ((kind() != Kind::Array && kind() != Kind::Set) || frozen_ || !value) return false;
  if (kind() == Kind::Set) {
    for (const auto& have : list_) {
      if (have->equals(*value)) return true;
    }
  }
  list_.push_back(std::move(value));
  return true;
}

bool Value::removeAt(size_t index) {
  if ((kind() != Kind::Array && kind() != Kind::Set) || frozen_ || index >= list_.size()) return false;
  list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

// Sets are refused: nothing here looks for duplicates, and equals() counts on a set's elements
// being distinct.
bool Value::replaceAt(size_t index, ValueRef value) {
  if (kind() != Kind::Array || frozen_ || index >= list_.size() || !value) return false;
  list_[index] = std::move(value);
  return true;
}

const std::string& Value::str() const {
  if (kind() == Kind::Error) return error_->description;
  return (kind() == Kind::String || kind() == Kind::Object) ? text_ : kEmptyString;
}

const Value::Bytes& Value::bytes() const { return kind() == Kind::Data ? bytes_ : kEmptyBytes; }

bool Value::boolValue() const { return kind() == Kind::Boolean && boolean_; }

double Value::dateValue() const { return kind() == Kind::Date ? real_ : 0.0; }

const std::string& Value::errorDomain() const { return kind() == Kind::Error ? error_->domain : kEmptyString; }

int64_t Value::errorCode() const { return kind() == Kind::Error ? error_->code : 0; }

// isFloat() selects the union member that is alive; both helpers write out even when they return
// false.
bool Value::numberAs(int16_t& out) const {
  if (kind() != Kind::Number) return false;
  return isFloat() ? fromDouble(real_, out) : fromInteger(integer_, out);
}

bool Value::numberAs(int32_t& out) const {
  if (kind() != Kind::Number) return false;
  return isFloat() ? fromDouble(real_, out) : fromInteger(integer_, out);
}

bool Value::numberAs(int64_t& out) const {
  if (kind() != Kind::Number) return false;
  if (isFloat()) return fromDouble(real_, out);
  out = integer_;
  return true;
}

bool Value::numberAs(double& out) const {
  if (kind() != Kind::Number) return false;
  if (isFloat()) {
    out = real_;
    return true;
  }
  out = static_cast<double>(integer_);
  // Exact only when the integer survives the round trip.
  int64_t back = 0;
  // INT64_MAX becomes 2^63 as a double and saturates back to INT64_MAX, so the comparison alone
  // would call it exact; fromDouble's false prevents that.
  return fromDouble(out, back) && back == integer_;
}

bool Value::equals(const Value& o) const {
  // Besides saving work, this makes a NaN value equal to itself, although two separate NaN values
  // are unequal.
  if (this == &o) return true;
  // Only the kinds must agree. Width and frozen state are left out, so a boolean never equals a
  // number but int16 5 can equal int64 5.
  if (kind_ != o.kind_) return false;
  switch (kind()) {
    case Kind::Dictionary: {
      if (dict_.size() != o.dict_.size()) return false;
      auto a = dict_.begin();
      auto b = o.dict_.begin();
      // Both maps are sorted by the same order, so equal dictionaries line up entry by entry, and
      // the size check keeps b from running past its end.
      for (; a != dict_.end(); ++a, ++b) {
        if (a->first != b->first || !a->second->equals(*b->second)) return false;
      }
      return true;
    }
    case Kind::Set: {
      // Sets have no order; their elements are distinct, so containment
      // both ways reduces to one way at equal sizes.
      if (list_.size() != o.list_.size()) return false;
      for (const auto& e : list_) {
        bool found = false;
        for (const auto& f : o.list_) found = found || e->equals(*f);
        if (!found) return false;
      }
      return true;
    }
    case Kind::Array: {
      if (list_.size() != o.list_.size()) return false;
      for (size_t i = 0; i < list_.size(); ++i) {
        if (!list_[i]->equals(*o.list_[i])) return false;
      }
      return true;
    }
    case Kind::String:
    case Kind::Object: return text_ == o.text_;
    case Kind::Data: return bytes_ == o.bytes_;
    case Kind::Number:
      // Integers of any width are stored as int64_t, so they compare directly.
      if (!isFloat() && !o.isFloat()) return integer_ == o.integer_;
      if (isFloat() && o.isFloat()) return real_ == o.real_;
      // Converting the integer to double would round above 2^53 and make
      // distinct numbers compare equal.
      return isFloat() ? integerEqualsDouble(o.integer_, real_) : integerEqualsDouble(integer_, o.real_);
    case Kind::Boolean: return boolean_ == o.boolean_;
    case Kind::Date: return real_ == o.real_;
    case Kind::Null: return true;
    case Kind::Error:
      return error_->domain == o.error_->domain && error_->code == o.error_->code &&
             error_->description == o.error_->description;
  }
  return false;
}

}  // namespace plat
