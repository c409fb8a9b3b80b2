/*
 * Holds the shared helpers with which log items read and write keyed dictionaries, wrap them in
 * archives and print their values. Readers treat a missing key as success and report an error only
 * for a value of the wrong kind. The plain readers then give 0 or false, while those with an
 * optional leave it empty; the put functions mirror this by writing nothing for an empty optional.
 * object() stores the class name that unarchive() later demands.
 */
#include "geofixd/Shared/Motion/MVCoding.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "platform/ipc/KeyedArchive.h"

namespace MVCoding {

namespace {

// Seconds from the Unix epoch to 2001-01-01 00:00:00 UTC, the zero point of the dates here:
// dateText(0) prints that moment.
constexpr double kReferenceToUnix = 978307200.0;

plat::Status mistyped(const char* key, const char* wanted) {
  return plat::invalidArgumentError(std::string("the value of ") + key + " is no " + wanted);
}

}  // namespace

plat::ValueRef object(const char* className) {
  plat::ValueRef o = plat::Value::dictionary();
  o->setEntry(plat::ipc::kArchiveClassKey, plat::Value::string(className));
  return o;
}

plat::Status readInt64(const plat::Value& object, const char* key, int64_t& out) {
  out = 0;
  plat::ValueRef v = object.entry(key);
  if (!v) return plat::Status();
  // The output is zeroed again on failure, so the caller gets 0 whatever numberAs may have left in
  // it.
  if (!v->is(plat::Kind::Number) || !v->numberAs(out)) {
    out = 0;
    return mistyped(key, "integer");
  }
  return plat::Status();
}

plat::Status readInt32(const plat::Value& object, const char* key, int32_t& out) {
  out = 0;
  plat::ValueRef v = object.entry(key);
  if (!v) return plat::Status();
  if (!v->is(plat::Kind::Number) || !v->numberAs(out)) {
    out = 0;
    return mistyped(key, "32-bit integer");
  }
  return plat::Status();
}

plat::Status readDouble(const plat::Value& object, const char* key, double& out) {
  out = 0;
  plat::ValueRef v = object.entry(key);
  if (!v) return plat::Status();
  if (!v->is(plat::Kind::Number)) return mistyped(key, "number");
  v->numberAs(out);
  return plat::Status();
}

plat::Status readBool(const plat::Value& object, const char* key, bool& out) {
  out = false;
  plat::ValueRef v = object.entry(key);
  if (!v) return plat::Status();
  if (v->is(plat::Kind::Boolean)) {
    out = v->boolValue();
    return plat::Status();
  }
  // Numbers are accepted as well as booleans: 0 is false and any other integer, such as 2 or -1,
  // is true.
  int64_t n = 0;
  if (!v->is(plat::Kind::Number) || !v->numberAs(n)) return mistyped(key, "boolean");
  out = n != 0;
  return plat::Status();
}

plat::Status readNumber(const plat::Value& object, const char* key, std::optional<double>& out) {
  out.reset();
  plat::ValueRef v = object.entry(key);
  if (!v) return plat::Status();
  double d = 0;
  // A boolean counts as a number here, true giving 1 and false 0, unlike in readDouble, which
  // refuses it.
  if (v->is(plat::Kind::Boolean)) d = v->boolValue() ? 1 : 0;
  else if (!v->is(plat::Kind::Number)) return mistyped(key, "number");
  else v->numberAs(d);
  out = d;
  return plat::Status();
}

plat::Status readDate(const plat::Value& object, const char* key, std::optional<double>& out) {
  out.reset();
  plat::ValueRef v = object.entry(key);
  if (!v) return plat::Status();
  // Only a real date value is taken; a plain number is refused even though both end up as a
  // double.
  if (!v->is(plat::Kind::Date)) return mistyped(key, "date");
  out = v->dateValue();
  return plat::Status();
}

plat::Status readUuid(const plat::Value& object, const char* key, std::optional<Uuid>& out) {
  out.reset();
  plat::ValueRef v = object.entry(key);
  if (!v) return plat::Status();
  // The length check also guards the copy below, which writes as many bytes as the data holds into
  // the fixed-size array.
  if (!v->is(plat::Kind::Data) || v->bytes().size() != 16) return mistyped(key, "identifier");
  Uuid u{};
  std::copy(v->bytes().begin(), v->bytes().end(), u.begin());
  out = u;
  return plat::Status();
}

// Whole numbers as integers, as a number object made from one would hold them.
void putNumber(plat::Value& object, const char* key, const std::optional<double>& value) {
  if (!value) return;
  const double v = *value;
  // The bound lies just under 2^63 (about 9.22e18), so the cast cannot overflow. Thus 3.0 is
  // stored as the integer 3, while 2.5, 1e19, infinities and NaN stay doubles.
  if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 9.2e18)
    object.setEntry(key, plat::Value::int64(static_cast<int64_t>(v)));
  else
    object.setEntry(key, plat::Value::float64(v));
}

