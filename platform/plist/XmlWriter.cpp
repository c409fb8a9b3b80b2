/*
 * Turns a value tree into XML property-list text by walking it twice with the same templated code.
 * The first walk feeds a sink that adds up lengths and stops at what cannot be encoded; the output
 * is then sized once, and the second walk feeds a sink that copies the same pieces through a bare
 * pointer. The two sinks must agree on the length of every operation, because the second one
 * checks no bounds.
 */
#include "platform/plist/XmlWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/plist/internal/CodecDate.h"
#include "platform/plist/internal/EncodeRefusals.h"

namespace plat::plist {

namespace {

constexpr std::string_view kHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";
constexpr std::string_view kFooter = "</plist>\n";

// The codec indents base64 lines by the data's depth, at most 8 tabs, and
// fills each to 76 columns counting a tab as 8, in whole groups of 3 bytes.
constexpr size_t kMaxDataIndent = 8;
size_t dataIndentOf(size_t depth) { return depth < kMaxDataIndent ? depth : kMaxDataIndent; }
// The division comes first, so the result is a multiple of 3 and '=' padding can occur only on the
// last line. Indent 0 gives 76 / 4 * 3 = 57 bytes and indent 8 gives 12 / 4 * 3 = 9. The indent
// must already be capped: at 10 the unsigned subtraction would wrap.
size_t dataBytesPerLine(size_t indent) { return (76 - indent * 8) / 4 * 3; }

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Quotes can stay as they are, since escaped text goes between tags and not into attributes.
bool isMarkup(char c) { return c == '&' || c == '<' || c == '>'; }

// The codec's real forms: "nan", "+infinity", "-infinity", "0.0" for either
// zero, else printf's %.17g (locale-free here, as the codec makes it).
std::string_view realText(double d, char (&buffer)[32]) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d > 0 ? "+infinity" : "-infinity";
  // Catches -0.0 too, which compares equal to 0 and would otherwise come out as "-0".
  if (d == 0) return "0.0";
  // 0.1 becomes 0.10000000000000001. The longest results, such as -2.2250738585072014e-308, take
  // 24 characters and fit the buffer. The returned view points into that buffer, so the caller
  // must keep it alive until the text is put.
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::general, 17);
  return {buffer, static_cast<size_t>(r.ptr - buffer)};
}

// The codec keeps a date as one double of seconds and writes its whole
// seconds truncated toward 2001.
std::string_view dateText(const internal::CodecDate& date, char (&buffer)[32]) {
  const double held = static_cast<double>(date.seconds) + static_cast<double>(date.usec) / 1000000;
  // The cast drops the fraction toward zero and must come before the shift to the 1970 epoch: a
  // held -1.5 becomes -1 and then 978307199, written as 2000-12-31T23:59:59Z. Truncating after the
  // shift would give one second less.
  const std::time_t t = static_cast<std::time_t>(static_cast<int64_t>(held) + 978307200);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return {buffer, std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm)};
}

// Counts the bytes of the tree (and checks it) in the first pass.
struct Counter {
  size_t n = 0;
  void put(std::string_view s) { n += s.size(); }
  void put(char) { ++n; }
  void tabs(size_t k) { n += k; }
  void escaped(std::string_view s) {
    n += s.size();
    // Each markup character is already counted once, so only the growth is added: "&amp;" is 4
    // longer than '&', and "&lt;" and "&gt;" are 3 longer. "a&b" counts 3 + 4 = 7.
    for (char c : s)
      if (isMarkup(c)) n += c == '&' ? 4 : 3;
  }
  void base64(const uint8_t*, size_t length) { n += (length + 2) / 3 * 4; }
};

// Writes them into room counted for them in the second.
struct Emitter {
  // The next byte to write. Every operation moves it by as much as Counter adds for the same
  // arguments.
  char* p;
  void put(std::string_view s) {
    std::memcpy(p, s.data(), s.size());
    p += s.size();
  }
  void put(char c) { *p++ = c; }
  void tabs(size_t k) {
    std::memset(p, '\t', k);
    p += k;
  }
  void escaped(std::string_view s) {
    // Start of the run not yet copied. Plain runs are copied whole: "a<b" puts "a", then "&lt;",
    // then the rest from index 2.
    size_t from = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      if (!isMarkup(s[i])) continue;
      put(s.substr(from, i - from));
      put(s[i] == '&' ? std::string_view("&amp;") : s[i] == '<' ? std::string_view("&lt;") : std::string_view("&gt;"));
      from = i + 1;
    }
    put(s.substr(from));
  }
  void base64(const uint8_t* b, size_t length) {
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
      // Three bytes form one 24-bit number that is cut into four 6-bit indexes: 0, 1, 2 gives
      // 0x000102, so 0, 0, 4, 2 and "AAEC".
      const uint32_t v = (uint32_t{b[i]} << 16) | (uint32_t{b[i + 1]} << 8) | b[i + 2];
      *p++ = kBase64[v >> 18];
      *p++ = kBase64[(v >> 12) & 63];
      *p++ = kBase64[(v >> 6) & 63];
      *p++ = kBase64[v & 63];
    }
    // One byte left over gives two characters and "==", two bytes give three and "=": a single 0
    // is "AA==".
    if (i < length) {
      const bool two = i + 1 < length;
      const uint32_t v = (uint32_t{b[i]} << 16) | (two ? uint32_t{b[i + 1]} << 8 : 0);
      *p++ = kBase64[v >> 18];
      *p++ = kBase64[(v >> 12) & 63];
      *p++ = two ? kBase64[(v >> 6) & 63] : '=';
      *p++ = '=';
    }
  }
};

