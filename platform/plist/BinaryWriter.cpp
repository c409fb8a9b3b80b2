#include "platform/plist/BinaryWriter.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_map>

#include <boost/container/options.hpp>
#include <boost/container/small_vector.hpp>

#include "platform/plist/internal/CodecDate.h"
#include "platform/plist/internal/EncodeRefusals.h"

namespace plat::plist {

namespace {

constexpr char kMagic[] = "bplist00";
// Up to this many distinct strings are shared by a linear search; past it a
// hash table takes over (keyed archives and caches repeat their keys).
constexpr size_t kLinearStrings = 32;

enum class Type : uint8_t { kValue, kString, kUid };

// Inline room for a message's few objects; doubling past it, as std::vector.
template <typename T, size_t N>
using SmallVector = boost::container::small_vector<
    T, N, void,
    boost::container::small_vector_options_t<boost::container::growth_factor<boost::container::growth_factor_100>>>;

struct Object {
  Type type;
  const Value* value;     // kValue
  std::string_view text;  // kString
  uint64_t uid;           // kUid
  size_t firstRef;        // containers: where their references start in refs_
  uint64_t offset;        // where it was written
};

// What a value of a date becomes: whole seconds plus microseconds, as the
// codec holds it (so a value written here reads back as the codec's would).
// Dates are checked to be held while the values are numbered.
double codecDate(double seconds) {
  const internal::CodecDate date = *internal::codecDateOf(seconds);
  const int64_t held = int64_t{date.seconds} * 1000000 + date.usec;
  double t = static_cast<double>(date.seconds) + static_cast<double>(date.usec) / 1000000.0;
  // Readers split the time by truncation: the nearest double may lie just
  // short of its microsecond, and each read and write of the file would then
  // lose one. A double or two further from 2001 reads back whole.
  for (int step = 0; step < 4 && internal::truncatedMicroseconds(t) != held; ++step)
    t = std::nextafter(t, held < 0 ? -HUGE_VAL : HUGE_VAL);
  return t;
}

bool isAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// UTF-8 (already checked) to UTF-16 code units.
void toUtf16(std::string_view s, std::vector<uint16_t>& units) {
  units.clear();
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    uint32_t cp;
    size_t n;
    if (c < 0x80) {
      cp = c;
      n = 1;
    } else if (c < 0xE0) {
      cp = c & 0x1F;
      n = 2;
    } else if (c < 0xF0) {
      cp = c & 0x0F;
      n = 3;
    } else {
      cp = c & 0x07;
      n = 4;
    }
    for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += n;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      units.push_back(static_cast<uint16_t>(0xD800 + (cp >> 10)));
      units.push_back(static_cast<uint16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      units.push_back(static_cast<uint16_t>(cp));
    }
  }
}

// Integer objects are 1, 2, 4 or 8 bytes wide.
unsigned widthFor(uint64_t largest) {
  if (largest <= 0xFF) return 1;
  if (largest <= 0xFFFF) return 2;
  if (largest <= 0xFFFFFFFFu) return 4;
  return 8;
}

// References and offsets take as few bytes as their largest value needs
// (readers take any width from 1 to 8).
unsigned tableWidthFor(uint64_t largest) {
  unsigned n = 1;
  while (n < 8 && (largest >> (8 * n)) != 0) ++n;
  return n;
}

class Writer {
 public:
  explicit Writer(Error* error) : error_(error) {}

