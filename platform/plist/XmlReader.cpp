/*
 * Decodes an XML property list in one forward pass over the caller's bytes. XmlReader::read()
 * builds a Parser for the call; its document() steps over the prolog and an optional <plist>
 * wrapper, and value() picks a handler by tag name, with dictionary() and array() calling value()
 * again for their children. The methods share one cursor, p_: the caller reads a start tag, and
 * the handler consumes the content and the matching end tag. The first failure is recorded by
 * fail(), null or false then unwinds the whole recursion, and read() turns the record into a
 * Status.
 */
#include "platform/plist/XmlReader.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

namespace plat::plist {

namespace {

// The four characters XML counts as whitespace. std::isspace would add vertical tab and form feed
// and would depend on the locale.
constexpr bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Seconds from 1970-01-01 to 2001-01-01, which is 11323 days of 86400. date() subtracts it,
// because its values count from 2001.
constexpr int64_t kUnixTo2001 = 978307200;

// 0..63 for a base64 character, 64 for '=', 255 for anything else.
struct Base64Table {
  // One entry for each byte value, so data() can look up any input byte without a range check,
  // provided the char is cast to unsigned first.
  uint8_t v[256];
  constexpr Base64Table() : v() {
    for (auto& x : v) x = 255;
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (uint8_t i = 0; i < 64; ++i) v[static_cast<uint8_t>(alphabet[i])] = i;
    v[static_cast<uint8_t>('=')] = 64;
  }
};
constexpr Base64Table kBase64;

// Good for one document() call, since the cursor, the running totals and the recorded failure are
// not reset. The input must outlive the parser: tag names and unescaped text are views into it.
class Parser {
 public:
  Parser(const char* p, size_t n, const Limits& limits) : begin_(p), p_(p), end_(p + n), limits_(limits) {}

  ValueRef document() {
    // Checked once for the whole input, ahead of any parsing. The escaped form, &#0;, is refused
    // separately in reference().
    if (std::memchr(begin_, '\0', static_cast<size_t>(end_ - begin_))) {
      return fail(kErrorMalformed, "holds a NUL byte");
    }
    if (!skipMisc(true)) return nullptr;
    if (p_ >= end_) return fail(kErrorMalformed, "holds no element");
    ValueRef root;
    Tag tag;
    if (!startTag(tag)) return nullptr;
    if (tag.name == "plist") {
      if (tag.empty) return fail(kErrorMalformed, "<plist> holds no value");
      if (!skipMisc(false)) return nullptr;
      if (!atStartTag()) return fail(kErrorMalformed, "<plist> holds no value");
      if (!startTag(tag)) return nullptr;
      root = value(tag, 0);
      if (!root) return nullptr;
      // A second value inside <plist> fails here, because endTag() finds a start tag where "</"
      // must be.
      if (!skipMisc(false) || !endTag("plist")) return nullptr;
    } else {
      root = value(tag, 0);
      if (!root) return nullptr;
    }
    if (!skipMisc(false)) return nullptr;
    if (p_ < end_) return fail(kErrorMalformed, "has bytes after the property list");
    return root;
  }

  long code() const { return code_; }
  const std::string& message() const { return message_; }

 private:
  // The name is a view into the input, so it stays valid while p_ moves on and nested elements are
  // read. For an empty tag there is no end tag to consume, and each handler has to test for that
  // before it reads content.
  struct Tag {
    std::string_view name;
    bool empty = false;  // <name/>
  };

  ValueRef fail(long code, const char* what) {
    // Only the first failure is kept, so a more general error raised while unwinding cannot
    // replace the precise one. The line comes from counting newlines up to p_, which costs nothing
    // until something fails.
    if (code_ == 0) {
      code_ = code;
      const auto line = 1 + std::count(begin_, std::min(p_, end_), '\n');
      message_ = std::string("XML property list ") + what + " (line " + std::to_string(line) + ")";
    }
    return nullptr;
  }
  // The same as fail() for methods that return bool, so that they can record and return in one
  // statement.
  bool failed(long code, const char* what) {
    fail(code, what);
    return false;
  }

