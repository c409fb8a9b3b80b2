#include "platform/plist/BinaryReader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "platform/plist/internal/CodecDate.h"

namespace plat::plist {

namespace {

constexpr size_t kMagicLength = 8;
constexpr size_t kTrailerLength = 32;
// Writers share only leaves (strings, numbers, dates, data), each reference
// costing at least a byte, so a real list expands to about one value per
// byte; beyond this many per byte (past a small floor) the sharing is a bomb.
constexpr uint64_t kElementsPerByte = 8;
constexpr uint64_t kElementFloor = 4096;
// Objects whose bookkeeping needs no allocation: a channel message has a handful.
constexpr size_t kInlineObjects = 16;

uint64_t be(const uint8_t* q, size_t len) {
  uint64_t v = 0;
  for (size_t i = 0; i < len; ++i) v = (v << 8) | q[i];
  return v;
}

// Seconds a date may hold: 32-bit, as the encoder (and the codec) holds them.
bool dateInRange(double seconds) {
  return seconds > -2147483648.0 && seconds < 2147483648.0;  // false for NaN
}

unsigned unitAt(const uint8_t* q) { return (unsigned{q[0]} << 8) | q[1]; }

// UTF-16 (surrogates already checked to pair up) to UTF-8.
void utf16ToUtf8(const uint8_t* q, uint64_t units, std::string& out) {
  out.clear();
  out.reserve(static_cast<size_t>(units) * 3);
  for (uint64_t i = 0; i < units; ++i) {
    uint32_t c = unitAt(q + 2 * i);
    if (c >= 0xD800 && c <= 0xDBFF) {
      c = 0x10000 + ((c & 0x3FF) << 10) + (unitAt(q + 2 * i + 2) & 0x3FF);
      ++i;
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c >= 0x800) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c >= 0x80) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
}

enum State : uint8_t { kUnseen, kOnPath, kDone };

// What a finished object contributes at each further use; one per object
// of the table, so kept small (a hostile table may list millions).
struct Slot {
  uint8_t state;
  uint16_t height;  // container nesting below and including the object
  uint32_t built;   // a container: 1 + its index in built_, once built
  uint64_t size;    // values in the expanded subtree
  uint64_t bytes;   // string, key and data bytes in the expanded subtree
};

class Reader {
 public:
  // `build` false: the structure and bounds alone.
  Reader(const uint8_t* p, size_t n, const Limits& limits, Error* error, bool build, Value* rootTarget = nullptr)
      : p_(p), n_(n), limits_(limits), error_(error), build_(build), building_(build), rootTarget_(rootTarget) {}
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // The value in *root (nothing when not building).
  bool run(ValueRef* root) {
    if (n_ < kMagicLength + kTrailerLength) return bad("binary property list is truncated");
    const uint8_t* t = p_ + n_ - kTrailerLength;
    offsetSize_ = t[6];
    refSize_ = t[7];
    const uint64_t count = be(t + 8, 8);
    const uint64_t top = be(t + 16, 8);
    tableOffset_ = be(t + 24, 8);
    if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) {
      return bad("binary property list has invalid integer sizes");
    }
    const uint64_t tableSpace = n_ - kTrailerLength;
    if (count == 0 || top >= count || tableOffset_ < kMagicLength || tableOffset_ > tableSpace ||
        count > (tableSpace - tableOffset_) / offsetSize_) {
      return bad("binary property list has an invalid offset table");
    }
    count_ = static_cast<size_t>(count);
    elementBound_ = std::min<uint64_t>(limits_.elements, kElementFloor + kElementsPerByte * n_);
    // Each object a writer lists is a value at least once, so a table listing
    // more than the values allowed holds objects nothing uses; its slots
    // alone (one per listed object) would cost many times the bytes.
    if (count > elementBound_) return fail(kErrorTooLarge, "property list lists more objects than values it may hold");
    if (count_ <= kInlineObjects) {
      slots_ = inline_;
      std::fill_n(slots_, count_, Slot{});
    } else {
      heap_.resize(count_);
      slots_ = heap_.data();
    }
    top_ = static_cast<size_t>(top);
    if (!visit(top_, 0, root)) return false;
    if (!build_) return true;
    if (unreadable_) return bad("bytes are not a valid binary property list");
    if (faultCode_ != 0) return fail(faultCode_, faultWhat_);
    return true;
  }

