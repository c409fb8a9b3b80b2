// GX::Log::JSON: the streaming writer of structured log records (one JSON
// object per line in the log file).
//
// There is no document tree: each value is written into the character stream
// the moment it is handed over. The types are small stack objects used for the
// duration of one record:
// - ostream: the root, over a std::ostream that receives the text.
// - value_ostream: a slot for exactly one JSON value. A second value raises
//   std::runtime_error "Attempt to write value multiple times"; a slot that is
//   destroyed without a value (outside exception unwinding) raises
//   "No value written for object".
// - object_ostream / array_ostream: construction writes "{" / "[", destruction
//   writes "}" / "]". Members and elements are written in call order, compact
//   (no blanks between tokens).
//
// Value forms: text through write_escaped_str (a null pointer gives null);
// booleans true/false; integers in decimal; floating point as "%g" (six
// significant digits) with NaN, Infinity and -Infinity as bare tokens;
// reference times (reference_time) as "%13.3f" without quotes; platform values
// through GXJsonLogging; records with a write_value overload of their own
// (found by argument-dependent lookup, e.g. GXJsonWriteClientLocation).
//
// Strings always come out as valid JSON: quote, backslash and control bytes are
// escaped, a ready-made "\uXXXX" escape passes through unchanged (unless it is
// an unpaired surrogate), valid UTF-8 passes through, and bytes that are not
// UTF-8 become "\ufffd".
//
// Errors are programming errors of the writing code: std::runtime_error
// propagates, nothing is caught here. Nothing is shared between threads; a
// record written with GX::Log::writeRecord holds the logger's lock from the
// opening "{" to the line feed, so records never interleave.
//
//   GX::Log::writeRecord("TILES", kGXLogStatus, __PRETTY_FUNCTION__, 0, "Tile loaded.",
//                        [&](GX::Log::JSON::object_ostream& record) {
//                          record.write("x", tile.x, "y", tile.y, "name", tile.name);
//                        });
//   // {"_lvl":"STATUS","_ts":480000000.123,"_cat":"TILES","_fn":"...","_msg":"Tile loaded.","x":1,...}
#pragma once

#include <cstdint>
#include <exception>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "geofixd/Shared/GXLogInterface.h"
#include "platform/value/Value.h"

namespace GX::Log::JSON {

class object_ostream;
class array_ostream;

// The root of one record: the character stream that receives the text.
class ostream {
 public:
  explicit ostream(std::ostream& out) : out_(&out) {}
  std::ostream& stream() const { return *out_; }

 private:
  std::ostream* out_;
};

// A member or value that is a reference time (seconds since 2001-01-01 UTC):
// written as "%13.3f", right-aligned in 13 characters, without quotes.
struct reference_time {
  double seconds;
};

// One slot for exactly one JSON value.
class value_ostream {
 public:
  explicit value_ostream(ostream& os) : os_(&os), unwinding_(std::uncaught_exceptions()) {}
  value_ostream(const value_ostream&) = delete;
  value_ostream& operator=(const value_ostream&) = delete;
  // Raises "No value written for object" when nothing was written (unless an
  // exception is already unwinding the record).
  ~value_ostream() noexcept(false);

  bool written() const { return written_; }
  ostream& target() const { return *os_; }

  // Checks and sets the written flag; raises "Attempt to write value multiple
  // times" when already set. Every value writer calls it first.
  void claim();

  // Containers in this slot ("{" or "[" written at once).
  object_ostream object();
  array_ostream array();

  void write(const char* text);             // null pointer: null
  void write(std::string_view text);
  void write(const std::string& text) { write(std::string_view(text)); }
  void write(std::nullptr_t);                // null
  void write(bool value);
  void write(int32_t value);
  void write(uint32_t value);
  void write(int64_t value);
  void write(uint64_t value);
  void write(long long value) { write(static_cast<int64_t>(value)); }
  void write(unsigned long long value) { write(static_cast<uint64_t>(value)); }
  void write(double value);
  void write(float value) { write(static_cast<double>(value)); }
  void write(reference_time time);
  void write(const plat::ValueRef& value);  // null reference: null

  // A text written as it is, without quotes or checks (a number already
  // formatted, a ready-made token). The caller guarantees it is valid JSON.
  void writeRaw(std::string_view token);

 private:
  ostream* os_;
  int unwinding_;
  bool written_ = false;
};

// The value writers used by members and elements: the built-in forms above,
// and records that declare their own `write_value(value_ostream&, const T&)`
// (in their own namespace or the global one, found by argument-dependent
// lookup at the point of use).
template <class T>
  requires requires(value_ostream& slot, const T& v) { slot.write(v); }
void write_value(value_ostream& slot, const T& value) {
  slot.write(value);
}

// The writer of one JSON object.
class object_ostream {
 public:
  // The top level of a record: writes "{" (no slot check).
  explicit object_ostream(ostream& os);
  object_ostream(const object_ostream&) = delete;
  object_ostream& operator=(const object_ostream&) = delete;
  ~object_ostream();  // writes "}"

