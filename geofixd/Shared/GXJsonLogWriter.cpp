#include "geofixd/Shared/GXJsonLogWriter.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "geofixd/Shared/GXJsonLogging.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXLogfileStreambuf.h"
#include "platform/clock/Clock.h"

namespace GX::Log::JSON {

namespace {

void put(std::ostream& out, std::string_view text) { out.write(text.data(), static_cast<std::streamsize>(text.size())); }

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The code unit of "\uXXXX" at text[i] (i at the backslash), or -1.
long escapeUnitAt(std::string_view text, size_t i) {
  if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
  long unit = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    if (!isHex(text[k])) return -1;
    const char c = text[k];
    unit = unit * 16 + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return unit;
}

// Length of the ready-made escape at text[i] that may pass through unchanged:
// 6 for one code unit, 12 for a surrogate pair, 0 when there is none (an
// unpaired surrogate would make the document unreadable for strict parsers).
size_t passThroughEscapeAt(std::string_view text, size_t i) {
  const long unit = escapeUnitAt(text, i);
  if (unit < 0) return 0;
  if (unit < 0xD800 || unit > 0xDFFF) return 6;
  if (unit >= 0xDC00) return 0;
  const long low = escapeUnitAt(text, i + 6);
  return (low >= 0xDC00 && low <= 0xDFFF) ? 12 : 0;
}

// Length of the well-formed UTF-8 sequence starting at text[i], or 0.
size_t utf8SequenceAt(std::string_view text, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = b(i);
  size_t length = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;  // no encoded surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (size_t k = 2; k < length; ++k) {
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  }
  return length;
}

template <class T>
void putInteger(std::ostream& out, T value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.write(buffer, result.ptr - buffer);
}

// Bare tokens for the values JSON numbers cannot hold; false for finite values.
bool putNonFinite(std::ostream& out, double value) {
  if (std::isnan(value)) {
    put(out, "NaN");
  } else if (std::isinf(value)) {
    put(out, value > 0 ? "Infinity" : "-Infinity");
  } else {
    return false;
  }
  return true;
}

}  // namespace

const char* escapedControlChar(char c) {
  switch (c) {
    case '\b': return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\f': return "\\f";
    case '\r': return "\\r";
    default: return nullptr;
  }
}

void write_escaped_str(std::ostream& out, const char* text) {
  if (text == nullptr) {
    put(out, "null");
    return;
  }
  write_escaped_str(out, std::string_view(text, std::strlen(text)));
}

void write_escaped_str(std::ostream& out, std::string_view text) {
  out.put('"');
  size_t run = 0;  // start of the bytes not yet written
  size_t i = 0;
  const auto flush = [&](size_t end) {
    if (end > run) out.write(text.data() + run, static_cast<std::streamsize>(end - run));
  };
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"') {
      flush(i);
      put(out, "\\\"");
      run = ++i;
    } else if (c == '\\') {
      if (const size_t keep = passThroughEscapeAt(text, i)) {
        i += keep;
      } else {
        flush(i);
        put(out, "\\\\");
        run = ++i;
      }
    } else if (c < 0x20) {
      flush(i);
      if (const char* escape = escapedControlChar(static_cast<char>(c))) {
        put(out, escape);
      } else {
        // JSON allows no raw control character inside a string.
        static const char kHex[] = "0123456789abcdef";
        const char unit[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.write(unit, 6);
      }
      run = ++i;
    } else if (c < 0x80) {
      ++i;
    } else if (const size_t length = utf8SequenceAt(text, i)) {
      i += length;
    } else {
      // Not UTF-8: the record would no longer be readable text.
      flush(i);
      put(out, "\\ufffd");
      run = ++i;
    }
  }
  flush(i);
  out.put('"');
}

value_ostream::~value_ostream() noexcept(false) {
  if (!written_ && std::uncaught_exceptions() == unwinding_) {
    throw std::runtime_error("No value written for object");
  }
}

void value_ostream::claim() {
  if (written_) throw std::runtime_error("Attempt to write value multiple times");
  written_ = true;
}

