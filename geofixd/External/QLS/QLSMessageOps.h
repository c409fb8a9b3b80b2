// The operations of QLS messages over their field lists (see QLSMessage.h).
// Included only by the messages' .cpp files; each ends with
// QLS_DEFINE_MESSAGE(Class), which needs `static auto fields()` in the class.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <tuple>
#include <typeinfo>

#include "geofixd/External/QLS/QLSMessage.h"

namespace qls_ops {

constexpr uint64_t kHashFactor = 2654435761ULL;

// --- scalars by declared type ---
inline void writeScalar(plat::PBDataWriter& w, uint32_t tag, int32_t v) { w.writeInt32Field(tag, v); }
inline void writeScalar(plat::PBDataWriter& w, uint32_t tag, uint32_t v) { w.writeUint32Field(tag, v); }
inline void writeScalar(plat::PBDataWriter& w, uint32_t tag, int64_t v) { w.writeInt64Field(tag, v); }
inline void writeScalar(plat::PBDataWriter& w, uint32_t tag, bool v) { w.writeBoolField(tag, v); }

inline void readScalar(plat::PBDataReader& r, int32_t& v) {
  v = static_cast<int32_t>(static_cast<uint32_t>(r.readVarint()));
}
inline void readScalar(plat::PBDataReader& r, uint32_t& v) { v = static_cast<uint32_t>(r.readVarint()); }
inline void readScalar(plat::PBDataReader& r, int64_t& v) { v = static_cast<int64_t>(r.readVarint()); }
inline void readScalar(plat::PBDataReader& r, bool& v) { v = r.readByte() != 0; }

inline plat::ValueRef scalarValue(int32_t v) { return plat::Value::int32(v); }
inline plat::ValueRef scalarValue(uint32_t v) { return plat::Value::int64(v); }  // keeps the unsigned value
inline plat::ValueRef scalarValue(int64_t v) { return plat::Value::int64(v); }
inline plat::ValueRef scalarValue(bool v) { return plat::Value::boolean(v); }

template <typename T>
uint64_t scalarHash(T v) {
  return static_cast<uint64_t>(static_cast<int64_t>(v)) * kHashFactor;
}

// --- decoding: true when the descriptor took the field ---
enum class Decode { kNotMine, kOk, kFailed };

template <typename M>
Decode readNested(plat::PBDataReader& r, M& m) {
  plat::PBDataReader::Mark mark;
  if (!r.placeMark(mark)) return Decode::kFailed;
  const bool ok = m.readFrom(r);
  r.recallMark(mark);
  return ok ? Decode::kOk : Decode::kFailed;
}

template <typename C, typename T>
Decode decode(plat::PBDataReader& r, C& c, uint32_t field, const QLSRequiredField<C, T>& f) {
  if (field != f.tag) return Decode::kNotMine;
  readScalar(r, c.*f.member);
  return Decode::kOk;
}
template <typename C, typename T>
Decode decode(plat::PBDataReader& r, C& c, uint32_t field, const QLSOptionalField<C, T>& f) {
  if (field != f.tag) return Decode::kNotMine;
  (c.*f.member).has = true;  // before the value: a value cut short stays present
  readScalar(r, (c.*f.member).value);
  return Decode::kOk;
}
template <typename C>
Decode decode(plat::PBDataReader& r, C& c, uint32_t field, const QLSStringField<C>& f) {
  if (field != f.tag) return Decode::kNotMine;
  std::string_view bytes = r.readLengthDelimited();
  if (!r.hasError()) c.*f.member = std::make_shared<const std::string>(bytes);
  return Decode::kOk;
}
template <typename C, typename M>
Decode decode(plat::PBDataReader& r, C& c, uint32_t field, const QLSNestedField<C, M>& f) {
  if (field != f.tag) return Decode::kNotMine;
  auto m = std::make_shared<M>();
  c.*f.member = m;
  return readNested(r, *m);
}
template <typename C, typename M>
Decode decode(plat::PBDataReader& r, C& c, uint32_t field, const QLSRepeatedField<C, M>& f) {
  if (field != f.tag) return Decode::kNotMine;
  auto& list = c.*f.member;
  if (!list) list = std::make_shared<std::vector<std::shared_ptr<M>>>();
  auto m = std::make_shared<M>();
  list->push_back(m);
  return readNested(r, *m);
}

template <typename C>
bool readMessage(C& c, plat::PBDataReader& r) {
  while (r.hasMoreData()) {
    const uint64_t key = r.readVarint();
    if (r.hasError()) break;
    const uint32_t wireType = static_cast<uint32_t>(key & 7);
    if (wireType == plat::PBDataReader::kEndGroup) break;
    const uint32_t field = static_cast<uint32_t>((key >> 3) & 0xFFFF);
    Decode result = Decode::kNotMine;
    std::apply([&](const auto&... f) { (void)(((result = decode(r, c, field, f)) != Decode::kNotMine) || ...); },
               C::fields());
    if (result == Decode::kFailed) return false;
    if (result == Decode::kNotMine && !r.skipValue(wireType)) return false;
  }
  return !r.hasError();
}

// --- encoding ---
template <typename C, typename T>
void encode(plat::PBDataWriter& w, const C& c, const QLSRequiredField<C, T>& f) {
  writeScalar(w, f.tag, c.*f.member);
}
template <typename C, typename T>
void encode(plat::PBDataWriter& w, const C& c, const QLSOptionalField<C, T>& f) {
  if ((c.*f.member).has) writeScalar(w, f.tag, (c.*f.member).value);
}
template <typename C>
void encode(plat::PBDataWriter& w, const C& c, const QLSStringField<C>& f) {
  const QLSString& s = c.*f.member;
  if (!s) {
    if (f.required) {
      // A broken invariant of the caller, in every build.
      std::fprintf(stderr, "Assert Failed, %s, %s is required\n", c.className(), f.name);
      std::abort();
    }
    return;
  }
  w.writeBytesField(f.tag, *s);
}
template <typename C, typename M>
void encodeNested(plat::PBDataWriter& w, uint32_t tag, const M& m) {
  plat::PBDataWriter inner;
  m.writeTo(inner);
  w.writeBytesField(tag, inner.data());
}
template <typename C, typename M>
void encode(plat::PBDataWriter& w, const C& c, const QLSNestedField<C, M>& f) {
  if (c.*f.member) encodeNested<C>(w, f.tag, *(c.*f.member));
}
template <typename C, typename M>
void encode(plat::PBDataWriter& w, const C& c, const QLSRepeatedField<C, M>& f) {
  if (!(c.*f.member)) return;
  for (const auto& m : *(c.*f.member)) encodeNested<C>(w, f.tag, *m);
}

// --- copying: present fields only; shared objects stay shared ---
template <typename C, typename T>
void copy(const C& s, C& d, const QLSRequiredField<C, T>& f) {
  d.*f.member = s.*f.member;
}
template <typename C, typename T>
void copy(const C& s, C& d, const QLSOptionalField<C, T>& f) {
  if ((s.*f.member).has) d.*f.member = s.*f.member;
}
template <typename C>
void copy(const C& s, C& d, const QLSStringField<C>& f) {
  if (f.required || s.*f.member) d.*f.member = s.*f.member;
}
template <typename C, typename M>
void copy(const C& s, C& d, const QLSNestedField<C, M>& f) {
  if (s.*f.member) d.*f.member = s.*f.member;
}
template <typename C, typename M>
void copy(const C& s, C& d, const QLSRepeatedField<C, M>& f) {
  const auto& src = s.*f.member;
  if (!src || src->empty()) return;
  auto& dst = d.*f.member;
  if (!dst) dst = std::make_shared<std::vector<std::shared_ptr<M>>>();
  dst->assign(src->begin(), src->end());
}

// --- dictionary form ---
inline plat::ValueRef textValue(const std::string& s) {
  plat::ValueRef v = plat::Value::string(s);
  return v ? v : plat::Value::data(s.data(), s.size());
}
template <typename C, typename T>
void dict(const C& c, plat::Value& d, const QLSRequiredField<C, T>& f) {
  d.setEntry(f.name, scalarValue(c.*f.member));
}
template <typename C, typename T>
void dict(const C& c, plat::Value& d, const QLSOptionalField<C, T>& f) {
  if ((c.*f.member).has) d.setEntry(f.name, scalarValue((c.*f.member).value));
}
template <typename C>
void dict(const C& c, plat::Value& d, const QLSStringField<C>& f) {
  if (c.*f.member) d.setEntry(f.name, textValue(*(c.*f.member)));
}
template <typename C, typename M>
void dict(const C& c, plat::Value& d, const QLSNestedField<C, M>& f) {
  if (c.*f.member) d.setEntry(f.name, (c.*f.member)->dictionaryRepresentation());
}
template <typename C, typename M>
void dict(const C& c, plat::Value& d, const QLSRepeatedField<C, M>& f) {
  const auto& list = c.*f.member;
  if (!list || list->empty()) return;
  plat::ValueRef a = plat::Value::array();
  for (const auto& m : *list) a->append(m->dictionaryRepresentation());
  d.setEntry(f.name, a);
}

// --- equality and hash ---
template <typename C, typename T>
bool equal(const C& a, const C& b, const QLSRequiredField<C, T>& f) {
  return a.*f.member == b.*f.member;
}
template <typename C, typename T>
bool equal(const C& a, const C& b, const QLSOptionalField<C, T>& f) {
  const auto& x = a.*f.member;
  const auto& y = b.*f.member;
  return x.has == y.has && (!x.has || x.value == y.value);
}
template <typename C>
bool equal(const C& a, const C& b, const QLSStringField<C>& f) {
  const auto& x = a.*f.member;
  const auto& y = b.*f.member;
  return (!x && !y) || (x && y && *x == *y);
}
template <typename C, typename M>
bool equal(const C& a, const C& b, const QLSNestedField<C, M>& f) {
  const auto& x = a.*f.member;
  const auto& y = b.*f.member;
  return (!x && !y) || (x && y && x->isEqual(y.get()));
}
template <typename C, typename M>
bool equal(const C& a, const C& b, const QLSRepeatedField<C, M>& f) {
  const auto& x = a.*f.member;
  const auto& y = b.*f.member;
  if (!x || !y) return !x && !y;
  if (x->size() != y->size()) return false;
  for (size_t i = 0; i < x->size(); ++i) {
    if (!(*x)[i]->isEqual((*y)[i].get())) return false;
  }
  return true;
}

template <typename C, typename T>
uint64_t hashOf(const C& c, const QLSRequiredField<C, T>& f) {
  return scalarHash(c.*f.member);
}
template <typename C, typename T>
uint64_t hashOf(const C& c, const QLSOptionalField<C, T>& f) {
  return (c.*f.member).has ? scalarHash((c.*f.member).value) : 0;
}
template <typename C>
uint64_t hashOf(const C& c, const QLSStringField<C>& f) {
  return c.*f.member ? std::hash<std::string>()(*(c.*f.member)) : 0;
}
template <typename C, typename M>
uint64_t hashOf(const C& c, const QLSNestedField<C, M>& f) {
  return c.*f.member ? (c.*f.member)->hash() : 0;
}
template <typename C, typename M>
uint64_t hashOf(const C& c, const QLSRepeatedField<C, M>& f) {
  const auto& list = c.*f.member;
  if (!list) return 0;
  uint64_t h = list->size() * kHashFactor;
  for (const auto& m : *list) h ^= m->hash();
  return h;
}

}  // namespace qls_ops