// One walk serves both passes, so the count and the bytes cannot disagree;
// only the counting pass checks (the tree does not change in between).
template <typename Sink, bool kCheck>
struct Walk {
  Sink& sink;
  Error* error;

  bool node(const Value& v, size_t depth) {
    sink.tabs(depth);
    switch (v.kind()) {
      case Kind::Dictionary: {
        // A one-entry "CF$UID" dictionary (an archive reference) is the
        // codec's UID, which it writes as this same dictionary.
        if (v.size() == 0) {
          sink.put("<dict/>\n");
          return true;
        }
        sink.put("<dict>\n");
        for (const auto& [key, child] : v.entries()) {
          // Checked before the child is visited, so the fault reported is the first in writing
          // order.
          if (kCheck && !internal::keyEncodable(key, error)) return false;
          sink.tabs(depth + 1);
          sink.put("<key>");
          sink.escaped(key);
          sink.put("</key>\n");
          if (!node(*child, depth + 1)) return false;
        }
        sink.tabs(depth);
        sink.put("</dict>\n");
        return true;
      }
      case Kind::Array: {
        if (v.size() == 0) {
          sink.put("<array/>\n");
          return true;
        }
        sink.put("<array>\n");
        for (const auto& child : v.elements())
          if (!node(*child, depth + 1)) return false;
        sink.tabs(depth);
        sink.put("</array>\n");
        return true;
      }
      case Kind::String:
        if (kCheck && !internal::stringEncodable(v.str(), error)) return false;
        sink.put("<string>");
        sink.escaped(v.str());
        sink.put("</string>\n");
        return true;
      case Kind::Data: {
        const auto& bytes = v.bytes();
        sink.put("<data>\n");
        // The base64 lines stop at 8 tabs, while the closing tag below keeps the full depth.
        const size_t indent = dataIndentOf(depth);
        const size_t perLine = dataBytesPerLine(indent);
        for (size_t at = 0; at < bytes.size(); at += perLine) {
          sink.tabs(indent);
          sink.base64(bytes.data() + at, std::min(perLine, bytes.size() - at));
          sink.put('\n');
        }
        sink.tabs(depth);
        sink.put("</data>\n");
        return true;
      }
      case Kind::Number: {
        char buffer[32];
        if (v.isFloat()) {
          double d = 0;
          v.numberAs(d);
          sink.put("<real>");
          sink.put(realText(d, buffer));
          sink.put("</real>\n");
          return true;
        }
        int64_t i = 0;
        v.numberAs(i);
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, i);
        sink.put("<integer>");
        sink.put(std::string_view(buffer, static_cast<size_t>(r.ptr - buffer)));
        sink.put("</integer>\n");
        return true;
      }
      case Kind::Boolean:
        sink.put(v.boolValue() ? "<true/>\n" : "<false/>\n");
        return true;
      case Kind::Date: {
        // Runs in both passes because the text needs the converted date; the second pass meets
        // only dates the first one accepted.
        const std::optional<internal::CodecDate> date = internal::codecDateOf(v.dateValue());
        if (!date) return internal::refuseDate(error);
        char buffer[32];
        sink.put("<date>");
        sink.put(dateText(*date, buffer));
        sink.put("</date>\n");
        return true;
      }
      case Kind::Null:
      case Kind::Set:
      case Kind::Error:
      case Kind::Object:
        return internal::refuseKind(v.kind(), error);
    }
    return reportError(error, kErrorUnsupportedKind, "unknown value kind");
  }
};

template <typename Sink>
bool walk(const Value& root, Sink& sink, Error* error) {
  sink.put(kHeader);
  if (!Walk<Sink, std::is_same_v<Sink, Counter>>{sink, error}.node(root, 0)) return false;
  sink.put(kFooter);
  return true;
}

}  // namespace

bool XmlWriter::write(const Value& root, std::vector<uint8_t>& out, Error* error) {
  Counter counter;
  // Returns before `out` is touched, which is what keeps it unchanged on failure.
  if (!walk(root, counter, error)) return false;
  out.resize(counter.n);
  // Taken after the resize, which may move the storage. The second walk's result is not needed, as
  // the first already passed the same tree.
  Emitter emitter{reinterpret_cast<char*>(out.data())};
  walk(root, emitter, error);
  return true;
}

}  // namespace plat::plist