object_ostream value_ostream::object() {
  claim();
  return object_ostream(*os_);
}

array_ostream value_ostream::array() {
  claim();
  return array_ostream(*os_);
}

void value_ostream::write(const char* text) {
  claim();
  write_escaped_str(os_->stream(), text);
}

void value_ostream::write(std::string_view text) {
  claim();
  write_escaped_str(os_->stream(), text);
}

void value_ostream::write(std::nullptr_t) {
  claim();
  put(os_->stream(), "null");
}

void value_ostream::write(bool value) {
  claim();
  put(os_->stream(), value ? "true" : "false");
}

void value_ostream::write(int32_t value) {
  claim();
  putInteger(os_->stream(), value);
}

void value_ostream::write(uint32_t value) {
  claim();
  putInteger(os_->stream(), value);
}

void value_ostream::write(int64_t value) {
  claim();
  putInteger(os_->stream(), value);
}

void value_ostream::write(uint64_t value) {
  claim();
  putInteger(os_->stream(), value);
}

void value_ostream::write(double value) {
  claim();
  std::ostream& out = os_->stream();
  if (putNonFinite(out, value)) return;
  // Six significant digits, general notation: the "%g" form, independent of
  // the process locale.
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
  out.write(buffer, result.ptr - buffer);
}

void value_ostream::write(reference_time time) {
  claim();
  std::ostream& out = os_->stream();
  if (putNonFinite(out, time.seconds)) return;
  // "%13.3f": three decimals, right-aligned to 13 characters. The buffer holds
  // any double in full, so large values are never cut short.
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, time.seconds, std::chars_format::fixed, 3);
  const auto length = result.ptr - buffer;
  for (auto pad = length; pad < 13; ++pad) out.put(' ');
  out.write(buffer, length);
}

void value_ostream::write(const plat::ValueRef& value) {
  if (!value) {
    write(nullptr);
    return;
  }
  gx_json_serializeValue(*value, *this);
}

void value_ostream::writeRaw(std::string_view token) {
  claim();
  put(os_->stream(), token);
}

object_ostream::object_ostream(ostream& os) : os_(&os) { os_->stream().put('{'); }

object_ostream::~object_ostream() { os_->stream().put('}'); }

value_ostream object_ostream::member(std::string_view key) {
  std::ostream& out = os_->stream();
  if (!first_) out.put(',');
  first_ = false;
  {
    value_ostream keySlot(*os_);
    keySlot.write(key);
  }
  out.put(':');
  return value_ostream(*os_);
}

value_ostream object_ostream::member(const char* key) {
  // A null key would make the member unreadable ("null" is no key).
  if (key == nullptr) throw std::runtime_error("nullptr key not allowed");
  return member(std::string_view(key));
}

array_ostream::array_ostream(ostream& os) : os_(&os) { os_->stream().put('['); }

array_ostream::~array_ostream() { os_->stream().put(']'); }

value_ostream array_ostream::element() {
  if (!first_) os_->stream().put(',');
  first_ = false;
  return value_ostream(*os_);
}

}  // namespace GX::Log::JSON

namespace GX::Log {

double currentReferenceTime() { return plat::Clock::realReferenceNow(); }

void writeRecordHeader(JSON::object_ostream& record, int level, const char* category, const char* function, int qa,
                       const char* message, double referenceTime) {
  record.write("_lvl", GXLogGetLevelName(level), "_ts", JSON::reference_time{referenceTime}, "_cat", category, "_fn",
               function);
  if (qa != 0) record.write("_qa", qa);
  record.write("_msg", message);
}

namespace internal {

void withLogFileStream(void (*body)(std::ostream&, void*), void* context) {
  // The buffer holds the logger's lock until it is destroyed, after the
  // stream that writes through it.
  logfile_streambuf buffer;
  std::ostream out(&buffer);
  try {
    body(out, context);
  } catch (...) {
    // The record is cut short; end its line so the records after it keep
    // lines of their own.
    out.put('\n');
    out.flush();
    throw;
  }
  out.flush();
}

}  // namespace internal

}  // namespace GX::Log
