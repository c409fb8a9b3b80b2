#include "platform/value/Value.h"

#include <cmath>
#include <limits>
#include <tuple>
#include <utility>

namespace plat {

namespace {

const std::string kEmptyString;
const Value::Bytes kEmptyBytes;
const Value::Dict kEmptyDict;
const Value::List kEmptyList;

bool isContainer(Kind k) { return k == Kind::Dictionary || k == Kind::Array || k == Kind::Set; }

// Converts a double to an integer type, truncating toward zero and clamping;
// exact when no fraction was cut and nothing was clamped.
template <typename T>
bool fromDouble(double d, T& out) {
  if (std::isnan(d)) {
    out = 0;
    return false;
  }
  // The minimum is -2^digits, exactly representable; its negation is one past
  // the maximum (std::ldexp is not constexpr before C++23).
  constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
  constexpr double hiExclusive = -lo;
  if (d < lo) {
    out = std::numeric_limits<T>::min();
    return false;
  }
  if (d >= hiExclusive) {
    out = std::numeric_limits<T>::max();
    return false;
  }
  double t = std::trunc(d);
  out = static_cast<T>(t);
  return t == d;
}

// Exact comparison of an integer with a double: no rounding of either side.
bool integerEqualsDouble(int64_t i, double d) {
  int64_t asInteger = 0;
  return fromDouble(d, asInteger) && asInteger == i;
}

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
  return "unknown";
}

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
      return false;
    }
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

ValueRef Value::dictionary() { return make(Kind::Dictionary); }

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

ValueRef Value::data(const void* bytes, size_t length) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  return data(length && p ? Bytes(p, p + length) : Bytes());
}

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
  v->domain_ = std::move(domain);
  v->integer_ = code;
  v->text_ = std::move(description);
  return v;
}

ValueRef Value::object(std::string description) {
  ValueRef v = make(Kind::Object);
  v->text_ = std::move(description);
  return v;
}

ValueRef Value::copy() const {
  ValueRef v = std::make_shared<Value>(*this);
  v->frozen_ = false;
  return v;
}

ValueRef Value::deepCopy() const {
  ValueRef v = copy();
  if (!isContainer(kind_)) return v;
  for (auto& [k, e] : v->dict_) e = e->deepCopy();
  for (auto& e : v->list_) e = e->deepCopy();
  return v;
}

const Value::Dict& Value::entries() const { return kind_ == Kind::Dictionary ? dict_ : kEmptyDict; }

ValueRef Value::entry(std::string_view key) const {
  if (kind_ != Kind::Dictionary) return nullptr;
  auto it = dict_.find(key);
  return it == dict_.end() ? nullptr : it->second;
}

bool Value::setEntry(std::string_view key, ValueRef value) {
  if (kind_ != Kind::Dictionary || frozen_ || !value) return false;
  // One search: the hint is where a new key belongs.
  auto it = dict_.lower_bound(key);
  if (it == dict_.end() || it->first != key) {
    dict_.emplace_hint(it, std::piecewise_construct, std::forward_as_tuple(key),
                       std::forward_as_tuple(std::move(value)));
  } else {
    it->second = std::move(value);
  }
  return true;
}

bool Value::removeEntry(std::string_view key) {
  if (kind_ != Kind::Dictionary || frozen_) return false;
  auto it = dict_.find(key);
  if (it == dict_.end()) return false;
  dict_.erase(it);
  return true;
}

const Value::List& Value::elements() const {
  return (kind_ == Kind::Array || kind_ == Kind::Set) ? list_ : kEmptyList;
}

size_t Value::size() const {
  if (kind_ == Kind::Dictionary) return dict_.size();
  if (kind_ == Kind::Array || kind_ == Kind::Set) return list_.size();
  return 0;
}

bool Value::append(ValueRef value) {
  if ((kind_ != Kind::Array && kind_ != Kind::Set) || frozen_ || !value) return false;
  if (kind_ == Kind::Set) {
    for (const auto& have : list_) {
      if (have->equals(*value)) return true;
    }
  }
  list_.push_back(std::move(value));
  return true;
}

bool Value::removeAt(size_t index) {
  if ((kind_ != Kind::Array && kind_ != Kind::Set) || frozen_ || index >= list_.size()) return false;
  list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

bool Value::replaceAt(size_t index, ValueRef value) {
  if (kind_ != Kind::Array || frozen_ || index >= list_.size() || !value) return false;
  list_[index] = std::move(value);
  return true;
}

const std::string& Value::str() const {
  return (kind_ == Kind::String || kind_ == Kind::Error || kind_ == Kind::Object) ? text_ : kEmptyString;
}

const Value::Bytes& Value::bytes() const { return kind_ == Kind::Data ? bytes_ : kEmptyBytes; }

bool Value::boolValue() const { return kind_ == Kind::Boolean && boolean_; }

double Value::dateValue() const { return kind_ == Kind::Date ? real_ : 0.0; }

const std::string& Value::errorDomain() const { return kind_ == Kind::Error ? domain_ : kEmptyString; }

int64_t Value::errorCode() const { return kind_ == Kind::Error ? integer_ : 0; }

bool Value::numberAs(int16_t& out) const {
  if (kind_ != Kind::Number) return false;
  return isFloat() ? fromDouble(real_, out) : fromInteger(integer_, out);
}

bool Value::numberAs(int32_t& out) const {
  if (kind_ != Kind::Number) return false;
  return isFloat() ? fromDouble(real_, out) : fromInteger(integer_, out);
}

bool Value::numberAs(int64_t& out) const {
  if (kind_ != Kind::Number) return false;
  if (isFloat()) return fromDouble(real_, out);
  out = integer_;
  return true;
}

bool Value::numberAs(double& out) const {
  if (kind_ != Kind::Number) return false;
  if (isFloat()) {
    out = real_;
    return true;
  }
  out = static_cast<double>(integer_);
  // Exact only when the integer survives the round trip.
  int64_t back = 0;
  return fromDouble(out, back) && back == integer_;
}

bool Value::equals(const Value& o) const {
  if (this == &o) return true;
  if (kind_ != o.kind_) return false;
  switch (kind_) {
    case Kind::Dictionary: {
      if (dict_.size() != o.dict_.size()) return false;
      auto a = dict_.begin();
      auto b = o.dict_.begin();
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
      if (!isFloat() && !o.isFloat()) return integer_ == o.integer_;
      if (isFloat() && o.isFloat()) return real_ == o.real_;
      // Converting the integer to double would round above 2^53 and make
      // distinct numbers compare equal.
      return isFloat() ? integerEqualsDouble(o.integer_, real_) : integerEqualsDouble(integer_, o.real_);
    case Kind::Boolean: return boolean_ == o.boolean_;
    case Kind::Date: return real_ == o.real_;
    case Kind::Null: return true;
    case Kind::Error: return domain_ == o.domain_ && integer_ == o.integer_ && text_ == o.text_;
  }
  return false;
}

}  // namespace plat