  // Compares the remaining length first, so it may be called with p_ at end_.
  bool startsWith(std::string_view s) const {
    return static_cast<size_t>(end_ - p_) >= s.size() && std::memcmp(p_, s.data(), s.size()) == 0;
  }

  // Moves past the first `terminator` at or after p_.
  bool skipPast(std::string_view terminator, const char* unterminated) {
    std::string_view rest(p_, static_cast<size_t>(end_ - p_));
    const size_t at = rest.find(terminator);
    // p_ has not moved yet, so the reported line is the one where the construct begins, not the
    // end of the input.
    if (at == std::string_view::npos) return failed(kErrorMalformed, unterminated);
    p_ += at + terminator.size();
    return true;
  }

  // At "<?": a processing instruction (the XML declaration among them) ends
  // at the first "?>" outside double quotes, as the codec reads it.
  bool skipInstruction() {
    // A target name first ("<?>" is no instruction).
    if (p_ + 2 >= end_ || !(std::isalpha(static_cast<unsigned char>(p_[2])) || p_[2] == '_' || p_[2] == ':' ||
                            static_cast<unsigned char>(p_[2]) >= 0x80)) {
      return failed(kErrorMalformed, "has a processing instruction without a target");
    }
    bool quoted = false;
    for (p_ += 2; p_ < end_; ++p_) {
      if (*p_ == '"') {
        quoted = !quoted;
      } else if (!quoted && *p_ == '?' && p_ + 1 < end_ && p_[1] == '>') {
        p_ += 2;
        return true;
      }
    }
    return failed(kErrorMalformed, "has an unterminated processing instruction");
  }

  // Whitespace, comments and processing instructions; in the prolog also the
  // document type, refused when it has an internal subset (entity
  // definitions are never read).
  bool skipMisc(bool prolog) {
    for (;;) {
      while (p_ < end_ && isSpace(*p_)) ++p_;
      if (startsWith("<!--")) {
        // Steps over the whole opener before searching, so its dashes cannot serve as part of the
        // terminator: "<!-->" does not count as a closed comment.
        p_ += 4;
        if (!skipPast("-->", "has an unterminated comment")) return false;
      } else if (startsWith("<?")) {
        if (!skipInstruction()) return false;
      } else if (prolog && startsWith("<!DOCTYPE")) {
        p_ += 9;
        // Double quotes only, as the codec reads it.
        bool quoted = false;
        for (; p_ < end_; ++p_) {
          if (*p_ == '"') {
            quoted = !quoted;
          } else if (!quoted && *p_ == '[') {
            return failed(kErrorMalformed, "has a document type with an internal subset");
          } else if (!quoted && *p_ == '>') {
            break;
          }
        }
        // The loop leaves p_ on the closing '>' when it finds one, so reaching end_ means there
        // was none.
        if (p_ >= end_) return failed(kErrorMalformed, "has an unterminated document type");
        ++p_;
      } else {
        return true;
      }
    }
  }

  // Tells a start tag from end tags, comments, CDATA, document types and processing instructions
  // by the character after '<'. Needs two readable bytes, so a lone '<' at the end of input is not
  // a start tag.
  bool atStartTag() const { return p_ + 1 < end_ && *p_ == '<' && p_[1] != '/' && p_[1] != '!' && p_[1] != '?'; }

  // '/' ends a name so that <true/> yields "true" and leaves "/>" to be read as the self-closing
  // end.
  static bool nameEnd(char c) { return isSpace(c) || c == '>' || c == '/'; }

