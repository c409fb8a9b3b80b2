/*
 * Reads and writes named attributes of one stored object through a handle that may be null. The
 * typed reads all end in value and the typed writes in setValue, so the check for a null handle
 * sits in those two places. Flags are bits packed into a single integer attribute, read as a whole
 * and written back as a whole. The static functions get the objects that handles wrap and hand
 * store errors to the shared log-and-raise helper.
 */
#include "podcasts/Source/Classes/Database/BWManagedObject.h"

#include "podcasts/Source/Classes/Extensions/ErrorBWAdditions.h"

using plat::Kind;
using plat::Value;
using plat::ValueRef;

ValueRef BWManagedObject::value(const std::string& key) const { return object_ ? object_->value(key) : nullptr; }

bool BWManagedObject::isNull(const std::string& key) const {
  ValueRef v = value(key);
  return !v || v->is(Kind::Null);
}

std::string BWManagedObject::string(const std::string& key) const {
  ValueRef v = value(key);
  return v && v->is(Kind::String) ? v->str() : std::string();
}

// Unlike string, this keeps a stored empty text apart from no text: the first gives an empty
// string, the second nullopt. A value of another kind counts as no text.
std::optional<std::string> BWManagedObject::optionalString(const std::string& key) const {
  ValueRef v = value(key);
  if (!v || !v->is(Kind::String)) return std::nullopt;
  return v->str();
}

bool BWManagedObject::boolean(const std::string& key) const { return int64(key) != 0; }

int64_t BWManagedObject::int64(const std::string& key) const {
  ValueRef v = value(key);
  if (!v) return 0;
  // A Boolean is unwrapped before the numeric path and gives 0 or 1, which is also what lets
  // boolean() be a plain test against 0.
  if (v->is(Kind::Boolean)) return v->boolValue();
  int64_t n = 0;
  v->numberAs(n);
  return n;
}

double BWManagedObject::real(const std::string& key) const {
  ValueRef v = value(key);
  if (!v) return 0;
  // A Date gives its seconds here, so date() can share this method, and a date attribute that
  // holds a plain number reads as well.
  if (v->is(Kind::Date)) return v->dateValue();
  double d = 0;
  v->numberAs(d);
  return d;
}

double BWManagedObject::date(const std::string& key) const { return real(key); }

// Const because the handle itself stays the same; the write lands in the object that every copy of
// the handle shares. On a null handle the write is dropped without an error.
void BWManagedObject::setValue(const std::string& key, ValueRef value) const {
  if (object_) object_->setValue(key, std::move(value));
}

void BWManagedObject::setString(const std::string& key, const std::optional<std::string>& text) const {
  setValue(key, text ? Value::string(*text) : nullptr);
}

void BWManagedObject::setBoolean(const std::string& key, bool b) const { setValue(key, Value::boolean(b)); }
void BWManagedObject::setInt64(const std::string& key, int64_t n) const { setValue(key, Value::int64(n)); }
void BWManagedObject::setInt32(const std::string& key, int32_t n) const { setValue(key, Value::int32(n)); }
void BWManagedObject::setReal(const std::string& key, double d) const { setValue(key, Value::float64(d)); }
void BWManagedObject::setDate(const std::string& key, double seconds) const { setValue(key, Value::date(seconds)); }

bool BWManagedObject::stateForFlag(int index) const {
  return (static_cast<uint64_t>(int64("flags")) & (uint64_t{1} << index)) != 0;
}

void BWManagedObject::setFlag(int index, bool state) const {
  // A missing "flags" reads as 0, so clearing a bit on it returns here and leaves the attribute
  // missing. Otherwise, with flags 5 (binary 101), setting index 1 stores 7 and clearing index 0
  // stores 4.
  if (stateForFlag(index) == state) return;
  uint64_t flags = static_cast<uint64_t>(int64("flags"));
  uint64_t mask = uint64_t{1} << index;
  flags = state ? (flags | mask) : (flags & ~mask);
  setInt64("flags", static_cast<int64_t>(flags));
}

BWManagedObject::ObjectRef BWManagedObject::insertObject(Context& ctx, const std::string& entity) {
  auto inserted = ctx.insertObject(entity);
  if (!inserted.ok()) ErrorBWAdditions::logAndThrow(BWError::fromStatus(inserted.status()), true);
  return *inserted;
}

BWManagedObject::ObjectRef BWManagedObject::existingObject(Context& ctx, const ObjectID& id, bool raise) {
  if (id.isNull()) return nullptr;
  auto object = ctx.existingObjectWithID(id);
  if (object.ok()) return *object;
  // Must come before the general error path: with `raise` set, that path would throw for an object
  // that is merely gone. With `raise` false the missing object is logged too, then answered with
  // null.
  if (raise && object.status().code() == plat::StatusCode::kNotFound) return nullptr;
  ErrorBWAdditions::logAndThrow(BWError::fromStatus(object.status()), raise);
  return nullptr;
}