  bool run(const Value& root, std::vector<uint8_t>& out) {
    size_t top = 0;
    if (!number(root, top)) return false;
    refSize_ = tableWidthFor(objects_.size() - 1);
    // Written into room for the most each object can take (a marker, a
    // length or scalar of up to 9 bytes, its payload, references and offset
    // of up to 8 bytes), then cut to what was written. Nothing fails past
    // numbering, so the room is `out` itself: a buffer the caller reuses
    // keeps its capacity.
    std::vector<uint8_t>& bytes = out;
    bytes.clear();
    bytes.resize(8 + payloadBound_ + objects_.size() * 18 + refs_.size() * refSize_ + 32);
    base_ = bytes.data();
    w_ = base_;
    append(kMagic, 8);
    for (Object& o : objects_) {
      o.offset = static_cast<uint64_t>(w_ - base_);
      writeObject(o);
    }
    const auto tableOffset = static_cast<uint64_t>(w_ - base_);
    const unsigned offsetSize = tableWidthFor(objects_.back().offset);
    for (const Object& o : objects_) writeBigEndian(o.offset, offsetSize);
    const uint8_t pad[6] = {0, 0, 0, 0, 0, 0};
    append(pad, sizeof pad);
    *w_++ = static_cast<uint8_t>(offsetSize);
    *w_++ = static_cast<uint8_t>(refSize_);
    writeBigEndian(objects_.size(), 8);
    writeBigEndian(top, 8);
    writeBigEndian(tableOffset, 8);
    bytes.resize(static_cast<size_t>(w_ - base_));
    return true;
  }

 private:
  // ---- Numbering: every object gets its index before any is written ----

  bool number(const Value& v, size_t& index) {
    switch (v.kind()) {
      case Kind::String:
        if (!internal::stringEncodable(v.str(), error_)) return false;
        return numberString(v.str(), index);
      case Kind::Dictionary: {
        if (v.size() == 1) {
          // A reference of an object archive: the encodings' UID. Its one
          // entry is read in place (no reference taken).
          const auto& [key, n] = *v.entries().begin();
          int64_t ref = -1;
          if (key == "CF$UID" && n->is(Kind::Number) && !n->isFloat() && n->numberAs(ref) && ref >= 0 &&
              ref <= UINT32_MAX) {
            index = add(Object{Type::kUid, nullptr, {}, static_cast<uint64_t>(ref), 0, 0});
            return true;
          }
        }
        const size_t n = v.size();
        index = add(Object{Type::kValue, &v, {}, 0, refs_.size(), 0});
        const size_t first = refs_.size();
        refs_.resize(first + 2 * n);
        size_t i = 0;
        for (const auto& [key, child] : v.entries()) {
          if (!internal::keyEncodable(key, error_)) return false;
          size_t k = 0, c = 0;
          if (!numberString(key, k) || !number(*child, c)) return false;
          refs_[first + i] = k;
          refs_[first + n + i] = c;
          ++i;
        }
        return true;
      }
      case Kind::Array: {
        const size_t n = v.size();
        index = add(Object{Type::kValue, &v, {}, 0, refs_.size(), 0});
        const size_t first = refs_.size();
        refs_.resize(first + n);
        for (size_t i = 0; i < n; ++i) {
          size_t c = 0;
          if (!number(*v.elements()[i], c)) return false;
          refs_[first + i] = c;
        }
        return true;
      }
      case Kind::Date: {
        const double d = v.dateValue();
        if (!internal::codecDateOf(d)) return internal::refuseDate(error_);
        index = add(Object{Type::kValue, &v, {}, 0, 0, 0});
        return true;
      }
      case Kind::Data:
        payloadBound_ += v.bytes().size();
        index = add(Object{Type::kValue, &v, {}, 0, 0, 0});
        return true;
      case Kind::Number:
      case Kind::Boolean:
        index = add(Object{Type::kValue, &v, {}, 0, 0, 0});
        return true;
      case Kind::Null:
      case Kind::Set:
      case Kind::Error:
      case Kind::Object:
        return internal::refuseKind(v.kind(), error_);
    }
    return reportError(error_, kErrorUnsupportedKind, "unknown value kind");
  }

  // Equal strings (values and keys alike) become one object.
  bool numberString(std::string_view text, size_t& index) {
    if (strings_.size() < kLinearStrings) {
      for (size_t s : strings_) {
        if (objects_[s].text == text) {
          index = s;
          return true;
        }
      }
    } else {
      if (byText_.empty())
        for (size_t s : strings_) byText_.emplace(objects_[s].text, s);
      auto it = byText_.find(text);
      if (it != byText_.end()) {
        index = it->second;
        return true;
      }
    }
    index = add(Object{Type::kString, nullptr, text, 0, 0, 0});
    // UTF-16 takes at most two bytes per UTF-8 byte.
    payloadBound_ += 2 * text.size();
    strings_.push_back(index);
    if (!byText_.empty()) byText_.emplace(text, index);
    return true;
  }