  // At '<': reads a start tag, its attributes checked for form and ignored.
  bool startTag(Tag& tag) {
    if (!atStartTag()) return failed(kErrorMalformed, "expected an element");
    const char* name = ++p_;
    while (p_ < end_ && !nameEnd(*p_) && *p_ != '<') ++p_;
    tag.name = std::string_view(name, static_cast<size_t>(p_ - name));
    tag.empty = false;
    if (tag.name.empty()) return failed(kErrorMalformed, "has an element without a name");
    for (;;) {
      // Remembered to detect whether any whitespace was skipped, which the check before an
      // attribute relies on.
      const char* before = p_;
      while (p_ < end_ && isSpace(*p_)) ++p_;
      if (p_ >= end_) return failed(kErrorMalformed, "has an unterminated tag");
      if (*p_ == '>') {
        ++p_;
        return true;
      }
      if (*p_ == '/') {
        if (p_ + 1 >= end_ || p_[1] != '>') return failed(kErrorMalformed, "has a malformed tag");
        p_ += 2;
        tag.empty = true;
        return true;
      }
      // An attribute must be separated by whitespace from what precedes it. In <a b="1"c="2"> the
      // cursor has not moved since the first value's closing quote, so the tag is refused.
      if (p_ == before) return failed(kErrorMalformed, "has a malformed tag");
      // name = "value"
      const char* attr = p_;
      while (p_ < end_ && *p_ != '=' && !nameEnd(*p_) && *p_ != '<' && *p_ != '"' && *p_ != '\'') ++p_;
      if (p_ == attr) return failed(kErrorMalformed, "has a malformed attribute");
      while (p_ < end_ && isSpace(*p_)) ++p_;
      if (p_ >= end_ || *p_ != '=') return failed(kErrorMalformed, "has an attribute without a value");
      ++p_;
      while (p_ < end_ && isSpace(*p_)) ++p_;
      // Double quotes only: the codec ends a tag at a '>' in single quotes.
      if (p_ >= end_ || *p_ != '"') return failed(kErrorMalformed, "has an attribute value not in double quotes");
      // A '>' inside the quotes is part of the value, but a '<' stops the scan and is refused.
      ++p_;
      while (p_ < end_ && *p_ != '"' && *p_ != '<') ++p_;
      if (p_ >= end_ || *p_ != '"') return failed(kErrorMalformed, "has an unterminated attribute");
      ++p_;
    }
  }

  // At "</": reads the end tag of `name`.
  bool endTag(std::string_view name) {
    if (!startsWith("</")) return failed(kErrorMalformed, "is missing an end tag");
    p_ += 2;
    // Compares only the length of the expected name. A longer name such as </dictx> gets past this
    // and fails below, where only whitespace may come before '>'.
    if (static_cast<size_t>(end_ - p_) < name.size() || std::memcmp(p_, name.data(), name.size()) != 0) {
      return failed(kErrorMalformed, "has a mismatched end tag");
    }
    p_ += name.size();
    while (p_ < end_ && isSpace(*p_)) ++p_;
    if (p_ >= end_ || *p_ != '>') return failed(kErrorMalformed, "has a mismatched end tag");
    ++p_;
    return true;
  }

  bool count() {
    // Called by value(), so containers and scalars both count but keys do not. The total spans the
    // whole document, and reaching the limit exactly is still allowed.
    if (++elements_ <= limits_.elements) return true;
    return failed(kErrorTooLarge, "has too many elements");
  }
  bool addBytes(size_t n) {
    // A running total for the document of string, key and decoded data bytes, checked after each
    // addition.
    bytes_ += n;
    if (bytes_ <= limits_.expandedBytes) return true;
    return failed(kErrorTooLarge, "expands to too many bytes");
  }