 private:
  bool fail(long code, const char* what) { return reportError(error_, code, what); }
  bool bad(const char* what) { return fail(kErrorMalformed, what); }
  bool tooDeep() { return fail(kErrorTooDeep, "property list nesting is too deep"); }

  // An object the reference reader cannot read at all: reported once the
  // structure is known to be sound, ahead of any content fault.
  void unreadable() {
    unreadable_ = true;
    building_ = false;
  }

  // A fault of content; only the first counts, and nothing more is built.
  void contentFault(long code, const char* what) {
    if (faultCode_ == 0) {
      faultCode_ = code;
      faultWhat_ = what;
    }
    building_ = false;
  }

  // Reads an object's element count: the low nibble, or a following integer.
  bool length(size_t& pos, unsigned info, uint64_t& out) const {
    if (info != 0xF) {
      out = info;
      return true;
    }
    if (pos >= tableOffset_) return false;
    const uint8_t m = p_[pos++];
    if ((m >> 4) != 0x1 || (m & 0xF) > 3) return false;
    const size_t bytes = size_t{1} << (m & 0xF);
    if (bytes > tableOffset_ - pos) return false;
    out = be(p_ + pos, bytes);
    pos += bytes;
    return true;
  }

  uint64_t offsetOf(size_t obj) const { return be(p_ + tableOffset_ + obj * offsetSize_, offsetSize_); }
  uint64_t refAt(size_t pos, size_t r) const { return be(p_ + pos + r * refSize_, refSize_); }

  // A string without NUL characters, whose text starts at `pos` (`units`
  // bytes or UTF-16 units).
  bool isKeyString(size_t obj, bool& utf16, size_t& pos, uint64_t& units) const {
    const uint64_t offset = offsetOf(obj);
    if (offset < kMagicLength || offset >= tableOffset_) return false;
    pos = static_cast<size_t>(offset);
    const unsigned type = p_[pos] >> 4;
    const unsigned info = p_[pos] & 0xF;
    ++pos;
    if ((type != 0x5 && type != 0x6) || !length(pos, info, units)) return false;
    utf16 = type == 0x6;
    const size_t unit = utf16 ? 2 : 1;
    if (units > (tableOffset_ - pos) / unit) return false;
    if (!utf16) return std::memchr(p_ + pos, 0, static_cast<size_t>(units)) == nullptr;
    for (uint64_t i = 0; i < units; ++i) {
      if (unitAt(p_ + pos + 2 * i) == 0) return false;
    }
    return validUtf16(pos, units);
  }

  // Where a checked string's text starts, and its length.
  void stringAt(size_t obj, bool& utf16, size_t& pos, uint64_t& units) const {
    pos = static_cast<size_t>(offsetOf(obj));
    utf16 = (p_[pos] >> 4) == 0x6;
    const unsigned info = p_[pos] & 0xF;
    ++pos;
    length(pos, info, units);
  }

  // Surrogates must pair up.
  bool validUtf16(size_t pos, uint64_t units) const {
    for (uint64_t i = 0; i < units; ++i) {
      const unsigned u = unitAt(p_ + pos + 2 * i);
      if (u >= 0xDC00 && u <= 0xDFFF) return false;
      if (u >= 0xD800 && u <= 0xDBFF) {
        if (i + 1 >= units) return false;
        const unsigned next = unitAt(p_ + pos + 2 * i + 2);
        if (next < 0xDC00 || next > 0xDFFF) return false;
        ++i;
      }
    }
    return true;
  }

  bool add(uint64_t values, uint64_t bytes) {
    total_ += values;
    if (total_ > elementBound_) {
      return fail(kErrorTooLarge, total_ > limits_.elements
                                      ? "property list has too many elements"
                                      : "property list expands to too many elements for its size");
    }
    // Each term is below the input size and the running total stays within
    // the limit, so the sum cannot wrap.
    totalBytes_ += bytes;
    if (totalBytes_ > limits_.expandedBytes) return fail(kErrorTooLarge, "property list expands to too many bytes");
    return true;
  }