  size_t add(const Object& object) {
    objects_.push_back(object);
    return objects_.size() - 1;
  }

  // ---- Writing ----

  void append(const void* p, size_t n) {
    if (n == 0) return;  // empty data has no pointer
    std::memcpy(w_, p, n);
    w_ += n;
  }

  // Through a local pointer: a byte store may alias w_ itself.
  void writeBigEndian(uint64_t v, unsigned width) {
    uint8_t* w = w_;
    for (unsigned i = width; i-- > 0;) *w++ = static_cast<uint8_t>(v >> (8 * i));
    w_ = w;
  }

  void writeInteger(int64_t i) {
    const auto u = static_cast<uint64_t>(i);
    // 1, 2 and 4 bytes read back unsigned, 8 bytes signed.
    const unsigned width = i < 0 ? 8 : widthFor(u);
    *w_++ = static_cast<uint8_t>(0x10 | (width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3));
    writeBigEndian(u, width);
  }

  void writeReal(uint8_t marker, double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    *w_++ = marker;
    writeBigEndian(bits, 8);
  }

  // A marker with its element count: in the low nibble when below 15, else
  // as an integer object after it.
  void writeMarker(uint8_t type, uint64_t count) {
    if (count < 15) {
      *w_++ = static_cast<uint8_t>((type << 4) | count);
      return;
    }
    *w_++ = static_cast<uint8_t>((type << 4) | 0xF);
    writeInteger(static_cast<int64_t>(count));
  }

  void writeRefs(size_t first, size_t n) {
    uint8_t* w = w_;
    const unsigned width = refSize_;
    for (size_t i = 0; i < n; ++i) {
      const uint64_t ref = refs_[first + i];
      for (unsigned b = width; b-- > 0;) *w++ = static_cast<uint8_t>(ref >> (8 * b));
    }
    w_ = w;
  }

  void writeString(std::string_view text) {
    if (isAscii(text)) {
      writeMarker(0x5, text.size());
      append(text.data(), text.size());
      return;
    }
    toUtf16(text, units_);
    writeMarker(0x6, units_.size());
    for (uint16_t u : units_) writeBigEndian(u, 2);
  }

  void writeObject(const Object& o) {
    if (o.type == Type::kString) return writeString(o.text);
    if (o.type == Type::kUid) {
      const unsigned width = widthFor(o.uid);
      *w_++ = static_cast<uint8_t>(0x80 | (width - 1));
      writeBigEndian(o.uid, width);
      return;
    }
    const Value& v = *o.value;
    switch (v.kind()) {
      case Kind::Dictionary:
        writeMarker(0xD, v.size());
        writeRefs(o.firstRef, 2 * v.size());
        return;
      case Kind::Array:
        writeMarker(0xA, v.size());
        writeRefs(o.firstRef, v.size());
        return;
      case Kind::Data:
        writeMarker(0x4, v.bytes().size());
        append(v.bytes().data(), v.bytes().size());
        return;
      case Kind::Number:
        if (v.isFloat()) {
          double d = 0;
          v.numberAs(d);
          writeReal(0x23, d);
        } else {
          int64_t i = 0;
          v.numberAs(i);
          writeInteger(i);
        }
        return;
      case Kind::Boolean:
        *w_++ = v.boolValue() ? 0x09 : 0x08;
        return;
      case Kind::Date:
        writeReal(0x33, codecDate(v.dateValue()));
        return;
      default:
        return;  // refused while numbering
    }
  }

  Error* error_;
  SmallVector<Object, 8> objects_;
  SmallVector<size_t, 16> refs_;
  SmallVector<size_t, 8> strings_;
  std::unordered_map<std::string_view, size_t> byText_;
  std::vector<uint16_t> units_;
  uint8_t* base_ = nullptr;
  uint8_t* w_ = nullptr;
  size_t payloadBound_ = 0;
  unsigned refSize_ = 1;
};

}  // namespace

bool BinaryWriter::write(const Value& root, std::vector<uint8_t>& out, Error* error) {
  return Writer(error).run(root, out);
}

}  // namespace plat::plist