  // Writes the separator and the key, and returns the slot for its value.
  value_ostream member(std::string_view key);
  value_ostream member(const char* key);  // null: "nullptr key not allowed"

  // Any number of key/value pairs, written in argument order.
  template <class K, class V, class... Rest>
  object_ostream& write(const K& key, const V& value, const Rest&... rest) {
    static_assert(sizeof...(Rest) % 2 == 0, "members come as key/value pairs");
    {
      value_ostream slot = member(key);
      write_value(slot, value);
    }
    if constexpr (sizeof...(Rest) > 0) write(rest...);
    return *this;
  }

  ostream& target() const { return *os_; }

 private:
  ostream* os_;
  bool first_ = true;
};

// The writer of one JSON array.
class array_ostream {
 public:
  explicit array_ostream(ostream& os);  // writes "[" (no slot check)
  array_ostream(const array_ostream&) = delete;
  array_ostream& operator=(const array_ostream&) = delete;
  ~array_ostream();  // writes "]"

  // Writes the separator and returns the slot for the next element.
  value_ostream element();

  // Any number of elements, written in argument order.
  template <class... Vs>
  array_ostream& write(const Vs&... values) {
    ((writeOne(values)), ...);
    return *this;
  }

  ostream& target() const { return *os_; }

 private:
  template <class V>
  void writeOne(const V& value) {
    value_ostream slot = element();
    write_value(slot, value);
  }

  ostream* os_;
  bool first_ = true;
};

// The JSON string form of a text: quotes, escapes as described at the top. The
// pointer form stops at the first NUL; a null pointer writes null.
void write_escaped_str(std::ostream& out, const char* text);
void write_escaped_str(std::ostream& out, std::string_view text);

// The two-character escape of a control byte ("\b", "\t", "\n", "\f", "\r"), or
// nullptr for any other byte.
const char* escapedControlChar(char c);

}  // namespace GX::Log::JSON

// A sequence of records as a JSON array, each element through its own writer.
template <class T>
void GXJsonWriteRecordArray(GX::Log::JSON::value_ostream& slot, const std::vector<T>& records) {
  GX::Log::JSON::array_ostream array = slot.array();
  for (const T& record : records) {
    GX::Log::JSON::value_ostream element = array.element();
    write_value(element, record);
  }
}

namespace GX::Log::JSON {
// Vectors are written through GXJsonWriteRecordArray.
template <class T>
void write_value(value_ostream& slot, const std::vector<T>& records) {
  GXJsonWriteRecordArray(slot, records);
}
}  // namespace GX::Log::JSON

namespace GX::Log {

// The current reference time (seconds since 2001-01-01 00:00:00 UTC).
double currentReferenceTime();

// The fixed header of a record, into its root object: "_lvl" (level name),
// "_ts" (reference time), "_cat", "_fn", "_qa" (only when qa is not 0) and
// "_msg". Null texts give null.
void writeRecordHeader(JSON::object_ostream& record, int level, const char* category, const char* function, int qa,
                       const char* message, double referenceTime);

// One whole record as a line of its own: the header (with the current time),
// then whatever `members` writes, then "}" and a line feed. Writes into `out`.
template <class F>
void writeRecordTo(std::ostream& out, int level, const char* category, const char* function, int qa,
                   const char* message, F&& members) {
  JSON::ostream os(out);
  {
    JSON::object_ostream record(os);
    writeRecordHeader(record, level, category, function, qa, message, currentReferenceTime());
    members(record);
  }
  out.put('\n');
}

namespace internal {
// Runs `body` with a character stream over the log file, holding the logger's
// lock for the whole call. Nothing is written without an open log file.
void withLogFileStream(void (*body)(std::ostream&, void*), void* context);
}  // namespace internal

// The structured-record pattern: when `category` logs at `level`, writes one
// record into the log file, holding the logger's lock from the first byte to
// the line feed. Nothing is built otherwise. An exception of the members
// callback propagates after a line feed ends the partial record (the lock is
// released).
template <class F>
void writeRecord(const char* category, int level, const char* function, int qa, const char* message,
                 F&& members);

// A record with no members of its own.
inline void writeRecord(const char* category, int level, const char* function, int qa, const char* message) {
  writeRecord(category, level, function, qa, message, [](JSON::object_ostream&) {});
}

}  // namespace GX::Log

template <class F>
void GX::Log::writeRecord(const char* category, int level, const char* function, int qa, const char* message,
                          F&& members) {
  if (!GXLogIsEnabled(category, level)) return;
  struct Call {
    int level;
    const char* category;
    const char* function;
    int qa;
    const char* message;
    F* members;
  } call{level, category, function, qa, message, &members};
  internal::withLogFileStream(
      [](std::ostream& out, void* context) {
        Call& c = *static_cast<Call*>(context);
        writeRecordTo(out, c.level, c.category, c.function, c.qa, c.message, *c.members);
      },
      &call);
}