  // Visits an object at one of its uses: checks it (its first use only) and
  // accounts for it, and while building gives its value in *out. `out` is
  // null for a dictionary key, which is read by its dictionary.
  bool visit(size_t obj, size_t above, ValueRef* out) {
    Slot& slot = slots_[obj];
    if (slot.state == kDone) {
      if (above + slot.height > kMaxDepth) return tooDeep();
      if (!add(slot.size, slot.bytes)) return false;
      // Read again at each use, as a container is built fresh at each.
      if (out && building_) {
        *out = slot.built ? built_[slot.built - 1]->deepCopy() : scalar(static_cast<size_t>(offsetOf(obj)));
      }
      return true;
    }
    if (slot.state == kOnPath) return bad("binary property list refers to itself");
    slot.state = kOnPath;

    const uint64_t offset = offsetOf(obj);
    if (offset < kMagicLength || offset >= tableOffset_) return bad("binary object offset out of range");
    const size_t start = static_cast<size_t>(offset);
    size_t pos = start + 1;
    const unsigned type = p_[start] >> 4;
    const unsigned info = p_[start] & 0xF;
    const uint64_t room = tableOffset_ - pos;
    uint64_t len = 0;
    uint64_t ownBytes = 0;
    switch (type) {
      case 0x0:  // booleans; null and fill have no value
        if (info != 0x8 && info != 0x9) unreadable();
        break;
      case 0x1:
        if (info > 4 || (uint64_t{1} << info) > room) return bad("binary integer truncated");
        break;
      case 0x2:
        if (info < 2 || info > 3 || (uint64_t{1} << info) > room) return bad("binary real truncated");
        break;
      case 0x3: {
        if (info != 3 || 8 > room) return bad("binary date truncated");
        const uint64_t bits = be(p_ + pos, 8);
        double seconds = 0;
        std::memcpy(&seconds, &bits, sizeof seconds);
        if (!dateInRange(seconds)) return fail(kErrorDateRange, "binary date is not finite or beyond 32-bit seconds");
        break;
      }
      case 0x4:
      case 0x5:
      case 0x6:
        if (!length(pos, info, len)) return bad("binary length truncated");
        if (type == 0x6 && len > (std::numeric_limits<uint64_t>::max() >> 1)) return bad("binary string too long");
        if ((type == 0x6 ? len * 2 : len) > tableOffset_ - pos) return bad("binary data or string truncated");
        if (type == 0x6 && !validUtf16(pos, len)) {
          return fail(kErrorInvalidUtf8, "binary string holds an unpaired UTF-16 surrogate");
        }
        if (type == 0x6 && len == 0) unreadable();
        // A UTF-16 unit becomes up to three UTF-8 bytes.
        ownBytes = type == 0x6 ? len * 3 : len;
        break;
      case 0x8: {
        if (info + 1u > room) return bad("binary uid truncated");
        // Archive references are 32-bit; of a longer form the last 8 bytes count.
        const size_t width = info + 1u;
        if ((width > 8 ? be(p_ + pos + width - 8, 8) : be(p_ + pos, width)) > UINT32_MAX) unreadable();
        break;
      }
      case 0xA:
      case 0xC:
      case 0xD: {
        if (!length(pos, info, len)) return bad("binary length truncated");
        // Elements may repeat one shared object, so only the bytes bound the count.
        if (len > tableOffset_) return bad("binary container truncated");
        const uint64_t refs = type == 0xD ? len * 2 : len;
        if (refs > (tableOffset_ - pos) / refSize_) return bad("binary container truncated");
        if (above + 1 > kMaxDepth) return tooDeep();
        return container(obj, above, type, pos, static_cast<size_t>(len), out);
      }
      default: return bad("binary object of unknown type");
    }
    if (!add(1, ownBytes)) return false;
    if (out && building_) *out = scalar(start);
    slot.state = kDone;
    slot.size = 1;
    slot.bytes = ownBytes;
    return true;
  }