#define QLS_DEFINE_MESSAGE(Class)                                                                          \
  bool Class::readFrom(plat::PBDataReader& reader) { return qls_ops::readMessage(*this, reader); }         \
  void Class::writeTo(plat::PBDataWriter& writer) const {                                                  \
    std::apply([&](const auto&... f) { (qls_ops::encode(writer, *this, f), ...); }, fields());              \
  }                                                                                                        \
  void Class::copyTo(Class& other) const {                                                                 \
    std::apply([&](const auto&... f) { (qls_ops::copy(*this, other, f), ...); }, fields());                \
  }                                                                                                        \
  plat::ValueRef Class::dictionaryRepresentation() const {                                                 \
    plat::ValueRef d = plat::Value::dictionary();                                                          \
    std::apply([&](const auto&... f) { (qls_ops::dict(*this, *d, f), ...); }, fields());                   \
    return d;                                                                                              \
  }                                                                                                        \
  bool Class::isEqual(const QLSMessage* other) const {                                                     \
    if (other == nullptr || typeid(*other) != typeid(*this)) return false;                                 \
    const Class& o = static_cast<const Class&>(*other);                                                    \
    return std::apply([&](const auto&... f) { return (qls_ops::equal(*this, o, f) && ...); }, fields());   \
  }                                                                                                        \
  uint64_t Class::hash() const {                                                                           \
    return std::apply([&](const auto&... f) { return (uint64_t{0} ^ ... ^ qls_ops::hashOf(*this, f)); },   \
                      fields());                                                                           \
  }