void putInteger(plat::Value& object, const char* key, const std::optional<int64_t>& value) {
  if (value) object.setEntry(key, plat::Value::int64(*value));
}

plat::Status readInteger(const plat::Value& object, const char* key, std::optional<int64_t>& out) {
  out.reset();
  // Presence is tested first because readInt64 gives 0 for a missing key, which would look like a
  // stored 0. On an error the optional stays empty.
  if (!object.entry(key)) return plat::Status();
  int64_t v = 0;
  plat::Status s = readInt64(object, key, v);
  if (s.ok()) out = v;
  return s;
}

void putDate(plat::Value& object, const char* key, const std::optional<double>& value) {
  if (value) object.setEntry(key, plat::Value::date(*value));
}

void putUuid(plat::Value& object, const char* key, const std::optional<Uuid>& value) {
  if (value) object.setEntry(key, plat::Value::data(value->data(), value->size()));
}

std::vector<uint8_t> archive(const plat::Value& object) {
  std::vector<uint8_t> out;
  plat::ipc::archive(object, out).ignoreError();
  return out;
}

plat::StatusOr<plat::ValueRef> unarchive(const uint8_t* bytes, size_t length, const char* className) {
  auto root = plat::ipc::unarchive(bytes, length, {className});
  if (!root.ok()) return root.status();
  // A successful decode is not enough: the root must also name exactly the wanted class, so an
  // archive without a class entry, or with one that is no string, is refused.
  plat::ValueRef cls = (*root)->entry(plat::ipc::kArchiveClassKey);
  if (!cls || !cls->is(plat::Kind::String) || cls->str() != className)
    return plat::invalidArgumentError(std::string("the archive holds no ") + className);
  return *root;
}

std::string dateText(double referenceSeconds) {
  // NaN, infinities and huge values are turned away first, since casting them to time_t could be
  // undefined.
  if (!std::isfinite(referenceSeconds) || std::fabs(referenceSeconds) > 1e15) return "(invalid date)";
  // floor matters before 1970: a sum of -0.5 becomes -1, printed as 23:59:59 on 1969-12-31, where
  // truncation would give midnight of 1970-01-01.
  const std::time_t t = static_cast<std::time_t>(std::floor(referenceSeconds + kReferenceToUnix));
  std::tm tm{};
  if (gmtime_r(&t, &tm) == nullptr) return "(invalid date)";
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &tm);
  return text;
}

std::string uuidText(const Uuid& u) {
  // 32 hex digits, 4 hyphens and the terminating null make 37.
  char text[37];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", u[0],
                u[1], u[2], u[3], u[4], u[5], u[6], u[7], u[8], u[9], u[10], u[11], u[12], u[13], u[14], u[15]);
  return text;
}

std::string numberText(const std::optional<double>& value) {
  if (!value) return "(null)";
  char text[64];
  // 17 significant digits are enough to read back the same double, at the price of texts such as
  // 0.10000000000000001 for 0.1.
  std::snprintf(text, sizeof text, "%.17g", *value);
  return text;
}

// An empty optional prints "(null)", while a date that is present but cannot be shown prints
// "(invalid date)".
std::string optionalDateText(const std::optional<double>& value) { return value ? dateText(*value) : "(null)"; }

}  // namespace MVCoding