  // An array (or set, read as one) or dictionary of `n` entries whose
  // references start at `pos`.
  bool container(size_t obj, size_t above, unsigned type, size_t pos, size_t n, ValueRef* out) {
    const uint64_t before = total_;
    const uint64_t bytesBefore = totalBytes_;
    uint16_t childHeight = 0;
    ValueRef built;
    if (type != 0xD) {
      Value::List elements;
      // The elements of every container built add up to at most the value
      // bound, so reservations beyond it can only come from a list whose
      // containers lie about their reach; those grow as they are filled.
      if (building_ && n <= elementBound_ - reserved_) {
        elements.reserve(n);
        reserved_ += n;
      }
      for (size_t r = 0; r < n; ++r) {
        const uint64_t child = refAt(pos, r);
        if (child >= count_) return bad("binary object reference out of range");
        ValueRef element;
        if (!visit(static_cast<size_t>(child), above + 1, &element)) return false;
        childHeight = std::max(childHeight, slots_[child].height);
        if (building_) elements.push_back(std::move(element));
      }
      if (building_) built = Value::array(std::move(elements));
    } else {
      // Every key is checked and counted before any value, then each value
      // is read after its key.
      for (size_t r = 0; r < n; ++r) {
        const uint64_t child = refAt(pos, r);
        if (child >= count_) return bad("binary object reference out of range");
        bool utf16 = false;
        size_t at = 0;
        uint64_t units = 0;
        if (!isKeyString(static_cast<size_t>(child), utf16, at, units)) {
          return bad("binary dictionary key is not a string without NUL characters");
        }
        if (!visit(static_cast<size_t>(child), above + 1, nullptr)) return false;
      }
      if (building_) built = obj == top_ && rootTarget_ ? nullptr : Value::dictionary();
      // The root dictionary's entries go into the caller's own when it gave one.
      Value* into = built ? built.get() : rootTarget_;
      for (size_t i = 0; i < n; ++i) {
        bool utf16 = false;
        size_t at = 0;
        uint64_t units = 0;
        stringAt(static_cast<size_t>(refAt(pos, i)), utf16, at, units);
        const std::string_view ascii(reinterpret_cast<const char*>(p_ + at), utf16 ? 0 : static_cast<size_t>(units));
        if (building_ && !utf16 && !Value::isValidUtf8(ascii)) {
          contentFault(kErrorInvalidUtf8, "dictionary key is not valid UTF-8");
        }
        const uint64_t child = refAt(pos, n + i);
        if (child >= count_) return bad("binary object reference out of range");
        ValueRef value;
        if (!visit(static_cast<size_t>(child), above + 1, &value)) return false;
        childHeight = std::max(childHeight, slots_[child].height);
        if (!building_) continue;
        if (utf16) {
          utf16ToUtf8(p_ + at, units, text_);
          into->setEntry(text_, std::move(value));
        } else {
          into->setEntry(ascii, std::move(value));
        }
      }
    }
    if (!add(1, 0)) return false;
    Slot& slot = slots_[obj];
    slot.state = kDone;
    slot.height = static_cast<uint16_t>(childHeight + 1);
    slot.size = total_ - before;
    slot.bytes = totalBytes_ - bytesBefore;
    // The root is used once (a further use would be a cycle), so the
    // caller's dictionary needs no record; *out stays empty for it.
    if (building_ && built) {
      built_.push_back(built);
      slot.built = static_cast<uint32_t>(built_.size());
      *out = std::move(built);
    }
    return true;
  }