  // Between the elements of a container: whitespace, comments, processing
  // instructions.
  bool skipBetween() {
    for (;;) {
      while (p_ < end_ && isSpace(*p_)) ++p_;
      if (startsWith("<!--")) {
        p_ += 4;
        if (!skipPast("-->", "has an unterminated comment")) return false;
      } else if (startsWith("<?")) {
        if (!skipInstruction()) return false;
      } else if (p_ < end_ && *p_ != '<') {
        return failed(kErrorMalformed, "has text between elements");
      } else {
        // Also reached at the end of input. The caller then finds neither "</" nor a start tag,
        // and startTag() reports the failure.
        return true;
      }
    }
  }

  // The character content of a string or key up to its end tag: entities,
  // character references, CDATA and comments resolved. A view into the input
  // when it holds none of them, else into scratch_.
  bool text(const Tag& tag, std::string_view& out) {
    if (tag.empty) {
      out = {};
      return true;
    }
    // Fast path: if the first '<' or '&' begins an end tag, the content is plain and is returned
    // without copying.
    const char* start = p_;
    const char* stop = p_;
    while (stop < end_ && *stop != '<' && *stop != '&') ++stop;
    if (stop < end_ && *stop == '<' && stop + 1 < end_ && stop[1] == '/') {
      p_ = stop;
      out = std::string_view(start, static_cast<size_t>(stop - start));
      return endTag(tag.name);
    }
    // Slow path: keeps the plain prefix already scanned, then appends piece by piece. This
    // overwrites scratch_, so a view returned by an earlier text() call may no longer hold its
    // text.
    scratch_.assign(start, stop);
    p_ = stop;
    for (;;) {
      if (p_ >= end_) return failed(kErrorMalformed, "is missing an end tag");
      if (*p_ == '&') {
        if (!reference()) return false;
      } else if (startsWith("</")) {
        out = scratch_;
        return endTag(tag.name);
      } else if (startsWith("<![CDATA[")) {
        p_ += 9;
        std::string_view rest(p_, static_cast<size_t>(end_ - p_));
        const size_t at = rest.find("]]>");
        if (at == std::string_view::npos) return failed(kErrorMalformed, "has an unterminated CDATA section");
        // CDATA content is appended untouched, so an '&' or '<' in it is not interpreted.
        scratch_.append(p_, at);
        p_ += at + 3;
      } else if (startsWith("<!--")) {
        p_ += 4;
        if (!skipPast("-->", "has an unterminated comment")) return false;
      } else if (*p_ == '<') {
        return failed(kErrorMalformed, "has an element inside text");
      }
      // Copies the plain run after a reference, CDATA section or comment. It can be empty, as when
      // two references stand side by side.
      const char* run = p_;
      while (p_ < end_ && *p_ != '<' && *p_ != '&') ++p_;
      scratch_.append(run, p_);
    }
  }

  // At '&': appends the character it stands for to scratch_.
  bool reference() {
    ++p_;
    // Looks at no more than 12 bytes, so a stray '&' fails at once instead of searching the rest
    // of the input for a ';'.
    const char* semi = static_cast<const char*>(std::memchr(p_, ';', std::min<size_t>(end_ - p_, 12)));
    if (!semi) return failed(kErrorMalformed, "has an unterminated entity reference");
    std::string_view name(p_, static_cast<size_t>(semi - p_));
    p_ = semi + 1;
    if (name == "amp") {
      scratch_ += '&';
    } else if (name == "lt") {
      scratch_ += '<';
    } else if (name == "gt") {
      scratch_ += '>';
    } else if (name == "quot") {
      scratch_ += '"';
    } else if (name == "apos") {
      scratch_ += '\'';
    } else if (name.size() >= 2 && name[0] == '#') {
      // The codec refuses a reference longer than "#x10FFFF", leading zeros or not.
      if (name.size() > 8) return failed(kErrorMalformed, "has an invalid character reference");
      // Only a lowercase 'x' marks hexadecimal. With "#X41" the digits become "X41", which the
      // decimal parse rejects.
      const bool hex = name[1] == 'x';
      std::string_view digits = name.substr(hex ? 2 : 1);
      uint32_t cp = 0;
      const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
      // The length check above leaves at most seven decimal digits, so cp cannot overflow 32 bits.
      // The range test still matters: "#9999999" fits the length but lies beyond 0x10FFFF.
      if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size() || cp == 0 ||
          cp > 0x10FFFF) {
        return failed(kErrorMalformed, "has an invalid character reference");
      }
      // Surrogates have no UTF-8 form, and pairs are not combined: U+1F600 has to be written
      // &#x1F600;, not as two references.
      if (cp >= 0xD800 && cp <= 0xDFFF) return failed(kErrorInvalidUtf8, "refers to a UTF-16 surrogate");
      appendUtf8(cp);
    } else {
      return failed(kErrorMalformed, "has an unknown entity");
    }
    return true;
  }

