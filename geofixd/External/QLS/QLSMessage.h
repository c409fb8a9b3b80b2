// QLSMessage: the base of the network location server's messages, and the
// field machinery they share.
//
// Each message class lists its fields once, in wire order, as a tuple of
// descriptors (tag, name, member); encoding, decoding, copying, the
// dictionary form, equality and hash are written once over that list
// (QLSMessageOps.h, included only by the messages' own .cpp files).
//
// Field kinds: required scalar (always present), optional scalar (value and
// presence flag), string (shared text, absent when null), nested message
// (shared, absent when null) and repeated message (a shared list created on
// the first addition; absent, empty or filled).
//
// Decoding works by the class's declared type, never by the key's wire type:
// int32/uint32 take the low 32 bits of a varint, bool is one byte, unknown
// field numbers are skipped by wire type, wire type 4 ends the message, a
// nested length past the end fails the whole decode at once. Decoding
// appends to lists and overwrites scalars; it never empties the message.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/protobuf/PBCodable.h"
#include "platform/value/Value.h"

template <typename T>
struct QLSOptional {
  T value{};
  bool has = false;
};

using QLSString = std::shared_ptr<const std::string>;

template <typename M>
using QLSList = std::shared_ptr<std::vector<std::shared_ptr<M>>>;

class QLSMessage : public plat::PBCodable {
 public:
  virtual const char* className() const = 0;
  virtual plat::ValueRef dictionaryRepresentation() const = 0;
  // The object, a blank, then the dictionary form as text.
  std::string description() const;
  // True only for a message of exactly this class with equal fields.
  virtual bool isEqual(const QLSMessage* other) const = 0;
  virtual uint64_t hash() const = 0;
};

// Descriptors of one field each (see above).
template <typename C, typename T>
struct QLSRequiredField {
  uint32_t tag;
  const char* name;
  T C::*member;
};
template <typename C, typename T>
struct QLSOptionalField {
  uint32_t tag;
  const char* name;
  QLSOptional<T> C::*member;
};
template <typename C>
struct QLSStringField {
  uint32_t tag;
  const char* name;
  QLSString C::*member;
  bool required;
};
template <typename C, typename M>
struct QLSNestedField {
  uint32_t tag;
  const char* name;
  std::shared_ptr<M> C::*member;
};
template <typename C, typename M>
struct QLSRepeatedField {
  uint32_t tag;
  const char* name;
  QLSList<M> C::*member;
};

// The operations every message declares; QLS_DEFINE_MESSAGE (QLSMessageOps.h)
// defines them from the class's field list.
#define QLS_MESSAGE_OPERATIONS(Class)                                      \
 public:                                                                   \
  const char* className() const override { return #Class; }               \
  bool readFrom(plat::PBDataReader& reader) override;                      \
  void writeTo(plat::PBDataWriter& writer) const override;                 \
  void copyTo(Class& other) const;                                         \
  plat::ValueRef dictionaryRepresentation() const override;                \
  bool isEqual(const QLSMessage* other) const override;                    \
  uint64_t hash() const override;

#define QLS_REQUIRED(Type, name, Name, member)        \
  Type name() const { return member; }                 \
  void set##Name(Type v) { member = v; }

#define QLS_OPTIONAL(Type, name, Name, member)          \
  Type name() const { return member.value; }             \
  void set##Name(Type v) {                               \
    member.value = v;                                    \
    member.has = true;                                   \
  }                                                      \
  bool has##Name() const { return member.has; }          \
  void setHas##Name(bool h) { member.has = h; }

#define QLS_STRING(name, Name, member)                                     \
  const QLSString& name() const { return member; }                          \
  void set##Name(QLSString v) { member = std::move(v); }                     \
  void set##Name(std::string v) { member = std::make_shared<const std::string>(std::move(v)); }

#define QLS_NESTED(Type, name, Name, member)                       \
  const std::shared_ptr<Type>& name() const { return member; }      \
  void set##Name(std::shared_ptr<Type> v) { member = std::move(v); } \
  bool has##Name() const { return member != nullptr; }

#define QLS_REPEATED(Type, list, List, one, One, member)                                  \
  const QLSList<Type>& list() const { return member; }                                     \
  void set##List(QLSList<Type> v) { member = std::move(v); }                                \
  void clear##List() {                                                                      \
    if (member) member->clear();                                                            \
  }                                                                                         \
  void add##One(std::shared_ptr<Type> v) {                                                  \
    if (!member) member = std::make_shared<std::vector<std::shared_ptr<Type>>>();            \
    member->push_back(std::move(v));                                                        \
  }                                                                                         \
  size_t list##Count() const { return member ? member->size() : 0; }                        \
  const std::shared_ptr<Type>& one##AtIndex(size_t i) const { return (*member)[i]; }