  // The value of a checked scalar object at `start`; none (with the fault
  // noted) when its content is refused.
  ValueRef scalar(size_t start) {
    size_t pos = start + 1;
    const unsigned type = p_[start] >> 4;
    const unsigned info = p_[start] & 0xF;
    switch (type) {
      case 0x0: return Value::boolean(info == 0x9);
      case 0x1: {
        const size_t width = size_t{1} << info;
        // 16-byte integers: the low 8 bytes, which must read as unsigned.
        const uint64_t u = width == 16 ? be(p_ + pos + 8, 8) : be(p_ + pos, width);
        if (width == 16 && u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
          contentFault(kErrorIntegerRange, "unsigned integer is larger than the 64-bit signed range");
          return nullptr;
        }
        return Value::int64(static_cast<int64_t>(u));
      }
      case 0x2: {
        if (info == 2) {
          const auto bits = static_cast<uint32_t>(be(p_ + pos, 4));
          float f = 0;
          std::memcpy(&f, &bits, sizeof f);
          return Value::float64(f);
        }
        const uint64_t bits = be(p_ + pos, 8);
        double d = 0;
        std::memcpy(&d, &bits, sizeof d);
        return Value::float64(d);
      }
      case 0x3: {
        const uint64_t bits = be(p_ + pos, 8);
        double t = 0;
        std::memcpy(&t, &bits, sizeof t);
        // Whole seconds and microseconds, both truncated toward 2001, as the
        // codec holds a date; the fraction keeps the sign of the time, so one
        // in the second before 2001 stays before it.
        const int64_t micros = internal::truncatedMicroseconds(t);
        const auto sec = static_cast<int32_t>(micros / 1000000);
        const auto usec = static_cast<int32_t>(micros % 1000000);
        return Value::date(sec + static_cast<double>(usec) / 1e6);
      }
      case 0x4: {
        uint64_t len = 0;
        length(pos, info, len);
        return Value::data(p_ + pos, static_cast<size_t>(len));
      }
      case 0x5: {
        uint64_t len = 0;
        length(pos, info, len);
        const char* s = reinterpret_cast<const char*>(p_ + pos);
        // An ASCII string ends at its first NUL.
        const void* nul = std::memchr(s, 0, static_cast<size_t>(len));
        ValueRef v = Value::string(std::string_view(s, nul ? static_cast<size_t>(static_cast<const char*>(nul) - s)
                                                           : static_cast<size_t>(len)));
        if (!v) contentFault(kErrorInvalidUtf8, "string is not valid UTF-8");
        return v;
      }
      case 0x6: {
        uint64_t units = 0;
        length(pos, info, units);
        // Ends at its first NUL too, as an ASCII string does: whatever is
        // read can be written again (writers refuse a NUL).
        uint64_t kept = 0;
        while (kept < units && unitAt(p_ + pos + 2 * kept) != 0) ++kept;
        utf16ToUtf8(p_ + pos, kept, text_);
        return Value::string(text_);
      }
      case 0x8: {
        const size_t width = info + 1u;
        const uint64_t ref = width > 8 ? be(p_ + pos + width - 8, 8) : be(p_ + pos, width);
        ValueRef dict = Value::dictionary();
        dict->setEntry("CF$UID", Value::int64(static_cast<int64_t>(ref)));
        return dict;
      }
      default: return nullptr;  // refused while checking
    }
  }

  const uint8_t* p_;
  size_t n_;
  const Limits& limits_;
  Error* error_;
  unsigned offsetSize_ = 0;
  unsigned refSize_ = 0;
  uint64_t tableOffset_ = 0;
  size_t count_ = 0;
  uint64_t elementBound_ = 0;
  uint64_t total_ = 0;
  uint64_t reserved_ = 0;
  uint64_t totalBytes_ = 0;
  const bool build_;
  bool building_;
  bool unreadable_ = false;
  long faultCode_ = 0;
  const char* faultWhat_ = nullptr;
  Value* const rootTarget_;  // a root dictionary's entries go here (not built)
  size_t top_ = 0;
  std::string text_;  // UTF-8 of the UTF-16 string being read
  Slot* slots_ = nullptr;
  Slot inline_[kInlineObjects];  // a small list's, set only as many as it has objects
  std::vector<Slot> heap_;
  boost::container::small_vector<ValueRef, 4> built_;  // containers, for their further uses
};

}  // namespace

ValueRef BinaryReader::read(const uint8_t* bytes, size_t length, const Limits& limits, Error* error) {
  ValueRef root;
  if (!Reader(bytes, length, limits, error, true).run(&root)) return nullptr;
  return root;
}

bool BinaryReader::readInto(const uint8_t* bytes, size_t length, const Limits& limits, Value& dictionary,
                            bool& rootIsDictionary, Error* error) {
  ValueRef other;
  const bool ok = Reader(bytes, length, limits, error, true, &dictionary).run(&other);
  // A UID root is read as a dictionary value of its own: its entry moves over.
  if (ok && other && other->is(Kind::Dictionary)) {
    for (const auto& [key, value] : other->entries()) dictionary.setEntry(key, value);
    other = nullptr;
  }
  rootIsDictionary = ok && !other;
  return ok;
}

bool BinaryReader::check(const uint8_t* bytes, size_t length, const Limits& limits, Error* error) {
  ValueRef none;
  return Reader(bytes, length, limits, error, false).run(&none);
}

}  // namespace plat::plist