  void appendUtf8(uint32_t cp) {
    // The ranges choose one to four bytes, the lead byte taking the top bits and each later byte
    // six more. U+20AC takes the three-byte branch and becomes E2 82 AC.
    if (cp < 0x80) {
      scratch_ += static_cast<char>(cp);
    } else if (cp < 0x800) {
      scratch_ += static_cast<char>(0xC0 | (cp >> 6));
      scratch_ += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      scratch_ += static_cast<char>(0xE0 | (cp >> 12));
      scratch_ += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      scratch_ += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      scratch_ += static_cast<char>(0xF0 | (cp >> 18));
      scratch_ += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      scratch_ += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      scratch_ += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // The content of an integer, real, date or data element: plain text only
  // (the codec reads references there as the raw text), whitespace trimmed
  // unless `trimmed` is false (dates: the codec fails on some padded ones).
  bool plainText(const Tag& tag, std::string_view& out, bool trimmed = true) {
    // Yields empty text. integer(), real() and date() refuse that, while data() turns it into an
    // empty value.
    if (tag.empty) {
      out = {};
      return true;
    }
    const char* start = p_;
    while (p_ < end_ && *p_ != '<' && *p_ != '&') ++p_;
    if (p_ < end_ && *p_ == '&') return failed(kErrorMalformed, "has a reference in a number, date or data");
    out = std::string_view(start, static_cast<size_t>(p_ - start));
    if (trimmed) out = trim(out);
    // The scan stopped at a '<' that does not begin an end tag, such as a comment or a CDATA
    // section, both of which text() would have accepted.
    if (!startsWith("</")) return failed(kErrorMalformed, "has markup in a number, date or data");
    return endTag(tag.name);
  }

  // Expects the start tag to be consumed already and, on success, leaves p_ just past the element.
  // The depth is that of this element, 0 for the root; only containers test it, so a scalar may
  // sit one level deeper than the deepest container.
  ValueRef value(const Tag& tag, size_t depth) {
    if (!count()) return nullptr;
    const std::string_view n = tag.name;
    if (n == "dict") return dictionary(tag, depth);
    if (n == "array") return array(tag, depth);
    if (n == "string") {
      std::string_view s;
      if (!text(tag, s) || !addBytes(s.size())) return nullptr;
      ValueRef v = Value::string(s);
      // A null from Value::string is reported as bad UTF-8, the check that keys get explicitly in
      // dictionary().
      return v ? v : fail(kErrorInvalidUtf8, "has a string that is not UTF-8");
    }
    if (n == "integer") return integer(tag);
    if (n == "real") return real(tag);
    if (n == "true" || n == "false") {
      if (!tag.empty) {
        while (p_ < end_ && isSpace(*p_)) ++p_;
        if (!endTag(n)) return nullptr;
      }
      return Value::boolean(n == "true");
    }
    if (n == "date") return date(tag);
    if (n == "data") return data(tag);
    if (n == "key") return fail(kErrorMalformed, "has a key outside a dictionary");
    return fail(kErrorMalformed, "has an unknown element");
  }

  ValueRef dictionary(const Tag& tag, size_t depth) {
    // Tested before any child is read, which also bounds the recursion through value().
    if (depth >= kMaxDepth) return fail(kErrorTooDeep, "nests too deeply");
    ValueRef dict = Value::dictionary();
    if (tag.empty) return dict;
    size_t entries = 0;
    Tag child;
    for (;;) {
      if (!skipBetween()) return nullptr;
      if (startsWith("</")) {
        if (!endTag("dict")) return nullptr;
        return dict;
      }
      if (!startTag(child)) return nullptr;
      if (child.name != "key") return fail(kErrorMalformed, "has a dictionary value without a key");
      // The codec refuses <key/>; an empty key is written <key></key>.
      if (child.empty) return fail(kErrorMalformed, "has a key without content");
      std::string_view key;
      if (!text(child, key) || !addBytes(key.size())) return nullptr;
      if (!Value::isValidUtf8(key)) return fail(kErrorInvalidUtf8, "has a key that is not UTF-8");
      // Counts the keys read, not the distinct ones, so a repeated key uses up two entries. The
      // 8192nd entry is accepted and the next one fails.
      if (++entries > XmlReader::kMaxDictionaryEntries) return fail(kErrorTooLarge, "has a dictionary too large");
      // A key resolved into scratch_ is copied: the value's text reuses it.
      std::string ownKey;
      // Comparing the data pointers tells a key held in scratch_ from one viewing the input, which
      // needs no copy. The copy lives until the end of this iteration, past setEntry().
      if (!key.empty() && key.data() == scratch_.data()) {
        ownKey.assign(key);
        key = ownKey;
      }
      if (!skipBetween()) return nullptr;
      // Tested ahead of startTag() for a more precise message, as when </dict> follows directly
      // after a key.
      if (!atStartTag()) return fail(kErrorMalformed, "has a key without a value");
      if (!startTag(child)) return nullptr;
      ValueRef v = value(child, depth + 1);
      if (!v) return nullptr;
      dict->setEntry(key, std::move(v));
    }
  }

  ValueRef array(const Tag& tag, size_t depth) {
    if (depth >= kMaxDepth) return fail(kErrorTooDeep, "nests too deeply");
    ValueRef list = Value::array();
    if (tag.empty) return list;
    Tag child;
    for (;;) {
      if (!skipBetween()) return nullptr;
      if (startsWith("</")) {
        if (!endTag("array")) return nullptr;
        return list;
      }
      if (!startTag(child)) return nullptr;
      ValueRef v = value(child, depth + 1);
      if (!v) return nullptr;
      list->append(std::move(v));
    }
  }

  ValueRef integer(const Tag& tag) {
    std::string_view s;
    if (!plainText(tag, s)) return nullptr;
    bool negative = false;
    // The sign is removed by hand because the magnitude is parsed as unsigned, where from_chars
    // accepts no sign. That also makes "+-5" malformed.
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
      negative = s[0] == '-';
      s.remove_prefix(1);
    }
    int base = 10;
    // from_chars does not understand the "0x" prefix, so it is dropped here. A bare "0x" is too
    // short for this branch and is refused by the next one, while a single "0" passes both.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
      base = 16;
      s.remove_prefix(2);
    } else if (s.size() > 1 && s[0] == '0') {
      return fail(kErrorMalformed, "has an integer with a leading zero");
    }
    uint64_t magnitude = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
    // On overflow from_chars still moves past all the digits, so trailing junk is reported as
    // malformed even after a number that is too large.
    if (s.empty() || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range) ||
        r.ptr != s.data() + s.size()) {
      return fail(kErrorMalformed, "has a malformed integer");
    }
    constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    // The negative side reaches one further: -9223372036854775808 is accepted, but the same digits
    // without the sign are not.
    if (r.ec == std::errc::result_out_of_range || magnitude > kMax + (negative ? 1 : 0)) {
      return fail(kErrorIntegerRange, "has an integer beyond the 64-bit signed range");
    }
    // Negating in unsigned arithmetic keeps the lowest value correct, where negating it as int64_t
    // would overflow.
    return Value::int64(negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude));
  }

  ValueRef real(const Tag& tag) {
    std::string_view s;
    if (!plainText(tag, s)) return nullptr;
    // from_chars rejects a leading '+', so one is removed. The look at the next character keeps
    // "+-1" from being read as -1.
    if (s.size() > 1 && s[0] == '+' && s[1] != '-' && s[1] != '+') s.remove_prefix(1);
    double d = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), d);
    // Text that is no number leaves r.ptr at the start, so it fails here, and the check below is
    // left with results out of range, such as 1e400.
    if (s.empty() || r.ptr != s.data() + s.size()) return fail(kErrorMalformed, "has a malformed real");
    if (r.ec != std::errc()) return fail(kErrorMalformed, "has a real beyond the 64-bit range");
    return Value::float64(d);
  }

  ValueRef date(const Tag& tag) {
    std::string_view s;
    if (!plainText(tag, s, false)) return nullptr;
    // YYYY-MM-DDTHH:MM:SSZ; a longer year is well-formed but out of range.
    size_t yearDigits = 0;
    while (yearDigits < s.size() && s[yearDigits] >= '0' && s[yearDigits] <= '9') ++yearDigits;
    const bool longYear = yearDigits > 4 && yearDigits <= 9;
    // Keeps the last four year digits so that the fixed offsets below still apply and the rest of
    // the date is validated: 12024-02-29T00:00:00Z is checked as 2024-02-29. What is dropped is a
    // multiple of 10000, and so of 400, which leaves the leap-year rule unchanged.
    if (longYear) s.remove_prefix(yearDigits - 4);
    unsigned f[6] = {};
    static constexpr size_t kAt[6] = {0, 5, 8, 11, 14, 17};
    static constexpr size_t kLen[6] = {4, 2, 2, 2, 2, 2};
    // The length is compared first, which keeps the indexing here and in the digit loop in bounds.
    bool ok = s.size() == 20 && s[4] == '-' && s[7] == '-' && s[10] == 'T' && s[13] == ':' && s[16] == ':' &&
              s[19] == 'Z';
    for (size_t i = 0; ok && i < 6; ++i) {
      for (size_t k = 0; k < kLen[i]; ++k) {
        const char c = s[kAt[i] + k];
        if (c < '0' || c > '9') ok = false;
        f[i] = f[i] * 10 + static_cast<unsigned>(c - '0');
      }
    }
    namespace chr = std::chrono;
    const chr::year_month_day ymd{chr::year(static_cast<int>(f[0])), chr::month(f[1]), chr::day(f[2])};
    // ymd.ok() refuses impossible days such as February 30, and a seconds field of 60 is refused
    // as well.
    ok = ok && ymd.ok() && f[3] < 24 && f[4] < 60 && f[5] < 60;
    if (!ok) return fail(kErrorMalformed, "has a malformed date");
    // Comes after the form check, so a long year in a broken date is reported as malformed rather
    // than out of range.
    if (longYear) return fail(kErrorDateRange, "has a date beyond 32-bit seconds");
    const int64_t days = chr::sys_days(ymd).time_since_epoch().count();
    // Computed in 64 bits so that the range test sees the true value. 2001-01-02T00:00:00Z is day
    // 11324, giving 86400.
    const int64_t seconds = days * 86400 + f[3] * 3600 + f[4] * 60 + f[5] - kUnixTo2001;
    // The lowest 32-bit value is itself excluded, while the highest is allowed; that one is
    // 2069-01-19T03:14:07Z.
    if (seconds <= std::numeric_limits<int32_t>::min() || seconds > std::numeric_limits<int32_t>::max()) {
      return fail(kErrorDateRange, "has a date beyond 32-bit seconds");
    }
    return Value::date(static_cast<double>(seconds));
  }

  ValueRef data(const Tag& tag) {
    std::string_view s;
    if (!plainText(tag, s)) return nullptr;
    Value::Bytes out;
    out.reserve(s.size() / 4 * 3);
    uint32_t acc = 0;
    unsigned have = 0;
    unsigned pad = 0;
    for (const char c : s) {
      if (isSpace(c)) continue;
      const uint8_t v = kBase64.v[static_cast<uint8_t>(c)];
      // Once a '=' has been seen only more '=' may follow, so a padded group must be the last:
      // "TQ==TQ==" is refused.
      if (v == 255 || (pad && v != 64)) return fail(kErrorMalformed, "has malformed base64 data");
      if (v == 64) {
        // Padding only completes a group of two or three characters.
        if (have < 2) return fail(kErrorMalformed, "has malformed base64 data");
        ++pad;
        if (++have == 4) {
          // Two characters carry one byte, three carry two.
          if (pad == 2) {
            // Padding adds no bits to acc, so two characters leave 12 bits, of which the top eight
            // are the byte: "TQ==" gives 'M'.
            out.push_back(static_cast<uint8_t>(acc >> 4));
          } else {
            // Three characters leave 18 bits, which make two bytes and two spare bits: "TWE="
            // gives 'M' and 'a'.
            out.push_back(static_cast<uint8_t>(acc >> 10));
            out.push_back(static_cast<uint8_t>(acc >> 2));
          }
          // With the group closed, a further '=' fails the test for at least two characters.
          have = 0;
        }
        continue;
      }
      acc = (acc << 6) | v;
      if (++have == 4) {
        out.push_back(static_cast<uint8_t>(acc >> 16));
        out.push_back(static_cast<uint8_t>(acc >> 8));
        out.push_back(static_cast<uint8_t>(acc));
        acc = 0;
        have = 0;
      }
    }
    // An incomplete last group is an error, so unpadded "TWE" is refused. Empty content passes and
    // gives empty data.
    if (have != 0) return fail(kErrorMalformed, "has malformed base64 data");
    if (!addBytes(out.size())) return nullptr;
    return Value::data(std::move(out));
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  // Held by reference, so the Limits object must outlive the parser; read() passes the reader's
  // own member.
  const Limits& limits_;
  size_t elements_ = 0;
  uint64_t bytes_ = 0;
  long code_ = 0;
  std::string message_;
  // Shared by all text() calls to reuse its storage. Anything that must survive the next call has
  // to be copied out first.
  std::string scratch_;
};

}  // namespace

StatusOr<ValueRef> XmlReader::read(const void* bytes, size_t length) {
  errorCode_ = 0;
  // Handled before a Parser exists, so document() can rely on at least one byte.
  if (!bytes || length == 0) {
    errorCode_ = kErrorEmpty;
    return invalidArgumentError("no property-list bytes");
  }
  Parser parser(static_cast<const char*>(bytes), length, limits_);
  ValueRef v = parser.document();
  if (v) return v;
  // Falls back to kErrorMalformed so that a failed read never leaves errorCode_ at 0, the value
  // that stands for success.
  errorCode_ = parser.code() ? parser.code() : kErrorMalformed;
  // The status is coarser than errorCode_: bad UTF-8, for example, shares kInvalidArgument with
  // malformed input, and only the code tells them apart.
  const StatusCode status = errorCode_ == kErrorTooDeep || errorCode_ == kErrorTooLarge
                                ? StatusCode::kResourceExhausted
                            : errorCode_ == kErrorIntegerRange || errorCode_ == kErrorDateRange
                                ? StatusCode::kOutOfRange
                                : StatusCode::kInvalidArgument;
  return Status(status, parser.message().empty() ? std::string("XML property list is malformed") : parser.message());
}

}  // namespace plat::plist
